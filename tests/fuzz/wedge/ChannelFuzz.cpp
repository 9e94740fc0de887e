// The keyboard channel's readers of what comes from outside: the firmware answer parser fed key
// events in any order, the keyboard's among the user's, and the typematic pair decoder fed any
// request. Every key comes back exactly once and in order, as the keyboard's or the application's;
// only Alt and keypad digits are ever the keyboard's; a key passed on at once is the only key its
// call settles; nothing passes ahead of a held key; the keyboard's keys alone give the same answer,
// so the user's keys never change it; bytes and pairs read back as themselves; and a DOS device list
// of any bytes is read within its length.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/wedge/channel/core/DosDeviceList.h"
#include "services/wedge/channel/core/FirmwareAnswer.h"
#include "services/wedge/channel/core/TypematicCode.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using wedge::FirmwareAnswerParser;
using wedge::KeyEvent;
using wedge::KeyOwner;
using wedge::SettledKey;
using wedge::SettledKeys;
using wedge::TypematicPair;

constexpr uint8_t kScanAlt = 0x38;

// Every key fed, and every key settled, in order.
struct Record {
    std::vector<KeyEvent> fed;
    std::vector<SettledKey> settled;
};

void TakeSettled(const FirmwareAnswerParser& parser, const SettledKeys& keys, Record& record) {
    for (const SettledKey& s : keys) {
        Require(record.settled.size() < record.fed.size(), "no key is settled twice");
        Require(s.key == record.fed[record.settled.size()], "keys are settled in the order fed");
        if (s.owner == KeyOwner::kDevice) {
            const bool alt = (s.key.scanCode & 0x7F) == kScanAlt;
            const bool digit = s.key.virtualKey >= 0x60 && s.key.virtualKey <= 0x69;
            Require(alt || digit, "only Alt and keypad digits are the keyboard's");
        }
        record.settled.push_back(s);
    }
    Require(record.settled.size() + parser.HeldCount() == record.fed.size(), "every key is settled or held");
}

void Feed(FirmwareAnswerParser& parser, const KeyEvent& key, Record& record) {
    const bool wasComplete = parser.Complete();
    record.fed.push_back(key);
    const SettledKeys settled = parser.Feed(key);
    if (settled.PassOn()) {
        Require(settled.size() == 1 && settled[0].owner == KeyOwner::kApplication,
                "a key passed on is the application's and alone");
    }
    if (wasComplete) Require(settled.PassOn(), "after the answer every key passes on");
    TakeSettled(parser, settled, record);
}

KeyEvent NextKey(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: return {kScanAlt, 0x12, false};
        case 1: return {kScanAlt, 0x12, true};
        case 2:
        case 3: {
            const auto digit = in.ConsumeIntegralInRange<uint8_t>(0, 9);
            return {static_cast<uint8_t>(0x47 + digit), static_cast<uint8_t>(0x60 + digit), in.ConsumeBool()};
        }
        default: {
            const auto scan = in.ConsumeIntegral<uint8_t>();
            const auto vk = in.ConsumeIntegral<uint8_t>();
            return {scan, vk, in.ConsumeBool()};
        }
    }
}

void CheckPair(FuzzedDataProvider& in) {
    static constexpr uint16_t kDelays[] = {250, 500, 750, 1000};
    TypematicPair pair;
    pair.delayMs = in.ConsumeBool() ? kDelays[in.ConsumeIntegralInRange<size_t>(0, 3)] : in.ConsumeIntegral<uint16_t>();
    pair.rate = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 40) : in.ConsumeIntegral<uint16_t>();
    const std::optional<uint8_t> byte = wedge::TypematicByteFor(pair);
    if (!byte) return;
    Require(*byte <= 0x7F, "the driver never sends a byte with bit 7");
    Require(wedge::TypematicPairFor(*byte) == pair, "a pair reads back as the byte that gives it");
}

void CheckByte(uint8_t byte) {
    const std::optional<TypematicPair> pair = wedge::TypematicPairFor(byte);
    const auto requests = wedge::TypematicRequests(byte);
    Require(pair.has_value() == requests.has_value(), "a command is sent whole or not at all");
    if (!pair) return;
    Require(wedge::TypematicByteFor(*pair) == byte, "a byte reads back from its pair");
    Require(wedge::TypematicByteFor((*requests)[0]) == wedge::kCommandMark, "the mark goes first");
    Require((*requests)[1] == *pair, "the command goes second");
}

// A DOS device list of any bytes, in a buffer of its exact size: found exactly when a name before
// the first empty one is the target, ignoring case, and nothing is read beyond the list.
void CheckDosList(FuzzedDataProvider& in) {
    static constexpr char kTarget[] = "\\Device\\KeyboardClass0";
    const std::string bytes = in.ConsumeRandomLengthString(80);
    const std::vector<char> list(bytes.begin(), bytes.end());
    bool expected = false;
    for (size_t pos = 0; pos < bytes.size() && bytes[pos] != '\0';) {
        const size_t end = std::min(bytes.find('\0', pos), bytes.size());
        std::string name = bytes.substr(pos, end - pos);
        for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (name == "\\device\\keyboardclass0") expected = true;
        pos = end + 1;
    }
    Require(wedge::DosTargetListHas(list.data(), list.size(), kTarget) == expected,
            "the target is found exactly when one name of the list is it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    FirmwareAnswerParser parser;
    Record record;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: CheckPair(in); break;
            case 1: CheckByte(in.ConsumeIntegral<uint8_t>()); break;
            case 2: TakeSettled(parser, parser.Finish(), record); break;
            case 3: CheckDosList(in); break;
            default: Feed(parser, NextKey(in), record); break;
        }
    }
    TakeSettled(parser, parser.Finish(), record);
    Require(record.settled.size() == record.fed.size(), "nothing is held once the wait is over");

    // The keyboard's keys alone: every one is the keyboard's again, and the answer is the same.
    FirmwareAnswerParser alone;
    Record replay;
    for (const SettledKey& s : record.settled) {
        if (s.owner == KeyOwner::kDevice) Feed(alone, s.key, replay);
    }
    Require(alone.HeldCount() == 0, "the keyboard's keys end with a whole number");
    for (const SettledKey& s : replay.settled) Require(s.owner == KeyOwner::kDevice, "the keyboard's keys alone stay its own");
    Require(alone.Complete() == parser.Complete() && alone.Answer() == parser.Answer(),
            "the user's keys do not change the answer");
    return 0;
}
