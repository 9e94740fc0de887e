#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"

#include <chrono>
#include <optional>

#include "services/wedge/channel/core/KeyboardCommands.h"
#include "tests/sim/keyboard/driver/KeyboardDoubleIoctl.h"

namespace kbdsim {
namespace {

constexpr DWORD kControlBoundMs = 10000;

// A control request without output (the device is opened for overlapped use), waited for (bounded).
bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize) {
    platform::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    DWORD got = 0;
    if (!::DeviceIoControl(device, code, const_cast<void*>(in), inSize, nullptr, 0, &got, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    if (::WaitForSingleObject(done.Get(), kControlBoundMs) != WAIT_OBJECT_0) return false;
    return ::GetOverlappedResult(device, &overlapped, &got, FALSE) != FALSE;
}

}  // namespace

KeyboardFirmwareDouble::KeyboardFirmwareDouble(FirmwareAnswer answer, const std::wstring& driverFile)
    : answer_(std::move(answer)) {
    control_ = StartKeyboardDriver(driverFile, failure_);
    if (!control_) return;
    // What an earlier test program left behind is not this test's.
    if (!Control(control_.Get(), IOCTL_KBD_DOUBLE_RESET, nullptr, 0)) {
        failure_ = "resetting the driver failed, error " + std::to_string(::GetLastError());
        return;
    }
    if (!reader_.Create([this](platform::WorkerThread& self) { Read(self); })) {
        failure_ = "creating the reader failed";
        return;
    }
    reader_.Resume();
}

KeyboardFirmwareDouble::~KeyboardFirmwareDouble() {
    reader_.Stop();
}

void KeyboardFirmwareDouble::Read(platform::WorkerThread& self) {
    platform::UniqueHandle readDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    KbdDoubleRequest records[32];
    while (readDone && !self.StopRequested()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = readDone.Get();
        ::ResetEvent(readDone.Get());
        DWORD got = 0;
        if (!::DeviceIoControl(control_.Get(), IOCTL_KBD_DOUBLE_READ, nullptr, 0, records, sizeof records,
                               &got, &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return;
        }
        const HANDLE waits[] = {readDone.Get(), self.StopEvent()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // Stopping: the driver ends the pending read on a wake; it must end before its buffer goes.
            Control(control_.Get(), IOCTL_KBD_DOUBLE_WAKE, nullptr, 0);
            ::WaitForSingleObject(readDone.Get(), kControlBoundMs);
            return;
        }
        if (!::GetOverlappedResult(control_.Get(), &overlapped, &got, FALSE)) return;
        const size_t count = got / sizeof(KbdDoubleRequest);
        for (size_t i = 0; i < count && i < sizeof records / sizeof records[0]; ++i) {
            Take({records[i].delay, records[i].rate});
        }
    }
}

void KeyboardFirmwareDouble::Take(const wedge::TypematicPair& pair) {
    const std::optional<uint8_t> byte = wedge::TypematicByteFor(pair);
    std::vector<TypedKey> typed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(pair);
        if (!markSeen_) {
            markSeen_ = byte == wedge::kCommandMark;
            if (!markSeen_) ++strays_;
        } else {
            markSeen_ = false;
            if (byte) {
                commands_.push_back(*byte);
                if (*byte == wedge::kFirmwareRequest) {
                    if (answer_.answers) typed = AnswerKeys(answer_);
                } else if (const auto reaction = reactions_.find(*byte); reaction != reactions_.end()) {
                    typed = reaction->second;
                }
            } else {
                ++strays_;
            }
        }
    }
    changed_.notify_all();
    // Typed outside the lock: SendInput waits for the low-level hooks, whose threads may ask us.
    if (!typed.empty()) TypeKeys(typed);
}

std::vector<TypedKey> KeyboardFirmwareDouble::AnswerKeys(const FirmwareAnswer& answer) {
    std::vector<TypedKey> keys = answer.userKeysFirst;
    for (const uint32_t number : {answer.keyboardType, answer.firmwareVersion}) {
        const std::vector<TypedKey> digits = AltNumber(number, answer.digits);
        keys.insert(keys.end(), digits.begin(), digits.end());
    }
    return keys;
}

void KeyboardFirmwareDouble::SetAnswer(FirmwareAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
}

void KeyboardFirmwareDouble::SetReaction(uint8_t command, std::vector<TypedKey> keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    reactions_[command] = std::move(keys);
}

std::vector<uint8_t> KeyboardFirmwareDouble::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<wedge::TypematicPair> KeyboardFirmwareDouble::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t KeyboardFirmwareDouble::StrayRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return strays_;
}

bool KeyboardFirmwareDouble::WaitForCommands(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return commands_.size() >= count; });
}

void KeyboardFirmwareDouble::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
    requests_.clear();
    strays_ = 0;
    markSeen_ = false;
}

bool KeyboardFirmwareDouble::RefuseNext(uint32_t count) {
    const ULONG refusals = count;
    return Control(control_.Get(), IOCTL_KBD_DOUBLE_REFUSE, &refusals, sizeof refusals);
}

}  // namespace kbdsim
