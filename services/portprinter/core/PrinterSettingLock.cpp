#include "services/portprinter/core/PrinterSettingLock.h"

namespace portprinter {

PrinterSettingLock::Hold& PrinterSettingLock::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        Release();
        owner_ = other.owner_;
        other.owner_ = nullptr;
    }
    return *this;
}

void PrinterSettingLock::Hold::Release() {
    if (owner_ == nullptr) return;
    // Cleared before the unlock: the next holder's id is never overwritten.
    owner_->holder_.store(std::thread::id());
    owner_->mutex_.unlock();
    owner_ = nullptr;
}

PrinterSettingLock::Hold PrinterSettingLock::TryTake() {
    if (HeldHere()) return Hold();
    return mutex_.try_lock() ? Taken() : Hold();
}

PrinterSettingLock::Hold PrinterSettingLock::TakeForCaller(std::chrono::milliseconds patience) {
    if (HeldHere()) return Hold();
    return mutex_.try_lock_for(patience) ? Taken() : Hold();
}

bool PrinterSettingLock::HeldHere() const {
    // Only this thread stores its own id, so a stale read never names it.
    return holder_.load() == std::this_thread::get_id();
}

PrinterSettingLock::Hold PrinterSettingLock::Taken() {
    holder_.store(std::this_thread::get_id());
    return Hold(this);
}

}  // namespace portprinter
