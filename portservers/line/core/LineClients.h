// The devices of a shared line and the documents registered for each: one slot per device of the
// unit, each with its client records. A client record is reused, never deleted, while the line
// lives, so a client id (device x 65536 + record index) stays a valid index for the line's life.
//
// The table holds no lock of its own: the line that owns it guards it with its slot lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "framework/core/ResultCodes.h"

namespace portline {

// Where a client's received frames go: the document appends a copy under its own input lock and
// sets its input event. False when memory is short; the line then stops that frame's delivery.
struct InputSink {
    virtual ~InputSink() = default;
    virtual bool Deliver(const uint8_t* frame, size_t size) = 0;
    // Sets the input event without a frame: the line's condition changed and the document reports
    // it (lines that wake their documents so).
    virtual void Wake() {}
};

struct ClientRecord {
    bool inUse = false;
    bool enabled = false;       // the document's DeviceEnabled as last requested
    bool responseMode = false;  // wanted; copied from the slot at registration
    bool claimed = false;
    InputSink* sink = nullptr;  // the document's input queue; none while the record is free
};

struct DeviceSlot {
    uint32_t configuration = 255;  // the device's configuration byte, 255 while unknown
    bool exists = false;
    bool enabled = false;  // the device is switched on at the unit
    bool responseMode = false;
    int32_t clientsInUse = 0;
    int32_t claimer = 0;  // client id of the claiming client, 0 for none
    std::vector<ClientRecord> clients;
};

constexpr int32_t kClientIdDeviceStep = 65536;

inline int32_t MakeClientId(int32_t device, int32_t index) {
    return device * kClientIdDeviceStep + index;
}
inline int32_t DeviceOfClient(int32_t clientId) {
    return clientId / kClientIdDeviceStep;
}
inline int32_t IndexOfClient(int32_t clientId) {
    return clientId % kClientIdDeviceStep;
}

struct LineLayout {
    int32_t deviceCount = 0;          // slots 0..deviceCount-1
    int32_t firstClientDevice = 1;    // documents register for firstClientDevice..deviceCount-1
    int32_t sharedEnableDevice = -1;  // this device's slot stays on while any of its clients is
                                      // enabled (the remote keyboard's keylock); -1 for none
    uint32_t sharedEnableMask = 0;    // more such devices, one bit per device (the printer's drawers)
};

class LineClients {
  public:
    explicit LineClients(const LineLayout& layout);

    int32_t DeviceCount() const { return layout_.deviceCount; }
    bool IsDevice(int32_t device) const { return device >= 0 && device < layout_.deviceCount; }
    bool IsClientDevice(int32_t device) const {
        return device >= layout_.firstClientDevice && device < layout_.deviceCount;
    }
    // Whether the device's slot stays enabled while any of its clients is.
    bool SharesEnable(int32_t device) const {
        return device == layout_.sharedEnableDevice ||
               (device >= 0 && device < 32 && (layout_.sharedEnableMask >> device & 1u) != 0);
    }

    // The slot of a device; the caller checks IsDevice first.
    DeviceSlot& Slot(int32_t device) { return slots_[static_cast<size_t>(device)]; }
    const DeviceSlot& Slot(int32_t device) const { return slots_[static_cast<size_t>(device)]; }

    // The record a client id names (in use or not), or null when the id names none.
    ClientRecord* Record(int32_t clientId);
    // The record of a registered client (in use), or null.
    ClientRecord* Client(int32_t clientId);

    // Registers a document for `device`: 0 with clientId set, or 111 (device not a client device,
    // no memory) with clientId 0.
    int32_t AddClient(int32_t device, int32_t* clientId, InputSink* sink);

    // Unregisters a client: an enabled client is switched off (the slot's enabled flag recomputed),
    // a claimed one released, the record freed. 0; 111 for an unknown client. `remaining` is the
    // number of registered clients afterwards. `switchOff` is set when the device must now be
    // switched off at the unit, which the line does after it has let go of its slot lock.
    int32_t RemoveClient(int32_t clientId, int32_t* remaining, bool* switchOff);

    // Claims for a client: 0, or 111 for an unknown client. `sendResponseMode` is set when the
    // slot's response mode changed to the client's wanted one and must be sent to the unit.
    int32_t Claim(int32_t clientId, bool* sendResponseMode);

    // 0; 106 when the client did not claim; 111 for an unknown client. The slot's claimer is
    // cleared only when it is this client.
    int32_t Release(int32_t clientId);

    int32_t ClientCount() const { return clientCount_; }

    // The slot's enabled flag for a shared-enable device: on while any client in use is enabled.
    bool AnyClientEnabled(int32_t device) const;
    // The last client in use that is enabled, as a client id; 0 when there is none.
    int32_t LastEnabledClient(int32_t device) const;

    // Hands a frame to the first client of the device that qualifies (in use, enabled, with a
    // sink). False only when the sink ran short of memory.
    bool DeliverToFirst(int32_t device, const uint8_t* frame, size_t size);
    // Hands a frame to every client in use with a sink (and, when requireEnabled, enabled). Stops
    // at the first sink that runs short of memory (false).
    bool DeliverToEvery(int32_t device, const uint8_t* frame, size_t size, bool requireEnabled);

  private:
    LineLayout layout_;
    std::vector<DeviceSlot> slots_;
    int32_t clientCount_ = 0;
};

// For lines whose documents take more than bytes: a sink of the line's own type per client record,
// kept beside the table (parallel to its records) and guarded by the same slot lock.
template <class Sink>
class ClientSinks {
  public:
    explicit ClientSinks(int32_t deviceCount) : sinks_(static_cast<size_t>(deviceCount)) {}

    // Registers a document in `table` and keeps its sink: the table's answer, or 111 (id 0, the
    // registration undone) when memory is short.
    int32_t AddClient(LineClients& table, int32_t device, int32_t* clientId, Sink* sink) {
        const int32_t result = table.AddClient(device, clientId, nullptr);
        if (result != OPOS_SUCCESS) return result;
        auto& sinks = sinks_[static_cast<size_t>(device)];
        const size_t index = static_cast<size_t>(IndexOfClient(*clientId));
        try {
            if (sinks.size() <= index) sinks.resize(index + 1, nullptr);
        } catch (const std::bad_alloc&) {
            int32_t remaining = 0;
            bool unusedSwitchOff = false;
            table.RemoveClient(*clientId, &remaining, &unusedSwitchOff);
            *clientId = 0;
            return OPOS_E_FAILURE;
        }
        sinks[index] = sink;
        return OPOS_SUCCESS;
    }
    // The client left the table.
    void Forget(int32_t clientId) {
        if (Of(DeviceOfClient(clientId), IndexOfClient(clientId)) == nullptr) return;
        sinks_[static_cast<size_t>(DeviceOfClient(clientId))][static_cast<size_t>(IndexOfClient(clientId))] =
            nullptr;
    }
    // The sink of a client record; null for a free record or one never registered.
    Sink* Of(int32_t device, int32_t index) const {
        if (device < 0 || static_cast<size_t>(device) >= sinks_.size() || index < 0) return nullptr;
        const auto& sinks = sinks_[static_cast<size_t>(device)];
        return static_cast<size_t>(index) < sinks.size() ? sinks[static_cast<size_t>(index)] : nullptr;
    }

  private:
    std::vector<std::vector<Sink*>> sinks_;
};

}  // namespace portline
