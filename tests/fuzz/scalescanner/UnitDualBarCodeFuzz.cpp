// A DirectIO settings text of the single-cable scanner, any bytes, to its two commands. Whatever the
// text, the selector is six bytes naming a mode A to D; an accepted text gives a field command of
// 1 to 10 four-character fields on each side, each of digits padded with 'F'.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/scalescanner/core/UnitDualBarCode.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

bool FieldCharacters(std::string_view fields) {
    for (size_t i = 0; i < fields.size(); i += 4) {
        const std::string_view field = fields.substr(i, 4);
        if (field[0] < '0' || field[0] > '9') return false;
        bool padding = false;
        for (char c : field) {
            if (c == 'F') {
                padding = true;
            } else if (c < '0' || c > '9' || padding) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto commands = scalesvc::BuildDualBarCode(text);
    if (!commands) return 0;
    const std::string& selector = commands->selector;
    Require(selector.size() == 6 && selector.compare(0, 3, "0^p") == 0 && selector.compare(4, 2, "d\r") == 0,
            "a selector is 0^p, a mode, d and CR");
    Require(selector[3] >= 'A' && selector[3] <= 'D', "modes A to D only");
    const std::string& fields = commands->fields;
    Require(fields.compare(0, 3, "0^`") == 0 && fields.compare(fields.size() - 2, 2, "d\r") == 0,
            "a field command is framed");
    const size_t db = fields.find("db");
    Require(db != std::string::npos && (db - 3) % 4 == 0 && (fields.size() - 2 - db - 2) % 4 == 0,
            "whole fields on each side");
    const size_t uCount = (db - 3) / 4, dCount = (fields.size() - db - 4) / 4;
    Require(uCount >= 1 && uCount <= 10 && dCount >= 1 && dCount <= 10, "1 to 10 fields on each side");
    Require(FieldCharacters(std::string_view(fields).substr(3, db - 3)) &&
                FieldCharacters(std::string_view(fields).substr(db + 2, fields.size() - db - 4)),
            "fields are digits padded with F");
    return 0;
}
