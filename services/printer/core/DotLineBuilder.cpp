#include "services/printer/core/DotLineBuilder.h"

#include <algorithm>
#include <optional>
#include <string>

#include "services/printer/core/DotCharacters.h"
#include "services/printer/core/EscapeSequence.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/TextBytes.h"

namespace printer {

namespace {

constexpr uint8_t kWideSpace = 0xA0;
constexpr uint8_t kWideCode = 0x80;  // a single-byte code with this bit prints double width
constexpr uint8_t kReverseFeedReceipt = 0xB9;
constexpr uint8_t kReverseFeedJournal = 0xBA;
constexpr int32_t kMaxReverseFeed = 2;
constexpr int32_t kStampLines = 4;  // the stamp before a cut prints over the last lines of the feed
constexpr uint16_t kFullWidthSpace = 0x8140;
constexpr uint8_t kInvalidHalf = 0xA1;  // both bytes of a pair of 936 or 949 with an invalid trail

enum class Handler { kSingleByte, kJapanese, kHangul, kRasterShiftJis, kRasterDoubleByte };

Handler HandlerFor(const StationText& s) {
    switch (s.model.variant) {
        case kVariantJapaneseDot:
            return Handler::kJapanese;
        case kVariantHangulDot:
            return Handler::kHangul;
        case kVariantAsianDot:
            if (s.dbcsMode && s.characterSet == 932) return Handler::kRasterShiftJis;
            if (s.dbcsMode && (s.characterSet == 936 || s.characterSet == 949)) return Handler::kRasterDoubleByte;
            return Handler::kSingleByte;
        default:
            return Handler::kSingleByte;
    }
}

// The character set and width last entered in a JapaneseDot or HangulDot line; set 0 before any.
struct Shift {
    uint8_t set = 0;
    int32_t width = 1;
};

// Leaves the set the line is in: double width off, the set's code again.
void LeaveSet(std::vector<uint8_t>& line, Shift& shift) {
    if (shift.set == 0) return;
    if (shift.width == 2) line.push_back(dotshift::kDoubleWide);
    line.push_back(shift.set);
    shift = Shift{};
}

void EnterSet(std::vector<uint8_t>& line, Shift& shift, Shift next) {
    if (shift.set == next.set && shift.width == next.width) return;
    LeaveSet(line, shift);
    line.push_back(next.set);
    if (next.width == 2) line.push_back(dotshift::kDoubleWide);
    shift = next;
}

// The line being built. The overprint line is struck over the data line to print bold characters
// twice: it holds them again and spaces in every other column.
struct DotLine {
    std::vector<uint8_t> data;
    std::vector<uint8_t> overprint;
    RasterLine raster;  // DbcsMode: the text to draw instead
    int32_t columns = 0;
    bool content = false;
    bool bold = false;  // the overprint line has a bold character, so it is printed
    Shift dataShift, overprintShift;

    // The longest packet the line makes; an overprint line without a bold character is not printed.
    size_t Longest() const { return std::max({data.size(), bold ? overprint.size() : 0, raster.text.size()}); }
};

class DotBuilder {
  public:
    DotBuilder(const StationText& s, const TextRasterizer& rasterizer, PacketList& list, bool inLogo)
        : s_(s), rasterizer_(rasterizer), list_(list), inLogo_(inLogo), handler_(HandlerFor(s)) {}

    int32_t Run(const uint8_t* text, size_t size) {
        size = static_cast<size_t>(std::find(text, text + size, 0) - text);
        size_t i = 0;
        while (i < size) {
            if (text[i] == kEsc && s_.characterSet != kCharacterSetAscii) {
                const std::optional<EscapeSequence> seq = ParseEscape(text + i, size - i);
                const std::optional<Escape> escape = seq ? Recognise(*seq) : std::nullopt;
                if (escape) {
                    i += seq->length;
                    if (const int32_t r = Do(*escape, seq->number)) return r;
                    continue;
                }
            }
            const uint8_t b = text[i];
            if (b == inband::kCarriageReturn || b == inband::kLineFeed) {
                if (const int32_t r = Flush()) return r;
                if (b == inband::kLineFeed) Feed(1);
                ++i;
                continue;
            }
            if (s_.wrapRound && line_.content && line_.columns >= s_.lineChars) {
                if (const int32_t r = Flush()) return r;
                Feed(1);
            }
            line_.content = true;
            if (s_.wrapRound || line_.columns < s_.lineChars) {
                i += PutCharacter(text + i, size - i);
            } else {
                ++i;  // cut off up to the next CR or LF
            }
            if (line_.Longest() > kMaxLineData) return 106;
        }
        return Flush();
    }

