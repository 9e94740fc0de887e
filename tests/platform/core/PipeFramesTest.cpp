// The frame decoder must give the same frames however the byte stream is cut, and skip by their
// length the frames it cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/PipeFrames.h"

namespace platform {
namespace {

// Records decoded frames as text; data chunks of consecutive D frames run together.
struct RecordingSink : FrameSink {
    // Entries always start with a tag letter, so `log.back()[0]` is readable. A data chunk joins
    // the last entry when that entry is also data, so one frame split into pieces and several
    // consecutive data frames both end up as one "D" entry, whatever the cuts.
    void OnData(const uint8_t* data, size_t size) override {
        if (log.empty() || log.back()[0] != 'D') log.push_back("D");
        log.back().append(reinterpret_cast<const char*>(data), size);
    }
    // Status and line bytes are logged in decimal, so the modem byte 0x30 shows as "M48".
    void OnModemStatus(uint8_t status) override { log.push_back("M" + std::to_string(status)); }
    void OnLines(uint8_t lines) override { log.push_back("L" + std::to_string(lines)); }
    void OnSettings(const std::string& text) override { log.push_back("S" + text); }
    std::vector<std::string> log;
};

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Each frame is built with the library's own AppendFrame, so the test checks that the decoder
// reads what the encoder writes.
std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    AppendFrame(out, type, payload.data(), payload.size());
    return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(FrameDecoderTest, SameFramesForEveryCutOfTheStream) {
    const std::vector<uint8_t> stream = Concat({
        Frame(kFrameModem, {0x30}),
        Frame(kFrameData, Bytes("ab")),
        Frame(kFrameData, {}),
        Frame(kFrameData, Bytes("c")),
        Frame(kFrameLines, {0x03}),
        Frame(kFrameSettings, Bytes("9600,E,8,1")),
        Frame('X', Bytes("skipped")),
        Frame(kFrameModem, {0x10, 0x20}),                      // wrong length: skipped
        Frame(kFrameLines, {}),                                // wrong length: skipped
        Frame(kFrameSettings, std::vector<uint8_t>(65, 'x')),  // too long: skipped
        Frame(kFrameData, Bytes("de")),
        Frame(kFrameModem, {0x10}),
    });
    // The three data frames "ab", empty and "c" merge into "Dabc". The unknown type 'X', the
    // two-byte modem frame, the empty lines frame and the 65-byte settings frame leave no entry.
    // "de" starts a new "D" entry because "S9600,E,8,1" comes before it.
    const std::vector<std::string> expected = {"M48", "Dabc", "L3", "S9600,E,8,1", "Dde", "M16"};
    // Every chunk size from 1 (byte by byte) to the whole stream is tried, so headers and payloads
    // get cut at every offset; the last piece is shortened by std::min.
    for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        SCOPED_TRACE("chunk size " + std::to_string(chunk));
        // A fresh decoder and sink for each chunk size, so no partial frame carries over from the
        // previous run.
        FrameDecoder decoder;
        RecordingSink sink;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            decoder.Feed(stream.data() + at, std::min(chunk, stream.size() - at), sink);
        }
        EXPECT_EQ(sink.log, expected);
    }
}

TEST(FrameDecoderTest, LongestFramesAreSkippedOrDeliveredWhole) {
    // 0x5A is 'Z', which is why the delivered data entry is compared with a string of 'Z'.
    const std::vector<uint8_t> big(kMaxFramePayload, 0x5A);
    const std::vector<uint8_t> stream = Concat(
        {Frame(0xFF, big), Frame(kFrameSettings, big), Frame(kFrameData, big), Frame(kFrameModem, {0x80})});
    FrameDecoder decoder;
    RecordingSink sink;
    decoder.Feed(stream.data(), stream.size(), sink);
    // Only two entries: the 0xFF frame and the settings frame of kMaxFramePayload bytes are both
    // skipped whole by their length, while a data frame of that size is delivered, followed by the
    // modem frame (0x80 → "M128").
    ASSERT_EQ(sink.log.size(), 2u);
    EXPECT_EQ(sink.log[0], "D" + std::string(kMaxFramePayload, 'Z'));
    EXPECT_EQ(sink.log[1], "M128");
}

TEST(FrameDecoderTest, DataFramesSplitALongPayload) {
    std::vector<uint8_t> data(10000);
    // `i * 7` cut to a byte gives changing values, so bytes lost or moved at a frame boundary
    // change the result.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> stream;
    AppendDataFrames(stream, data.data(), data.size(), 4096);
    // With 4096 as the limit, 10000 bytes go out as 4096 + 4096 + 1808, so three frames, each
    // adding one header.
    EXPECT_EQ(stream.size(), data.size() + 3 * kFrameHeaderSize);

    FrameDecoder decoder;
    RecordingSink sink;
    decoder.Feed(stream.data(), stream.size(), sink);
    ASSERT_EQ(sink.log.size(), 1u);
    // The three frames land in one "D" entry; substr(1) drops the tag.
    EXPECT_EQ(sink.log[0].substr(1), std::string(data.begin(), data.end()));
}

}  // namespace
}  // namespace platform
