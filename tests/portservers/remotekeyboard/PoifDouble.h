// A service object's callback object (POIF) for the port server's in-process tests. It is
// free-threaded, so a document's delivery thread calls it directly, and it records what arrives for
// the test to wait on. It can lack names, fail POData, and act from inside POData as an
// application's handler may.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

namespace rkbdtest {

class PoifDouble : public platform::DispatchObject<PoifDouble> {
  public:
    struct Data {
        long unit = 0;
        long count = 0;
        std::vector<uint8_t> bytes;
    };

    PoifDouble();
    static const platform::DispatchTable<PoifDouble>& Dispatch();

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    void POData(long first, long unit, long count, const VARIANT& bytes);
    void PODirectIO(long number, long* data, BSTR* text) {}
    void POError(long result, long extended, long locus, long* response) {}
    void POStatusUpdate(long status) {}
    long POProcessID() { return static_cast<long>(::GetCurrentProcessId()); }

    // Set before OpenService.
    void Lack(const std::wstring& name) { missing_.insert(name); }
    // POData's call fails with this HRESULT from now on (S_OK: it works again).
    void FailPOData(HRESULT hr);
    // From now on POData runs `action` (on the calling thread) before it returns; null: nothing.
    void WhileInPOData(std::function<void()> action);

    // Until `count` POData calls have come in all; false after timeoutMs of real time.
    bool WaitForData(size_t count, DWORD timeoutMs);
    std::vector<Data> Received();
    size_t Attempts();

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Data> received_;
    size_t attempts_ = 0;
    HRESULT failWith_ = S_OK;
    std::function<void()> whileInPOData_;
    std::set<std::wstring> missing_;
    platform::ComPtr<IUnknown> marshaler_;
};

}  // namespace rkbdtest
