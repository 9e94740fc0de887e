// The line object as the remote keyboard line core sees it, recorded: the frames queued and
// written, the named objects' changes. Writes are stamped with the core's sequence counter as the
// line object's WriteFrame stamps them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "portservers/remotekeyboard/core/RKbdFrame.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"

namespace rkbd {

struct FakeLineIo final : LineIo {
    struct Queued {
        int32_t clientId;
        std::vector<uint8_t> frame;
    };

    bool BusySet() override { return busy; }
    void SetBusy(bool on) override { busy = on; }
    bool IsPowerFailed() override { return powerFailed; }
    int32_t QueueFrame(int32_t clientId, std::vector<uint8_t> frame) override {
        if (queueResult == 0) queued.push_back({clientId, std::move(frame)});
        return queueResult;
    }
    int32_t WriteFrame(std::vector<uint8_t> frame) override {
        if (writeResult != 0) return writeResult;
        if (sequence != nullptr && !StampFrame(frame.data(), frame.size(), *sequence)) return 111;
        written.push_back(std::move(frame));
        return 0;
    }
    void PrepareReset() override { ++prepareResets; }
    void ClearResetAcknowledged() override { ++acknowledgementsCleared; }
    void ResetAcknowledged() override { ++acknowledgements; }
    void KeyPositionReported(uint32_t position, bool pulse) override {
        positions.emplace_back(position, pulse);
    }

    SequenceCounter* sequence = nullptr;
    bool busy = false;
    bool powerFailed = false;
    int32_t queueResult = 0;
    int32_t writeResult = 0;
    std::vector<Queued> queued;
    std::vector<std::vector<uint8_t>> written;
    int prepareResets = 0;
    int acknowledgementsCleared = 0;
    int acknowledgements = 0;
    std::vector<std::pair<uint32_t, bool>> positions;
};

}  // namespace rkbd
