// The remote keyboard line's receive path and logical state, fed anything. Whole input: the receive
// buffer finds the same frames whether the bytes come in one read or cut into reads of any size
// (the first byte seeds the cuts), and never holds more than its capacity. Then the input is read
// as a script of received bytes, raw frames, document calls and line changes: every frame that
// reaches a document or the send queue is a whole frame whose length byte is its size, every key
// position is one of the keylock's, the sequence number is never 0, and the typematic settings
// stay within the unit's ranges whatever the commands are given.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Clock.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What one way of reading yields: each frame handed to the callback, in order, and the bytes the
// receiver still holds at the end; the two runs are compared field by field.
struct Parsed {
    std::vector<Bytes> frames;
    Bytes kept;
};

// Feeds data to a fresh receiver, either in one read when whole is set or in reads whose sizes
// come from a linear congruential sequence started at seed. Both runs end with the same zero
// trailer, so their end states can be compared.
Parsed ParseInReads(const uint8_t* data, size_t size, bool whole, uint32_t seed) {
    rkbd::Receiver receiver;
    Parsed parsed;
    // The callback checks each frame's bounds and header before copying it, so a bad frame is
    // caught at the read that produced it.
    const auto collect = [&](const uint8_t* frame, size_t length) {
        Require(length >= rkbd::kMinFrame && length <= rkbd::kMaxReceivedFrame, "frame length in 6..116");
        Require(frame[0] == rkbd::kFrameStart && frame[1] == length, "frame starts with 0x02 and its length");
        parsed.frames.emplace_back(frame, frame + length);
    };
    size_t at = 0;
    while (at < size) {
        // The seed advances even in the whole run, where it is unused. Example: seed 0 becomes
        // 12345, and 12345 >> 8 is 48, so the first cut read is 48 bytes, or whatever is left if
        // that is fewer.
        seed = seed * 1103515245u + 12345u;
        // 0 to 599 bytes a read: empty reads, short reads and reads past the buffer all happen.
        const size_t chunk = whole ? size - at : std::min<size_t>(size - at, (seed >> 8) % 600);
        receiver.Receive(data + at, chunk, collect);
        Require(receiver.Size() <= rkbd::Receiver::kCapacity, "receive buffer bounded");
        at += chunk;
    }
    // Fewer than 3 bytes wait unparsed; three more bytes make both ends parse what they hold.
    const uint8_t trailer[3] = {};
    receiver.Receive(trailer, sizeof trailer, collect);
    // The kept bytes are read after the trailer, so zero trailer bytes may be among them; both
    // runs hold them alike.
    parsed.kept.assign(receiver.Data(), receiver.Data() + receiver.Size());
    return parsed;
}

// The frame shape shared by every path: at least kMinFrame and at most maxLength bytes, the start
// byte first, and a second byte equal to the whole size. The message names the path that failed.
void CheckFrame(const Bytes& frame, size_t maxLength, const char* what) {
    Require(frame.size() >= rkbd::kMinFrame && frame.size() <= maxLength, what);
    Require(frame[0] == rkbd::kFrameStart && frame[1] == frame.size(), what);
}

// A line I/O stub whose state the script sets directly. Busy, power failure and the queue and
// write results are returned as stored, and every frame passed out is checked on its way.
struct CheckingIo final : rkbd::LineIo {
    bool BusySet() override { return busy; }
    void SetBusy(bool on) override { busy = on; }
    bool IsPowerFailed() override { return powerFailed; }
    // Queued frames may be up to kMaxWrittenFrame long, and their third byte must index one of the
    // kDeviceCount devices.
    int32_t QueueFrame(int32_t, std::vector<uint8_t> frame) override {
        CheckFrame(frame, rkbd::kMaxWrittenFrame, "queued frames are whole");
        Require(frame[2] < rkbd::kDeviceCount, "queued frames name a device");
        return queueResult;
    }
    int32_t WriteFrame(std::vector<uint8_t> frame) override {
        // Stamping uses the core's own counter, linked in RunScript after the core is built. A
        // frame that has no counter or cannot be stamped fails, and after stamping byte 3 must be
        // nonzero.
        Require(sequence != nullptr && rkbd::StampFrame(frame.data(), frame.size(), *sequence),
                "written frames can be stamped");
        Require(frame[3] != 0, "written frames carry a sequence number");
        return writeResult;
    }
    void PrepareReset() override {}
    void ClearResetAcknowledged() override {}
    void ResetAcknowledged() override {}
    void KeyPositionReported(uint32_t position, bool) override {
        Require(position >= 1 && position <= 6, "key positions are 1..6");
    }

