// How a simulator reports what it refused in a test's failure message: one line per refusal, with
// the simulator's time, the reason and the bytes (the first 32 of a long run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcore {

std::string RefusalLine(uint32_t at, const char* reason, const std::vector<uint8_t>& bytes);

// Every refusal of `refused` (each with .at, .reason and .bytes), named by `name(reason)`.
template <class Refused, class Name>
std::string DescribeRefusals(const std::vector<Refused>& refused, Name name) {
    std::string text;
    for (const Refused& r : refused) text += RefusalLine(r.at, name(r.reason), r.bytes);
    return text;
}

}  // namespace simcore
