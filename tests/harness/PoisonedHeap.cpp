/*
 * Replaces every operator new and delete of the program with a process-heap allocator whose frees
 * are deferred. Each freed block is filled with poison and put in a ring of held blocks. Only the
 * block it evicts goes back to the heap, after its poison is checked. FreedMemoryIntact rechecks
 * every held block plus the flag that earlier evictions set.
 */
#include "tests/harness/PoisonedHeap.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kPoison = 0xDD;
constexpr size_t kHeldBlocks = 8192;

struct HeldBlock {
    unsigned char* block;
    size_t size;
};

// Process-wide by nature: operator new has no other place to keep its state. Constant-initialised,
// so it is ready before any constructor runs.
SRWLOCK heldLock = SRWLOCK_INIT;
HeldBlock held[kHeldBlocks];
size_t nextHeld = 0;
bool violated = false;

bool Intact(const HeldBlock& entry) {
    for (size_t i = 0; i < entry.size; ++i) {
        if (entry.block[i] != kPoison) return false;
    }
    return true;
}

void* Allocate(size_t size) {
    // A zero-byte request gets one byte, so each new returns a distinct, non-null block.
    return ::HeapAlloc(::GetProcessHeap(), 0, size == 0 ? 1 : size);
}

void Free(void* pointer) {
    if (pointer == nullptr) return;
    const HANDLE heap = ::GetProcessHeap();
    const SIZE_T size = ::HeapSize(heap, 0, pointer);
    // HeapSize answers (SIZE_T)-1 on failure; such a pointer is neither poisoned nor held.
    if (size == static_cast<SIZE_T>(-1)) return;
    std::memset(pointer, kPoison, size);
    ::AcquireSRWLockExclusive(&heldLock);
    // The oldest entry is taken out before its slot is reused; with 8192 slots a block stays
    // poisoned through 8192 later frees.
    HeldBlock evicted = held[nextHeld];
    held[nextHeld] = {static_cast<unsigned char*>(pointer), size};
    nextHeld = (nextHeld + 1) % kHeldBlocks;
    // A write into the evicted block is remembered in violated, since the block itself is freed
    // next.
    if (evicted.block != nullptr && !Intact(evicted)) violated = true;
    ::ReleaseSRWLockExclusive(&heldLock);
    if (evicted.block != nullptr) ::HeapFree(heap, 0, evicted.block);
}

}  // namespace

namespace harness {

bool FreedMemoryIntact() {
    ::AcquireSRWLockShared(&heldLock);
    bool intact = !violated;
    for (const HeldBlock& entry : held) {
        if (entry.block != nullptr && !Intact(entry)) intact = false;
    }
    ::ReleaseSRWLockShared(&heldLock);
    return intact;
}

}  // namespace harness

void* operator new(size_t size) {
    void* pointer = Allocate(size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer) noexcept {
    Free(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    Free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    Free(pointer);
}