    // Null until RunScript points it at core.Sequence(), and WriteFrame treats null as a failure.
    rkbd::SequenceCounter* sequence = nullptr;
    bool busy = false;
    bool powerFailed = false;
    // Returned as stored; the script switches these between 0 and 111 so that both the success and
    // the failure handling run.
    int32_t queueResult = 0;
    int32_t writeResult = 0;
};

// One sink for both input frames and tone requests. While full is set both refuse delivery, which
// exercises the core's handling of a refused item.
struct CheckingSink final : portline::InputSink, rkbd::ToneSink {
    bool Deliver(const uint8_t* frame, size_t size) override {
        CheckFrame(Bytes(frame, frame + size), rkbd::kMaxReceivedFrame, "delivered frames are whole");
        return !full;
    }
    // A tone must come with a request whose client id, divided by 65536, gives the buzzer unit
    // number.
    bool DeliverTone(std::unique_ptr<rkbd::CToneCtrl> request) override {
        Require(request != nullptr && request->clientId / 65536 == rkbd::kBuzzer,
                "tones go to buzzer clients");
        return !full;
    }
    bool full = false;
};

// Runs an operation script. A uint32 from the input starts the manual clock, and each step then
// picks a selector in 0..21 and takes its arguments from the input. After every step the sequence,
// key position and typematic settings are checked.
void RunScript(FuzzedDataProvider& input) {
    platform::ManualClock clock(input.ConsumeIntegral<uint32_t>());
    CheckingIo io;
    rkbd::RKbdLineCore core(io, clock);
    // The stub needs the core's counter to stamp written frames, and that counter exists only once
    // the core is built.
    io.sequence = &core.Sequence();
    CheckingSink sink;
    std::vector<int32_t> ids;
    // When the input's bool says so, an id handed back by AddClient is reused so that the calls
    // reach real clients; otherwise any int32 is tried, unknown ids included.
    const auto pickId = [&]() -> int32_t {
        if (!ids.empty() && input.ConsumeBool())
            return ids[input.ConsumeIntegralInRange<size_t>(0, ids.size() - 1)];
        return input.ConsumeIntegral<int32_t>();
    };
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 21)) {
            case 0:
            case 1: {
                const Bytes bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 300));
                core.Receive(bytes.data(), bytes.size());
                break;
            }
            case 2: {
                const Bytes bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 130));
                core.DispatchFrame(bytes.data(), bytes.size());
                break;
            }
            case 3: {
                int32_t id = 0;
                // The unit ranges over -1..8, so invalid units are tried too; only the ids of
                // registrations that returned 0 are remembered.
                if (core.AddClient(input.ConsumeIntegralInRange<int32_t>(-1, 8), &id, &sink) == 0)
                    ids.push_back(id);
                break;
            }
            case 4: {
                // Because remaining starts at -1, RemoveClient must write the current count even
                // for an unknown id, or the check fails.
                int32_t remaining = -1;
                core.RemoveClient(pickId(), &remaining);
                Require(remaining == core.ClientCount() && remaining >= 0, "client count kept");
                break;
            }
            case 5:
                core.Claim(pickId());
                break;
            case 6:
                core.Release(pickId());
                break;
            case 7:
                core.SetDeviceEnabled(pickId(), input.ConsumeBool());
                break;
            case 8:
                core.SetResponseMode(pickId(), input.ConsumeBool());
                break;
            case 9:
                core.ResetDevice(pickId());
                break;
            case 10:
                core.SetMsrTracks(input.ConsumeIntegral<uint32_t>());
                break;
            case 11:
                core.RequestKeyPosition();
                break;
            case 12:
                // Each flag and result is drawn on its own, so busy, failing and full states mix
                // in any order between the other steps.
                io.busy = input.ConsumeBool();
                io.queueResult = input.ConsumeBool() ? 0 : 111;
                io.writeResult = input.ConsumeBool() ? 0 : 111;
                sink.full = input.ConsumeBool();
                break;
            case 13:
                core.SetModemStatus(input.ConsumeIntegral<uint8_t>());
                core.HandleCtsOn();
                break;
            case 14:
                io.powerFailed = input.ConsumeBool();
                // The core hears of a power failure only when one begins; clearing powerFailed
                // only changes what IsPowerFailed answers.
                if (io.powerFailed) core.MarkPowerFailed();
                break;
            case 15:
                core.RestoreDevices();
                core.ResendPending();
                break;
            case 16:
                if (input.ConsumeBool()) {
                    core.SendReset();
                } else {
                    core.RequestStatus();
                }
                break;
            case 18:
                // The rate and delay are any int32, yet the check after the step requires the
                // stored settings to stay within 2..30 and 1..4.
                core.SetTypematic(input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>());
                core.SetTypematicEnable(input.ConsumeBool());
                break;
            case 19:
                core.SetKeyClick(input.ConsumeBool(), input.ConsumeIntegral<int32_t>());
                core.SetTouchClick(input.ConsumeIntegral<int32_t>());
                break;
            case 20: {
                const uint8_t mask = input.ConsumeIntegral<uint8_t>();
                const Bytes records =
                    input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 100));
                // The byte count is divided by kTouchAreaRecord with the remainder dropped, so
                // only whole records are loaded and a short tail is ignored.
                core.LoadTouchEntries(mask, records.data(), records.size() / rkbd::kTouchAreaRecord);
                core.SendTouchEntries(input.ConsumeIntegral<uint8_t>());
                core.SelectTouchEntries(input.ConsumeIntegral<uint32_t>());
                uint8_t defined = input.ConsumeIntegral<uint8_t>();
                rkbd::TouchAreaTable table{};
                core.AccessTouchEntries(input.ConsumeBool(), &defined, &table);
                break;
            }
            case 21: {
                core.SendTone(input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>(),
                              input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>(), pickId());
                auto tone = std::make_unique<rkbd::CToneCtrl>();
                tone->clientId = pickId();
                // A completion is tried with an id that may or may not belong to a client, and
                // with any result value.
                core.CompleteTone(std::move(tone), input.ConsumeIntegral<int32_t>(), 0);
                break;
            }
            // Selector 17 lands here: the unit type is set to any byte, the clock moves forward by
            // up to 65535, and WaitReady runs against that time.
            default:
                core.Unit().unitType = input.ConsumeIntegral<uint8_t>();
                clock.Advance(input.ConsumeIntegral<uint16_t>());
                core.WaitReady();
                break;
        }
        // Checked after every step, whatever it did, including steps that failed or were refused.
        Require(core.Sequence().Peek() != 0, "the sequence number is never 0");
        const uint32_t position = core.KeyPosition();
        Require(position == rkbd::kUnknown || (position >= 1 && position <= 6),
                "the key position is the keylock's");
        const rkbd::RememberedSettings settings = core.Settings();
        Require(settings.typematicRate >= 2 && settings.typematicRate <= 30 && settings.typematicDelay >= 1 &&
                    settings.typematicDelay <= 4,
                "typematic settings within the unit's ranges");
    }
}

}  // namespace

// The first byte seeds the read cuts and the rest is the byte stream. The whole input, first byte
// included, then drives the script as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0) {
        const Parsed whole = ParseInReads(data + 1, size - 1, true, 0);
        const Parsed cut = ParseInReads(data + 1, size - 1, false, data[0]);
        Require(whole.frames == cut.frames, "the same frames however the bytes are cut into reads");
        Require(whole.kept == cut.kept, "the same bytes kept however they are cut into reads");
    }
    FuzzedDataProvider input(data, size);
    RunScript(input);
    return 0;
}
