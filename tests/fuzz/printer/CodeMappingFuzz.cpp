// The code mapping list under any text, any file contents and any direct settings: it stays sorted
// by code with one entry per code and no entry that maps to 0, and it agrees with a plain map kept
// beside it. Pairs written in any of the accepted spellings (blanks, prefix case, leading zeros,
// several to a line, full-width spaces on code page 932) change the map as they say; arbitrary text
// in between changes nothing the checks can see but the entries' invariants.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "services/printer/core/CodeMapping.h"

namespace {

using namespace printer;
using Model = std::map<uint16_t, uint16_t>;

void Require(bool condition) {
    if (!condition) std::abort();
}

void SetModel(Model& model, uint16_t key, uint16_t value) {
    if (key == 0) {
        model.clear();
    } else if (value == 0) {
        model.erase(key);
    } else {
        model[key] = value;
    }
}

void CheckEntries(const CodeMappingList& list) {
    uint32_t previous = 0;
    for (uint32_t entry : list.Entries()) {
        const uint32_t key = entry & 0xFFFF;
        Require(key > previous && (entry >> 16) != 0);
        previous = key;
    }
}

void CheckAgainst(const CodeMappingList& list, const Model& model, FuzzedDataProvider& in) {
    CheckEntries(list);
    Require(list.Entries().size() == model.size());
    auto entry = list.Entries().begin();
    for (const auto& [key, value] : model) {
        Require(*entry++ == (key | (uint32_t{value} << 16)));
        Require(list.LookupCodeMapping(key) == value);
        if (key < 0xFFFF && !model.count(key + 1)) Require(list.LookupCodeMapping(key + 1) == -1);
    }
    for (int i = 0; i < 4; ++i) {
        const int32_t code = in.ConsumeIntegralInRange<int32_t>(-2, 0x10002);
        const auto hit = code >= 0 && code <= 0xFFFF ? model.find(static_cast<uint16_t>(code)) : model.end();
        Require(list.LookupCodeMapping(code) == (hit == model.end() ? -1 : hit->second));
    }
}

const char* Blank(FuzzedDataProvider& in, bool codePage932) {
    switch (in.ConsumeIntegralInRange(0, codePage932 ? 3 : 2)) {
        case 0:
            return "";
        case 1:
            return " ";
        case 2:
            return "\t";
        default:
            return "\x81\x40";  // full-width space
    }
}

std::string Digits(FuzzedDataProvider& in, uint16_t value, bool hex) {
    std::string text = hex ? "" : std::to_string(value);
    if (hex) {
        const char* digits = in.ConsumeBool() ? "0123456789abcdef" : "0123456789ABCDEF";
        do {
            text.insert(text.begin(), digits[value % 16]);
            value /= 16;
        } while (value != 0);
    }
    text.insert(0, in.ConsumeIntegralInRange<size_t>(0, 3), '0');
    return text;
}

// One pair in an accepted spelling, and what it does to the model.
std::string Pair(FuzzedDataProvider& in, Model& model, bool codePage932) {
    const uint16_t key = in.ConsumeIntegral<uint16_t>();
    const uint16_t value = in.ConsumeIntegral<uint16_t>();
    const bool hexValue = in.ConsumeBool();
    std::string text = Blank(in, codePage932);
    text += in.ConsumeBool() ? "0x" : "0X";
    text += Digits(in, key, true);
    text += Blank(in, codePage932);
    text += '=';
    text += Blank(in, codePage932);
    const std::string valueDigits = Digits(in, value, hexValue);
    text += (hexValue ? (in.ConsumeBool() ? "0x" : "0X") : "") + valueDigits;
    text += Blank(in, codePage932);
    // Decimal texts under three digits are not taken.
    if (hexValue || valueDigits.size() >= 3) SetModel(model, key, value);
    return text;
}

void CheckPairText(FuzzedDataProvider& in, CodeMappingList& list, Model& model) {
    std::string text;
    for (int i = in.ConsumeIntegralInRange(0, 8); i > 0; --i) {
        text += Pair(in, model, false);
        text += ',';
        if (in.ConsumeBool()) text += ',';
    }
    list.ParseCodeMappings(text);
    CheckAgainst(list, model, in);
}

void CheckPairFile(FuzzedDataProvider& in, CodeMappingList& list, Model& model) {
    const bool codePage932 = in.ConsumeBool();
    std::string file;
    for (int lines = in.ConsumeIntegralInRange(0, 8); lines > 0; --lines) {
        std::string line;
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                line = "# " + in.ConsumeRandomLengthString(20);
                line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
                break;
            case 1:
                line = Blank(in, codePage932);
                break;
            default:
                for (int i = in.ConsumeIntegralInRange(1, 3); i > 0; --i) line += Pair(in, model, codePage932) + ",";
                break;
        }
        file += line + (in.ConsumeBool() ? "\r\n" : "\n");
    }
    list.ParseCodeMappingFile(file, codePage932);
    CheckAgainst(list, model, in);
}

// Any text: the invariants hold, and the model follows what the list became.
void CheckAnyText(FuzzedDataProvider& in, CodeMappingList& list, Model& model) {
    const int how = in.ConsumeIntegralInRange(0, 2);
    const std::string text = in.ConsumeRandomLengthString(400);
    if (how == 0) {
        list.ParseCodeMappings(text);
    } else {
        list.ParseCodeMappingFile(text, how == 2);
    }
    CheckEntries(list);
    model.clear();
    for (uint32_t entry : list.Entries()) model[entry & 0xFFFF] = static_cast<uint16_t>(entry >> 16);
    CheckAgainst(list, model, in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    CodeMappingList list;
    Model model;
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                const uint16_t key = in.ConsumeIntegral<uint16_t>();
                const uint16_t value = in.ConsumeIntegral<uint16_t>();
                list.SetCodeMapping(key, value);
                SetModel(model, key, value);
                CheckAgainst(list, model, in);
                break;
            }
            case 1:
                CheckPairText(in, list, model);
                break;
            case 2:
                CheckPairFile(in, list, model);
                break;
            default:
                CheckAnyText(in, list, model);
                break;
        }
    }
    return 0;
}
