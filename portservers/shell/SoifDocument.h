// The automation interface every port-server document offers (SOIF), written once: its method names
// in their dispatch order, the result conventions, the entry and exit trace records, the property
// index space and the life of a binding. A program's document derives from SoifDocument<Doc> and
// supplies hooks: its OpenService and Close steps, its property tables, its device work; each
// method here does the rest (ResultCodeExtended cleared, trace entry, the opened check, the hook,
// ResultCode stored, trace exit).
//
//   class CRemoteKeyboardPortDoc : public SoifDocument<CRemoteKeyboardPortDoc> {
//     public:
//       static const platform::DispatchTable<CRemoteKeyboardPortDoc>& Dispatch() {
//           using D = CRemoteKeyboardPortDoc;
//           static const platform::DispatchTable<D> table(
//               CommonDispatch(platform::DispMethod<D>(L"ReadPort", &D::ReadPort)),
//               {platform::DispMethod<D>(L"Sound", &D::Sound),
//                platform::DispMethod<D>(L"SoundImmediate", &D::SoundImmediate)});
//           return table;
//       }
//       long Sound(long cycles, long wait, long outputId, long value) {
//           return Serve(portshell::SoifMethod::kSound, method_tags::kSound, [&] { ... return 0; });
//       }
//     protected:
//       long DoOpenService(const OpenServiceArguments& args) override;  ... and the other hooks
//   };
//
// Each document is one binding. It holds a server lock for its life, so the program ends when the
// last document goes, and it closes itself when its last reference goes while it is still open.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/events/KvTraceWriter.h"
#include "framework/events/core/TraceHook.h"
#include "framework/registry/RegUty.h"
#include "framework/service/core/CommonProperties.h"
#include "framework/trace/KvTrace.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ServerModule.h"
#include "portservers/shell/DocumentWindows.h"
#include "portservers/shell/core/SoifProperties.h"

// The five values GetOutputResult hands out.
struct SoifOutputResult {
    long kind = 0;
    long result = 0;
    long extended = 0;
    long outputId = 0;
    long value = 0;
};

struct OpenServiceArguments {
    std::string deviceClass;
    std::string deviceName;
    IDispatch* poif = nullptr;  // the service object's callback object; the document marshals it
    long unit = 0;
    long deviceType = 0;
};

// The contract's logic, independent of the program's class.
class CSoifDocumentBase {
  public:
    CSoifDocumentBase() = default;
    virtual ~CSoifDocumentBase() = default;
    CSoifDocumentBase(const CSoifDocumentBase&) = delete;
    CSoifDocumentBase& operator=(const CSoifDocumentBase&) = delete;

