/*
 * Keeps, per device slot, a line's client records and the slot's claim, enable and response-mode
 * state. MakeClientId builds a client id from a device and an index, and DeviceOfClient and
 * IndexOfClient read them back. AddClient reuses the lowest free record, and RemoveClient undoes
 * enable and claim before freeing it. The Deliver methods hand input frames to the records' sinks.
 */
#include "portservers/line/core/LineClients.h"

#include <new>

#include "framework/core/ResultCodes.h"

namespace portline {

LineClients::LineClients(const LineLayout& layout)
    : layout_(layout), slots_(static_cast<size_t>(layout.deviceCount > 0 ? layout.deviceCount : 0)) {}

ClientRecord* LineClients::Record(int32_t clientId) {
    if (clientId < 0) return nullptr;
    const int32_t device = DeviceOfClient(clientId);
    if (!IsClientDevice(device)) return nullptr;
    auto& clients = Slot(device).clients;
    const size_t index = static_cast<size_t>(IndexOfClient(clientId));
    return index < clients.size() ? &clients[index] : nullptr;
}

ClientRecord* LineClients::Client(int32_t clientId) {
    ClientRecord* record = Record(clientId);
    // Record also finds freed records; the operations on a client go through here to skip them.
    return record != nullptr && record->inUse ? record : nullptr;
}

int32_t LineClients::AddClient(int32_t device, int32_t* clientId, InputSink* sink) {
    *clientId = 0;
    if (!IsClientDevice(device)) return OPOS_E_FAILURE;
    DeviceSlot& slot = Slot(device);
    size_t index = 0;
    while (index < slot.clients.size() && slot.clients[index].inUse) ++index;
    // A device holds no more than kClientIdDeviceStep clients.
    if (index >= static_cast<size_t>(kClientIdDeviceStep)) return OPOS_E_FAILURE;
    if (index == slot.clients.size()) {
        try {
            slot.clients.emplace_back();
        } catch (const std::bad_alloc&) {
            return OPOS_E_FAILURE;
        }
    }
    ClientRecord& record = slot.clients[index];
    record.inUse = true;
    record.enabled = false;
    record.claimed = false;
    // A new client starts disabled and unclaimed, with the slot's current response mode.
    record.responseMode = slot.responseMode;
    record.sink = sink;
    ++slot.clientsInUse;
    ++clientCount_;
    *clientId = MakeClientId(device, static_cast<int32_t>(index));
    return OPOS_SUCCESS;
}

int32_t LineClients::RemoveClient(int32_t clientId, int32_t* remaining, bool* switchOff) {
    *switchOff = false;
    ClientRecord* record = Client(clientId);
    if (record == nullptr) {
        *remaining = clientCount_;
        return OPOS_E_FAILURE;
    }
    const int32_t device = DeviceOfClient(clientId);
    DeviceSlot& slot = Slot(device);
    if (record->enabled) {
        record->enabled = false;
        // The slot stays enabled only if the device shares enabling and another client is still
        // enabled; switchOff then reports that this removal turned the device off.
        slot.enabled = SharesEnable(device) && AnyClientEnabled(device);
        *switchOff = !slot.enabled;
    }
    if (record->claimed) Release(clientId);
    record->inUse = false;
    record->sink = nullptr;
    --slot.clientsInUse;
    --clientCount_;
    *remaining = clientCount_;
    return OPOS_SUCCESS;
}

int32_t LineClients::Claim(int32_t clientId, bool* sendResponseMode) {
    *sendResponseMode = false;
    ClientRecord* record = Client(clientId);
    if (record == nullptr) return OPOS_E_FAILURE;
    DeviceSlot& slot = Slot(DeviceOfClient(clientId));
    // Claiming again sets the slot's claimer and response mode back to this client, without asking
    // for the mode to be sent.
    if (record->claimed) {
        slot.responseMode = record->responseMode;
        slot.claimer = clientId;
        return OPOS_SUCCESS;
    }
    record->claimed = true;
    slot.claimer = clientId;
    // The caller is asked to send the mode only when it differs from the slot's.
    if (slot.responseMode != record->responseMode) {
        slot.responseMode = record->responseMode;
        *sendResponseMode = true;
    }
    return OPOS_SUCCESS;
}

int32_t LineClients::Release(int32_t clientId) {
    ClientRecord* record = Client(clientId);
    if (record == nullptr) return OPOS_E_FAILURE;
    if (!record->claimed) return OPOS_E_ILLEGAL;
    record->claimed = false;
    // Another client may hold the claim now (it took over from one that went away): its claim stays.
    DeviceSlot& slot = Slot(DeviceOfClient(clientId));
    if (slot.claimer == clientId) slot.claimer = 0;
    return OPOS_SUCCESS;
}

bool LineClients::AnyClientEnabled(int32_t device) const {
    for (const ClientRecord& record : Slot(device).clients) {
        if (record.inUse && record.enabled) return true;
    }
    return false;
}

int32_t LineClients::LastEnabledClient(int32_t device) const {
    const auto& clients = Slot(device).clients;
    for (size_t index = clients.size(); index-- > 0;) {
        if (clients[index].inUse && clients[index].enabled)
            return MakeClientId(device, static_cast<int32_t>(index));
    }
    // Gives 0 when no client of the device is enabled.
    return 0;
}

bool LineClients::DeliverToFirst(int32_t device, const uint8_t* frame, size_t size) {
    for (ClientRecord& record : Slot(device).clients) {
        // Only the first enabled client with a sink gets the frame, and its answer is returned.
        if (record.inUse && record.enabled && record.sink != nullptr)
            return record.sink->Deliver(frame, size);
    }
    // With no receiving client, the frame counts as delivered.
    return true;
}

bool LineClients::DeliverToEvery(int32_t device, const uint8_t* frame, size_t size, bool requireEnabled) {
    for (ClientRecord& record : Slot(device).clients) {
        if (!record.inUse || record.sink == nullptr || (requireEnabled && !record.enabled)) continue;
        // The first failing sink ends the loop, and the clients after it get nothing.
        if (!record.sink->Deliver(frame, size)) return false;
    }
    return true;
}

}  // namespace portline
