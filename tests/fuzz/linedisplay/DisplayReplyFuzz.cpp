// The display's replies as the frame writer reads them: the line answers each frame with bytes and
// a read count the input chooses (more than asked, none, or a failed read). The writer keeps at most
// a reply buffer's worth, an exchange answers 0, 107 or 111, a reply answers only with its status
// byte and SEQ, and the device-information text comes from the bytes read and no further.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/linedisplay/core/DisplayFrame.h"
#include "services/linedisplay/core/FrameWriter.h"

namespace {

using namespace linedisplay;

void Require(bool condition) {
    if (!condition) std::abort();
}

// A line whose writes and reads the input scripts. Frames written are checked on the way out.
class ScriptedLine final : public FrameLine {
  public:
    explicit ScriptedLine(FuzzedDataProvider& input) : input_(input) {}

    int32_t Write(const uint8_t* frame, size_t length) override {
        Require(length >= kMinFrameLength && length <= kMaxFrameLength);
        Require(frame[0] == kStx && frame[kOffLength] == length && frame[kOffSequence] != 0);
        Require(CheckByte(frame, length) == 0);
        static const int32_t kAnswers[] = {0, 0, 107, 111};
        return kAnswers[input_.ConsumeIntegralInRange<size_t>(0, 3)];
    }

    int32_t Read(uint8_t* buffer, size_t capacity) override {
        Require(capacity == kReplyCapacity);
        const std::vector<uint8_t> bytes =
            input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(0, capacity));
        std::copy(bytes.begin(), bytes.end(), buffer);
        lastRead = bytes;
        // A read count that disagrees with the bytes: a driver claiming more, or a failure.
        switch (input_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                return -1;
            case 1:
                return static_cast<int32_t>(capacity) + input_.ConsumeIntegralInRange<int32_t>(1, 1000);
            default:
                return static_cast<int32_t>(bytes.size());
        }
    }

    std::vector<uint8_t> lastRead;

  private:
    FuzzedDataProvider& input_;
};

void CheckExchange(const Exchange& exchange, const ScriptedLine& line) {
    Require(exchange.reply.length <= kReplyCapacity);
    Require(exchange.written == 0 || exchange.written == 107 || exchange.written == 111);
    Require(exchange.replyResult == 0 || exchange.replyResult == 111);
    Require(!exchange.replyRead || exchange.sent);
    Require(exchange.replyResult != 0 || !exchange.replyRead || exchange.reply.length > kOffReplyStatus);
    Require(exchange.replyResult != 0 || !exchange.replyRead ||
            exchange.reply.bytes[kOffSequence] == exchange.sequence);
    const int32_t result = exchange.Result();
    Require(result == 0 || result == 107 || result == 111);
    if (exchange.replyRead) {
        // What was read is in the reply; the rest of the buffer stays blank.
        Require(std::equal(line.lastRead.begin(), line.lastRead.end(), exchange.reply.bytes));
        for (size_t i = line.lastRead.size(); i < kReplyCapacity; ++i)
            Require(exchange.reply.bytes[i] == 0x20);
    }
}

void CheckDeviceInformation(const DeviceInformation& information, const ScriptedLine& line) {
    CheckExchange(information.exchange, line);
    if (information.text == kNoDeviceInformation) return;
    Require(information.exchange.Result() == 0);
    const Reply& reply = information.exchange.reply;
    // From offset 5 up to, not including, the check byte, within what arrived.
    Require(information.text.size() + 6 <= std::min<size_t>(reply.length, reply.bytes[kOffLength]));
    Require(std::memcmp(information.text.data(), reply.bytes + 5, information.text.size()) == 0);
}

// The frame builders on lengths and data the input gives.
void CheckBuilders(FuzzedDataProvider& input) {
    const std::vector<uint8_t> data =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 130));
    const Frame row = BuildFrame(input.ConsumeBool() ? kCmdCharacters : kCmdAttributes, input.ConsumeBool(),
                                 input.ConsumeIntegral<int32_t>(), data.data(), data.size());
    Require(row.empty() == (data.empty() || data.size() > kMaxRowData));
    Require(row.empty() || row.size() == data.size() + kRowFrameOverhead);
    const Frame user = BuildUserCharacterFrame(data.data(), data.size());
    Require(user.size() <= kMaxFrameLength);
    Require(user.empty() ||
            (data[1] >= 1 && data[1] <= kMaxUserCharacters && user.size() == data.size() + 6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    CheckBuilders(input);
    ScriptedLine line(input);
    FrameWriter writer(line);
    writer.SetResponseMode(input.ConsumeBool());
    while (input.remaining_bytes() > 0) {
        line.lastRead.clear();
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                CheckDeviceInformation(writer.ReadDeviceInformation(), line);
                break;
            case 1:
                CheckExchange(writer.SendResponseMode(input.ConsumeBool()), line);
                break;
            case 2:
                CheckExchange(writer.SendBlank(), line);
                break;
            case 3: {
                const uint8_t rowData[] = {'A', 'B', 'C'};
                CheckExchange(writer.Send(BuildFrame(kCmdCharacters, false, 1, rowData, sizeof rowData),
                                          false, ReplyRule::kInResponseMode),
                              line);
                break;
            }
            default:
                writer.SetBlank(input.ConsumeBool());
                break;
        }
        const Reply last = writer.LastReply();
        Require(last.length <= kReplyCapacity);
    }
    return 0;
}
