/*
 * Opens each ring's named mutex on first use and caches the handle in that ring's atomic slot.
 * Concurrent first callers settle on one handle, and later calls only load it. The destructor
 * closes every handle that was stored.
 */
#include "trace/RingMutexes.h"

#include <cwchar>

namespace tracewriter {

RingMutexes::RingMutexes(uint32_t rings) : rings_(rings), handles_(new std::atomic<HANDLE>[rings]) {
    for (uint32_t i = 0; i < rings_; ++i) handles_[i].store(nullptr, std::memory_order_relaxed);
}

RingMutexes::~RingMutexes() {
    for (uint32_t i = 0; i < rings_; ++i) {
        if (HANDLE mutex = handles_[i].load(std::memory_order_acquire)) ::CloseHandle(mutex);
    }
}

HANDLE RingMutexes::Get(uint32_t index) {
    std::atomic<HANDLE>& slot = handles_[index];
    if (HANDLE mutex = slot.load(std::memory_order_acquire)) return mutex;
    wchar_t name[40];
    // 40 wide characters hold the 16-character prefix, any 32-bit index in decimal (at most 10
    // digits) and the terminator; index 7 gives OlePosTraceMutex7.
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"OlePosTraceMutex%lu",
                  static_cast<unsigned long>(index));
    HANDLE created = ::CreateMutexW(nullptr, FALSE, name);
    if (!created) return nullptr;
    HANDLE expected = nullptr;
    if (slot.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) return created;
    // Another thread opened it first: keep its handle.
    ::CloseHandle(created);
    return expected;
}

}  // namespace tracewriter
