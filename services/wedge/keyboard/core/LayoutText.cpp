/*
 * Parses layout text into CKeyLayout tables one line at a time. ParseLayoutText splits the lines
 * and skips comments, blank lines and oversized lines. It hands LayoutName lines and key lines to
 * a TableBuilder, which fills one table and moves it into the result once it has a key and room
 * remains. ReadItem turns one position=code item into numbers, rejecting anything that does not
 * fit.
 */
#include "services/wedge/keyboard/core/LayoutText.h"

#include <algorithm>
#include <optional>
#include <string>

#include "framework/core/ResultCodes.h"
#include "framework/core/TextFields.h"

namespace wedge {
namespace {

// These are the characters a key item may use; KeyLine cuts a line at the first other character,
// so trailing text is ignored.
constexpr std::string_view kItemCharacters = "0123456789abcdefABCDEFxX+-=,\t ";
constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kNameKeyword = "LayoutName";
constexpr uint32_t kMaxPosition = 0xFFFF;
constexpr uint64_t kMaxUnsigned = 0xFFFFFFFFu;
constexpr uint64_t kMaxNegative = 0x80000000u;

std::string_view Trim(std::string_view s) {
    return textfields::Trim(s, kBlanks);
}

struct KeyItem {
    int32_t position = 0;
    int32_t code = 0;
    int32_t extra = 0;
};

std::optional<KeyItem> ReadItem(std::string_view item) {
    item = Trim(item);
    const size_t equals = item.find('=');
    // An item needs an '=' and a hex prefix before its position; otherwise it is skipped.
    if (equals == std::string_view::npos || !textfields::HasHexPrefix(item)) return std::nullopt;
    // A position wider than 16 bits names no cell; read as the table's addressing reads it, its
    // high bits would be dropped and it would overwrite a cell of the first rows.
    const std::optional<uint64_t> position = textfields::ReadNumber(Trim(item.substr(2, equals - 2)), 16, kMaxPosition);
    const std::string_view value = Trim(item.substr(equals + 1));
    std::optional<uint64_t> bits;
    int32_t extra = 0;
    if (textfields::HasHexPrefix(value)) {
        bits = textfields::ReadNumber(value.substr(2), 16, kMaxUnsigned);
    } else if (!value.empty() && value[0] == '-') {
        if (const std::optional<uint64_t> magnitude = textfields::ReadNumber(value.substr(1), 10, kMaxNegative)) {
            // Two's complement in 32 bits. Example: "-5" has magnitude 5, giving bits 0xFFFFFFFB
            // and extra -5. "-0" wraps to 0, and the magnitude 0x80000000 still fits as
            // -2147483648.
            bits = (kMaxUnsigned + 1 - *magnitude) & kMaxUnsigned;
            extra = static_cast<int32_t>(static_cast<uint32_t>(*bits));
        }
    } else {
        // A leading '+' is dropped and the rest read as unsigned decimal.
        bits = textfields::ReadNumber(!value.empty() && value[0] == '+' ? value.substr(1) : value, 10, kMaxUnsigned);
    }
    if (!position || !bits) return std::nullopt;
    // The cast keeps the bits, so a code of 0xFFFFFFFF is stored as -1 with extra 0.
    return KeyItem{static_cast<int32_t>(*position), static_cast<int32_t>(static_cast<uint32_t>(*bits)), extra};
}

// The first run of characters above blank after the line's first '='.
std::string NameOf(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view rest = line.substr(equals + 1);
    auto aboveBlank = [](char c) { return static_cast<uint8_t>(c) > 0x20; };
    const auto begin = std::find_if(rest.begin(), rest.end(), aboveBlank);
    const auto end = std::find_if_not(begin, rest.end(), aboveBlank);
    return std::string(begin, end);
}

// The table being filled: its keys go to the slots in order once it has any.
class TableBuilder {
  public:
    TableBuilder(const LayoutTextOptions& options, std::vector<CKeyLayout>& stored)
        : options_(options), stored_(stored) {}

    // Fails only when the table cannot be created with the options' rows, columns and numbering.
    bool Start(std::string name) {
        if (current_.Create(options_.rows, options_.columns, options_.numbering) != OPOS_SUCCESS)
            return false;
        current_.SetName(std::move(name));
        defined_ = 0;
        return true;
    }
    bool Full() const { return stored_.size() >= options_.capacity; }

    void Name(std::string name) {
        // A name before any key renames the current table, so a run of LayoutName lines leaves the
        // last name.
        if (defined_ == 0) {
            current_.SetName(std::move(name));
            return;
        }
        Finish();
        // Once full, no table is started, and the parse loop stops on Full.
        if (!Full()) Start(std::move(name));
    }

    void KeyLine(std::string_view line) {
        // With no foreign character, find_first_not_of gives npos and the min keeps the whole
        // line.
        line = line.substr(0, std::min(line.find_first_not_of(kItemCharacters), line.size()));
        while (true) {
            const size_t comma = line.find(',');
            if (const std::optional<KeyItem> item = ReadItem(line.substr(0, comma))) {
                // SetKey refuses a position outside the table; such an item is not counted, so a
                // table holding only bad items is never stored.
                if (current_.SetKey(item->position, item->position, item->code, item->extra) == OPOS_SUCCESS) {
                    ++defined_;
                }
            }
            if (comma == std::string_view::npos) break;
            line.remove_prefix(comma + 1);
        }
    }

    void Finish() {
        // A table with no keys, or one with no slot left, is dropped.
        if (defined_ > 0 && !Full()) stored_.push_back(std::move(current_));
        // This resets the moved-from table so the next Start or SetKey begins from an empty
        // layout.
        current_ = CKeyLayout();
        defined_ = 0;
    }

  private:
    const LayoutTextOptions& options_;
    std::vector<CKeyLayout>& stored_;
    CKeyLayout current_;
    size_t defined_ = 0;
};

}  // namespace

LayoutTextResult ParseLayoutText(std::string_view text, const LayoutTextOptions& options) {
    LayoutTextResult out;
    TableBuilder builder(options, out.tables);
    // The capacity and creation checks come before the size check, so an oversize text with no
    // slot answers 106, not 111.
    if (options.capacity == 0 || !builder.Start(std::string())) {
        out.result = OPOS_E_ILLEGAL;
        return out;
    }
    if (text.size() > kMaxLayoutTextSize) {
        out.result = OPOS_E_FAILURE;
        return out;
    }
    // Parsing stops once capacity tables are stored; the rest of the text is never read.
    while (!text.empty() && !builder.Full()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view raw = text.substr(0, end);
        // The min lets the last line end without '\n'. A trailing '\r' is removed by Trim, since
        // kBlanks includes it.
        text.remove_prefix(std::min(end + 1, text.size()));
        // An overlong line is skipped whole rather than read in part.
        if (raw.size() > kMaxLayoutLineLength) continue;
        const std::string widened = options.shiftJis ? textfields::WidenFullWidthBlanks(raw) : std::string(raw);
        const std::string_view line = Trim(widened);
        const std::string_view keyword = Trim(line.substr(0, line.find('=')));
        // An empty keyword means the line begins with '=' (after trimming), which is skipped like
        // a comment.
        if (line.empty() || line[0] == '#' || keyword.empty()) continue;
        if (textfields::EqualsIgnoringCase(keyword, kNameKeyword)) {
            builder.Name(NameOf(line));
        } else {
            builder.KeyLine(line);
        }
    }
    // Stores the last table if it has keys; without this, the final table of the text would be
    // lost.
    builder.Finish();
    return out;
}

}  // namespace wedge
