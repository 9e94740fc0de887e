/*
 * Class factories for creatable classes. Create makes the factory holding one reference, lets
 * QueryInterface add the caller's reference and then drops its own, so the caller's reference is
 * the only one left. CreateInstance turns down aggregation and servers that are stopping, and
 * otherwise calls the class's creation function. LockServer passes the lock straight to
 * ServerModule.
 */
#include "platform/com/ClassFactory.h"

#include <new>

namespace platform {

HRESULT ClassFactory::Create(CreateInstanceFunction create, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // With nothrow, a failed allocation becomes E_OUTOFMEMORY instead of an exception thrown
    // across the COM boundary.
    ClassFactory* factory = new (std::nothrow) ClassFactory(create);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    // When QueryInterface failed, this Release takes the count to 0 and deletes the factory.
    factory->Release();
    return hr;
}

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
    return ++references_;
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
    const ULONG left = --references_;
    // The count after the decrement is returned; at 0 the object is already gone and must not be
    // touched.
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // An object made now would be left behind by a server that ends.
    if (ServerModule::IsStopping()) return CO_E_SERVER_STOPPING;
    return create_(iid, object);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock) {
        ServerModule::Lock();
    } else {
        ServerModule::Unlock();
    }
    return S_OK;
}

}  // namespace platform
