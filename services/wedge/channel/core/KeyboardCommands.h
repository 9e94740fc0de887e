// The command bytes that the MSR, POS keyboard and keylock libraries send to the keyboard's
// firmware through the channel, and the rule that turns the MSR's reader and TracksToRead into the
// byte that switches its track reader on.
#pragma once

#include <cstdint>
#include <optional>

namespace wedge {

// Held by whoever sends a command, machine-wide; the maker's own keyboard command library uses the
// same name, so its commands do not interleave with ours either.
constexpr char kCommandMutexName[] = "KeyboardCommandLibrary.DLL Process";

// The keyboard answers by typing its type and firmware version (FirmwareAnswerParser).
constexpr uint8_t kFirmwareRequest = 0x02;
constexpr uint8_t kTypematicOn = 0x03;
constexpr uint8_t kTypematicOff = 0x04;
constexpr uint8_t kKeyboardOptionOff = 0x05;
// Also what the MSR sends after Claim to a keyboard of type 2 or less.
constexpr uint8_t kKeyboardOptionOn = 0x06;
constexpr uint8_t kKeyClickOff = 0x1F;
constexpr uint8_t kReaderDisable = 0x40;
// Switches the track reader on for the track bits added to it.
constexpr uint8_t kReaderEnable = 0x60;

// Track bits: of the reader's hardware (the MSR type code is a mask of them) and of the enable byte.
constexpr uint32_t kTrackIso1 = 0x01;
constexpr uint32_t kTrackIso2 = 0x02;
constexpr uint32_t kTrackIso3 = 0x04;
constexpr uint32_t kTrackJis2 = 0x08;

// The readers that MSRType names, by their tracks (the MSR type code).
constexpr uint32_t kReaderIso12Jis2 = kTrackIso1 | kTrackIso2 | kTrackJis2;  // 11
constexpr uint32_t kReaderIso123 = kTrackIso1 | kTrackIso2 | kTrackIso3;     // 7
constexpr uint32_t kReaderIso12 = kTrackIso1 | kTrackIso2;                   // 3
constexpr uint32_t kReaderIso23 = kTrackIso2 | kTrackIso3;                   // 6
constexpr uint32_t kReaderIso2Jis2 = kTrackIso2 | kTrackJis2;                // 10, the default

// The enable byte for one of the readers above and the application's TracksToRead (bits 1, 2, 4 for
// the tracks 1, 2, 3). `firmwareVersion` is the keyboard's (0 unknown): before version 3 the
// ISO2/JIS-II reader needs its JIS-II track on. Any other reader mask gives kReaderEnable alone.
uint8_t ReaderEnableByte(uint32_t readerTracks, int32_t tracksToRead, uint32_t firmwareVersion);

// The click tone byte for 600, 1200 or 2400 Hz; nullopt for another frequency.
std::optional<uint8_t> KeyClickToneByte(int32_t hertz);

// The byte of keylock command 1 to 16 (1 asks for the firmware, 16 for the key position); nullopt
// for another number.
std::optional<uint8_t> KeylockCommandByte(int32_t number);

}  // namespace wedge
