/*
 * Checks user-defined character files and builds the packets that download or clear those
 * characters. A thermal file is kept whole and its 2-byte-addressed records are grouped into 0xC2
 * packets by a RecordPacker, and the last packet of each download or clear is then rewritten to
 * 0xC4. A dot-impact file keeps only its data from offset 512, and its 56 characters are always
 * sent as ten 0xE8 packets of filtered columns. LoadCharacterFile must succeed before
 * BuildCharacterPackets sees the file; BuildCharacterClear needs no file.
 */
#include "services/printer/core/CharacterDownload.h"

#include <algorithm>
#include <array>

namespace printer {
namespace {

using Packet = std::vector<uint8_t>;

constexpr int32_t kFormatError = 207;
constexpr int32_t kShortRead = 111;

// Thermal files.
constexpr size_t kMinThermalLength = 50;
// Bytes before the first record; counts, dot sizes and lengths sit in its first five.
constexpr size_t kHeaderLength = 16;
constexpr size_t kMaxCharacters = 188;
constexpr uint8_t kDotSize24 = 24;
constexpr uint8_t kDotSize16 = 16;

// The record size, the records per packet, and the size byte that thermal packets carry for one
// dot size.
struct ThermalForm {
    size_t recordSize;
    size_t perPacket;
    uint8_t sizeByte;  // byte 3 of the packets
};
// A record is row and cell plus the pattern: 2 + 72 = 74 bytes for 24 dots, 2 + 32 = 34 for 16; 3
// and 7 records fill 222 and 238 bytes, which fit the one-byte length.
constexpr ThermalForm kForm24{74, 3, download::kDots24};
constexpr ThermalForm kForm16{34, 7, download::kDots16};

// One user row holds 94 characters.
constexpr size_t kRowCells = 94;

struct UserArea {
    uint8_t firstRow;  // and the row after it
    uint8_t firstCell;
};
// AsianThermal puts its user rows and cells above 0x80; every other model uses the lower range.
UserArea AreaOf(PrinterModel model) {
    return model.variant == kVariantAsianThermal ? UserArea{0xAD, 0xA1} : UserArea{0x29, 0x21};
}

// A record that addresses neither a user row nor a user cell is no user-defined character.
bool InUserArea(const UserArea& area, uint8_t row, uint8_t cell) {
    const bool rowIn = row == area.firstRow || row == area.firstRow + 1;
    const bool cellIn = cell >= area.firstCell && cell < area.firstCell + kRowCells;
    // Either coordinate inside the user range is enough, so only a record outside on both counts
    // is dropped.
    return rowIn || cellIn;
}

// Dot-impact files: the whole file, its magic bytes, and the data from offset 512.
struct DotForm {
    size_t fileLength;
    std::array<uint8_t, 5> magic;
    size_t sourceSize;  // bytes of one character in the file
};
constexpr size_t kDotSlot = 36;      // 18 columns of 16 bits, as the packets carry them
constexpr size_t kDotSource30 = 30;  // 15 columns in the shorter file
constexpr DotForm kDotForms[] = {
    {2530, {0x4D, 0x5A, 0xE2, 0x01, 0x05}, kDotSlot},
    {2194, {0x4D, 0x5A, 0x92, 0x00, 0x05}, kDotSource30},
};
// The dot-impact data start here with a little-endian length word, then the characters.
constexpr size_t kDotDataOffset = 512;
constexpr size_t kDotCharacters = 56;
constexpr size_t kDotPerPacket = 6;
// 56 characters at 6 a packet give 10 packets, the last holding 56 - 54 = 2.
constexpr size_t kDotPackets = (kDotCharacters + kDotPerPacket - 1) / kDotPerPacket;

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

CharacterFile FailedFile(int32_t result) {
    CharacterFile f;
    f.result = result;
    return f;
}

// The length is judged before the bytes, so a caller that stopped reading at
// kMaxCharacterFileLength still has every byte that can count. 188 records of 74 bytes after the
// 16-byte header make 13928 bytes, that limit.
CharacterFile LoadThermal(PrinterModel model, uint64_t fileLength, std::vector<uint8_t> bytes) {
    if (fileLength < kMinThermalLength || fileLength > kMaxCharacterFileLength)
        return FailedFile(kFormatError);
    if (bytes.size() < fileLength) return FailedFile(kShortRead);
    // Bytes read past the file's stated length are dropped.
    bytes.resize(static_cast<size_t>(fileLength));
    const uint8_t count = bytes[2];
    const uint8_t dots = bytes[3];
    // AsianThermal takes only 24-dot characters.
    const bool dotsKnown = dots == kDotSize24 || (dots == kDotSize16 && model.variant != kVariantAsianThermal);
    if (Word(bytes, 0) != fileLength || count == 0 || count > kMaxCharacters || !dotsKnown || bytes[4] != dots) {
        return FailedFile(kFormatError);
    }
    const ThermalForm& form = dots == kDotSize24 ? kForm24 : kForm16;
    // Every declared record must lie inside the file; a count of 3 at 16 dots needs 16 + 3 * 34 =
    // 118 bytes.
    if (kHeaderLength + count * form.recordSize > fileLength) return FailedFile(kFormatError);
    CharacterFile f;
    f.form = dots == kDotSize24 ? CharacterForm::kThermal24 : CharacterForm::kThermal16;
    f.bytes = std::move(bytes);
    return f;
}

// The file length alone selects the form; the magic bytes and data length then confirm it.
CharacterFile LoadDot(uint64_t fileLength, std::vector<uint8_t> bytes) {
    const DotForm* form = nullptr;
    for (const DotForm& candidate : kDotForms) {
        if (candidate.fileLength == fileLength) form = &candidate;
    }
    if (!form) return FailedFile(kFormatError);
    // Enough bytes for the 5 magic bytes and the word at offset 512 are needed before either is
    // read.
    if (bytes.size() < kDotDataOffset + 2) return FailedFile(kShortRead);
    const size_t dataLength = form->fileLength - kDotDataOffset;
    // The word must give the data's length minus itself: 2530 - 512 - 2 = 2016 = 56 * 36, and 2194
    // - 512 - 2 = 1680 = 56 * 30.
    if (!std::equal(form->magic.begin(), form->magic.end(), bytes.begin()) ||
        Word(bytes, kDotDataOffset) != dataLength - 2) {
        return FailedFile(kFormatError);
    }
    // Only a file whose header matched is reported as a short read; a wrong header reports 207
    // first.
    if (bytes.size() < form->fileLength) return FailedFile(kShortRead);
    CharacterFile f;
    f.form = form->sourceSize == kDotSlot ? CharacterForm::kDot36 : CharacterForm::kDot30;
    // The kept data still begin with the length word, which is why character k is read at 2 + k *
    // size.
    f.bytes.assign(bytes.begin() + kDotDataOffset, bytes.begin() + form->fileLength);
    return f;
}

// Packs records into thermal download packets, each of them a command 0xC2 for now; Flush puts out
// the records of a packet that is not full.
class RecordPacker {
  public:
    // The packer holds references to the form and the list; both must outlive it.
    RecordPacker(const ThermalForm& form, PacketList& list) : form_(form), list_(list) {}

