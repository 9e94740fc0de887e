/*
 * Turns the unit's port bytes into classified records. RecordReader::Receive feeds bytes in reads
 * of at most kReadChunk, each taken through ReadSpace, then Append, then ParseBuffer, which cuts
 * the buffer at each CR and hands the characters before it to a handler. ReadSpace and ParseBuffer
 * share the size and the frontIncomplete_ flag: a buffer slid forward because it was full marks
 * its front record, and ParseBuffer drops that record at its CR. ParseRecord classifies one record
 * by its first character and fills a reused VeltroRecord. SplitTwoLabels then divides a record
 * whose code names two EAN labels.
 */
#include "portservers/scalescanner/core/VeltroRecord.h"

#include <algorithm>
#include <cstring>

namespace veltro {

namespace {

// The second label of a two-label read starts here.
constexpr size_t kEan8PartChars = 10;   // "FF" + 8 digits
constexpr size_t kEan13PartChars = 14;  // 'F' + 13 digits
// The 'C' forms: 'C' + 26 digits (two EAN-13) and 'C' + 16 digits (two EAN-8).
constexpr size_t kTwoEan13CChars = 27;
constexpr size_t kTwoEan8CChars = 17;

// Only ASCII lower-case letters change, so the identification prefix matches whatever the case of
// its letters.
uint8_t Upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Only the length range and the prefix are checked; the characters after the prefix may be
// anything.
bool IsIdentification(const uint8_t* chars, size_t n) {
    if (n < kIdentificationPrefixChars || n > kIdentificationMaxChars) return false;
    for (size_t i = 0; i < kIdentificationPrefixChars; ++i) {
        if (Upper(chars[i]) != static_cast<uint8_t>(kIdentificationPrefix[i])) return false;
    }
    return true;
}

// The code of a single-prefix label; 0 for a first character that starts no label.
int32_t PrefixCode(uint8_t first) {
    // 'F' and 'C' never come here, because ParseRecord handles them first.
    switch (first) {
        case 'A':
            return kCodeUpcA;
        case 'E':
            return kCodeUpcE;
        case 'D':
            return kCodeUpcD;
        case 'L':
        case 'M':
            return kCodeCode39;
        case 'N':
        case 'S':
            return kCodeCodabar;
        case 'P':
        case 'T':
            return kCodeInterleaved2of5;
        case 'Q':
            return kCodeCode128;
        default:
            return kCodeNone;
    }
}

// The code of an 'F' record: one EAN label, or two read together when a second 'F' prefix stands
// where the first label ends. A position past the record counts as "not 'F'".
int32_t EanCode(const std::vector<uint8_t>& d) {
    const size_t n = d.size();
    // A position past the end reads as 0, so the checks below never index out of range on a short
    // record.
    auto at = [&](size_t i) { return i < n ? d[i] : uint8_t{0}; };
    // "FF12345678FF87654321" (20 characters) has 'F' at 10 and 11, so it is Ean8Ean8. A digit at
    // 11 would make it Ean8Ean13, because the second label is then 'F' plus 13 digits.
    if (at(1) == 'F') {
        if (n > kEan8PartChars && at(kEan8PartChars) == 'F')
            return at(kEan8PartChars + 1) == 'F' ? kCodeEan8Ean8 : kCodeEan8Ean13;
        return kCodeEan8;
    }
    // A single 'F' plus 13 digits fills positions 0 to 13. An 'F' at 14 starts a second label, and
    // a second 'F' at 15 makes that label an EAN-8.
    if (n > kEan13PartChars && at(kEan13PartChars) == 'F')
        return at(kEan13PartChars + 1) == 'F' ? kCodeEan13Ean8 : kCodeEan13Ean13;
    return kCodeEan13;
}

// A 'C' two-label read in its 'F' form: 'F' + 13 + 'F' + 13, or "FF" + 8 + "FF" + 8.
void RewriteC(const uint8_t* chars, size_t n, std::vector<uint8_t>* out) {
    // For 27 characters half is 13 and prefix is 1, so the output has 28 characters and EanCode
    // gives Ean13Ean13. For 17 characters half is 8 and prefix is 2, so the output has 20
    // characters and EanCode gives Ean8Ean8.
    const size_t half = (n - 1) / 2;
    const size_t prefix = n == kTwoEan13CChars ? 1 : 2;
    out->clear();
    for (int part = 0; part < 2; ++part) {
        out->insert(out->end(), prefix, static_cast<uint8_t>('F'));
        const uint8_t* digits = chars + 1 + static_cast<size_t>(part) * half;
        out->insert(out->end(), digits, digits + half);
    }
}

}  // namespace

Classification ParseRecord(const uint8_t* chars, size_t n, VeltroRecord* record) {
    Classification result;
    // The reset comes first, so a dropped record leaves code 0, unit 0 and empty data.
    record->code = kCodeNone;
    record->unit = kUnitLine;
    record->data.clear();
    if (n < kMinRecordChars) return result;

    if (IsIdentification(chars, n)) {
        record->data.assign(chars, chars + n);
        result.kind = RecordKind::kIdentification;
        return result;
    }
    const uint8_t first = chars[0];
    // Reading chars[1] is in range because n is at least 2 here. Only records of two or three
    // characters starting "00" are acknowledgements.
    if (first == '0' && chars[1] == '0' && n <= 3) {
        result.kind = RecordKind::kAcknowledgement;
        result.ackCharacter = n == 3 ? chars[2] : 0;
        return result;
    }
    if (first == '1') {
        // Reserving n + 1 leaves room for the CR, so the push_back does not grow the vector a
        // second time.
        record->data.reserve(n + 1);
        record->data.assign(chars, chars + n);
        record->data.push_back(kCr);
        record->unit = kUnitScale;
        result.kind = RecordKind::kScaleAnswer;
        return result;
    }

    if (first == 'F') {
        record->data.assign(chars, chars + n);
        record->code = EanCode(record->data);
    } else if (first == 'C') {
        // A 'C' record of any other length is still delivered to the scanner, with its characters
        // unchanged and code 0.
        if (n == kTwoEan13CChars || n == kTwoEan8CChars) {
            RewriteC(chars, n, &record->data);
            record->code = EanCode(record->data);
        } else {
            record->data.assign(chars, chars + n);
        }
    } else {
        record->code = PrefixCode(first);
        // An unknown first character is dropped with empty data.
        if (record->code == kCodeNone) return result;
        record->data.assign(chars, chars + n);
    }
    record->unit = kUnitScanner;
    result.kind = RecordKind::kLabel;
    return result;
}

// The first part is 10 or 14 characters, capped at n, and the second part is the rest. A
// 24-character Ean13Ean8 record gives {0, 14, Ean13} and {14, 10, Ean8}.
std::array<LabelPart, 2> SplitTwoLabels(const VeltroRecord& record) {
    const size_t n = record.Length();
    const bool ean8First = record.code == kCodeEan8Ean13 || record.code == kCodeEan8Ean8;
    const bool ean8Second = record.code == kCodeEan13Ean8 || record.code == kCodeEan8Ean8;
    const size_t first = std::min(n, ean8First ? kEan8PartChars : kEan13PartChars);
    std::array<LabelPart, 2> parts;
    parts[0] = {0, first, ean8First ? kCodeEan8 : kCodeEan13};
    parts[1] = {first, n - first, ean8Second ? kCodeEan8 : kCodeEan13};
    return parts;
}

size_t RecordReader::ReadSpace() {
    // Sliding out the oldest 124 of 512 bytes leaves 388, so exactly kReadChunk bytes are free
    // again.
    if (size_ == kCapacity) {
        // No CR in 512 bytes: whatever record this is, it is far over the limit.
        std::memmove(buffer_.data(), buffer_.data() + kReadChunk, kCapacity - kReadChunk);
        size_ = kCapacity - kReadChunk;
        frontIncomplete_ = true;
        droppedBytes_ += kReadChunk;
    }
    // The result is never 0: a full buffer is slid first, and any other buffer has at least one
    // free byte.
    return std::min(kReadChunk, kCapacity - size_);
}

size_t RecordReader::Append(const uint8_t* bytes, size_t count) {
    const size_t taken = std::min(count, kCapacity - size_);
    if (taken > 0) std::memcpy(buffer_.data() + size_, bytes, taken);
    size_ += taken;
    return taken;
}

void RecordReader::ParseBuffer(const RecordHandler& handler) {
    size_t start = 0;
    for (size_t i = 0; i < size_; ++i) {
        if (buffer_[i] != kCr) continue;
        const size_t n = i - start;
        // The flag clears at the first CR, since only the record at the front lost its start.
        if (frontIncomplete_ || n > kMaxRecordChars) {
            ++droppedRecords_;
            frontIncomplete_ = false;
        } else if (n >= kMinRecordChars) {
            handler(buffer_.data() + start, n);
        }
        start = i + 1;
    }
    // Without a CR the buffer is left as it is, to grow until a CR arrives or ReadSpace slides it.
    if (start == 0) return;
    size_ -= start;
    if (size_ > 0) std::memmove(buffer_.data(), buffer_.data() + start, size_);
}

void RecordReader::Receive(const uint8_t* bytes, size_t count, const RecordHandler& handler) {
    while (count > 0) {
        // ReadSpace runs before Append, so a full buffer is slid before new bytes go in. Each pass
        // takes at least one byte, so the loop ends.
        const size_t taken = Append(bytes, std::min(count, ReadSpace()));
        ParseBuffer(handler);
        bytes += taken;
        count -= taken;
    }
}

void RecordReader::Clear() {
    // The drop counters are kept, since they count from construction.
    size_ = 0;
    frontIncomplete_ = false;
}

}  // namespace veltro
