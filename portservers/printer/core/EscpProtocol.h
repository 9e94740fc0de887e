// The ESC/POS bytes, printer-state bits, request flags and record kinds of the printer line, shared
// by the status decoder, the output queue and the line object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace escp {

// --- units of the line (slot index = unit)
constexpr int32_t kUnitLine = 0;  // "FIT": the line itself, no clients
constexpr int32_t kUnitPrinter = 1;
constexpr int32_t kUnitDisplay = 2;  // no device: the slot is absent
constexpr int32_t kUnitDrawer1 = 3;
constexpr int32_t kUnitDrawer2 = 4;
constexpr int32_t kUnitCount = 5;

// --- modem status bits (GetCommModemStatus)
constexpr uint32_t kModemCts = 0x10;
constexpr uint32_t kModemDsr = 0x20;

// --- printer state bits
constexpr uint32_t kStateUnrecoverable = 0x0001;
constexpr uint32_t kStateRecoverable = 0x0002;
constexpr uint32_t kStateCoverOpen = 0x0010;
constexpr uint32_t kStateJournalEmpty = 0x0020;
constexpr uint32_t kStateReceiptEmpty = 0x0080;
constexpr uint32_t kStateReceiptNearEnd = 0x0100;
constexpr uint32_t kStateSlipEmpty = 0x0200;
constexpr uint32_t kStateOffline = 0x0800;
constexpr uint32_t kStateFeeding = 0x1000;

// --- status block (four ASB bytes, the first in bits 0-7)
constexpr uint32_t kBlockDrawerPin = 0x04;
constexpr uint32_t kBlockOffline = 0x08;
constexpr uint32_t kBlockFeedButton = 0x40;
constexpr uint32_t kInitialStatusBlock = 0x00000018;
constexpr uint32_t kInitialIncomingBlock = 0x00000010;
constexpr uint32_t kInitialPrinterState = kStateOffline;
// The block a driver port starts with: the fixed bit of an ASB's first byte, nothing else.
constexpr uint32_t kDriverPortStatusBlock = 0x00000010;

// --- extended results the line gives
constexpr int32_t kExtUnrecoverable = 100003;
constexpr int32_t kExtRecoverable = 100006;
constexpr int32_t kExtChunkWriteFailed = 100020;
constexpr int32_t kExtPreempted = 100021;
constexpr int32_t kExtCoverOpen = 201;
constexpr int32_t kExtReceiptEmpty = 203;

// --- request flags
constexpr uint32_t kFlagUrgentMask = 0x0001 | 0x0008 | 0x0080;
constexpr uint32_t kFlagAlwaysFinal = 0x0001 | 0x0080;
constexpr uint32_t kFlagChecked = 0x0002 | 0x0040;
constexpr uint32_t kFlagStopOnError = 0x0004;
constexpr uint32_t kFlagConfirmWanted = 0x0348;
constexpr uint32_t kFlagConfirmAppended = 0x4000;
constexpr uint32_t kFlagLastOfTransaction = 0x8000;
constexpr uint32_t kFlagPowerNoticeExempt = 0x02C9;
// The printer owner's own set-up (internal, stop on error, last): its success ends a power notice.
constexpr uint32_t kOwnersSetUpFlags = 0x8204;
constexpr uint32_t kFlagDrawerQuery = 0x0002;  // the internal record that is the drawer-2 query

// --- record kinds
constexpr uint32_t kKindPrintData = 0x80000000u;
constexpr uint32_t kKindInternal = 0x20000000u;
constexpr uint32_t kKindOutputMask = 0xE0000000u;
constexpr uint32_t kKindData = 1;
constexpr uint32_t kKindDirectIo = 2;
constexpr uint32_t kKindPowerNotice = 500;

// --- power notice codes
constexpr int32_t kPowerNoticeOff = 197;  // 3B 30 00
constexpr int32_t kPowerNoticeOn = 198;   // 3B 31 00

// --- timing
constexpr uint32_t kReadyDelayMs = 5500;
constexpr uint32_t kIdleCheckMs = 1500;
constexpr uint32_t kDefaultCommandTimeoutMs = 12000;
constexpr uint32_t kDefaultOfflineTimeoutMs = 6000;

// --- byte strings written by the line
constexpr std::array<uint8_t, 10> kShortInit = {0x1B, 0x3D, 0x01, 0x1B, 0x63, 0x34, 0xFC, 0x1D, 0x61, 0xFF};
constexpr std::array<uint8_t, 34> kLongInit = {
    0x1B, 0x3D, 0x01,                          // ESC = 1
    0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, 0x7F,  // GS ( E fn 4: memory switches
    0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x03,  // GS ( E fn 6: setting 3
    0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x74,  // GS ( E fn 6: setting 116
    0x1B, 0x3D, 0x01, 0x1B, 0x63, 0x34, 0xFC, 0x1D, 0x61, 0xFF};
constexpr std::array<uint8_t, 12> kStatusQuery = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02,
                                                  0x10, 0x04, 0x03, 0x10, 0x04, 0x04};
constexpr uint8_t kAcknowledge = 0x06;
constexpr std::array<uint8_t, 6> kDrawer2Query = {0x1B, 0x3D, 0x01, 0x1D, 0x72, 0x32};
// The print confirmation request WritePort appends (ESC = 1, GS r 1).
constexpr std::array<uint8_t, 6> kConfirmRequest = {0x1B, 0x3D, 0x01, 0x1D, 0x72, 0x31};
// The drawer kick: ESC = 1, ESC p m t1 t2.
constexpr size_t kDrawerKickSize = 8;

// A byte string the line writes.
struct ByteString {
    const uint8_t* data;
    size_t size;
};
// The initialisation for the model: the long one (with the printer's settings asked for) on a
// confirming model, the short one on the "PX520".
inline ByteString Initialisation(bool confirmingModel) {
    return confirmingModel ? ByteString{kLongInit.data(), kLongInit.size()}
                           : ByteString{kShortInit.data(), kShortInit.size()};
}

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// A result and its extended result.
struct Outcome {
    int32_t result = 0;
    int32_t extended = 0;
};

// Widens a 32-bit tick to 64 bits against a 64-bit start: a tick below the start's low half counts
// 2^32 higher.
uint64_t WidenTick(uint64_t start, uint32_t now);
// True when a window (start, deadline) is armed (either non-zero) and `now` is past its deadline.
bool TickExpired(uint64_t start, uint64_t deadline, uint32_t now);

// The result that newly set printer-state bits give an output request (the first that applies):
// unrecoverable 111/100003, recoverable 111/100006, cover open 114/201, paper end 114/203,
// offline 108; otherwise 0.
Outcome MapNewStateBits(uint32_t newBits);

}  // namespace escp