    void Add(const uint8_t* record) {
        records_.insert(records_.end(), record, record + form_.recordSize);
        // A packet goes out as soon as it holds perPacket records, so Flush only ever sees a
        // partial one.
        if (records_.size() == form_.perPacket * form_.recordSize) Flush();
    }

    void Flush() {
        if (records_.empty()) return;
        const uint8_t size = static_cast<uint8_t>(records_.size());
        // N counts the records plus five, and byte 2 starts as 0xC2 until MarkLast turns the final
        // one into 0xC4.
        Packet p = {static_cast<uint8_t>(size + 5), 0, download::kNext, form_.sizeByte, size};
        p.insert(p.end(), records_.begin(), records_.end());
        p.push_back(0);
        list_.push_back(std::move(p));
        records_.clear();
    }

  private:
    const ThermalForm& form_;
    PacketList& list_;
    std::vector<uint8_t> records_;
};

// The last packet appended since from ends the download.
void MarkLast(PacketList& list, size_t from) {
    // A download or clear that appended nothing has no packet to mark, so no 0xC4 is sent.
    if (list.size() > from) list.back()[2] = download::kLast;
}

void BuildThermalPackets(const std::vector<uint8_t>& file, const ThermalForm& form, const UserArea& area,
                         PacketList& list) {
    if (file.size() < kHeaderLength) return;
    // Count is capped by the records the stored bytes really hold, whatever byte 2 says.
    const size_t count = std::min<size_t>(file[2], (file.size() - kHeaderLength) / form.recordSize);
    const size_t from = list.size();
    RecordPacker packer(form, list);
    // Every record outside the user rows is left out, however many follow one another.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = file.data() + kHeaderLength + i * form.recordSize;
        if (InUserArea(area, record[0], record[1])) packer.Add(record);
    }
    packer.Flush();
    MarkLast(list, from);
}

// c'[0] = c[0], c'[k] = c[k] AND NOT c'[k-1]: the head cannot fire one dot twice in a row. Bitwise,
// so the bytes of each column filter on their own.
void FilterAdjacentColumns(uint8_t* slot) {
    // Columns are 16-bit, so slot[i - 2] is the same byte of the previous column; working in place
    // makes it the already filtered value. Three full columns 0xFF, 0xFF, 0xFF become 0xFF, 0x00,
    // 0xFF.
    for (size_t i = 2; i < kDotSlot; ++i) slot[i] &= static_cast<uint8_t>(~slot[i - 2]);
}

void BuildDotPackets(const std::vector<uint8_t>& data, size_t sourceSize, PacketList& list) {
    for (size_t packet = 0; packet < kDotPackets; ++packet) {
        const size_t first = packet * kDotPerPacket;
        const size_t characters = std::min(kDotPerPacket, kDotCharacters - first);
        // Zero-filled, so characters missing from the data, and the last 3 columns of a 30-byte
        // source, stay blank.
        std::vector<uint8_t> slots(characters * kDotSlot, 0);
        for (size_t j = 0; j < characters; ++j) {
            const size_t at = 2 + (first + j) * sourceSize;
            // Ten packets are appended whatever the data length; with no data, as a clear passes,
            // every character is blank.
            if (at >= data.size()) break;
            uint8_t* slot = slots.data() + j * kDotSlot;
            std::copy_n(data.begin() + at, std::min(sourceSize, data.size() - at), slot);
            FilterAdjacentColumns(slot);
        }
        list.push_back(MakeDataPacket(download::kDot, slots.data(), slots.size()));
    }
}

// The 94 cells of one row, blank.
void BuildClearRow(const ThermalForm& form, uint8_t row, PacketList& list) {
    // Rows above 0x80 are the AsianThermal ones, whose cells start at 0xA1.
    const uint8_t firstCell = row > 0x80 ? 0xA1 : 0x21;
    // An all-zero pattern prints nothing; only row and cell change from record to record.
    std::vector<uint8_t> record(form.recordSize, 0);
    record[0] = row;
    RecordPacker packer(form, list);
    // 94 cells make 31 full packets and one of 1 record at 24 dots, or 13 full packets and one of
    // 3 at 16 dots.
    for (size_t k = 0; k < kRowCells; ++k) {
        record[1] = static_cast<uint8_t>(firstCell + k);
        packer.Add(record.data());
    }
    packer.Flush();
}

// Both user rows are cleared before the single 0xC4 mark, so the size ends with one last packet.
void BuildClearForm(const ThermalForm& form, const UserArea& area, PacketList& list) {
    const size_t from = list.size();
    BuildClearRow(form, area.firstRow, list);
    BuildClearRow(form, static_cast<uint8_t>(area.firstRow + 1), list);
    MarkLast(list, from);
}

}  // namespace