  private:
    void Feed(int32_t lines) { AppendCommandPackets(list_, s_.FeedCommand(), std::nullopt, lines); }

    // The line end: a line with printed content becomes its packets.
    int32_t Flush() {
        if (!line_.content || (line_.data.empty() && line_.raster.text.empty())) {
            line_ = DotLine{};
            return 0;
        }
        LeaveSet(line_.data, line_.dataShift);
        LeaveSet(line_.overprint, line_.overprintShift);
        if (line_.Longest() > kMaxLineData) return 106;
        const int32_t r = EmitDotLine();
        line_ = DotLine{};
        return r;
    }

    int32_t EmitDotLine() {
        int64_t padding = AlignmentPadding(alignment_, s_.lineChars, line_.columns);
        if (s_.station == kStationSlip) padding += std::max(s_.slipMargin, 0);
        if (handler_ == Handler::kRasterShiftJis || handler_ == Handler::kRasterDoubleByte) {
            return FlushDotRasterLine(s_, line_.raster, padding, rasterizer_, list_);
        }
        // The padding of a JapaneseDot or HangulDot line is entered like a character set, between two
        // 0x0B marks. Padding that would take a packet over its limit is shortened.
        const bool marks = handler_ == Handler::kJapanese || handler_ == Handler::kHangul;
        const size_t longest = std::max(line_.data.size() + (marks ? 2 : 0), line_.bold ? line_.overprint.size() : 0);
        const size_t room = longest < kMaxLineData ? kMaxLineData - longest : 0;
        const auto spaces = static_cast<size_t>(std::min<int64_t>(padding, static_cast<int64_t>(room)));

        std::vector<uint8_t> bytes;
        bytes.reserve(kMaxLineData);
        if (marks && spaces > 0) bytes.push_back(dotshift::kSetB);
        bytes.insert(bytes.end(), spaces, kSpace);
        if (marks && spaces > 0) bytes.push_back(dotshift::kSetB);
        bytes.insert(bytes.end(), line_.data.begin(), line_.data.end());
        const uint8_t command = s_.PrintCommand();
        list_.push_back(MakeDataPacket(command, bytes.data(), bytes.size()));
        if (line_.bold) {
            // The same columns of padding; the marks print nothing, so the overprint has none.
            bytes.assign(spaces, kSpace);
            bytes.insert(bytes.end(), line_.overprint.begin(), line_.overprint.end());
            list_.push_back(MakeDataPacket(command, bytes.data(), bytes.size()));
        }
        return 0;
    }

    int32_t FlushThen(uint8_t command, int32_t count) {
        if (const int32_t r = Flush()) return r;
        AppendCommandPackets(list_, command, std::nullopt, count);
        return 0;
    }

    bool StoresStamps() const {
        return s_.model.variant == kVariantBrelDot || s_.model.variant == kVariantAsianDot;
    }

