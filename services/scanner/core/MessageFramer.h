// Cutting the scanner's byte stream into messages. Every message ends with the end sentinel S; a
// read may hold part of a message, several messages, or both. The framer gives back, per read, the
// bytes up to and including the last end byte (the "block", handled as one whole by the read thread)
// and keeps what follows as the tail for the next read.
//
// One rule decides what ends a message, for finding the block's end, for cutting labels and for
// the dual-label positions: a byte whose low 7 bits equal those of S (a scanner sending 7 data bits
// with parity on 8 may set the top bit of its CR). Using one rule everywhere keeps every byte either
// in a label or in the tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/scanner/core/ScannerProfile.h"

namespace scanner {

inline bool IsEndByte(uint8_t byte, uint8_t sentinel) {
    return (byte & 0x7Fu) == (sentinel & 0x7Fu);
}

class MessageFramer {
  public:
    // The receive buffer: a tail that reaches this many bytes without an end byte is dropped.
    static constexpr size_t kBufferSize = 200;
    // The most a single read asks for.
    static constexpr size_t kMaxRead = 100;

    explicit MessageFramer(uint8_t sentinel) : sentinel_(sentinel) {}

    // How many bytes the next read may ask for: at most kMaxRead, and no more than the buffer has left
    // behind the tail (always at least 1).
    size_t ReadRoom() const;

    // Takes the bytes of one read, after the tail. Answers the block of whole messages, or an empty
    // block when no end byte has arrived yet. A caller that hands over more than ReadRoom() bytes
    // gets them handled as successive reads of ReadRoom() bytes, the blocks joined.
    std::vector<uint8_t> TakeRead(const uint8_t* data, size_t size);

    // Forgets the tail (messages read while the device is disabled are dropped with it).
    void DropTail() { tail_.clear(); }
    size_t TailLength() const { return tail_.size(); }
    uint8_t Sentinel() const { return sentinel_; }

  private:
    std::vector<uint8_t> TakeOneRead(const uint8_t* data, size_t size);

    uint8_t sentinel_;
    std::vector<uint8_t> tail_;
};

// The labels of a block: the bytes between end bytes, in order; empty labels are left out. Bytes
// after the last end byte (none in a block from the framer) are not a label.
std::vector<std::string> CutLabels(const std::vector<uint8_t>& block, uint8_t sentinel);

// What a block is, in the order the read thread tests them.

// Type 2's answer to the scanning-time request: exactly two bytes and S. The scanner's scanning time
// in seconds, or nullopt for any other block.
std::optional<uint32_t> ScanningTimeAnswer(const std::vector<uint8_t>& block, uint8_t sentinel);

// The scanner announcing itself: "[T2906..." or "[163Q5..." (case ignored). modelVariant is 1 for
// "N]" and 2 for "P]" at bytes 12 and 13 of a "[T2906" message, and 0 (keep the variant) otherwise.
struct Identification {
    int32_t modelVariant = 0;
};
std::optional<Identification> IdentifyMessage(const std::vector<uint8_t>& block);

// A status message: "[" first and at most 6 bytes.
bool IsStatusMessage(const std::vector<uint8_t>& block);

// What a type-2 status message reports. counter is the statistics counter to raise (none for
// "[W]" and unknown messages), eventId the event-log entry (0: none), extended the
// ResultCodeExtended of the error event, resendDualBarcode true for "[W]".
struct StatusReport {
    std::optional<size_t> counter;
    uint32_t eventId = 0;
    int32_t extended = 0;
    bool resendDualBarcode = false;
};
StatusReport ReadStatusMessage(ScannerType type, const std::vector<uint8_t>& block);

// Event-log ids of the scanner (library message table).
constexpr uint32_t kEventNotConnected = 0xC000006Bu;
constexpr uint32_t kEventMotorAlarm = 0xC0000140u;
constexpr uint32_t kEventLaserAlarm = 0xC0000141u;
constexpr uint32_t kEventRomError = 0xC0000142u;
constexpr uint32_t kEventRamError = 0xC0000143u;
constexpr uint32_t kEventAsicError = 0xC0000144u;
constexpr uint32_t kEventDualBarcodeSettingError = 0x40000145u;
constexpr uint32_t kEventDualBarcodeTimeout = 0x40000146u;

}  // namespace scanner
