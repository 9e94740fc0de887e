// COM on worker threads: joining an apartment for the life of a scope, and handing an interface
// from the thread that holds it to another thread (each thread calls through its own proxy).
#pragma once

#include <objbase.h>

#include "platform/com/ComPtr.h"

namespace platform {

// CoInitializeEx for the life of the object.
class ComApartment {
  public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED)
        : result_(::CoInitializeEx(nullptr, model)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool Joined() const { return SUCCEEDED(result_); }

  private:
    HRESULT result_;
};

// An interface marshalled on one thread and taken out, once, on another.
template <class T>
class MarshalledInterface {
  public:
    MarshalledInterface() = default;
    ~MarshalledInterface() { Reset(); }
    MarshalledInterface(const MarshalledInterface&) = delete;
    MarshalledInterface& operator=(const MarshalledInterface&) = delete;

    // On the thread that holds `object`.
    HRESULT Marshal(REFIID iid, T* object) {
        Reset();
        return ::CoMarshalInterThreadInterfaceInStream(iid, object, &stream_);
    }
    // On the receiving thread, after it joined an apartment. The stream is used up.
    ComPtr<T> Unmarshal(REFIID iid) {
        ComPtr<T> result;
        if (stream_ != nullptr) {
            ::CoGetInterfaceAndReleaseStream(stream_, iid, result.ReceiveVoid());
            stream_ = nullptr;
        }
        return result;
    }
    // Lets go of an interface that no thread took out.
    void Reset() {
        if (stream_ != nullptr) {
            // Releases the marshalled reference too.
            ::CoReleaseMarshalData(stream_);
            stream_->Release();
            stream_ = nullptr;
        }
    }

  private:
    IStream* stream_ = nullptr;
};

}  // namespace platform
