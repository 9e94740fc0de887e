#include "framework/core/RegRules.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

std::string_view UpToTerminator(std::string_view text) {
    const size_t terminator = text.find('\0');
    return terminator == std::string_view::npos ? text : text.substr(0, terminator);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The digit runs of text, each read as atol reads it.
std::vector<int32_t> DigitRuns(std::string_view text) {
    text = UpToTerminator(text);
    std::vector<int32_t> numbers;
    size_t i = 0;
    while (i < text.size()) {
        if (!IsDigit(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        numbers.push_back(ProfileAtol(text.substr(start, i - start)));
    }
    return numbers;
}

}  // namespace

CRegValue::CRegValue(uint32_t type, uint32_t size, const uint8_t* data, size_t length) {
    if (size == 0) return;
    if (data == nullptr) length = 0;
    if (type == kTypeDword) {
        if (length > sizeof dword_) return;
        for (size_t i = 0; i < length; ++i) dword_ |= static_cast<uint32_t>(data[i]) << (8 * i);
        kind_ = Kind::Dword;
    } else if (type == kTypeString) {
        const char* chars = reinterpret_cast<const char*>(data);
        text_.assign(UpToTerminator(std::string_view(chars, length)));
        kind_ = Kind::Text;
    }
}

bool CRegValue::GetBool() const {
    return kind_ != Kind::None && GetBoolDefTrue();
}

// An integrator may write a switch as a DWORD: its value decides, 0 off, anything else on.
bool CRegValue::GetBoolDefTrue() const {
    switch (kind_) {
        case Kind::Dword:
            return dword_ != 0;
        case Kind::Text:
            return !text_.empty() && (text_[0] == 'T' || text_[0] == 't');
        default:
            return true;
    }
}

int32_t CRegValue::GetLong() const {
    switch (kind_) {
        case Kind::Dword: {
            int32_t value;  // the DWORD's bits as a Windows long
            std::memcpy(&value, &dword_, sizeof value);
            return value;
        }
        case Kind::Text:
            return ProfileAtol(text_);
        default:
            return 0;
    }
}

int32_t CRegValue::GetLongDefMinus1() const {
    return kind_ == Kind::None ? -1 : GetLong();
}

std::optional<std::string> CRegValue::GetString() const {
    if (kind_ != Kind::Text) return std::nullopt;
    return text_;
}

int32_t ProfileAtol(std::string_view text) {
    text = UpToTerminator(text);
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate the magnitude in 64 bits and stop growing past the 32-bit range: a long digit run
    // (a profile may hold anything) must not overflow.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        magnitude = std::min(kLimit, magnitude * 10 + (text[i] - '0'));
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ParseNumberList(std::string_view text, std::vector<uint32_t>& list) {
    // A digit run has no sign and saturates, so no number is below 0 and none is skipped.
    for (const int32_t number : DigitRuns(text)) {
        const uint32_t value = static_cast<uint32_t>(number);
        if (std::find(list.begin(), list.end(), value) != list.end()) continue;
        list.insert(std::find_if(list.begin(), list.end(), [value](uint32_t n) { return n > value; }), value);
    }
}

int32_t ParseVersion(std::string_view text) {
    const std::vector<int32_t> numbers = DigitRuns(text);
    if (numbers.size() <= 2) return 0;
    const int64_t version = int64_t{numbers[0]} * 1000 + numbers[1];
    return static_cast<int32_t>(std::min<int64_t>(version, std::numeric_limits<int32_t>::max()));
}
