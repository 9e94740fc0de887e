// The lines the POIF double and its driver exchange. Texts and bytes travel as hexadecimal (an empty
// one as "-"), so every word is free of blanks.
//   commands:  open <class> <name> <unit> <deviceType> | get <index> | set <index> <value> |
//              directio <command> <data> <text> | longs <method> <long>... |
//              writeport <unit> <count> <bytes> [<sequence> <flags> <station>] |
//              outputresult | readport <unit> <max> <array size> |
//              serve <event name> <responses, comma-separated, or -> | <method without arguments> |
//              inside <method without arguments, or -> |
//              quit
//   answers:   result <code> (directio: result <code> <data> <text>; outputresult: result <code>
//              <five values>; readport: result <code> <result> <count> <bytes>)
//   reports:   created <HRESULT in hex>, POData <first> <unit> <count> <bytes>,
//              PODirectIO <number> <data> <text>, POError <result> <extended> <locus> <response>,
//              POOutputComplete <id>, POStatusUpdate <status>,
//              OutputResult <code> <five values>, SOErrorResponse <response> <code>,
//              Inside <method> <answer> (the call made from inside POData), bye
#pragma once

#include <string>

namespace poifdouble {

// The answer when the call itself failed (the port server died, a name is unknown...).
constexpr long kCallFailed = -1;

inline std::string Hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline std::string Unhex(const std::string& text) {
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
    }
    return bytes;
}

}  // namespace poifdouble
