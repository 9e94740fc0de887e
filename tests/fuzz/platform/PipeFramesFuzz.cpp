// The pipe transport's frame decoder on any byte stream: fed whole and fed in the chunks the input's
// first byte chooses, it reports the same frames, and nothing it reports is longer than allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/PipeFrames.h"

namespace {

// Everything a decoder reported, in order, as one comparable text.
class Recorder final : public platform::FrameSink {
  public:
    void OnData(const uint8_t* data, size_t size) override {
        // A frame's data may come in chunks; only the bytes and their order matter.
        data_.insert(data_.end(), data, data + size);
    }
    void OnModemStatus(uint8_t status) override { Flush('M', std::string(1, static_cast<char>(status))); }
    void OnLines(uint8_t lines) override { Flush('L', std::string(1, static_cast<char>(lines))); }
    void OnSettings(const std::string& text) override {
        if (text.size() > platform::kMaxSettingsText) std::abort();
        Flush('S', text);
    }
    std::string Result() {
        Flush(0, {});
        return log_;
    }

  private:
    void Flush(char kind, const std::string& value) {
        if (!data_.empty()) {
            log_ += 'D' + std::string(data_.begin(), data_.end()) + '|';
            data_.clear();
        }
        if (kind != 0) log_ += kind + value + '|';
    }
    std::vector<uint8_t> data_;
    std::string log_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0] % 7;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    Recorder whole;
    platform::FrameDecoder wholeDecoder;
    wholeDecoder.Feed(stream, length, whole);

    Recorder pieces;
    platform::FrameDecoder piecesDecoder;
    for (size_t at = 0; at < length; at += chunk) {
        const size_t n = length - at < chunk ? length - at : chunk;
        piecesDecoder.Feed(stream + at, n, pieces);
    }
    if (whole.Result() != pieces.Result()) std::abort();
    return 0;
}