    // The common methods, bound by name in CommonDispatch (Release is "Release" there; the member
    // has another name because IUnknown has one).
    long GetPropertyNumber(long index);
    long SetPropertyNumber(long index, long value);
    std::string GetPropertyString(long index);
    long SetPropertyString(long index, const std::string& text);
    long OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* poif,
                     long unit, long deviceType);
    long Close();
    long Claim();
    long ReleaseDevice();
    long CheckHealth(long level);
    long ClearInput();
    long ClearOutput();
    long DirectIO(long command, long* data, BSTR* text);
    long LogicalReset();
    long WritePort(long unit, long count, const VARIANT& bytes, long arg4, long arg5, long arg6);
    long GetOutputResult(long* kind, long* result, long* extended, long* outputId, long* value);
    long SOErrorResponse(long response, long reserved);

    bool IsOpened() const { return opened_; }
    long ResultCode() const { return resultCode_; }
    long ResultCodeExtended() const { return resultCodeExtended_; }

    // 0 when `bytes` is a one-dimensional VT_UI1 array (by value or by reference) of at least `count`
    // elements, with its first `count` bytes in `out`; else 106 (also for a negative count).
    static long TakeBytes(const VARIANT& bytes, long count, std::vector<uint8_t>* out);

  protected:
    // A program's own method, in the same shape as the common ones: ResultCodeExtended cleared, the
    // entry record (tag and the values), 101 when `method` needs an opened document and this one is
    // not, else `work()`; the result stored as ResultCode and traced with ResultCodeExtended.
    template <class Work>
    long Serve(portshell::SoifMethod method, const MethodTags& tags, Work&& work) {
        resultCodeExtended_ = 0;
        CMethodTrace trace(methodTrace_, tags);
        return Finish(trace, Guarded(method, std::forward<Work>(work)));
    }
    template <class Work>
    long Serve(portshell::SoifMethod method, const MethodTags& tags, int32_t entryValue, Work&& work) {
        resultCodeExtended_ = 0;
        CMethodTrace trace(methodTrace_, tags, entryValue);
        return Finish(trace, Guarded(method, std::forward<Work>(work)));
    }

    // The document's "M" channel, set once its trace is open (OpenService), reset in Close.
    void SetMethodTrace(const CTraceChannel& channel) { methodTrace_ = channel; }
    const CTraceChannel& MethodTrace() const { return methodTrace_; }
    // Opens the document's one "M" trace channel under `name` and makes it the method trace.
    void OpenTrace(const std::string& name, bool enabled, bool tick);
    void CloseTrace();
    void SetResultCodeExtended(long value) { resultCodeExtended_ = value; }
    // Closes the binding when it is still open: the document's last reference went, or its service
    // object's process is gone. Unlike Close it never refuses.
    void CloseIfOpened();
    // Opens the device's profile key, HKLM\SOFTWARE\OLEforRetail\ServiceOPOS\<class>\<name>, for
    // reading: 0, or 109 when there is none.
    static long OpenProfile(const OpenServiceArguments& args, CRegUty* key);

    // Hooks. The opened flag is the base's: set after DoOpenService answers 0, cleared after DoClose.
    virtual long DoOpenService(const OpenServiceArguments& args) = 0;  // undoes its own steps on failure
    virtual long DoClose() = 0;
    virtual long DoClaim() { return 0; }
    virtual long DoRelease() { return 0; }
    virtual long DoCheckHealth(long level) { return 0; }
    virtual long DoClearInput() { return 0; }
    virtual long DoClearOutput() { return 0; }
    virtual long DoDirectIO(long command, long* data, BSTR* text) { return OPOS_E_ILLEGAL; }
    virtual long DoLogicalReset() { return 0; }
    virtual long DoWritePort(long unit, const std::vector<uint8_t>& bytes, long arg4, long arg5, long arg6) {
        return OPOS_E_ILLEGAL;
    }
    // Takes the oldest completed output request; 199 (and zeros) when none waits.
    virtual long DoGetOutputResult(SoifOutputResult* out) { return portshell::kNoOutputResult; }
    virtual long DoSOErrorResponse(long response, long reserved) { return 0; }
    // The document's version number (index 101).
    virtual long Version() const = 0;
    // The class's numeric properties; false for an index the document does not know. ResultCode,
    // ResultCodeExtended and the version are answered before these are asked.
    virtual bool ReadNumber(long index, long* value) { return false; }
    // The common numeric properties every program's document keeps alike; false for any other index.
    bool ReadCommonNumber(long index, long* value) const;
    // SetPropertyNumber: the program's table says whether the index may be set (106) and whether
    // only on an opened document (101); then the common setters, the program's DeviceEnabled and
    // ResponseEnabled setters, or its own.
    virtual long WriteNumber(long index, long value);
    virtual portshell::SetAccess AccessOf(long index) const { return portshell::SetAccess::Refused; }
    virtual long SetDeviceEnabled(bool enable) { return OPOS_E_ILLEGAL; }
    virtual long SetResponseEnabled(bool enable) { return OPOS_E_ILLEGAL; }
    // The program's own settable indexes; 106 for any other.
    virtual long WriteOwnNumber(long index, long value) { return OPOS_E_ILLEGAL; }
    // The string properties: CheckHealthText, and the descriptions and private string, which are
    // empty; false for an unknown index.
    virtual bool ReadString(long index, std::string* text);
    // SetPropertyString: changes nothing and answers ResultCode unless the program says otherwise.
    virtual long WriteString(long index, const std::string& text) { return resultCode_; }
    // Which methods answer 101 on an unopened document.
    virtual bool NeedsOpened(portshell::SoifMethod method) const {
        return portshell::NeedsOpenedByDefault(method);
    }
    // Waits at most `timeoutMs` for the document's delivery thread to be out of a call to its
    // service object's callback object; true when it is. Close answers 113 and changes nothing when
    // that call does not end: the service object may be calling from its handler, and the binding
    // cannot end before that call has returned.
    virtual bool WaitForNoBackCall(uint32_t timeoutMs) const { return true; }

    // The common OPOS state. DeviceEnabled, FreezeEvents, State and AutoDisable are read by the
    // delivery thread too.
    long claimed_ = 0;
    long dataEventEnabled_ = 0;
    std::atomic<long> deviceEnabled_{0};
    std::atomic<long> freezeEvents_{0};
    std::atomic<long> state_{opos::kStateClosed};
    std::atomic<long> autoDisable_{0};
    long binaryConversion_ = 0;
    long dataCount_ = 0;
    long powerNotify_ = 0;
    long powerState_ = opos::kPowerUnknown;
    static constexpr long kPowerReportingStandard = 1;  // CapPowerReporting
    long responseEnabled_ = 0;
    std::string checkHealthText_;
    // The document's client at its line (unit x 65536 + client record index) while it has one.
    long clientId_ = 0;

    // The document's "M" trace channel (OpenTrace to CloseTrace).
    CTraceChannel traceChannel_;

  private:
    template <class Work>
    long Guarded(portshell::SoifMethod method, Work&& work) {
        if (!opened_ && NeedsOpened(method)) return OPOS_E_CLOSED;
        return work();
    }
    long Finish(const CMethodTrace& trace, long result) {
        resultCode_ = result;
        return trace.Exit(result, resultCodeExtended_);
    }
    // Close's work, traced; `refuseWhileCalling`: 113 while the delivery thread is in a back-call.
    long CloseBinding(bool refuseWhileCalling);

    bool opened_ = false;
    long resultCode_ = 0;
    long resultCodeExtended_ = 0;
    CKvTrace trace_;
    CKvTraceWriter traceWriter_{trace_};
    long channel_ = CKvTrace::kNoChannel;
    CTraceChannel methodTrace_;
};

