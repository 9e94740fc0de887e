// A class factory for one creatable class, made from the class's creation function.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

#include "platform/com/ServerModule.h"

namespace platform {

using CreateInstanceFunction = HRESULT (*)(REFIID iid, void** object);

class ClassFactory final : public IClassFactory {
  public:
    // Answers `iid` of a new factory for the class that `create` makes.
    static HRESULT Create(CreateInstanceFunction create, REFIID iid, void** object);

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

  private:
    explicit ClassFactory(CreateInstanceFunction create) : create_(create) {}
    ~ClassFactory() = default;

    CreateInstanceFunction create_;
    // Not counted as a live object: a client that keeps a factory locks the server (LockServer),
    // and a local server's registered factories must not keep it running.
    std::atomic<ULONG> references_{1};
};

}  // namespace platform
