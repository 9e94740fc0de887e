/*
 * Assembles board packets byte by byte and maps each finished packet to the owner's action. Feed
 * calls Push once per byte. Push stores the byte in bytes_ and hands a finished packet to
 * Complete, which copies it into last_ and restarts the assembly. ActionFor reads a packet's bytes
 * by its type, and AnswerWait decides whether the packet answers a waiting request.
 */
#include "services/drawerpower/core/BoardPackets.h"

#include "services/drawerpower/core/BoardCommands.h"

namespace drawerpower {

BoardPacketAssembler::Step BoardPacketAssembler::Complete(size_t length) {
    last_.type = static_cast<BoardPacketType>(bytes_[1]);
    // Zeroing first leaves the unused tail at 0, so two equal packets compare equal whatever was
    // assembled before them.
    last_.bytes = {};
    for (size_t i = 0; i < length; ++i) last_.bytes[i] = bytes_[i];
    last_.length = static_cast<uint8_t>(length);
    length_ = 0;
    return Step::kCompleted;
}

BoardPacketAssembler::Step BoardPacketAssembler::Push(uint8_t byte) {
    // This is read before the new byte is stored, so it holds the packet type only once length_ is
    // 2 or more; every check that uses it runs at length 4 or later.
    const uint8_t type = bytes_[1];
    switch (length_) {
        case 0:
            if (byte != kEsc) return Step::kOutOfSync;
            break;
        case 1:
            if (byte > kMaxPacketType) {
                length_ = 0;
                return Step::kDiscarded;
            }
            break;
        case 4:
            // The fifth byte of a register report completes the packet without being stored, so
            // the packet keeps length 4.
            if (type == static_cast<uint8_t>(BoardPacketType::kRegisterReport)) return Complete(4);
            break;
        case kMaxPacketLength:
            // Types 2 and 4 never complete; drop them rather than grow.
            length_ = 0;
            return Step::kDiscarded;
        default:
            break;
    }
    bytes_[length_++] = byte;
    if (length_ == 4 && type == static_cast<uint8_t>(BoardPacketType::kFirmwareAnswer)) return Complete(4);
    if (length_ == 6 && type == static_cast<uint8_t>(BoardPacketType::kStatus)) return Complete(6);
    return Step::kStored;
}

size_t BoardPacketAssembler::Feed(const uint8_t* bytes, size_t count, std::vector<BoardPacket>& out) {
    size_t outOfSync = 0;
    if (bytes == nullptr) return 0;
    for (size_t i = 0; i < count; ++i) {
        switch (Push(bytes[i])) {
            // last_ is copied, so a later Complete in the same read does not change entries
            // already appended.
            case Step::kCompleted: out.push_back(last_); break;
            case Step::kOutOfSync: ++outOfSync; break;
            default: break;
        }
    }
    return outOfSync;
}

StatusBytes StatusOf(const BoardPacket& packet) {
    return {packet.bytes[2], packet.bytes[3], packet.bytes[4], packet.bytes[5]};
}

PacketAction ActionFor(const BoardPacket& packet) {
    PacketAction action;
    switch (packet.type) {
        case BoardPacketType::kFirmwareAnswer:
            action.kind = PacketAction::Kind::kFirmwareByte;
            action.value = packet.bytes[3];
            break;
        case BoardPacketType::kStatus:
            action.status = StatusOf(packet);
            action.kind = action.status.error != 0 ? PacketAction::Kind::kStatusError : PacketAction::Kind::kStatus;
            break;
        case BoardPacketType::kRegisterReport:
            if (packet.bytes[2] == kRegisterBatteryBackup) {
                action.kind = PacketAction::Kind::kBatteryBackupSetting;
                action.value = packet.bytes[3];
            }
            break;
    }
    return action;
}

bool AnswerWait::Answers(const BoardPacket& packet) const {
    // Any four- or six-byte packet answers, whatever its type, so a register report (length 4)
    // also wakes the waiter.
    return awaited_ && (packet.length == 4 || packet.length == 6);
}

}  // namespace drawerpower
