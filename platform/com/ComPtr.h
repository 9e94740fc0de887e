// Owning pointer to a COM interface.
#pragma once

#include <unknwn.h>

#include <utility>

namespace platform {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    // Implicit, so nullptr can be passed or returned wherever a ComPtr is expected.
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to `p`.
    explicit ComPtr(T* p) : p_(p) {
        if (p_ != nullptr) p_->AddRef();
    }
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    // Copy-and-swap: the old interface is released when `copy` goes out of scope, so assigning a
    // pointer to itself is harmless.
    ComPtr& operator=(const ComPtr& other) {
        ComPtr copy(other);
        Swap(copy);
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr moved(std::move(other));
        Swap(moved);
        return *this;
    }

    // Adopts a reference the caller already owns.
    static ComPtr Adopt(T* p) {
        ComPtr result;
        result.p_ = p;
        return result;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Releases the held interface first, so filling an out-parameter does not leak the old one.
    T** Receive() {
        Reset();
        return &p_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    // The caller takes over the reference; nothing is released.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        // p_ is cleared before Release runs, so code reached from Release sees an empty pointer.
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    template <class U>
    ComPtr<U> As(REFIID iid) const {
        ComPtr<U> result;
        // The result stays empty when the interface is not supported; the HRESULT is dropped.
        if (p_ != nullptr) p_->QueryInterface(iid, result.ReceiveVoid());
        return result;
    }

  private:
    T* p_ = nullptr;
};

}  // namespace platform
