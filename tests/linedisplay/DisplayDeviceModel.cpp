/*
 * Plays the display's firmware side of the serial line. Feed gathers host bytes across calls in
 * pending_ and cuts complete frames out of them. Each frame goes through CheckFrame; a frame that
 * passes is recorded and handed to Interpret. Interpret updates the planes, the descriptor
 * bitmaps, the user-character map and the modes, and asks AppendReply for any answer. Bad input
 * never stops the scan: each problem is appended to errors_ as text and parsing goes on. Replies
 * follow the fault and status set by the test, and Feed returns them as one byte string.
 */
#include "tests/linedisplay/DisplayDeviceModel.h"

#include <algorithm>

namespace displaysim {

namespace {

// Every frame starts with this byte, host frames and replies alike; any other byte between frames
// counts as noise.
constexpr uint8_t kStx = 0x02;
// The shortest frame: STX, length, mode, SEQ, command and check byte.
constexpr size_t kMinLength = 6;
// A row frame adds PARAM to those six bytes, so 117 data bytes give 124, the longest length
// accepted.
constexpr size_t kMaxLength = 117 + 7;
// The largest reply; after the six framing bytes of a device-information reply, 14 bytes are left
// for text.
constexpr size_t kMaxReply = 20;

// The byte sum modulo 256, through uint8_t wrap. A frame is intact when the sum over all its
// bytes, check byte included, is 0.
uint8_t Sum(const uint8_t* bytes, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return sum;
}

std::string Hex(uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 15]};
}

}  // namespace

DisplayDeviceModel::DisplayDeviceModel(int32_t rows, int32_t columns)
    : rows_(rows),
      columns_(columns),
      characters_(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0x20),
      attributes_(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0) {}

void DisplayDeviceModel::SetDeviceInformation(const std::string& text) {
    // Cut to 14 bytes so the device-information reply never exceeds 20.
    deviceInformation_ = text.substr(0, kMaxReply - 6);
}

std::string DisplayDeviceModel::Text(int32_t row) const {
    // Rows are 0-based here; a row out of range gives an empty string.
    if (row < 0 || row >= rows_) {
        return {};
    }
    const auto begin = characters_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
    return std::string(begin, begin + columns_);
}

DisplayDeviceModel::Bytes DisplayDeviceModel::Attributes(int32_t row) const {
    if (row < 0 || row >= rows_) {
        return {};
    }
    const auto begin = attributes_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
    return Bytes(begin, begin + columns_);
}

DisplayDeviceModel::Bytes DisplayDeviceModel::UserCharacter(uint8_t code) const {
    const auto it = userCharacters_.find(code);
    return it == userCharacters_.end() ? Bytes{} : it->second;
}

DisplayDeviceModel::Bytes DisplayDeviceModel::Feed(const uint8_t* data, size_t size) {
    // Bytes left over from an earlier call stay in pending_, so a frame split across calls is put
    // together here. Take 02 06 00 01 07 in one call and F0 in the next: the first call stops at
    // the length check and keeps five bytes, and the second completes the frame.
    pending_.insert(pending_.end(), data, data + size);
    Bytes replies;
    size_t start = 0;
    while (start < pending_.size()) {
        // Each stray byte is reported and skipped on its own until an STX turns up.
        if (pending_[start] != kStx) {
            errors_.push_back("byte " + Hex(pending_[start]) + " outside a frame");
            ++start;
            continue;
        }
        // The length byte has not arrived yet, so the loop waits for more input.
        if (pending_.size() - start < 2) {
            break;
        }
        const size_t length = pending_[start + 1];
        // A length outside 6..124 cannot start a frame. Only this STX is dropped, and the scan
        // resumes at the next byte, which may be the real start.
        if (length < kMinLength || length > kMaxLength) {
            errors_.push_back("frame length " + std::to_string(length));
            ++start;  // look for the next STX
            continue;
        }
        // The frame is incomplete; it stays in pending_ for the next Feed.
        if (pending_.size() - start < length) {
            break;
        }
        Bytes frame(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                    pending_.begin() + static_cast<std::ptrdiff_t>(start + length));
        // The frame is consumed whether or not it checks out, so a bad check byte costs exactly
        // one frame.
        start += length;
        // Only frames that pass are kept in frames_ and acted on; the others leave just an entry
        // in errors_.
        if (CheckFrame(frame)) {
            frames_.push_back(frame);
            Interpret(frame, replies);
        }
    }
    // Everything consumed is dropped; a partial frame or a lone STX at the end stays.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    return replies;
}

