#include "services/wedge/channel/core/FirmwareAnswer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wedge {
namespace {

using Keys = std::vector<KeyEvent>;

constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kVkAlt = 0x12;

KeyEvent AltDown() { return {kScanAlt, kVkAlt, false}; }
KeyEvent AltUp() { return {kScanAlt, kVkAlt, true}; }

// A numeric-keypad digit with its set-1 scan code.
KeyEvent Pad(int digit, bool released) {
    static const uint8_t kScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    return {kScan[digit], static_cast<uint8_t>(0x60 + digit), released};
}

// A letter key of the user: 'A' to 'Z' (scan codes of a US layout for the few used here).
KeyEvent Letter(char letter, bool released) {
    const uint8_t scan = letter == 'A' ? 0x1E : letter == 'B' ? 0x30 : letter == 'C' ? 0x2E : 0x21;
    return {scan, static_cast<uint8_t>(letter), released};
}

// Alt held, each digit of `digits` as the keyboard may send it, Alt released.
enum class DigitKeys { kPress, kRelease, kPressAndRelease };
Keys Number(const std::string& digits, DigitKeys how = DigitKeys::kPress) {
    Keys keys = {AltDown()};
    for (char c : digits) {
        if (how != DigitKeys::kRelease) keys.push_back(Pad(c - '0', false));
        if (how != DigitKeys::kPress) keys.push_back(Pad(c - '0', true));
    }
    keys.push_back(AltUp());
    return keys;
}

Keys Join(std::initializer_list<Keys> parts) {
    Keys all;
    for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What became of each fed key, as the hook acts on it: 'e' eaten as the keyboard's, 'p' passed on to
// the application at once, 'r' eaten and later handed back to be posted again. Checks on the way
// that every key comes back exactly once, in the order it was fed.
std::string Fates(FirmwareAnswerParser& parser, const Keys& keys, bool finish = true) {
    std::string fates;
    size_t next = 0;
    const auto take = [&](const SettledKeys& settled, std::optional<size_t> fed) {
        for (const SettledKey& s : settled) {
            if (next >= keys.size()) {
                ADD_FAILURE() << "more keys settled than fed";
                return;
            }
            EXPECT_EQ(s.key, keys[next]) << "key " << next << " settled out of order";
            const bool passed = settled.PassOn() && fed == next;
            fates += s.owner == KeyOwner::kDevice ? 'e' : passed ? 'p' : 'r';
            ++next;
        }
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        const SettledKeys settled = parser.Feed(keys[i]);
        if (settled.PassOn()) {
            EXPECT_EQ(settled.size(), 1u);
        }
        take(settled, i);
    }
    if (finish) {
        const SettledKeys settled = parser.Finish();
        EXPECT_FALSE(settled.PassOn());
        take(settled, std::nullopt);
        EXPECT_EQ(next, keys.size()) << "keys still held";
    }
    EXPECT_EQ(next + parser.HeldCount(), keys.size());
    return fates;
}

// However the keyboard sends its digits, each counts once and every key of the answer is eaten.
TEST(FirmwareAnswerTest, ReadsTheAnswerInEachDigitEncoding) {
    struct Case {
        const char* name;
        Keys keys;
        KeyboardFirmware answer;
    };
    const Case cases[] = {
        {"one press per digit", Join({Number("5"), Number("15")}), {5, 15}},
        {"release alone", Join({Number("5", DigitKeys::kRelease), Number("15", DigitKeys::kRelease)}), {5, 15}},
        {"press and release",
         Join({Number("1", DigitKeys::kPressAndRelease), Number("23", DigitKeys::kPressAndRelease)}),
         {1, 23}},
        {"a digit pressed twice before its release",
         Join({Number("3"), {AltDown(), Pad(4, false), Pad(4, false), Pad(4, true), AltUp()}}),
         {3, 44}},
        {"the held Alt repeating", Join({{AltDown(), AltDown(), Pad(6, false), AltDown(), AltUp()}, Number("48")}),
         {6, 48}},
        {"largest numbers", Join({Number("4294967295"), Number("0004294967295")}), {4294967295u, 4294967295u}},
        {"a zero type", Join({Number("0"), Number("7")}), {0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareAnswerParser parser;
        EXPECT_EQ(Fates(parser, c.keys), std::string(c.keys.size(), 'e'));
        ASSERT_TRUE(parser.Complete());
        EXPECT_EQ(parser.Answer(), std::optional<KeyboardFirmware>(c.answer));
    }
}

// The user types before, inside and between the numbers and after the answer: those keys all reach
// the application in their order, and the answer is read as if they were not there.
TEST(FirmwareAnswerTest, KeepsTheApplicationsKeysAroundAndInsideTheAnswer) {
    const Keys keys = {
        Letter('A', false), Letter('A', true),                     // before: pass at once
        AltDown(), Letter('B', false), Pad(5, false), Letter('B', true), AltUp(),  // type 5
        Letter('C', false), Pad(2, true), AltUp(),                 // between: pass at once
        AltDown(), Pad(1, false), {0x1C, 0x0D, false}, Pad(5, false), AltUp(),   // version 15
        Letter('D', false), AltDown(), Pad(9, false), AltUp(),     // after: pass at once
    };
    FirmwareAnswerParser parser;
    EXPECT_EQ(Fates(parser, keys), "pp" "erere" "ppp" "eeree" "pppp");
    EXPECT_EQ(parser.Answer(), (std::optional<KeyboardFirmware>{{5, 15}}));
}

// Alt tapped, or Alt with a letter (a menu key), is the user's, not an empty number of the answer:
// those keys go back to the application and the answer that follows is read whole.
TEST(FirmwareAnswerTest, AltWithoutDigitsIsTheUsers) {
    const Keys keys = Join({{AltDown(), AltUp()},
                            {AltDown(), Letter('F', false), Letter('F', true), AltUp()},
                            Number("5"),
                            {AltDown(), AltUp()},
                            Number("15")});
    FirmwareAnswerParser parser;
    EXPECT_EQ(Fates(parser, keys), "rr" "rrrr" "eee" "rr" "eeee");
    EXPECT_EQ(parser.Answer(), (std::optional<KeyboardFirmware>{{5, 15}}));
}

// What cannot be a number of the answer goes back to the application and leaves the parser waiting
// for one.
TEST(FirmwareAnswerTest, MalformedNumbersGoBackToTheApplication) {
    Keys tooLong = {AltDown()};
    for (size_t i = 1; i < FirmwareAnswerParser::kMaxHeld; ++i) tooLong.push_back(Letter('B', i % 2 == 0));
    tooLong.push_back(Pad(3, false));  // the number's events, one beyond what it may hold
    tooLong.push_back(AltUp());

    struct Case {
        const char* name;
        Keys keys;
        bool finish;
        std::string fates;
    };
    const Case cases[] = {
        {"beyond 32 bits", {AltDown(), Pad(4, false), Pad(2, false), Pad(9, false), Pad(4, false), Pad(9, false),
                            Pad(6, false), Pad(7, false), Pad(2, false), Pad(9, false), Pad(6, false), AltUp()},
         true, "rrrrrrrrrrrp"},
        {"still open when the wait ends", {AltDown(), Pad(5, false), Pad(1, false)}, true, "rrr"},
        {"held too long", tooLong, true,
         std::string(FirmwareAnswerParser::kMaxHeld, 'r') + "r" + "p"},
        {"digits and Alt releases alone", {Pad(5, false), Pad(5, true), AltUp()}, true, "ppp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareAnswerParser parser;
        EXPECT_EQ(Fates(parser, c.keys, c.finish), c.fates);
        EXPECT_FALSE(parser.Complete());
        EXPECT_FALSE(parser.Answer().has_value());
        // Still waiting for the type.
        EXPECT_EQ(Fates(parser, Join({Number("2"), Number("31")})), "eeeeeee");
        EXPECT_EQ(parser.Answer(), (std::optional<KeyboardFirmware>{{2, 31}}));
    }
}

// Keys held when the wait ends are handed back, and a number that never began holds nothing.
TEST(FirmwareAnswerTest, FinishHandsBackWhatIsHeld) {
    FirmwareAnswerParser parser;
    EXPECT_EQ(Fates(parser, Number("5"), false), "eee");
    EXPECT_EQ(Fates(parser, {AltDown(), Pad(1, false)}, false), "");
    EXPECT_EQ(parser.HeldCount(), 2u);
    const SettledKeys back = parser.Finish();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].owner, KeyOwner::kApplication);
    EXPECT_EQ(back[1].owner, KeyOwner::kApplication);
    EXPECT_EQ(parser.HeldCount(), 0u);
    EXPECT_TRUE(parser.Finish().empty());
    EXPECT_FALSE(parser.Complete());
}

}  // namespace
}  // namespace wedge
