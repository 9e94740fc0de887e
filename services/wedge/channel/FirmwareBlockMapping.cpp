/*
 * Opens the machine-wide firmware block. It takes the named mutex first, then, while holding it,
 * opens the named mapping or creates it, and maps a writable view; only the opener that created
 * the mapping writes a default KeyboardFirmware into it. A Hold keeps the mutex for its scope and
 * reads or writes through the view without locking again. The one-call Read and Write each take
 * their own Hold.
 */
#include "services/wedge/channel/KeyboardChannel.h"

namespace wedge {

std::unique_ptr<FirmwareBlockMapping> FirmwareBlockMapping::Open() {
    std::unique_ptr<FirmwareBlockMapping> block(new FirmwareBlockMapping());
    block->mutex_.Reset(::CreateMutexA(nullptr, FALSE, kFirmwareBlockMutexName));
    // Every failure here returns nullptr, and the unique_ptr releases whatever handles were
    // already made.
    if (!block->mutex_) return nullptr;
    // Under the mutex, so that of two first openers one creates and zeroes, the other only opens.
    platform::MutexHold hold(block->mutex_.Get());
    if (!hold.Held()) return nullptr;
    block->mapping_.Reset(::OpenFileMappingA(FILE_MAP_WRITE, FALSE, kFirmwareBlockName));
    // When an existing mapping is opened, created_ stays false and its contents are left as they
    // are.
    if (!block->mapping_) {
        block->mapping_.Reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                   static_cast<DWORD>(kFirmwareBlockSize),
                                                   kFirmwareBlockName));
        // A mapping that appeared meanwhile (an opener that does not take the mutex) keeps its values.
        block->created_ = block->mapping_.Valid() && ::GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (!block->mapping_) return nullptr;
    block->view_.Reset(::MapViewOfFile(block->mapping_.Get(), FILE_MAP_WRITE, 0, 0, kFirmwareBlockSize));
    if (!block->view_) return nullptr;
    if (block->created_) {
        // Only the creator writes the default firmware in the block's format, so that later
        // openers find a readable block.
        WriteFirmwareBlock(static_cast<uint8_t*>(block->view_.Get()), kFirmwareBlockSize, KeyboardFirmware{});
    }
    return block;
}

FirmwareBlockMapping::~FirmwareBlockMapping() = default;

KeyboardFirmware FirmwareBlockMapping::Hold::Read() const {
    if (!Held()) return {};
    // A block that ReadFirmwareBlock rejects also reads as the default firmware.
    return ReadFirmwareBlock(static_cast<const uint8_t*>(block_.view_.Get()), kFirmwareBlockSize)
        .value_or(KeyboardFirmware{});
}

void FirmwareBlockMapping::Hold::Write(const KeyboardFirmware& firmware) {
    if (Held()) WriteFirmwareBlock(static_cast<uint8_t*>(block_.view_.Get()), kFirmwareBlockSize, firmware);
}

std::optional<KeyboardFirmware> FirmwareBlockMapping::Read() {
    const Hold hold(*this);
    if (!hold.Held()) return std::nullopt;
    return hold.Read();
}

bool FirmwareBlockMapping::Write(const KeyboardFirmware& firmware) {
    Hold hold(*this);
    hold.Write(firmware);
    // The result tells whether the mutex was held, which is whether anything was written.
    return hold.Held();
}

}  // namespace wedge