bool DisplayDeviceModel::CheckFrame(const Bytes& frame) {
    // Feed only passes frames of at least six bytes, so indexes 3 and 4 below exist. The sum
    // includes the check byte.
    if (Sum(frame.data(), frame.size()) != 0) {
        errors_.push_back("check byte " + Hex(frame.back()));
        return false;
    }
    // Sequence numbers run 1..255; 0 is never valid.
    if (frame[3] == 0) {
        errors_.push_back("sequence 0");
        return false;
    }
    const uint8_t command = frame[4];
    const size_t length = frame.size();
    bool good = false;
    switch (command) {
        // Blank and device-information frames: mode 0 and no data.
        case 0x00:
        case 0x07:
            good = frame[2] == 0x00 && length == 6;
            break;
        // Response-mode frame: mode 5 and one PARAM byte that is 0 or 1.
        case 0x03:
            good = frame[2] == 0x05 && length == 7 && frame[5] <= 1;
            break;
        // Character and attribute row frames: mode 5 and at least one data byte after PARAM.
        case 0x05:
        case 0x08:
            good = frame[2] == 0x05 && length >= 8;
            break;
        // User-character frame: first code at byte 5, count at byte 6 (1..14), then 8 pattern
        // bytes per character, so the length must be 8 + 8 * count (count 1 gives 16). The
        // minimum-length test comes first so that bytes 5 and 6 exist. The rule first + count <=
        // 256 keeps the codes from wrapping past 255.
        case 0x09:
            good = frame[2] == 0x00 && length >= 6 + 2 + 8 && frame[6] >= 1 && frame[6] <= 14 &&
                   length == 6 + 2 + 8 * static_cast<size_t>(frame[6]) && frame[5] + frame[6] <= 256;
            break;
        default:
            break;
    }
    if (!good) {
        errors_.push_back("malformed command " + Hex(command));
    }
    return good;
}

void DisplayDeviceModel::RowFrame(const Bytes& frame) {
    const bool characters = frame[4] == 0x05;
    const int32_t row = frame[5];
    const uint8_t* data = frame.data() + 6;
    const size_t size = frame.size() - 7;
    // A descriptor bitmap is row 4 with three bytes; a display row has exactly Columns bytes.
    if (row == 4 && size == kDescriptorBytes && columns_ != static_cast<int32_t>(kDescriptorBytes)) {
        // Characters go to the lit bitmap and attributes to the blinking one. On a display only
        // three columns wide, a three-byte row 4 is treated as a display row instead.
        auto& bitmap = characters ? descriptorOn_ : descriptorBlink_;
        std::copy_n(data, kDescriptorBytes, bitmap.begin());
        return;
    }
    // The row must be 1..rows and the data exactly one row wide; otherwise nothing changes.
    if (row < 1 || row > rows_ || size != static_cast<size_t>(columns_)) {
        errors_.push_back("row frame for row " + std::to_string(row) + " with " + std::to_string(size) +
                          " bytes");
        return;
    }
    const size_t offset = static_cast<size_t>(row - 1) * static_cast<size_t>(columns_);
    if (characters) {
        std::copy_n(data, size, characters_.begin() + static_cast<std::ptrdiff_t>(offset));
        // Any character write ends the blank state that a blank frame set.
        blanked_ = false;
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        // Only the low nibble is an attribute. High bits are reported, but they are masked off and
        // the cell is still written.
        if (data[i] & 0xF0) {
            errors_.push_back("attribute " + Hex(data[i]) + " in row " + std::to_string(row));
        }
        attributes_[offset + i] = data[i] & 0x0F;
    }
}

void DisplayDeviceModel::Interpret(const Bytes& frame, Bytes& replies) {
    const uint8_t sequence = frame[3];
    const uint8_t command = frame[4];
    switch (command) {
        case 0x00:
            // Blank changes only the flag and keeps the planes; it is answered only in response
            // mode.
            blanked_ = true;
            if (responseMode_) {
                AppendReply(replies, sequence, command, {});
            }
            break;
        case 0x03:
            // The reply follows whatever the new mode is, so turning response mode off is still
            // answered.
            responseMode_ = frame[5] == 1;
            AppendReply(replies, sequence, command, {});
            break;
        case 0x05:
        case 0x08:
            RowFrame(frame);
            if (responseMode_) {
                AppendReply(replies, sequence, command, {});
            }
            break;
        case 0x07:
            AppendReply(replies, sequence, command, deviceInformation_);
            break;
        case 0x09: {
            const uint8_t first = frame[5];
            const uint8_t count = frame[6];
            // CheckFrame bounded first + count to 256, so first + i stays within a byte. A code
            // that is loaded again is overwritten.
            for (uint8_t i = 0; i < count; ++i) {
                const auto begin = frame.begin() + 7 + 8 * i;
                userCharacters_[static_cast<uint8_t>(first + i)] = Bytes(begin, begin + 8);
            }
            AppendReply(replies, sequence, command, {});
            break;
        }
        default:
            break;
    }
}

void DisplayDeviceModel::AppendReply(Bytes& replies, uint8_t sequence, uint8_t command,
                                     const std::string& text) {
    // Silent: the frame has already taken effect; only its answer is lost.
    if (fault_ == ReplyFault::kSilent) {
        return;
    }
    if (fault_ == ReplyFault::kWrongSequence) {
        // Off by one, with 255 wrapping to 1, so the faulty SEQ is never 0.
        sequence = static_cast<uint8_t>(sequence == 255 ? 1 : sequence + 1);
    }
    // Device information: 02 L 00 SEQ 07 text CHK; every other reply: 02 06 00 SEQ status CHK.
    Bytes reply{kStx, 0, 0x00, sequence, command == 0x07 ? command : status_};
    reply.insert(reply.end(), text.begin(), text.end());
    // Placeholder for the check byte; the length byte is filled in once the text is in.
    reply.push_back(0);
    reply[1] = static_cast<uint8_t>(reply.size());
    // Makes the reply add up to 0. Status 0 and SEQ 7 give 02 06 00 07 00, whose sum is 0x0F, so
    // the check byte is 0xF1. A sum of 0 makes 0x100, which narrows to 0.
    reply.back() = static_cast<uint8_t>(0x100 - Sum(reply.data(), reply.size() - 1));
    replies.insert(replies.end(), reply.begin(), reply.end());
}

}  // namespace displaysim