CharacterFile LoadCharacterFile(PrinterModel model, uint64_t fileLength, std::vector<uint8_t> bytes) {
    return model.IsThermal() ? LoadThermal(model, fileLength, std::move(bytes)) : LoadDot(fileLength, std::move(bytes));
}

// A file whose form is kNone, such as a failed load, appends nothing.
void BuildCharacterPackets(const CharacterFile& file, PrinterModel model, PacketList& list) {
    switch (file.form) {
        case CharacterForm::kThermal24:
            BuildThermalPackets(file.bytes, kForm24, AreaOf(model), list);
            break;
        case CharacterForm::kThermal16:
            BuildThermalPackets(file.bytes, kForm16, AreaOf(model), list);
            break;
        case CharacterForm::kDot36:
            BuildDotPackets(file.bytes, kDotSlot, list);
            break;
        case CharacterForm::kDot30:
            BuildDotPackets(file.bytes, kDotSource30, list);
            break;
        case CharacterForm::kNone:
            break;
    }
}

int32_t BuildCharacterClear(PrinterModel model, int32_t which, PacketList& list) {
    // Checked first, so an unknown which appends no packets.
    if (which < 1 || which > 3) return 106;
    if (!model.IsThermal()) {
        // Dot impact has no per-size clear: any valid which sends the full download with blank
        // characters.
        BuildDotPackets({}, kDotSlot, list);
        return 0;
    }
    const UserArea area = AreaOf(model);
    // With which 3 the 24-dot clear comes first, then the 16-dot one, each ending with its own
    // 0xC4.
    if (which & 1) BuildClearForm(kForm24, area, list);
    if (which & 2) BuildClearForm(kForm16, area, list);
    return 0;
}

}  // namespace printer
