// Profile value typing on any registry type, size and data, and the profile text parsers on any
// text: each reader answers what its rule says, ProfileAtol equals the C library's strtoll clamped
// to a long, ParseNumberList keeps its list ascending without duplicates and holds exactly the
// numbers it was given, and ParseVersion follows the digit runs.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/RegRules.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

std::string UpToZero(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

// atol's meaning taken from the C library itself, then clamped to the 32-bit long of Windows.
int32_t ModelAtol(const std::string& text) {
    const std::string terminated = UpToZero(text);
    errno = 0;
    const long long value = std::strtoll(terminated.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The decimal digit runs of text up to its first zero, each as ProfileAtol's model reads it.
std::vector<int32_t> ModelDigitRuns(const std::string& text) {
    const std::string terminated = UpToZero(text);
    std::vector<int32_t> runs;
    size_t i = 0;
    while (i < terminated.size()) {
        const size_t start = terminated.find_first_of("0123456789", i);
        if (start == std::string::npos) break;
        size_t end = terminated.find_first_not_of("0123456789", start);
        if (end == std::string::npos) end = terminated.size();
        runs.push_back(ModelAtol(terminated.substr(start, end - start)));
        i = end;
    }
    return runs;
}

void CheckValue(FuzzedDataProvider& input) {
    // Mostly the two types that carry information, sometimes any other.
    const uint32_t type = input.PickValueInArray<uint32_t>(
        {CRegValue::kTypeString, CRegValue::kTypeDword, 0u, 2u, 3u, 7u, 0xFFFFFFFFu});
    const uint32_t size = input.ConsumeBool() ? 0u : input.ConsumeIntegral<uint32_t>();
    const bool noData = input.ConsumeBool();
    const std::string bytes = input.ConsumeRandomLengthString(64);
    const auto* data = noData ? nullptr : reinterpret_cast<const uint8_t*>(bytes.data());
    const CRegValue value(type, size, data, bytes.size());
    const size_t length = noData ? 0 : bytes.size();

    const bool isDword = size != 0 && type == CRegValue::kTypeDword && length <= 4;
    const bool isText = size != 0 && type == CRegValue::kTypeString;
    if (isText) {
        const std::string text = noData ? std::string() : UpToZero(bytes);
        Require(value.GetString() == text, "a text reads up to its first zero byte");
        Require(value.GetLong() == ModelAtol(text), "a text's number is atol's");
        Require(value.GetLongDefMinus1() == value.GetLong(), "a text never gives -1 by default");
        const bool startsTrue = !text.empty() && (text[0] == 'T' || text[0] == 't');
        Require(value.GetBool() == startsTrue && value.GetBoolDefTrue() == startsTrue, "a text's boolean");
        return;
    }
    Require(!value.GetString(), "only a text has a string");
    if (isDword) {
        uint32_t bits = 0;
        for (size_t i = 0; i < length; ++i) bits |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
        Require(value.GetLong() == static_cast<int32_t>(bits), "a DWORD reads little-endian");
        Require(value.GetLongDefMinus1() == value.GetLong(), "a DWORD never gives the default");
        Require(value.GetBool() == (bits != 0) && value.GetBoolDefTrue() == (bits != 0), "a DWORD's boolean");
    } else {
        Require(!value.GetBool() && value.GetBoolDefTrue(), "no value gives the boolean defaults");
        Require(value.GetLong() == 0 && value.GetLongDefMinus1() == -1, "no value gives the defaults");
    }
}

void CheckTexts(FuzzedDataProvider& input) {
    std::vector<uint32_t> list;
    const size_t given = input.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < given; ++i) list.push_back(input.ConsumeIntegral<uint32_t>());
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    const std::string text = input.ConsumeRemainingBytesAsString();

    Require(ProfileAtol(text) == ModelAtol(text), "ProfileAtol is atol saturated to a long");

    const std::vector<int32_t> runs = ModelDigitRuns(text);
    std::set<uint32_t> expected(list.begin(), list.end());
    for (const int32_t run : runs) {
        Require(run >= 0, "a digit run has no sign");
        expected.insert(static_cast<uint32_t>(run));
    }
    ParseNumberList(text, list);
    Require(std::adjacent_find(list.begin(), list.end(), std::greater_equal<uint32_t>()) == list.end(),
            "the number list is ascending without duplicates");
    Require(std::set<uint32_t>(list.begin(), list.end()) == expected,
            "the number list holds the old numbers and every digit run");

    const int32_t version = ParseVersion(text);
    const int32_t expectedVersion =
        runs.size() <= 2
            ? 0
            : static_cast<int32_t>(std::min<int64_t>(int64_t{runs[0]} * 1000 + runs[1], INT32_MAX));
    Require(version == expectedVersion, "the version is first * 1000 + second of three or more runs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    CheckValue(input);
    CheckTexts(input);
    return 0;
}
