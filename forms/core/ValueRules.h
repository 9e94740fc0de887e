// How the testers turn values into text and text into numbers: the forms tool's rules, kept in one
// place so that every tester shows and reads values alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace forms {

// Whole numbers in decimal, a leading minus sign where negative.
std::string DecimalText(int64_t value);
// Boolean values as the forms tool prints them.
std::string BoolText(bool value);
// A Boolean as the forms tool's 16-bit number: -1 for true, 0 for false.
std::string BoolNumberText(bool value);

// The number at the start of `text`: blanks, tabs and line breaks are skipped; then an optional
// sign, digits with an optional fraction and an optional exponent (E or D). Reading stops at the
// first character that does not fit; a text that does not begin with a number gives 0.
double LeadingNumber(std::string_view text);

// A whole number answer (a time-out, a level): the whole text, blanks around it allowed, must be a
// number; a fraction is rounded half to even, as the forms tool rounds. nullopt when the text is no
// number or the value lies outside 32 bits.
std::optional<int32_t> WholeNumberAnswer(std::string_view text);

// The round count of a loop test, read from the status line: 2 for an empty line, else the number
// at its start rounded half to even (0 when it begins with no number). The forms tool keeps the
// count in 16 bits and would end the program on a larger one; here a count outside -32768..32767
// is refused (nullopt) so that the tester can say so and run no round.
std::optional<int16_t> LoopRounds(std::string_view statusText);

// The status line texts of refused numbers.
std::string NotANumberText(std::string_view answer);
std::string LoopCountOutOfRangeText(std::string_view statusText);

}  // namespace forms
