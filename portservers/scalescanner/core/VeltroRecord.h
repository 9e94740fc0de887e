// The records of the single-cable scale and scanner unit: printable ASCII ended by a carriage
// return, in both directions. This file holds what a received record is and how the receive side
// turns port bytes into records: the 512-byte receive buffer, cutting at CR, the classification by
// first character (identification, acknowledgement, scale answer, label prefixes with their
// ScanDataType) and the two-label reads.
//
// A record is never cut or wrapped: one longer than the unit can send (kMaxRecordChars) is dropped
// whole and counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace veltro {

constexpr uint8_t kCr = 0x0D;

// The units behind the line: 0 the unit itself (no documents), 1 the scanner, 2 the scale.
constexpr int32_t kUnitLine = 0;
constexpr int32_t kUnitScanner = 1;
constexpr int32_t kUnitScale = 2;
constexpr int32_t kUnitCount = 3;

// The code a label record carries: the OPOS ScanDataType of its symbology, and four codes of our
// own for two labels read together (first + second label).
constexpr int32_t kCodeNone = 0;
constexpr int32_t kCodeUpcA = 101;
constexpr int32_t kCodeUpcE = 102;
constexpr int32_t kCodeEan8 = 103;
constexpr int32_t kCodeEan13 = 104;
constexpr int32_t kCodeInterleaved2of5 = 106;
constexpr int32_t kCodeCodabar = 107;
constexpr int32_t kCodeCode39 = 108;
constexpr int32_t kCodeCode128 = 110;
constexpr int32_t kCodeUpcD = 113;
constexpr int32_t kCodeEan13Ean13 = 130;
constexpr int32_t kCodeEan13Ean8 = 131;
constexpr int32_t kCodeEan8Ean13 = 132;
constexpr int32_t kCodeEan8Ean8 = 133;

inline bool IsTwoLabelCode(int32_t code) {
    return code >= kCodeEan13Ean13 && code <= kCodeEan8Ean8;
}

// The longest record (without its CR) the unit sends. A scale answer travels with its CR put back,
// and the unit's own records hold at most 255 characters, so 254 is the limit; anything longer is
// garbage from the line and is dropped whole.
constexpr size_t kMaxRecordChars = 254;
// Fewer characters than this are no record.
constexpr size_t kMinRecordChars = 2;

// The identification the unit sends after the port opened and when asked ("00" CR).
constexpr char kIdentificationPrefix[] = "[T2906E5-";
constexpr size_t kIdentificationPrefixChars = sizeof(kIdentificationPrefix) - 1;
constexpr size_t kIdentificationMaxChars = 14;

// A received record as it travels from the line to a document.
struct VeltroRecord {
    int32_t code = kCodeNone;   // a label's code (above); 0 for any other record
    int32_t unit = kUnitLine;   // where it goes: 0 nowhere, 1 scanner, 2 scale
    std::vector<uint8_t> data;  // its characters; a scale answer keeps its CR

    size_t Length() const { return data.size(); }
};

enum class RecordKind {
    kDropped,          // not for anyone: unknown first character, too short
    kIdentification,   // the unit announced itself; its unit is chosen by the line
    kAcknowledgement,  // "00" or "00" + one character
    kScaleAnswer,      // for unit 2, CR put back
    kLabel,            // for unit 1, with its code
};

struct Classification {
    RecordKind kind = RecordKind::kDropped;
    uint8_t ackCharacter = 0;  // an acknowledgement's third character, 0 when it has two
};

// Classifies the n characters of a record (no CR) and fills `record` for delivery: its data (a
// scale answer with its CR, a 'C' two-label read rewritten to its 'F' form), code and unit. An
// identification gets unit 0 (the line chooses it); anything not delivered gets unit 0 too.
// `record`'s buffer is reused (no allocation once it has grown). May throw std::bad_alloc.
Classification ParseRecord(const uint8_t* chars, size_t n, VeltroRecord* record);

// One label of a two-label read: where it lies in the record and its code.
struct LabelPart {
    size_t offset = 0;
    size_t length = 0;
    int32_t code = kCodeNone;
};
// The two labels of a record with a two-label code (IsTwoLabelCode).
std::array<LabelPart, 2> SplitTwoLabels(const VeltroRecord& record);

// The receive side: port bytes gathered in a 512-byte buffer and cut into records at CR.
class RecordReader {
  public:
    static constexpr size_t kCapacity = 512;
    // The most one port read takes.
    static constexpr size_t kReadChunk = 124;

    // Called once per record of kMinRecordChars..kMaxRecordChars characters (without the CR).
    using RecordHandler = std::function<void(const uint8_t* chars, size_t n)>;

    // How many bytes the next port read may take: min(kReadChunk, free space). A buffer that is full
    // (512 bytes and no CR) first drops its oldest kReadChunk bytes, so the line keeps reading; the
    // record they began is then incomplete and is dropped whole at its CR.
    size_t ReadSpace();

    // Appends as many of the bytes as fit (never past the capacity); gives how many it took.
    size_t Append(const uint8_t* bytes, size_t count);

    // Hands every complete record in the buffer to `handler`, in order, and keeps the bytes after
    // the last CR (moved to the front). Records under 2 characters are ignored; longer than
    // kMaxRecordChars (or with dropped bytes) are dropped and counted.
    void ParseBuffer(const RecordHandler& handler);

    // Takes bytes of any amount the way the line's reader does: reads of at most ReadSpace(), each
    // appended and parsed.
    void Receive(const uint8_t* bytes, size_t count, const RecordHandler& handler);

    void Clear();
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return buffer_.data(); }
    // Records dropped for their length, and bytes dropped from a full buffer, since construction.
    uint64_t DroppedRecords() const { return droppedRecords_; }
    uint64_t DroppedBytes() const { return droppedBytes_; }

  private:
    std::array<uint8_t, kCapacity> buffer_{};
    size_t size_ = 0;
    // The record at the front of the buffer lost its start to a full buffer.
    bool frontIncomplete_ = false;
    uint64_t droppedRecords_ = 0;
    uint64_t droppedBytes_ = 0;
};

}  // namespace veltro
