/*
 * Plays a scanner on the device side of the pipe: host bytes collect in partial_ until a CR, each
 * whole command is logged in commands_, and TakeCommand then acts on it outside the lock. Types 1
 * to 5 switch on and off by command, type 6 follows DTR and RTS, and other types start enabled and
 * stay so. All state sits behind mutex_, and changed_ is signalled on each command and line change
 * so WaitForCommands can wake. link_ is set on connect and cleared on disconnect, and Send and
 * SetCts do nothing useful without it.
 */
#include "tests/sim/scanner/ScannerSimulator.h"

#include <thread>

#include "platform/core/PipeFrames.h"

namespace sim {
namespace {

constexpr uint8_t kCr = 0x0D;

bool SwitchedByCommand(int type) {
    return type >= 1 && type <= 5;
}

}  // namespace

// Every family is set up for the profile's default line.
ScannerSimulator::ScannerSimulator(int scannerType, uint8_t sentinel)
    : SimulatedDevice("9600,E,8,1"),
      type_(scannerType),
      messages_(scannerType, sentinel),
      enabled_(!SwitchedByCommand(scannerType) && scannerType != 6) {}

void ScannerSimulator::OnConnected(DeviceLink& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = &link;
    // Dropping the held bytes keeps the tail of one connection's command from being joined to the
    // next.
    partial_.clear();
}

void ScannerSimulator::OnDisconnected(DeviceLink& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = nullptr;
    partial_.clear();
}

void ScannerSimulator::OnHostData(DeviceLink& link, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        Bytes command;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            partial_.push_back(data[i]);
            // The lock is taken per byte, and a command is swapped out so partial_ is empty again,
            // then handled with mutex_ released, since TakeCommand may send or sleep.
            if (data[i] != kCr) continue;
            command.swap(partial_);
        }
        TakeCommand(link, command);
    }
}

void ScannerSimulator::TakeCommand(DeviceLink& link, const Bytes& command) {
    // Commands are matched whole, CR included: type 4 uses a letter, other types a single
    // non-ASCII byte.
    const Bytes enable = {static_cast<uint8_t>(type_ == 4 ? 'R' : 0x88), kCr};
    const Bytes disable = {static_cast<uint8_t>(type_ == 4 ? 'Z' : 0x86), kCr};
    bool answerScanningTime = false;
    uint16_t scanningTime = 0;
    std::chrono::milliseconds stall{0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(command);
        if (SwitchedByCommand(type_) && command == enable) enabled_ = true;
        if (SwitchedByCommand(type_) && command == disable) enabled_ = false;
        // Only an exact "e" CR from type 2 is answered, and only while answering is switched on.
        answerScanningTime = type_ == 2 && answersScanningTime_ && command == Bytes{'e', kCr};
        scanningTime = scanningTime_;
        // The stall applies only when the command matches exactly, and it is read under the lock
        // but served after it is released.
        if (!stallCommand_.empty() && command == stallCommand_) stall = stall_;
        changed_.notify_all();
    }
    // Sent outside the lock so the link's Send cannot wait on mutex_.
    if (answerScanningTime) link.Send(messages_.ScanningTimeAnswer(scanningTime));
    // A busy device: the endpoint's thread, and so the line, takes nothing meanwhile.
    if (stall.count() > 0) std::this_thread::sleep_for(stall);
}

void ScannerSimulator::OnOutputLines(DeviceLink& link, uint8_t lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_ = lines;
    if (type_ == 6) {
        // Type 6 is enabled only while both DTR and RTS are high; either one low disables it.
        enabled_ = (lines & platform::kLineDtr) != 0 && (lines & platform::kLineRts) != 0;
    }
    changed_.notify_all();
}

bool ScannerSimulator::Send(std::string_view bytes) {
    DeviceLink* link = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link = link_;
    }
    // The link is the endpoint itself, which outlives its connections; Send fails once none is left.
    return link != nullptr && link->Send(bytes);
}

bool ScannerSimulator::SendInPieces(std::string_view bytes, const std::vector<size_t>& cuts) {
    size_t from = 0;
    for (size_t cut : cuts) {
        // Cuts must not decrease and must lie within the bytes: "F123\r" cut at {1, 3} goes out as
        // "F", "12" and "3\r". A bad cut returns false after the earlier pieces have gone.
        if (cut < from || cut > bytes.size()) return false;
        if (!Send(bytes.substr(from, cut - from))) return false;
        from = cut;
    }
    return Send(bytes.substr(from));
}

void ScannerSimulator::SetCts(bool on) {
    DeviceLink* link = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link = link_;
    }
    if (link == nullptr) return;
    const uint8_t status = link->ModemStatus();
    // Read, modify and write of the modem status, so only the CTS bit changes; with no host
    // connected the call does nothing.
    link->SetModemStatus(on ? static_cast<uint8_t>(status | kCts) : static_cast<uint8_t>(status & ~kCts));
}

void ScannerSimulator::SetScanningTime(uint16_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    scanningTime_ = seconds;
}

void ScannerSimulator::SetAnswersScanningTime(bool answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answersScanningTime_ = answers;
}

void ScannerSimulator::StallOn(const Bytes& command, std::chrono::milliseconds stall) {
    std::lock_guard<std::mutex> lock(mutex_);
    stallCommand_ = command;
    stall_ = stall;
}

std::vector<ScannerSimulator::Bytes> ScannerSimulator::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void ScannerSimulator::ClearCommands() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

// The count covers every command since the last ClearCommands, those already there included, so
// callers pass the running total.
bool ScannerSimulator::WaitForCommands(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return commands_.size() >= count; });
}

bool ScannerSimulator::Enabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

uint8_t ScannerSimulator::OutputLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

}  // namespace sim