    int32_t Do(Escape e, int32_t n) {
        const bool receipt = s_.IsReceipt();
        switch (e) {
            case Escape::kCentre:
                alignment_ = Alignment::kCentred;
                return 0;
            case Escape::kRightAlign:
                alignment_ = Alignment::kRight;
                return 0;
            case Escape::kBitmap:
                if (!receipt || !s_.bitmapCapable || !StoresStamps() || n != 1) return 0;
                return FlushThen(cmd::kStoredBitmap, 1);
            case Escape::kCharSize:
                if (n == 1 || n == 2) width_ = n;
                return 0;
            case Escape::kBold:
                if (s_.boldCapable) bold_ = true;
                return 0;
            case Escape::kHScale:
                width_ = n < 2 ? 1 : 2;
                return 0;
            case Escape::kVScale:  // the printer has no double height
            case Escape::kItalic:
            case Escape::kRed:
            case Escape::kReverse:
            case Escape::kShading:
            case Escape::kUnderline:
            case Escape::kFont:
                return 0;
            case Escape::kLineFeed:
                return FlushThen(s_.FeedCommand(), std::clamp(n, 1, 255));
            case Escape::kUnitFeed: {
                const std::optional<uint8_t> lines = UnitFeedLines(n, s_.mapMode, s_.model.kind, s_.feedSpacing);
                if (!lines) return 0;
                return FlushThen(s_.FeedCommand(), *lines);
            }
            case Escape::kReverseFeed:
                if (!receipt && s_.station != kStationJournal) return 0;
                return FlushThen(receipt ? kReverseFeedReceipt : kReverseFeedJournal, std::clamp(n, 0, kMaxReverseFeed));
            case Escape::kTopLogo:
            case Escape::kBottomLogo: {
                const std::string& logo = e == Escape::kTopLogo ? s_.topLogo : s_.bottomLogo;
                if (logo.empty() || inLogo_) return 0;  // a logo inside a logo would never end
                if (const int32_t r = Flush()) return r;
                DotBuilder nested(s_, rasterizer_, list_, true);
                return nested.Run(reinterpret_cast<const uint8_t*>(logo.data()), logo.size());
            }
            case Escape::kStampLogo:
                if (!receipt) return 0;
                return FlushThen(cmd::kStoredBitmap, 1);
            case Escape::kNormal:
                alignment_ = Alignment::kAsPrinted;
                bold_ = false;
                width_ = 1;
                return 0;
            case Escape::kCut:
                if (!receipt || !s_.papercut) return 0;
                return FlushThen(cmd::kCut, 1);
            case Escape::kFeedCut:
                if (!receipt || !s_.papercut) return 0;
                if (const int32_t r = FlushThen(cmd::kFeedReceipt, s_.linesToPaperCut)) return r;
                AppendCommandPackets(list_, cmd::kCut, std::nullopt, 1);
                return 0;
            case Escape::kStampCut:
                if (!receipt || !s_.papercut) return 0;
                if (!StoresStamps()) return FlushThen(cmd::kCutStamp, 1);
                // The profile's value is bounded before the stamp's lines are taken off it.
                if (const int32_t r = FlushThen(cmd::kFeedReceipt, std::clamp(s_.linesToPaperCut, 0, 255) - kStampLines)) {
                    return r;
                }
                AppendCommandPackets(list_, cmd::kStoredBitmap, std::nullopt, 1);
                AppendCommandPackets(list_, cmd::kCut, std::nullopt, 1);
                return 0;
        }
        return 0;
    }

    // A character fits when its columns stay within LineChars; on an empty line it always does, so
    // that a LineChars too small for one character cannot make the wrap loop for ever.
    bool Fits(int32_t columns) const {
        return line_.columns == 0 || int64_t{line_.columns} + columns <= s_.lineChars;
    }

    // The character that does not fit stays unread (it starts the next line with Wrap_Round); the
    // line counts as full.
    size_t NoRoom() {
        line_.columns = std::max(line_.columns, s_.lineChars);
        return 0;
    }

    // Answers the bytes consumed: 0 when the character does not fit, all that is left when the text
    // ends inside it.
    size_t PutCharacter(const uint8_t* p, size_t left) {
        switch (handler_) {
            case Handler::kJapanese:
                return PutJapaneseDot(p, left);
            case Handler::kHangul:
                return PutHangulDot(p, left);
            case Handler::kRasterShiftJis:
                return PutAsianDotShiftJis(p, left);
            case Handler::kRasterDoubleByte:
                return PutAsianDotDoubleByte(p, left);
            case Handler::kSingleByte:
                break;
        }
        return PutDotSingleByte(p[0]);
    }

    size_t PutDotSingleByte(uint8_t b) {
        if (!Fits(width_)) return NoRoom();
        const uint8_t code = DotSingleByteCode(b, s_.characterSet);
        const uint8_t printed = width_ == 2 ? static_cast<uint8_t>(code | kWideCode) : code;
        line_.data.push_back(printed);
        line_.overprint.push_back(bold_ ? printed : width_ == 2 ? kWideSpace : kSpace);
        line_.bold |= bold_;
        line_.columns += width_;
        return 1;
    }

