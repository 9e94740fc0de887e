#include "services/wedge/msr/core/CardFields.h"

#include <optional>
#include <string_view>
#include <utility>

#include "services/wedge/msr/core/ReaderSettings.h"

namespace msr {
namespace {

constexpr size_t kMaxNamePart = 26;
constexpr size_t kNameFieldEnd = 50;  // where the search for the name's end stops

// A track's text from its start sentinel to its end sentinel, both included. Every read stops at
// the end sentinel: the text reads as '?' there and past it, so no field takes it in, a search
// never leaves the text, and a stand-in reads like the sentinel it replaces.
class FieldText {
  public:
    explicit FieldText(std::string_view text) : text_(text), end_(text.empty() ? 0 : text.size() - 1) {}

    size_t Length() const { return text_.size(); }
    bool Inside(size_t p) const { return p < end_; }
    char At(size_t p) const { return Inside(p) ? text_[p] : '?'; }

    // The offset from `from` of the first of `targets` among the next `most` characters.
    std::optional<size_t> Find(size_t from, size_t most, std::string_view targets) const {
        for (size_t i = 0; i < most && Inside(from + i); ++i) {
            if (targets.find(text_[from + i]) != std::string_view::npos) return i;
        }
        return std::nullopt;
    }

    // Up to `most` characters from p until one of `stops`; p moves past them.
    std::string Take(size_t& p, size_t most, std::string_view stops) const {
        const size_t from = p;
        while (p - from < most && Inside(p) && stops.find(text_[p]) == std::string_view::npos) ++p;
        return std::string(text_.substr(from, p - from));
    }

    // ExpirationDate, ServiceCode and the discretionary data that follow the name or account
    // number from p: each only when the text has more characters left than it needs.
    void TakeTail(size_t p, CardFields& fields, std::string& discretionary) const {
        if (Left(p) > 4) {
            fields.expirationDate = std::string(text_.substr(p, 4));
            p += 4;
        }
        if (Left(p) > 3) {
            fields.serviceCode = std::string(text_.substr(p, 3));
            p += 3;
        }
        if (Left(p) > 1) discretionary = std::string(text_.substr(p, end_ - p));
    }

  private:
    // Characters from p to the end of the text, the end sentinel included; 0 past it.
    size_t Left(size_t p) const { return p < text_.size() ? text_.size() - p : 0; }

    std::string_view text_;
    size_t end_;
};

std::string Framed(const std::string& data, char start, int32_t mode) {
    if (mode == 0) return data;
    return start + data + '\x1F';
}

void ParseTrack1(const FieldText& t, const FieldScanRules& rules, CardFields& fields) {
    if (t.At(1) != 'B') return;
    const std::optional<size_t> i = t.Find(2, rules.track1AccountSearch, "^");
    if (!i || t.Length() <= *i + 11) return;

    size_t p = 2;
    fields.accountNumber = t.Take(p, *i, "");
    ++p;
    fields.surname = t.Take(p, std::string::npos, "/^?");
    if (t.At(p) != '^' && t.At(p) != '?') {
        ++p;
        fields.firstName = t.Take(p, kMaxNamePart, "^ .");
        if (t.At(p) == ' ') {
            while (t.At(p) == ' ') ++p;
            if (t.At(p) >= 'A' && t.At(p) <= 'Z') fields.middleInitial = std::string(1, t.At(p++));
        }
        if (t.At(p) == '.') {
            ++p;
            fields.title = t.Take(p, kMaxNamePart, "^ ");
        }
        while (t.Inside(p) && t.At(p) != '^' && p != kNameFieldEnd) ++p;
    }
    t.TakeTail(p + 1, fields, fields.track1DiscretionaryData);
}

void ParseTrack2(const FieldText& t, const FieldScanRules& rules, CardFields& fields) {
    const std::optional<size_t> i = t.Find(1, rules.track2AccountSearch, rules.track2Separators);
    if (!i || t.Length() <= *i + 8) return;

    size_t p = 1;
    std::string accountNumber = t.Take(p, *i, "");
    if (rules.track2AccountWins || fields.accountNumber.empty())
        fields.accountNumber = std::move(accountNumber);
    t.TakeTail(p + 1, fields, fields.track2DiscretionaryData);
}

}  // namespace

bool CardFields::operator==(const CardFields& o) const {
    return accountNumber == o.accountNumber && firstName == o.firstName && surname == o.surname &&
           middleInitial == o.middleInitial && title == o.title && expirationDate == o.expirationDate &&
           serviceCode == o.serviceCode && suffix == o.suffix &&
           track1DiscretionaryData == o.track1DiscretionaryData &&
           track2DiscretionaryData == o.track2DiscretionaryData;
}

CardFields ParseTrackData(const std::string& track1Data, const std::string& track2Data, int32_t status,
                          int32_t typeCode, int32_t mode, const FieldScanRules& rules) {
    CardFields fields;
    if (ReaderSettings{typeCode}.HasIsoTrack1() && (status & 0xFF) && !track1Data.empty()) {
        const std::string text = Framed(track1Data, 'E', mode);
        ParseTrack1(FieldText(text), rules, fields);
    }
    if (((status >> 8) & 0xFF) && !track2Data.empty()) {
        const std::string text = Framed(track2Data, '\x0B', mode);
        ParseTrack2(FieldText(text), rules, fields);
    }
    return fields;
}

}  // namespace msr
