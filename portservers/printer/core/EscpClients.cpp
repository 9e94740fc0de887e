/*
 * Keeps the client table of one printer line behind a single recursive lock: which units exist and
 * are enabled, each client's record sink, the index of the printer client holding the claim, and
 * the set of clients with an output error. Claim, Release and RemoveClient keep the owner and the
 * error set in step with the table. Route hands a finished record to its client's sink, and
 * MayReachPrinter lets printer requests through only from the owner. The lock is recursive because
 * locked methods call other locked ones, such as SetDeviceEnable through CheckClient to
 * UnitPresent and PostToOwner to Route.
 */
#include "portservers/printer/core/EscpClients.h"

#include <new>

#include "framework/core/ResultCodes.h"

namespace escp {

namespace {

using portline::DeviceOfClient;
using portline::IndexOfClient;
using Lock = std::lock_guard<std::recursive_mutex>;

// The two drawer units share an enable: the slot is enabled while any of its clients is.
portline::LineLayout PrinterLayout() {
    portline::LineLayout layout;
    layout.deviceCount = kUnitCount;
    layout.firstClientDevice = kUnitPrinter;
    layout.sharedEnableMask = (1u << kUnitDrawer1) | (1u << kUnitDrawer2);
    return layout;
}

}  // namespace

// Every unit exists except the display, and the line unit starts enabled.
PrinterClients::PrinterClients() : table_(PrinterLayout()), sinks_(kUnitCount) {
    for (int32_t unit = 0; unit < kUnitCount; ++unit) table_.Slot(unit).exists = unit != kUnitDisplay;
    table_.Slot(kUnitLine).enabled = true;
}

int32_t PrinterClients::AddClient(int32_t unit, int32_t* clientId, RecordSink* sink) {
    Lock lock(lock_);
    return sinks_.AddClient(table_, unit, clientId, sink);
}

int32_t PrinterClients::RemoveClient(int32_t clientId, int32_t* remaining, bool* disabled,
                                     bool* drawer2Wanted) {
    Lock lock(lock_);
    // The claim is read before removal, because afterwards the client entry is gone.
    const bool wasClaimed = table_.Client(clientId) != nullptr && table_.Client(clientId)->claimed;
    const int32_t result = table_.RemoveClient(clientId, remaining, disabled);
    if (result != OPOS_SUCCESS) return result;
    const int32_t unit = DeviceOfClient(clientId);
    if (*disabled && unit == kUnitDrawer2) *drawer2Wanted = false;
    sinks_.Forget(clientId);
    outputErrors_.erase(clientId);
    if (wasClaimed) ForgetOwner(clientId);
    return OPOS_SUCCESS;
}

int32_t PrinterClients::Claim(int32_t clientId) {
    Lock lock(lock_);
    bool unusedResponseMode = false;
    const int32_t result = table_.Claim(clientId, &unusedResponseMode);
    // Only a printer claim changes the owner, so drawer claims return here.
    if (result != OPOS_SUCCESS || DeviceOfClient(clientId) != kUnitPrinter) return result;
    const int32_t index = IndexOfClient(clientId);
    // The client that held the printer before (an application that went without a release) loses
    // its error with its claim: it must not hold up the new owner's idle printer.
    if (printerOwner_ >= 0 && printerOwner_ != index)
        outputErrors_.erase(portline::MakeClientId(kUnitPrinter, printerOwner_));
    printerOwner_ = index;
    return result;
}

// Releasing clears this client's output error and, for the printer owner, leaves the printer
// unowned.
int32_t PrinterClients::Release(int32_t clientId) {
    Lock lock(lock_);
    const int32_t result = table_.Release(clientId);
    if (result != OPOS_SUCCESS) return result;
    outputErrors_.erase(clientId);
    ForgetOwner(clientId);
    return result;
}

void PrinterClients::ForgetOwner(int32_t clientId) {
    // A client that claimed before another took the printer over (an application that went away)
    // leaves the owner to the one that holds the claim now.
    if (DeviceOfClient(clientId) == kUnitPrinter && printerOwner_ == IndexOfClient(clientId))
        printerOwner_ = -1;
}

int32_t PrinterClients::CheckClient(int32_t clientId) {
    Lock lock(lock_);
    if (table_.Client(clientId) == nullptr) return OPOS_E_ILLEGAL;
    return UnitPresent(DeviceOfClient(clientId)) ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

// With two drawer-1 clients where one disables, the other still enabled keeps the slot enabled.
// For drawer 2 the caller learns whether polling is still wanted.
int32_t PrinterClients::SetDeviceEnable(int32_t clientId, bool enable, bool* drawer2Wanted) {
    Lock lock(lock_);
    if (CheckClient(clientId) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
    const int32_t unit = DeviceOfClient(clientId);
    portline::DeviceSlot& slot = table_.Slot(unit);
    table_.Client(clientId)->enabled = enable;
    slot.enabled = table_.SharesEnable(unit) ? table_.AnyClientEnabled(unit) : enable;
    if (unit == kUnitDrawer2) *drawer2Wanted = slot.enabled;
    return OPOS_SUCCESS;
}

int32_t PrinterClients::ClientCount() const {
    Lock lock(lock_);
    return table_.ClientCount();
}

int32_t PrinterClients::PrinterOwner() const {
    Lock lock(lock_);
    return printerOwner_;
}

bool PrinterClients::UnitPresent(int32_t unit) const {
    Lock lock(lock_);
    return table_.IsDevice(unit) && table_.Slot(unit).exists;
}

bool PrinterClients::UnitEnabled(int32_t unit) const {
    Lock lock(lock_);
    return table_.IsDevice(unit) && table_.Slot(unit).enabled;
}

uint32_t PrinterClients::UnitConfiguration(int32_t unit) const {
    Lock lock(lock_);
    // A number that is not a device answers 255, the same as the unconfigured value.
    return table_.IsDevice(unit) ? table_.Slot(unit).configuration : 255;
}

// record.client is a client index, not a client id, so it compares directly with printerOwner_.
// Non-printer records always pass, and so does any printer record while nobody owns the printer.
bool PrinterClients::MayReachPrinter(const Request& record) const {
    Lock lock(lock_);
    return record.unit != kUnitPrinter || printerOwner_ < 0 || record.client == printerOwner_;
}

bool PrinterClients::OutputError(int32_t clientId) const {
    Lock lock(lock_);
    return outputErrors_.count(clientId) != 0;
}

// A set request for an unknown client is ignored, while clearing always succeeds.
void PrinterClients::SetOutputError(int32_t clientId, bool set) {
    Lock lock(lock_);
    if (!set) {
        outputErrors_.erase(clientId);
    } else if (table_.Client(clientId) != nullptr) {
        outputErrors_.insert(clientId);
    }
}

bool PrinterClients::AnyOutputError() const {
    Lock lock(lock_);
    return !outputErrors_.empty();
}

// With no owner, or when the event cannot be allocated, the event is dropped without any report.
void PrinterClients::PostToOwner(uint32_t kind, int32_t value, const uint8_t* data, size_t size) {
    Lock lock(lock_);
    if (printerOwner_ < 0) return;
    RequestPtr record;
    try {
        record = MakeOwnerEvent(kind, printerOwner_, value, data, size);
    } catch (const std::bad_alloc&) {
        return;
    }
    Route(record);
}

// On false the record is left with the caller. On true it has been moved into the sink.
bool PrinterClients::Route(RequestPtr& record) {
    Lock lock(lock_);
    const int32_t unit = record->unit;
    if (!UnitPresent(unit) || !table_.IsClientDevice(unit)) return false;
    const int32_t clientId = portline::MakeClientId(unit, record->client);
    if (record->client < 0 || table_.Client(clientId) == nullptr) return false;
    RecordSink* sink = sinks_.Of(unit, record->client);
    if (sink == nullptr) return false;
    // The error is recorded before the sink takes the record, so the client already shows the
    // error when it sees the record.
    if (FailedStopOnError(*record)) outputErrors_.insert(clientId);
    sink->Take(std::move(record));
    return true;
}

}  // namespace escp
