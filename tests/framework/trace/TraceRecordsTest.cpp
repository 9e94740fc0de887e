// The binding's records byte for byte (with and without the tick count) and its channel names and
// open loop over a stand-in for OPOSTraceOpenEx.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/trace/core/TraceRecords.h"

namespace kvtrace {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies only the first length bytes of the record's buffer, so a comparison ignores anything
// stored past the record's end.
Bytes Of(const TraceRecord& record) {
    return Bytes(record.bytes.begin(), record.bytes.begin() + record.length);
}

// Little-endian order, lowest byte first: Le(11) is {11, 0, 0, 0} and Le(0xFFFFFFFF) is four 0xFF
// bytes, matching how the records lay out their 32-bit fields.
Bytes Le(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// Joins the parts in order, so an expected record can be written as tag, values, padding and tick.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The characters without the terminating zero, so Text("MClm") is exactly four bytes.
Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// Its four bytes all differ, so a tick written in the wrong byte order or at the wrong offset
// fails the comparison.
constexpr uint32_t kTick = 0xA1B2C3D4;
const Bytes kTag = Text("MClm");

// Without the tick a record is the tag plus n values, 4 + 4n bytes. With the tick every case is 16
// bytes: n=0 still writes 11 and 22, and n=3 fills bytes 12-15 with 33, which leaves no room for
// the tick.
TEST(TraceRecords, ValuesWithAndWithoutTick) {
    struct Case {
        int n;
        bool tick;
        Bytes expected;
    };
    const Case cases[] = {
        {0, false, kTag},
        {1, false, Cat({kTag, Le(11)})},
        {2, false, Cat({kTag, Le(11), Le(22)})},
        {3, false, Cat({kTag, Le(11), Le(22), Le(33)})},
        // A short record gains the tick count at bytes 12-15; the bytes between carry the values.
        {0, true, Cat({kTag, Le(11), Le(22), Le(kTick)})},
        {1, true, Cat({kTag, Le(11), Le(22), Le(kTick)})},
        {2, true, Cat({kTag, Le(11), Le(22), Le(kTick)})},
        {3, true, Cat({kTag, Le(11), Le(22), Le(33)})},
        // n out of range is taken to the nearest.
        {-1, false, kTag},
        {7, false, Cat({kTag, Le(11), Le(22), Le(33)})},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT line, so this labels any failure with the case's n and tick.
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " tick=" << c.tick);
        EXPECT_EQ(Of(BuildValueRecord("MClm", c.n, 11, 22, 33, c.tick, kTick)), c.expected);
    }
    // A negative value is written as its two's-complement bit pattern rather than clamped.
    EXPECT_EQ(Of(BuildValueRecord("MClm", 1, -1, 0, 0, false, 0)), Cat({kTag, Le(0xFFFFFFFF)}));
}

// The string follows the tag and n values. It is cut to what is left of 16 bytes and zero-padded
// to a multiple of four. "AB" after one value gives 4+4+2+2 = 12 bytes, so a tick fits at 12-15.
// "ABCDEFGHIJ" is cut to eight and fills bytes 8-15, leaving no room. An empty or null string, or
// n=3, adds no string bytes.
TEST(TraceRecords, StringIsCutToFit) {
    struct Case {
        const char* text;
        int n;
        bool tick;
        Bytes expected;
    };
    const Case cases[] = {
        {"ABCDEFGHIJ", 1, false, Cat({kTag, Le(5), Text("ABCDEFGH")})},
        {"ABCDEFGHIJ", 1, true, Cat({kTag, Le(5), Text("ABCDEFGH")})},
        {"AB", 1, false, Cat({kTag, Le(5), Text("AB"), {0, 0}})},
        {"AB", 1, true, Cat({kTag, Le(5), Text("AB"), {0, 0}, Le(kTick)})},
        {"ABCDE", 0, false, Cat({kTag, Text("ABCDE"), {0, 0, 0}})},
        {"ABCDE", 0, true, Cat({kTag, Text("ABCDE"), {0, 0, 0}, Le(kTick)})},
        {"ABCDEFGHIJKLMNOP", 0, true, Cat({kTag, Text("ABCDEFGHIJKL")})},
        {"", 2, false, Cat({kTag, Le(5), Le(6)})},
        {nullptr, 2, true, Cat({kTag, Le(5), Le(6), Le(kTick)})},
        {"XYZ", 3, false, Cat({kTag, Le(5), Le(6), Le(7)})},
    };
    for (const Case& c : cases) {
        // A null text is shown as "(null)" because streaming a null char pointer is undefined
        // behaviour.
        SCOPED_TRACE(testing::Message()
                     << (c.text ? c.text : "(null)") << " n=" << c.n << " tick=" << c.tick);
        EXPECT_EQ(Of(BuildStringRecord("MClm", c.text, c.n, 5, 6, 7, c.tick, kTick)), c.expected);
    }
}

// The length is written as a value, followed by at most the first eight data bytes, zero-padded to
// four. Length 3 gives {1,2,3,0}, and length 20 keeps bytes 1-8, filling 16 bytes with no tick.
// Length 0 with a tick still writes a zero word before it. Null data copies nothing, and -4 is
// written as its bit pattern.
TEST(TraceRecords, BytesCarryLengthAndFirstEight) {
    const uint8_t data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct Case {
        const uint8_t* bytes;
        int32_t length;
        bool tick;
        Bytes expected;
    };
    const Case cases[] = {
        {data, 3, false, Cat({kTag, Le(3), {1, 2, 3, 0}})},
        {data, 3, true, Cat({kTag, Le(3), {1, 2, 3, 0}, Le(kTick)})},
        {data, 8, false, Cat({kTag, Le(8), {1, 2, 3, 4, 5, 6, 7, 8}})},
        {data, 20, false, Cat({kTag, Le(20), {1, 2, 3, 4, 5, 6, 7, 8}})},
        {data, 20, true, Cat({kTag, Le(20), {1, 2, 3, 4, 5, 6, 7, 8}})},
        {data, 0, false, Cat({kTag, Le(0)})},
        {data, 0, true, Cat({kTag, Le(0), Le(0), Le(kTick)})},
        {nullptr, 5, false, Cat({kTag, Le(5)})},
        {data, -4, false, Cat({kTag, Le(0xFFFFFFFC)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length=" << c.length << " tick=" << c.tick);
        EXPECT_EQ(Of(BuildBytesRecord("MClm", c.bytes, c.length, c.tick, kTick)), c.expected);
    }
}

// Each of the two tags is cut to four characters or zero-padded to four, and a null tag becomes
// four zero bytes.
TEST(TraceRecords, TagsAreFourCharactersEach) {
    EXPECT_EQ(Of(BuildTagsRecord("EDat", 9, "ABCDEF", "xy")),
              Cat({Text("EDat"), Le(9), Text("ABCD"), {'x', 'y', 0, 0}}));
    EXPECT_EQ(Of(BuildTagsRecord("EDat", 9, nullptr, nullptr)), Cat({Text("EDat"), Le(9), Le(0), Le(0)}));
    // A short or null tag is not read past its end.
    EXPECT_EQ(Of(BuildValueRecord("Ab", 0, 0, 0, 0, false, 0)), Bytes({'A', 'b', 0, 0}));
    // A null record tag gives four zero bytes in place of the tag.
    EXPECT_EQ(Of(BuildValueRecord(nullptr, 0, 0, 0, 0, false, 0)), Bytes(4, 0));
}

// Twenty bytes give one full 16-byte record and a second holding bytes 17-20 followed by twelve
// zeros.
TEST(TraceRecords, DumpIsConsecutiveSixteenByteRecords) {
    std::vector<uint8_t> data(20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    std::vector<Bytes> records;
    ForEachDumpRecord(data.data(), 20, [&](const TraceRecord& r) { records.push_back(Of(r)); });
    // ASSERT rather than EXPECT, because records[1] below needs two entries.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], Bytes(data.begin(), data.begin() + 16));
    EXPECT_EQ(records[1], Cat({{17, 18, 19, 20}, Bytes(12, 0)}));

    records.clear();
    // Zero length, negative length and null data must each produce no record; the vector is
    // checked once after all three calls.
    ForEachDumpRecord(data.data(), 0, [&](const TraceRecord& r) { records.push_back(Of(r)); });
    ForEachDumpRecord(data.data(), -5, [&](const TraceRecord& r) { records.push_back(Of(r)); });
    ForEachDumpRecord(nullptr, 16, [&](const TraceRecord& r) { records.push_back(Of(r)); });
    EXPECT_TRUE(records.empty());
}

// The name is the device name's last fourteen characters, then the character '0' + counter, then
// the letter. Counter 14 gives '>'. A 19-character name loses its first five characters, and a
// null name leaves only counter and letter.
TEST(ChannelNames, LastFourteenCharactersCounterAndLetter) {
    EXPECT_STREQ(MakeChannelName("Keylock", 0, 'M').text, "Keylock0M");
    EXPECT_STREQ(MakeChannelName("Keylock", 14, 'E').text, "Keylock>E");
    EXPECT_STREQ(MakeChannelName("KorvanePOSPrinterTM", 3, 'P').text, "nePOSPrinterTM3P");
    EXPECT_STREQ(MakeChannelName(nullptr, 1, 'M').text, "1M");
}

// A stand-in for the trace library's directory: a name open already gives -3, a full one -2.
struct FakeLibrary {
    // Every name asked for is logged in opened. A name already open gives -3, a full directory
    // gives -2, and otherwise the name is added and the result is its 0-based position.
    int32_t Open(const char* name) {
        opened.push_back(name);
        if (open.count(name) != 0) return -3;
        if (open.size() >= capacity) return -2;
        open.insert(name);
        return static_cast<int32_t>(open.size() - 1);
    }
    // How many names may be open before Open answers -2.
    size_t capacity = 100;
    std::set<std::string> open;
    // Every name tried, in order, so a test can check the probe sequence.
    std::vector<std::string> opened;
};

// "Keylock0M" answers -3, so the opening moves to counter 1 and opens both letters there;
// "Keylock0E" is never tried. The handles start at 7 to show they are overwritten.
TEST(ChannelOpening, SecondProcessTakesTheNextCounter) {
    FakeLibrary library;
    library.open = {"Keylock0M", "Keylock0E"};
    long main = 7, event = 7;
    long* handles[] = {&main, &event};
    OpenChannelSet("Keylock", 2, "ME", handles, [&](const char* n) { return library.Open(n); });
    EXPECT_EQ(library.opened, (std::vector<std::string>{"Keylock0M", "Keylock1M", "Keylock1E"}));
    EXPECT_GE(main, 0);
    EXPECT_GE(event, 0);
}

// Counters '0' to '>' are fifteen names, all taken. Each is tried once and answers -3, so main
// keeps -3 while event, never tried, stays -2.
TEST(ChannelOpening, SixteenthOpenerGetsNoChannel) {
    FakeLibrary library;
    for (char c = '0'; c <= '>'; ++c) library.open.insert(std::string("Scanner") + c + "M");
    long main = 0, event = 0;
    long* handles[] = {&main, &event};
    OpenChannelSet("Scanner", 2, "ME", handles, [&](const char* n) { return library.Open(n); });
    EXPECT_EQ(library.opened.size(), 15u);
    EXPECT_EQ(main, -3);
    EXPECT_EQ(event, -2);
}

TEST(ChannelOpening, CountLettersAndFullLibrary) {
    FakeLibrary library;
    long a = 0, b = 0, c = 0;
    long* handles[] = {&a, &b, &c};
    // More handles than letters: the extra ones stay -2.
    OpenChannelSet("Dev", 3, "M", handles, [&](const char* n) { return library.Open(n); });
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(c, -2);

    // With capacity 0 every counter answers -2, yet all fifteen counters are still tried, so -2
    // does not stop the probing.
    FakeLibrary full;
    full.capacity = 0;
    OpenChannelSet("Dev", 1, "M", handles, [&](const char* n) { return full.Open(n); });
    EXPECT_EQ(a, -2);
    EXPECT_EQ(full.opened.size(), 15u);

    // An empty or null letter string opens nothing at all.
    FakeLibrary unused;
    OpenChannelSet("Dev", 2, "", handles, [&](const char* n) { return unused.Open(n); });
    OpenChannelSet("Dev", 2, nullptr, handles, [&](const char* n) { return unused.Open(n); });
    EXPECT_TRUE(unused.opened.empty());
}

}  // namespace
}  // namespace kvtrace
