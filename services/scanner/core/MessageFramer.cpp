/*
 * Frames the scanner's byte stream and sorts the resulting blocks. TakeRead cuts its input into
 * pieces of at most ReadRoom() bytes, and TakeOneRead puts each piece after the kept tail, answers
 * everything up to the last end byte and keeps the rest as the new tail, the only state carried
 * between calls. The free functions then work on one returned block: CutLabels splits it into
 * labels, while ScanningTimeAnswer, IdentifyMessage, IsStatusMessage and ReadStatusMessage
 * recognise the read thread's other messages. Every end-byte test goes through IsEndByte, so one
 * rule decides message ends throughout.
 */
#include "services/scanner/core/MessageFramer.h"

#include <algorithm>

#include "services/scanner/core/TextRules.h"

namespace scanner {

// Example: with a 150-byte tail this gives min(100, 50) = 50; with a 60-byte tail it gives 100.
size_t MessageFramer::ReadRoom() const {
    // The tail never reaches kBufferSize (it is dropped there), so there is always room for a byte.
    return std::min(kMaxRead, kBufferSize - tail_.size());
}

std::vector<uint8_t> MessageFramer::TakeRead(const uint8_t* data, size_t size) {
    std::vector<uint8_t> blocks;
    if (data == nullptr) return blocks;
    // ReadRoom is asked again for each piece because the tail changes between them. Example with
    // an empty tail and 250 bytes holding no end byte: a 100-byte piece leaves a 100-byte tail,
    // the next 100 bytes fill it to 200 and it is dropped, and the last 50 bytes become the tail.
    while (size > 0) {
        const size_t piece = std::min(size, ReadRoom());
        std::vector<uint8_t> block = TakeOneRead(data, piece);
        blocks.insert(blocks.end(), block.begin(), block.end());
        data += piece;
        size -= piece;
    }
    return blocks;
}

std::vector<uint8_t> MessageFramer::TakeOneRead(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes;
    // The swap moves the old tail to the front of the bytes and leaves tail_ empty for the
    // reassignment below.
    bytes.swap(tail_);
    bytes.insert(bytes.end(), data, data + size);

    size_t end = bytes.size();
    while (end > 0 && !IsEndByte(bytes[end - 1], sentinel_)) --end;
    tail_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
    bytes.resize(end);
    // The tail is dropped only when this read gave no block; since a piece never exceeds
    // ReadRoom(), the tail can reach kBufferSize but never pass it.
    if (bytes.empty() && tail_.size() >= kBufferSize) tail_.clear();
    return bytes;
}

std::vector<std::string> CutLabels(const std::vector<uint8_t>& block, uint8_t sentinel) {
    std::vector<std::string> labels;
    std::string label;
    for (uint8_t byte : block) {
        if (!IsEndByte(byte, sentinel)) {
            label += static_cast<char>(byte);
            continue;
        }
        // Adjacent end bytes make no empty label. Example: "12", S, S, "34", S, "5" gives "12" and
        // "34", and the trailing "5" is never pushed.
        if (!label.empty()) labels.push_back(label);
        label.clear();
    }
    return labels;
}

std::optional<uint32_t> ScanningTimeAnswer(const std::vector<uint8_t>& block, uint8_t sentinel) {
    if (block.size() != 3 || !IsEndByte(block[2], sentinel)) return std::nullopt;
    // The two bytes are read high byte first: 0x01, 0x2C gives 300 seconds.
    return static_cast<uint32_t>(block[0]) * 256u + block[1];
}

std::optional<Identification> IdentifyMessage(const std::vector<uint8_t>& block) {
    const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    // The "[163Q5" message is tested first and always answers variant 0; a "[T2906" message
    // shorter than 14 bytes also keeps variant 0.
    if (StartsWithIgnoringCase(text, "[163Q5")) return Identification{};
    if (!StartsWithIgnoringCase(text, "[T2906")) return std::nullopt;
    Identification id;
    if (text.size() >= 14) {
        const std::string_view mark = text.substr(12, 2);
        if (EqualsIgnoringCase(mark, "N]")) id.modelVariant = 1;
        if (EqualsIgnoringCase(mark, "P]")) id.modelVariant = 2;
    }
    return id;
}

bool IsStatusMessage(const std::vector<uint8_t>& block) {
    // The block includes its end byte, so this covers "[" plus at most five more bytes.
    return !block.empty() && block[0] == '[' && block.size() <= 6;
}

StatusReport ReadStatusMessage(ScannerType type, const std::vector<uint8_t>& block) {
    StatusReport report;
    // Any other family, or a block too short for the three-byte head, gets the default report: no
    // counter and event 0.
    if (type != ScannerType::kKvTabletop || block.size() < 3) return report;
    const std::string_view head(reinterpret_cast<const char*>(block.data()), 3);
    struct Row {
        std::string_view text;
        std::optional<size_t> counter;
        uint32_t eventId;
        int32_t extended;
    };
    static const Row kRows[] = {
        {"[0]", 1, kEventMotorAlarm, 320}, {"[2]", 2, kEventLaserAlarm, 321},
        {"[3]", 3, kEventRomError, 322},   {"[4]", 4, kEventRamError, 323},
        {"[F]", 5, kEventAsicError, 324},  {"[W]", std::nullopt, kEventDualBarcodeSettingError, 325},
    };
    for (const Row& row : kRows) {
        // The head is compared without regard to case, so "[f]" matches the "[F]" row.
        if (!EqualsIgnoringCase(head, row.text)) continue;
        report.counter = row.counter;
        report.eventId = row.eventId;
        report.extended = row.extended;
        // Only the "[W]" row carries 325, so only it asks for the dual bar-code command again.
        report.resendDualBarcode = row.extended == 325;
        break;
    }
    return report;
}

}  // namespace scanner