// The COM face of a document: IDispatch through the program's table, QueryInterface for the
// program's dispatch interface identifier, a server lock for the document's life, and Close when the
// last reference goes while the binding is open.
template <class Doc>
class SoifDocument : public platform::DispatchObject<Doc>, public CSoifDocumentBase {
  public:
    // Entries 1..17 in their dispatch order, with the program's ReadPort at 15; the program appends
    // its own methods after them.
    static std::vector<platform::DispatchEntry<Doc>> CommonDispatch(platform::DispatchEntry<Doc> readPort) {
        using platform::DispMethod;
        using soif::Method;
        using soif::NameOf;
        return {DispMethod<Doc>(NameOf(Method::kGetPropertyNumber), &CSoifDocumentBase::GetPropertyNumber),
                DispMethod<Doc>(NameOf(Method::kSetPropertyNumber), &CSoifDocumentBase::SetPropertyNumber),
                DispMethod<Doc>(NameOf(Method::kGetPropertyString), &CSoifDocumentBase::GetPropertyString),
                DispMethod<Doc>(NameOf(Method::kSetPropertyString), &CSoifDocumentBase::SetPropertyString),
                DispMethod<Doc>(NameOf(Method::kOpenService), &CSoifDocumentBase::OpenService),
                DispMethod<Doc>(NameOf(Method::kClose), &CSoifDocumentBase::Close),
                DispMethod<Doc>(NameOf(Method::kClaim), &CSoifDocumentBase::Claim),
                DispMethod<Doc>(NameOf(Method::kRelease), &CSoifDocumentBase::ReleaseDevice),
                DispMethod<Doc>(NameOf(Method::kCheckHealth), &CSoifDocumentBase::CheckHealth),
                DispMethod<Doc>(NameOf(Method::kClearInput), &CSoifDocumentBase::ClearInput),
                DispMethod<Doc>(NameOf(Method::kClearOutput), &CSoifDocumentBase::ClearOutput),
                DispMethod<Doc>(NameOf(Method::kDirectIO), &CSoifDocumentBase::DirectIO),
                DispMethod<Doc>(NameOf(Method::kLogicalReset), &CSoifDocumentBase::LogicalReset),
                DispMethod<Doc>(NameOf(Method::kWritePort), &CSoifDocumentBase::WritePort),
                std::move(readPort),
                DispMethod<Doc>(NameOf(Method::kGetOutputResult), &CSoifDocumentBase::GetOutputResult),
                DispMethod<Doc>(NameOf(Method::kSOErrorResponse), &CSoifDocumentBase::SOErrorResponse)};
    }

    // The class factory's: a document of the process's server (Server::Current(), which the
    // document is made with); E_UNEXPECTED when the process has none.
    template <class Server>
    static HRESULT CreateForServer(REFIID iid, void** object) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        Server* server = Server::Current();
        if (server == nullptr) return E_UNEXPECTED;
        return platform::DispatchObject<Doc>::CreateWith(iid, object, *server);
    }

    // The program's document class answers its dispatch interface identifier.
    bool OffersInterface(REFIID iid) const { return IsEqualIID(iid, Doc::DispatchInterfaceId()); }
    // The last reference went: close the binding while the program's hooks are still there.
    void OnFinalRelease() { CloseIfOpened(); }

  private:
    platform::ServerLock serverLock_;
    // The document's child frame while the program shows windows (a start by hand).
    portshell::DocumentWindowTie windows_{static_cast<IDispatch*>(this)};
};
