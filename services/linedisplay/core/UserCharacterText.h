// The text of DirectIO 1, user-defined characters: decimal fields closed by a blank, a comma or the
// end of the text (two separators in a row close an empty field worth 0). Field 0 is the first
// character code, field 1 the count (its low four bits), every further field one pattern byte (its
// low eight bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linedisplay {

// A field holds at most this many characters; a longer one refuses the text.
constexpr size_t kMaxUserCharacterField = 7;

struct UserCharacterRequest {
    int32_t result = 106;       // 0 accepted, 106 refused
    std::vector<uint8_t> data;  // code, count, 8 x count pattern bytes
};

// Accepted when the code is 0 to 255, the count 1 to 14, code + count at most 256, and at least
// 8 x count pattern fields follow (more are ignored).
UserCharacterRequest ParseUserCharacters(const uint8_t* text, size_t length);

}  // namespace linedisplay
