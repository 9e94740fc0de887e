// The text of DirectIO 1 (user-defined characters) from the application. A text answers 0 or 106;
// an accepted one gives a code, a count of 1 to 14 within the 256 codes and eight pattern bytes per
// character, which the frame builder takes as it is; written back as decimal fields (with commas
// or blanks) the data parse to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/linedisplay/core/DisplayFrame.h"
#include "services/linedisplay/core/UserCharacterText.h"

namespace {

using namespace linedisplay;

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string Fields(const std::vector<uint8_t>& data, char separator) {
    std::string text;
    for (uint8_t value : data) {
        if (!text.empty()) text += separator;
        text += std::to_string(value);
    }
    return text;
}

UserCharacterRequest Parse(const std::string& text) {
    return ParseUserCharacters(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const UserCharacterRequest request = ParseUserCharacters(data, size);
    Require(request.result == 0 || request.result == 106);
    if (request.result != 0) {
        Require(request.data.empty());
        return 0;
    }
    const std::vector<uint8_t>& bytes = request.data;
    Require(bytes.size() >= 2);
    const size_t code = bytes[0];
    const size_t count = bytes[1];
    Require(count >= 1 && count <= kMaxUserCharacters && code + count <= 256);
    Require(bytes.size() == 2 + kPatternBytes * count);

    const Frame frame = BuildUserCharacterFrame(bytes.data(), bytes.size());
    Require(!frame.empty() && frame.size() <= kMaxFrameLength);

    for (char separator : {',', ' '}) {
        const UserCharacterRequest again = Parse(Fields(bytes, separator));
        Require(again.result == 0 && again.data == bytes);
    }
    return 0;
}
