// The dual bar-code setting: the application's text (combination prefix, U, D and S code groups)
// and the command bytes it becomes.
//
//   text     [T1313, | T138, | T813, | T88,] (U,codes,D,codes[,S,codes] | S,codes)   letters in any case
//   command  "p" selector 0xE4 [0x60 U-codes 0xE4 0xE2 D-codes 0xE4] [0xE8 S-codes 0xE4] CR
//
// Each code is 1 to 4 digits written as four characters, padded with "F" ("49" is "49FF").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scanner {

constexpr size_t kMaxDualBarcodeText = 256;
constexpr size_t kMaxUCodes = 10;
constexpr size_t kMaxDCodes = 10;
constexpr size_t kMaxSCodes = 3;

// Removes a combination prefix ("T1313,", "T138,", "T813,", "T88,", compared as given) from the
// front of `text`; the selector it names, 'A' without one.
char TakeCombinationPrefix(std::string_view& text);

// The command bytes for the text, or nullopt when the text is rejected.
std::optional<std::vector<uint8_t>> ParseDualBarcode(std::string_view text);

// The codes of a group: `text` is what follows the group letter (upper case), starting with ",";
// with an end letter it is cut at the first one and must then end with ",". Each piece between
// commas must be 1 to 4 digits. nullopt when the text breaks a rule.
std::optional<std::vector<std::string>> ParseCodeList(std::string_view text, char endLetter = '\0');

// The scanner pairs symbols by the leading digits of their flag codes: no U code may be the leading
// digits of a D code, nor the reverse. False also for a command that is not laid out as above.
bool CheckDualBarcode(const std::vector<uint8_t>& command);

}  // namespace scanner
