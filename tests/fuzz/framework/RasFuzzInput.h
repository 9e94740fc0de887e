// Inputs the statistics targets build from fuzz bytes where a blind byte search would rarely get
// anywhere: profile words with numbers near the limits, and long fields written whole.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

// Any long, often one at or next to a limit.
inline int32_t EdgyLong(FuzzedDataProvider& input) {
    return input.PickValueInArray<int32_t>({INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, -1, 0, 1, 2, 32, 33,
                                            input.ConsumeIntegral<int32_t>()});
}

// An "EventLog" or "Statistics" profile text: a known word, in any case and blanks, with a number
// after it, or any bytes.
inline std::string ProfileWord(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return input.ConsumeRandomLengthString(24);
    std::string word = input.PickValueInArray<const char*>({"Verbose", "verbose", "Enable", "Disable", "Memory", "File"});
    if (input.ConsumeBool()) word += std::to_string(EdgyLong(input));
    if (input.ConsumeBool()) word = " \t" + word + " ";
    return word;
}