    // A code of one of the three character sets of a JapaneseDot or HangulDot printer, entering its
    // set and width first; in the overprint line spaces stand in set 0x0B while bold is off.
    bool PutDotCode(uint8_t code, uint8_t set, int32_t columns) {
        if (!Fits(columns * width_)) return false;
        EnterSet(line_.data, line_.dataShift, Shift{set, width_});
        EnterSet(line_.overprint, line_.overprintShift, Shift{bold_ ? set : dotshift::kSetB, width_});
        line_.data.push_back(code);
        if (bold_) {
            line_.overprint.push_back(code);
        } else {
            line_.overprint.insert(line_.overprint.end(), static_cast<size_t>(columns), kSpace);
        }
        line_.bold |= bold_;
        line_.columns += columns * width_;
        return true;
    }

    size_t PutPair(uint8_t lead, uint8_t trail, const DbcsTable& table) {
        const std::optional<DbcsEntry> entry = table.FindDbcsEntry(s_.MappedCode(static_cast<uint16_t>(lead << 8 | trail)));
        if (entry) return PutDotCode(entry->code, entry->shift, entry->columns) ? 2 : NoRoom();
        // A pair the printer has no character for prints as two spaces.
        if (!Fits(2 * width_)) return NoRoom();
        PutDotCode(kSpace, dotshift::kSetB, 1);
        PutDotCode(kSpace, dotshift::kSetB, 1);
        return 2;
    }

    size_t PutSingleCode(uint8_t code, uint8_t set) { return PutDotCode(code, set, 1) ? 1 : NoRoom(); }

    static bool IsLower(uint8_t b) { return b >= 'a' && b <= 'z'; }

    size_t PutJapaneseDot(const uint8_t* p, size_t left) {
        const uint8_t b = p[0];
        const bool japanese = s_.characterSet == 932;
        if (japanese && IsShiftJisLead(b)) {
            if (left < 2) return left;  // a lead byte without its trail ends the text
            return PutPair(b, p[1], JapaneseDotTable());
        }
        switch (b) {
            case 'g':
                return PutSingleCode(0xFA, dotshift::kSetF);
            case 'k':
                return PutSingleCode(0xFC, dotshift::kSetF);
            case 'm':
                return PutSingleCode(0xFB, dotshift::kSetF);
            case '|':
                return PutSingleCode(0x01, dotshift::kSetF);
            default:
                break;
        }
        uint8_t code = b;
        if (IsLower(b)) {
            code = static_cast<uint8_t>(b - 0x20);
        } else if (b == '`' || (b >= 0x7B && b <= 0x80) || b >= 0xFD || (b >= 0x81 && !japanese)) {
            code = kSpace;
        }
        return PutSingleCode(code, dotshift::kSetB);
    }

    size_t PutHangulDot(const uint8_t* p, size_t left) {
        const uint8_t b = p[0];
        const bool korean = s_.characterSet == 949;
        if (korean && b > 0xA0 && left >= 2) return PutPair(b, p[1], HangulDotTable());
        uint8_t code = b;
        switch (b) {
            case 'g':
                code = 'j';
                break;
            case 'k':
                code = 'l';
                break;
            case 'm':
                code = 'k';
                break;
            case '|':
                code = 'd';
                break;
            default:
                if (IsLower(b)) {
                    code = static_cast<uint8_t>(b - 0x20);
                } else if (b == '`' || (b >= 0x7B && b <= 0xA0) || (b > 0xA0 && !korean)) {
                    code = kSpace;
                }
        }
        return PutSingleCode(code, dotshift::kSetB);
    }

    // Raster lines keep the text and a flag byte for each byte; a double-width character is
    // followed by as many blank bytes as it has, which its widened cell then covers.
    void PutRaster(const uint8_t* bytes, size_t count, bool doubleByte) {
        const auto flags = static_cast<uint8_t>((doubleByte ? rastercell::kDoubleByte : 0) |
                                                (bold_ ? rastercell::kBold : 0) |
                                                (width_ == 2 ? rastercell::kDoubleWide : 0));
        RasterLine& r = line_.raster;
        r.text.insert(r.text.end(), bytes, bytes + count);
        r.flags.insert(r.flags.end(), count, flags);
        if (width_ == 2) {
            r.text.insert(r.text.end(), count, kSpace);
            r.flags.insert(r.flags.end(), count, 0);
        }
        line_.columns += static_cast<int32_t>(count) * width_;
    }

    size_t PutRasterSingle(uint8_t b) {
        if (!Fits(width_)) return NoRoom();
        PutRaster(&b, 1, false);
        return 1;
    }

