// The 9x family's path: the four bytes go to the keyboard controller's data port, with interrupts
// off so that nothing reaches the keyboard between them. User-mode port access exists only there.
#include <windows.h>

#include "services/wedge/channel/KeyboardPaths.h"
#include "services/wedge/channel/core/TypematicCode.h"

namespace wedge {
namespace {

// Bit 0x02 of the status port stays set while the controller has not yet taken the last byte
// written to it.
constexpr uint16_t kStatusPort = 0x64;
constexpr uint16_t kDataPort = 0x60;
constexpr uint8_t kInputBufferFull = 0x02;
// The number of status reads before a byte counts as refused.
constexpr uint32_t kPollLimit = 65535;
constexpr uint32_t kSpinsBeforeRead = 16;

uint8_t ReadPort(uint16_t port) {
    uint8_t value;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void WritePort(uint16_t port, uint8_t value) {
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

// Saves the processor flags and clears the interrupt flag until the end of the scope.
class InterruptsOff {
  public:
    // pushf and pop copy the flags register into flags_ before cli. The destructor's popf then
    // puts the interrupt flag back to its earlier state rather than always setting it.
    InterruptsOff() { __asm__ __volatile__("pushf\n\tpop %0\n\tcli" : "=r"(flags_) : : "memory"); }
    ~InterruptsOff() { __asm__ __volatile__("push %0\n\tpopf" : : "r"(flags_) : "memory", "cc"); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

  private:
    uintptr_t flags_ = 0;
};

// The volatile counter keeps the empty loop from being removed. Its length in time depends on the
// processor, and zero loops means no pause.
void Spin(uint64_t loops) {
    for (volatile uint64_t i = 0; i < loops; i = i + 1) {
    }
}

// Returns true at the first read that shows the input buffer empty, and false after kPollLimit
// reads. It spins before each read.
bool InputBufferClears(uint32_t spinsBeforeRead) {
    for (uint32_t i = 0; i < kPollLimit; ++i) {
        Spin(spinsBeforeRead);
        if ((ReadPort(kStatusPort) & kInputBufferFull) == 0) return true;
    }
    return false;
}

// Returns false only for minor version 0 with major version 4 or lower; a failed query counts as
// later.
bool Windows98OrLater() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!::GetVersionExA(&version)) return true;
    return version.dwMajorVersion > 4 || version.dwMinorVersion > 0;
}

class ControllerPortChannel final : public KeyboardChannel {
  public:
    // When pauseAfterEachByte is false, pauseLoops_ is 0 and Spin does nothing.
    explicit ControllerPortChannel(const ChannelSettings& settings)
        : KeyboardChannel(settings.trace),
          pauseLoops_(settings.pauseAfterEachByte
                          ? ControllerPauseLoops(settings.commandByteDelay, Windows98OrLater())
                          : 0) {}

  private:
    // Interrupts stay off across all four bytes and their pauses. A byte that times out ends the
    // send early, and the bytes before it have already gone out.
    SendResult Deliver(uint8_t command) override {
        InterruptsOff interruptsOff;
        for (const uint8_t byte : ControllerBytes(command)) {
            if (!WriteByte(byte)) return {SendStatus::kControllerTimeout, 0};
            Spin(pauseLoops_);
        }
        return {SendStatus::kSent, 0};
    }

    // Waits for an empty buffer before writing, then again afterwards so the controller has taken
    // this byte before the next one.
    static bool WriteByte(uint8_t byte) {
        if (!InputBufferClears(0)) return false;
        WritePort(kDataPort, byte);
        return InputBufferClears(kSpinsBeforeRead);
    }

    uint64_t pauseLoops_;
};

}  // namespace

// There is no opening step, so this never returns nullptr.
std::unique_ptr<KeyboardChannel> OpenControllerPortChannel(const ChannelSettings& settings) {
    return std::make_unique<ControllerPortChannel>(settings);
}

}  // namespace wedge
