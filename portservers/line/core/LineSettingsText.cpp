#include "portservers/line/core/LineSettingsText.h"

#include <algorithm>
#include <array>

namespace portline {
namespace {

// The rates a serial port takes (the system's CBR_ rates and the faster ones of current ports).
constexpr std::array<uint32_t, 18> kStandardRates = {110,    300,    600,    1200,   2400,   4800,
                                                     9600,   14400,  19200,  38400,  56000,  57600,
                                                     115200, 128000, 230400, 256000, 460800, 921600};

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// A read position in the text; copied to try a reading and dropped when it fails.
class Cursor {
  public:
    explicit Cursor(const std::string& text) : text_(&text) {}

    bool AtEnd() const { return at_ >= text_->size(); }
    // The end of a value: the text's end or a space.
    bool AtValueEnd() const { return AtEnd() || (*text_)[at_] == ' '; }
    void SkipSpaces() {
        while (!AtEnd() && (*text_)[at_] == ' ') ++at_;
    }
    // Takes `word` (any case) when it comes next.
    bool Take(const char* word) {
        size_t at = at_;
        for (; *word != '\0'; ++word, ++at) {
            if (at >= text_->size() || Lower((*text_)[at]) != *word) return false;
        }
        at_ = at;
        return true;
    }
    // Takes one of `letters` (lower case given; any case read), answered in upper case.
    std::optional<char> TakeOneOf(const char* letters) {
        if (AtEnd()) return std::nullopt;
        const char c = Lower((*text_)[at_]);
        for (; *letters != '\0'; ++letters) {
            if (*letters == c) {
                ++at_;
                return static_cast<char>(c - 32);
            }
        }
        return std::nullopt;
    }
    // A decimal number of at most 32 bits.
    std::optional<uint32_t> TakeNumber() {
        uint64_t value = 0;
        const size_t start = at_;
        while (!AtEnd() && (*text_)[at_] >= '0' && (*text_)[at_] <= '9') {
            value = value * 10 + static_cast<uint64_t>((*text_)[at_] - '0');
            if (value > 0xFFFFFFFFu) return std::nullopt;
            ++at_;
        }
        if (at_ == start) return std::nullopt;
        return static_cast<uint32_t>(value);
    }

  private:
    const std::string* text_;
    size_t at_ = 0;
};

std::optional<uint8_t> TakeDataBits(Cursor& c) {
    const std::optional<uint32_t> bits = c.TakeNumber();
    if (!bits || *bits < 5 || *bits > 8) return std::nullopt;
    return static_cast<uint8_t>(*bits);
}

std::optional<StopBits> TakeStopBits(Cursor& c) {
    if (c.Take("1.5")) return StopBits::kOnePointFive;
    if (c.Take("1")) return StopBits::kOne;
    if (c.Take("2")) return StopBits::kTwo;
    return std::nullopt;
}

// The short rates of the old form.
uint32_t ExpandShortRate(uint32_t rate) {
    switch (rate) {
        case 11:
        case 30:
        case 60:
            return rate * 10;
        case 12:
        case 24:
        case 48:
        case 96:
            return rate * 100;
        case 19:
            return 19200;
        default:
            return rate;
    }
}

// ',' with spaces around it.
bool TakeComma(Cursor& c) {
    c.SkipSpaces();
    if (!c.Take(",")) return false;
    c.SkipSpaces();
    return true;
}

// "9600,N,8,1" with an optional flow-control letter: the whole rest of the text.
bool ReadOldForm(Cursor c, LineSettingsValues* out) {
    const std::optional<uint32_t> rate = c.TakeNumber();
    if (!rate || !TakeComma(c)) return false;
    out->parity = c.TakeOneOf("neoms");
    if (!out->parity || !TakeComma(c)) return false;
    out->dataBits = TakeDataBits(c);
    if (!out->dataBits || !TakeComma(c)) return false;
    out->stopBits = TakeStopBits(c);
    if (!out->stopBits) return false;
    c.SkipSpaces();
    if (c.Take(",")) {
        c.SkipSpaces();
        if (!c.AtEnd() && !c.TakeOneOf("xp")) return false;
        c.SkipSpaces();
    }
    out->baud = ExpandShortRate(*rate);
    return c.AtEnd();
}

// One "name=value" of the new form; false for an unknown name or value.
bool ReadSetting(Cursor& c, LineSettingsValues* out) {
    if (c.Take("baud=")) {
        const std::optional<uint32_t> rate = c.TakeNumber();
        if (rate) out->baud = *rate;
        return rate.has_value();
    }
    if (c.Take("parity=")) return (out->parity = c.TakeOneOf("neoms")).has_value();
    if (c.Take("data=")) return (out->dataBits = TakeDataBits(c)).has_value();
    if (c.Take("stop=")) return (out->stopBits = TakeStopBits(c)).has_value();
    if (c.Take("to=") || c.Take("xon=") || c.Take("odsr=") || c.Take("octs=") || c.Take("idsr="))
        return c.Take("on") || c.Take("off");
    if (c.Take("dtr=")) return c.Take("on") || c.Take("off") || c.Take("hs");
    if (c.Take("rts=")) return c.Take("on") || c.Take("off") || c.Take("hs") || c.Take("tg");
    return false;
}

bool ReadNewForm(Cursor c, LineSettingsValues* out) {
    for (;;) {
        c.SkipSpaces();
        if (c.AtEnd()) return true;
        if (!ReadSetting(c, out) || !c.AtValueEnd()) return false;
    }
}

// What a port can take: a standard rate, and stop bits that go with the data bits.
bool PortTakes(const LineSettingsValues& values) {
    if (std::find(kStandardRates.begin(), kStandardRates.end(), values.baud) == kStandardRates.end())
        return false;
    if (!values.dataBits || !values.stopBits) return true;
    const bool fiveBits = *values.dataBits == 5;
    if (*values.stopBits == StopBits::kOnePointFive) return fiveBits;
    return !(*values.stopBits == StopBits::kTwo && fiveBits);
}

}  // namespace

std::optional<LineSettingsValues> ReadLineSettings(const std::string& text) {
    Cursor c(text);
    c.SkipSpaces();
    // The port the text may name first is not this function's to check.
    Cursor named = c;
    const std::optional<uint32_t> number = named.Take("com") ? named.TakeNumber() : std::nullopt;
    if (number && *number >= 1 && *number <= 9) {
        named.Take(":");
        named.SkipSpaces();
        c = named;
    }
    LineSettingsValues values;
    if (!ReadOldForm(c, &values)) {
        values = LineSettingsValues{};
        if (!ReadNewForm(c, &values)) return std::nullopt;
    }
    if (!PortTakes(values)) return std::nullopt;
    return values;
}

}  // namespace portline
