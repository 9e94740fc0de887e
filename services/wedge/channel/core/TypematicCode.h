// How one command byte reaches the POS keyboard's firmware. The keyboard receives every command as
// two typematic-setting commands, F3 7F F3 xx: the mark 7F as the first argument tells the firmware
// to take the second argument xx as a command.
//
// On the NT family the keyboard class driver writes the F3 itself and builds the typematic byte from
// a (delay, rate) request, so each byte travels as the pair that makes the driver send exactly that
// byte. The pair is computed from the byte's fields (bits 5-6 the delay, bits 0-4 the rate code), so
// every byte the driver can produce has one, whatever command it carries. On the 9x family the four
// bytes go to the keyboard controller as they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace wedge {

constexpr uint8_t kSetTypematic = 0xF3;
constexpr uint8_t kCommandMark = 0x7F;

// What one IOCTL_KEYBOARD_SET_TYPEMATIC asks for (KEYBOARD_TYPEMATIC_PARAMETERS without its unit).
struct TypematicPair {
    uint16_t delayMs = 0;
    uint16_t rate = 0;  // characters per second
    bool operator==(const TypematicPair& o) const { return delayMs == o.delayMs && rate == o.rate; }
    bool operator!=(const TypematicPair& o) const { return !(*this == o); }
};

// The pair that makes the driver send `byte`; nullopt for a byte it cannot be made to send: bit 7
// set, or a rate code that no rate produces.
std::optional<TypematicPair> TypematicPairFor(uint8_t byte);

// The byte the driver sends for `pair`: the inverse of TypematicPairFor, nullopt for any pair that
// TypematicPairFor never gives. The keyboard double of the tests reads requests back with it.
std::optional<uint8_t> TypematicByteFor(TypematicPair pair);

// The two requests of one command on the NT family: the mark, then the command. nullopt when the
// command has no pair; then nothing may be sent, so the firmware never sees a mark without its
// command.
std::optional<std::array<TypematicPair, 2>> TypematicRequests(uint8_t command);

// The four bytes written to the keyboard controller's data port on the 9x family.
std::array<uint8_t, 4> ControllerBytes(uint8_t command);

// Empty loop iterations to spin after each controller byte, for the profile value CommandByte_Delay
// as read (-1 when missing): that many units of 65536 loops. A negative value means 8 units from
// Windows 98 on and no pause on Windows 95, as the keyboards of that time needed.
uint64_t ControllerPauseLoops(int32_t commandByteDelay, bool windows98OrLater);

}  // namespace wedge
