// The numbers every port-server document shares beyond the OPOS ones: its own property indexes,
// GetOutputResult's "nothing waiting" and the positions of its methods.
#pragma once

#include <cstdint>

#include "framework/core/ResultCodes.h"
#include "framework/portclient/core/SoifMethods.h"
#include "framework/service/core/CommonProperties.h"

namespace portshell {

// The port servers' own property indexes, the same in every program. The OPOS ones (1..14, 501,
// CheckHealthText 1000001) are opos::property's, the result codes OPOS_*.
namespace soif_property {
constexpr int32_t kVersion = 101;            // major * 1000000 + minor * 1000 + revision
constexpr int32_t kSlotConfiguration = 102;  // the device slot's configuration byte, 255 unreported
constexpr int32_t kSlotExists = 103;         // 1 once the unit reported the device
constexpr int32_t kResponseEnabled = 104;
constexpr int32_t kLineState = 105;          // the modem status word (CTS 0x10)
constexpr int32_t kClientIndex = 106;        // low 16 bits of the client identifier
constexpr int32_t kPrivateString = 1000101;  // GetPropertyString; empty
}  // namespace soif_property

// How SetPropertyNumber treats an index: unknown and read-only indexes answer 106; the others run
// their setter, some only on an opened document (else 101). Each program has its table.
enum class SetAccess { Refused, Always, NeedsOpened };

// GetOutputResult: no completed output request is waiting. Not an OPOS code.
constexpr int32_t kNoOutputResult = 199;

// The methods of the automation interface in their dispatch order (identifiers 1..17); each program
// adds its own after these (Sound and SoundImmediate, or OpenDrawer).
using SoifMethod = soif::Method;

// Methods that answer 101 on a document that is not opened, unless the program says otherwise.
bool NeedsOpenedByDefault(SoifMethod method);

}  // namespace portshell