    size_t PutRasterPair(uint8_t lead, uint8_t trail) {
        if (!Fits(2 * width_)) return NoRoom();
        const uint8_t pair[2] = {lead, trail};
        PutRaster(pair, 2, true);
        return 2;
    }

    size_t PutAsianDotShiftJis(const uint8_t* p, size_t left) {
        if (s_.capCharacterSet != kCapCharacterSetKanji || !IsShiftJisLead(p[0])) return PutRasterSingle(p[0]);
        if (left < 2) return left;
        const uint16_t code = s_.MappedCode(IsValidShiftJisTrail(p[1]) ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                                                       : kFullWidthSpace);
        return PutRasterPair(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
    }

    size_t PutAsianDotDoubleByte(const uint8_t* p, size_t left) {
        if (p[0] <= 0xA0 || p[0] == 0xFF) return PutRasterSingle(p[0]);
        if (left < 2) return left;
        if (p[1] <= 0xA0 || p[1] == 0xFF) return PutRasterPair(kInvalidHalf, kInvalidHalf);
        return PutRasterPair(p[0], p[1]);
    }

    const StationText& s_;
    const TextRasterizer& rasterizer_;
    PacketList& list_;
    const bool inLogo_;
    const Handler handler_;

    DotLine line_;
    Alignment alignment_ = Alignment::kAsPrinted;
    bool bold_ = false;
    int32_t width_ = 1;
};

}  // namespace

int32_t BuildDotLines(const StationText& station, const uint8_t* text, size_t size,
                      const TextRasterizer& rasterizer, PacketList& list) {
    DotBuilder builder(station, rasterizer, list, false);
    return builder.Run(text, text ? size : 0);
}

TextJob BuildDotTextJob(const StationText& station, const uint8_t* text, size_t size,
                        const TextRasterizer& rasterizer) {
    TextJob job;
    job.result = BuildDotLines(station, text, size, rasterizer, job.packets);
    if (job.result != 0) job.packets.clear();
    return job;
}

TextJob BuildTwoStationJob(int32_t stations, const StationText& journal, const StationText& other,
                           const uint8_t* text1, size_t size1, const uint8_t* text2, size_t size2,
                           const TextRasterizer& rasterizer) {
    uint8_t command = 0;
    switch (stations) {
        case kStationsJrnRec:
        case kStationsTogether | kStationsJrnRec:
            command = cmd::kPrintRecJrn;
            break;
        case kStationsJrnSlp:
        case kStationsTogether | kStationsJrnSlp:
            command = cmd::kPrintJrnSlp;
            break;
        default:
            return TextJob{106, {}};
    }
    const bool slip = command == cmd::kPrintJrnSlp;
    const bool noText2 = !text2 || size2 == 0 || text2[0] == 0;

    // The slip's margin is the slip's alone, so a slip with one takes the two halves' way.
    if (noText2 && !(slip && other.slipMargin > 0)) {
        StationText both = other;
        both.station = slip ? kStationsJrnSlp : kStationsJrnRec;
        both.printCommand = 0;
        // The narrower station's line, so that the line prints alike on both.
        both.lineChars = std::min(journal.lineChars, other.lineChars);
        both.boldCapable = journal.boldCapable && other.boldCapable;
        both.lineWidth = journal.lineWidth;
        TextJob job = BuildDotTextJob(both, text1, size1, rasterizer);
        // Raster lines name their stations in their image packets already.
        if (job.result == 0 && !both.dbcsMode) DuplicateStationData(job.packets, command);
        return job;
    }
    if (other.dbcsMode) return TextJob{106, {}};

    StationText journalHalf = journal;
    journalHalf.station = kStationJournal;
    journalHalf.printCommand = command;
    TextJob journalJob = noText2 ? BuildDotTextJob(journalHalf, text1, size1, rasterizer)
                                 : BuildDotTextJob(journalHalf, text2, size2, rasterizer);
    if (journalJob.result != 0) return journalJob;

    StationText otherHalf = other;
    otherHalf.station = slip ? kStationSlip : kStationReceipt;
    otherHalf.printCommand = command;
    TextJob job = BuildDotTextJob(otherHalf, text1, size1, rasterizer);
    if (job.result != 0) return job;
    CombineStationLists(job.packets, journalJob.packets, command);
    return job;
}

}  // namespace printer
