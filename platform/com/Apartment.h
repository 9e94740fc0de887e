// COM on worker threads: joining an apartment for the life of a scope, and handing an interface
// from the thread that holds it to another thread (each thread calls through its own proxy).
#pragma once

#include <objbase.h>

#include "platform/com/ComPtr.h"

namespace platform {

// CoInitializeEx for the life of the object, or (kUntilProcessEnds) for the rest of the process.
class ComApartment {
  public:
    // A local server's main thread stays in its apartment until the process ends: ending the
    // apartment (CoUninitialize) has Wine withdraw the apartment's RPC interfaces, each with a wait
    // for the calls on it that can miss one just finishing (rpcrt4), and the process then never
    // ends. The process's end closes every connection anyway.
    enum class Span { kObject, kUntilProcessEnds };

    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED, Span span = Span::kObject)
        : result_(::CoInitializeEx(nullptr, model)), span_(span) {}
    ~ComApartment() {
        if (SUCCEEDED(result_) && span_ == Span::kObject) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool Joined() const { return SUCCEEDED(result_); }

  private:
    HRESULT result_;
    Span span_;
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
