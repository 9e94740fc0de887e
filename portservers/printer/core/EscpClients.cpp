#include "portservers/printer/core/EscpClients.h"

#include "framework/core/ResultCodes.h"

namespace escp {

namespace {

using portline::DeviceOfClient;
using portline::IndexOfClient;

portline::LineLayout PrinterLayout() {
    portline::LineLayout layout;
    layout.deviceCount = kUnitCount;
    layout.firstClientDevice = kUnitPrinter;
    layout.sharedEnableMask = (1u << kUnitDrawer1) | (1u << kUnitDrawer2);
    return layout;
}

}  // namespace

PrinterClients::PrinterClients() : table_(PrinterLayout()), sinks_(kUnitCount) {
    for (int32_t unit = 0; unit < kUnitCount; ++unit) table_.Slot(unit).exists = unit != kUnitDisplay;
    table_.Slot(kUnitLine).enabled = true;
}

int32_t PrinterClients::AddClient(int32_t unit, int32_t* clientId, RecordSink* sink) {
    return sinks_.AddClient(table_, unit, clientId, sink);
}

int32_t PrinterClients::RemoveClient(int32_t clientId, int32_t* remaining, bool* disabled,
                                     bool* drawer2Wanted) {
    const bool wasClaimed = table_.Client(clientId) != nullptr && table_.Client(clientId)->claimed;
    const int32_t result = table_.RemoveClient(clientId, remaining, disabled);
    if (result != OPOS_SUCCESS) return result;
    const int32_t unit = DeviceOfClient(clientId);
    if (*disabled && unit == kUnitDrawer2) *drawer2Wanted = false;
    sinks_.Forget(clientId);
    if (wasClaimed) ForgetOwner(clientId);
    return OPOS_SUCCESS;
}

int32_t PrinterClients::Claim(int32_t clientId) {
    bool unusedResponseMode = false;
    const int32_t result = table_.Claim(clientId, &unusedResponseMode);
    if (result == OPOS_SUCCESS && DeviceOfClient(clientId) == kUnitPrinter)
        printerOwner_ = IndexOfClient(clientId);
    return result;
}

int32_t PrinterClients::Release(int32_t clientId) {
    const int32_t result = table_.Release(clientId);
    if (result == OPOS_SUCCESS) ForgetOwner(clientId);
    return result;
}

void PrinterClients::ForgetOwner(int32_t clientId) {
    // A client that claimed before another took the printer over (an application that went away)
    // leaves the owner to the one that holds the claim now.
    if (DeviceOfClient(clientId) == kUnitPrinter && printerOwner_ == IndexOfClient(clientId))
        printerOwner_ = -1;
}

int32_t PrinterClients::CheckClient(int32_t clientId) {
    if (table_.Client(clientId) == nullptr) return OPOS_E_ILLEGAL;
    return UnitPresent(DeviceOfClient(clientId)) ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

int32_t PrinterClients::SetDeviceEnable(int32_t clientId, bool enable, bool* drawer2Wanted) {
    if (CheckClient(clientId) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
    const int32_t unit = DeviceOfClient(clientId);
    portline::DeviceSlot& slot = table_.Slot(unit);
    table_.Client(clientId)->enabled = enable;
    slot.enabled = table_.SharesEnable(unit) ? table_.AnyClientEnabled(unit) : enable;
    if (unit == kUnitDrawer2) *drawer2Wanted = slot.enabled;
    return OPOS_SUCCESS;
}

bool PrinterClients::UnitPresent(int32_t unit) const {
    return table_.IsDevice(unit) && table_.Slot(unit).exists;
}

bool PrinterClients::UnitEnabled(int32_t unit) const {
    return table_.IsDevice(unit) && table_.Slot(unit).enabled;
}

uint32_t PrinterClients::UnitConfiguration(int32_t unit) const {
    return table_.IsDevice(unit) ? table_.Slot(unit).configuration : 255;
}

bool PrinterClients::Route(RequestPtr& record) {
    const int32_t unit = record->unit;
    if (!UnitPresent(unit) || !table_.IsClientDevice(unit)) return false;
    const int32_t clientId = portline::MakeClientId(unit, record->client);
    if (record->client < 0 || table_.Client(clientId) == nullptr) return false;
    RecordSink* sink = sinks_.Of(unit, record->client);
    if (sink == nullptr) return false;
    sink->Take(std::move(record));
    return true;
}

}  // namespace escp
