/*
 * Splits the DirectIO text into decimal fields, checks the code and count, then packs code, count
 * and pattern bytes into the request. Any failed check returns the request with its default
 * refusal result and no data.
 */
#include "services/linedisplay/core/UserCharacterText.h"

#include <string>

#include "framework/core/RegRules.h"
#include "services/linedisplay/core/DisplayFrame.h"

namespace linedisplay {
namespace {

bool Separator(uint8_t b) {
    return b == ' ' || b == ',';
}

}  // namespace

UserCharacterRequest ParseUserCharacters(const uint8_t* text, size_t length) {
    UserCharacterRequest request;
    if (text == nullptr) {
        length = 0;
    }
    std::vector<int32_t> fields;
    std::string field;
    // The loop runs one past the end so the last field is closed there; a trailing separator
    // therefore adds a final 0 field.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || Separator(text[i])) {
            fields.push_back(ProfileAtol(field));
            field.clear();
            continue;
        }
        if (field.size() == kMaxUserCharacterField) {
            return request;  // longer than a field may be
        }
        field.push_back(static_cast<char>(text[i]));
    }
    if (fields.size() < 2) {
        return request;
    }
    const int32_t code = fields[0];
    // Only the low four bits count: a count field of 18 gives 2.
    const int32_t count = fields[1] & 0x0F;
    if (code < 0 || code > 255 || count < 1 || count > kMaxUserCharacters || code + count > 256) {
        return request;
    }
    const size_t patterns = kPatternBytes * static_cast<size_t>(count);
    // At least two fields are present here, so the subtraction cannot wrap.
    if (fields.size() - 2 < patterns) {
        return request;
    }
    request.data.reserve(patterns + 2);
    request.data.push_back(static_cast<uint8_t>(code));
    request.data.push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < patterns; ++i) {
        request.data.push_back(static_cast<uint8_t>(fields[2 + i] & 0xFF));
    }
    request.result = 0;
    return request;
}

}  // namespace linedisplay
