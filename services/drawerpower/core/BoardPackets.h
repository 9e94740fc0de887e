// The packets the Tarn board sends, their assembly from the serial line, what the port owner does
// with each one, and the wait of a request for its answer.
//
// The assembler works a byte at a time and keeps a partial packet from one read to the next, so the
// packets it gives out do not depend on how the line chunks the bytes. A byte that cannot continue
// the packet resets the assembly and is dropped; bytes are then skipped up to the next ESC. Nothing
// grows: a packet is at most kMaxPacketLength bytes and a type that never completes is dropped when
// it reaches that length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drawerpower {

enum class BoardPacketType : uint8_t {
    kFirmwareAnswer = 0,  // 1B 00 x v
    kStatus = 1,          // 1B 01 P D X E
    kRegisterReport = 3,  // 1B 03 r v, completed by one more byte that is dropped
};

constexpr size_t kMaxPacketLength = 6;
constexpr uint8_t kMaxPacketType = 4;
// The register that holds the battery-backup setting in a register report.
constexpr uint8_t kRegisterBatteryBackup = 2;

struct BoardPacket {
    BoardPacketType type = BoardPacketType::kFirmwareAnswer;
    std::array<uint8_t, kMaxPacketLength> bytes{};  // as received, ESC first
    uint8_t length = 0;

    bool operator==(const BoardPacket& o) const {
        return type == o.type && length == o.length && bytes == o.bytes;
    }
};

// The four bytes after ESC 01 of a status packet: power, drawers, a byte not interpreted, error.
struct StatusBytes {
    uint8_t power = 0;
    uint8_t drawers = 0;
    uint8_t extra = 0;
    uint8_t error = 0;
    bool operator==(const StatusBytes& o) const {
        return power == o.power && drawers == o.drawers && extra == o.extra && error == o.error;
    }
};

class BoardPacketAssembler {
  public:
    enum class Step {
        kStored,     // the byte belongs to the packet being assembled
        kCompleted,  // a packet is complete: LastPacket()
        kOutOfSync,  // a byte where a packet should begin, dropped
        kDiscarded,  // the byte cannot continue the packet: both dropped
    };

    Step Push(uint8_t byte);
    const BoardPacket& LastPacket() const { return last_; }

    // Pushes the bytes of one read, appending the completed packets to out in order. Answers how many
    // bytes were out of sync (the power owner logs each one).
    size_t Feed(const uint8_t* bytes, size_t count, std::vector<BoardPacket>& out);

    // A port take-over starts with an empty assembly.
    void Clear() { length_ = 0; }
    size_t PendingLength() const { return length_; }

  private:
    Step Complete(size_t length);

    std::array<uint8_t, kMaxPacketLength> bytes_{};
    size_t length_ = 0;
    BoardPacket last_;
};

// What the port owner does with a packet it takes from the received list.
struct PacketAction {
    enum class Kind {
        kNone,                 // a register report of another register
        kFirmwareByte,         // keep value as the shared firmware byte
        kStatus,               // process the status bytes
        kStatusError,          // only an event-log entry with the status bytes as raw data
        kBatteryBackupSetting  // value becomes the instance's battery-backup setting byte
    };
    Kind kind = Kind::kNone;
    uint8_t value = 0;
    StatusBytes status;
};

PacketAction ActionFor(const BoardPacket& packet);
StatusBytes StatusOf(const BoardPacket& packet);

// The answer-awaited flag of the requests that wait for the board's answer. The owner signals the
// waiting request for any whole packet while the flag is up; the flag stays up until the waiter
// gives up or the next status step of an instance takes it down.
class AnswerWait {
  public:
    void Begin() { awaited_ = true; }
    // Send failure, time-out, a request that does not wait, or a status step taking the answer.
    void Clear() { awaited_ = false; }
    bool Awaited() const { return awaited_; }
    // True when the owner is to set the response event for this packet.
    bool Answers(const BoardPacket& packet) const;

  private:
    bool awaited_ = false;
};

}  // namespace drawerpower
