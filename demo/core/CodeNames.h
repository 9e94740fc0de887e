// The names the transcript prints beside numeric codes, so that a reader need not look them up: the
// result codes, each device class's status updates and data events, the extended codes of its
// errors and the error loci. One table holds every name; the device classes are named as their
// profiles name them ("POSPrinter", "CashDrawer", "KvPowerSupplyUnit", ...).
//
//   StatusUpdateText("CashDrawer", 1)     // "StatusUpdateEvent(1 drawer open)"
//   ResultText("MSR", 114, 0xCB00)        // "114 extended (extended 51968 = 0xCB00 track 2 parity error)"
#pragma once

#include <cstdint>
#include <string>

namespace demo {

// The name of a code, empty when the table has none.
std::string ResultCodeName(int32_t result);
std::string StatusUpdateName(const std::string& deviceClass, int32_t status);
std::string DataEventName(const std::string& deviceClass, int32_t status);
std::string ExtendedName(const std::string& deviceClass, int32_t extended);
std::string ErrorLocusName(int32_t locus);

// A numeric property as the transcript shows it: with the name of its value where its class names
// it (PowerState, KeyPosition, PowerStatus, ScanDataType), POSKeyData as PosKeyDataText.
std::string PropertyText(const std::string& deviceClass, const std::string& property, int32_t value);

// "<value> <name>", or the value alone when the name is empty.
std::string WithName(int32_t value, const std::string& name);

// What a call answered: the result code with its name, and ResultCodeExtended with its name when
// it is not 0.
std::string ResultText(const std::string& deviceClass, int32_t result, int32_t extended);
// The events as the transcript shows them.
std::string StatusUpdateText(const std::string& deviceClass, int32_t status);
std::string DataEventText(const std::string& deviceClass, int32_t status);
std::string ErrorEventText(const std::string& deviceClass, int32_t result, int32_t extended, int32_t locus);

// POSKeyData in one form for every keyboard: the value in hexadecimal, the key code in decimal as
// the layout tables give it and, when the low word holds a key's break code, that code and its
// scan code: "0x07D7E0A2 (key code 2007, low word 0xE0A2: break code 0xA2 of scan code 0x22)".
std::string PosKeyDataText(int32_t data);

}  // namespace demo
