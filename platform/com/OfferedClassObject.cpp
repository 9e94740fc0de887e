#include "platform/com/OfferedClassObject.h"

#include <utility>

namespace platform {
namespace {

// Lets go of the reference a table-strong marshal in `stream` holds.
void ReleaseMarshalledReference(IStream* stream) {
    const LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ::CoReleaseMarshalData(stream);
}

}  // namespace

OfferedClassObject::OfferedClassObject(OfferedClassObject&& other) noexcept
    : factory_(std::move(other.factory_)),
      stubKeeper_(std::move(other.stubKeeper_)),
      cookie_(std::exchange(other.cookie_, 0)) {}

OfferedClassObject& OfferedClassObject::operator=(OfferedClassObject&& other) noexcept {
    if (this != &other) {
        Withdraw();
        factory_ = std::move(other.factory_);
        stubKeeper_ = std::move(other.stubKeeper_);
        cookie_ = std::exchange(other.cookie_, 0);
    }
    return *this;
}

HRESULT OfferedClassObject::Offer(const CLSID& clsid, IClassFactory* factory) {
    Withdraw();
    if (factory == nullptr) return E_POINTER;
    ComPtr<IStream> keeper;
    HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, keeper.Receive());
    if (FAILED(hr)) return hr;
    hr = ::CoMarshalInterface(keeper.Get(), IID_IClassFactory, factory, MSHCTX_LOCAL, nullptr,
                              MSHLFLAGS_TABLESTRONG);
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = ::CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr)) {
        // Nobody has been handed the factory yet: its stub goes with nothing under way.
        ReleaseMarshalledReference(keeper.Get());
        return hr;
    }
    factory_ = ComPtr<IClassFactory>(factory);
    stubKeeper_ = std::move(keeper);
    cookie_ = cookie;
    return S_OK;
}

void OfferedClassObject::Withdraw() {
    if (cookie_ == 0) return;
    ::CoRevokeClassObject(std::exchange(cookie_, 0));
    // Ends the stub with every reference to it, the one held here included.
    ::CoDisconnectObject(factory_.Get(), 0);
    stubKeeper_.Reset();
    factory_.Reset();
}

}  // namespace platform
