/*
 * Turns event records into calls on the service object's callback object. Send hands a record to
 * the hidden window with SendMessage, so the window procedure runs OnDeliver on the window's own
 * thread before Send returns. OnDeliver holds the binding lock while it checks attachment, the
 * delivery switch and the mask, makes the call through the driver and keeps the driver's error for
 * LastError. Attach and Detach take the same lock, so the binding cannot change in the middle of a
 * call.
 */
#include "portservers/shell/ExeToSO.h"

#include <utility>

#include "platform/win32/Strings.h"
#include "portservers/shell/core/BackCallNames.h"

namespace {

constexpr wchar_t kExeToSOClass[] = L"CExeToSO";

}  // namespace

CExeToSO::~CExeToSO() {
    Detach();
    // The window goes only after the driver has let go of the callback object.
    window_.Reset();
}

bool CExeToSO::CreateHiddenWindow(const std::string& windowName) {
    // A later Attach, after a Detach, reuses the window made the first time, and windowName is
    // then ignored.
    if (window_.Valid()) return true;
    window_.Reset(portshell::CreateMessageWindow(kExeToSOClass, &CExeToSO::WindowProc, this, windowName));
    return window_.Valid();
}

void CExeToSO::SetClientGoneHandler(std::function<void()> handler) {
    clientGone_ = std::move(handler);
}

BOOL CExeToSO::Attach(IDispatch* poif, long mask, const std::string& windowName) {
    std::lock_guard<std::recursive_mutex> hold(bindingLock_);
    if (attached_) return FALSE;
    if (!CreateHiddenWindow(windowName)) return FALSE;
    const portshell::BackCallNameBinding binding = driver_.Bind(poif, mask);
    // The mask is kept even when binding fails; attached_ stays false then, so OnDeliver drops
    // every record.
    mask_ = binding.mask;
    if (!binding.bound) return FALSE;
    attached_ = true;
    return TRUE;
}

BOOL CExeToSO::Detach() {
    std::lock_guard<std::recursive_mutex> hold(bindingLock_);
    if (!attached_) return FALSE;
    driver_.ReleaseDispatch();
    attached_ = false;
    // Detaching also turns delivery off: after a later Attach nothing is delivered until the
    // switch is set again.
    deliverySwitch_ = false;
    mask_ = 0;
    return TRUE;
}

void CExeToSO::DestroyWindow() {
    Detach();
    window_.Reset();
}

void CExeToSO::SetDeliverySwitch(bool on) {
    deliverySwitch_ = on;
}

BOOL CExeToSO::Send(CEventRecord& record) {
    if (!window_.Valid()) return FALSE;
    return static_cast<BOOL>(
        ::SendMessageW(window_.Get(), WM_COMMAND, kDeliverCommand, reinterpret_cast<LPARAM>(&record)));
}

LRESULT CALLBACK CExeToSO::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = portshell::MessageWindowOwner<CExeToSO>(window);
    // Other messages, other commands, a null record and anything that arrives before the owner is
    // known go to the default procedure, which answers 0, so Send reports FALSE.
    if (self != nullptr && message == WM_COMMAND && wParam == kDeliverCommand && lParam != 0) {
        return self->OnDeliver(*reinterpret_cast<CEventRecord*>(lParam));
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

BOOL CExeToSO::OnDeliver(CEventRecord& record) {
    std::lock_guard<std::recursive_mutex> hold(bindingLock_);
    // A dropped record leaves the error as the caller set it; SendPortData clears it first, so a
    // dropped record reads as no error.
    if (!attached_ || !deliverySwitch_ || !portshell::KindSelected(mask_, record.kind)) return FALSE;
    ClearError();
    // Set on either side of the call, so that other threads can wait for it to end through
    // WaitForNoBackCall.
    inBackCall_.Set(true);
    Call(record);
    inBackCall_.Set(false);
    errorClass_ = driver_.LastErrorClass();
    errorCode_ = driver_.LastErrorCode();
    if (portshell::IsClientGone(errorClass_, errorCode_)) {
        // Its process is gone: nothing more goes to it, and its document is told to go too.
        deliverySwitch_ = false;
        // The handler runs on this thread under the recursive binding lock, so it may call Detach
        // without waiting on itself.
        if (clientGone_) clientGone_();
    }
    // TRUE means a call was made, whether or not it failed; the outcome is in LastError.
    return TRUE;
}

void CExeToSO::Call(CEventRecord& record) {
    switch (record.kind) {
        case kEventData:
            // A record whose type does not match its kind is skipped, and no call is made.
            if (auto* data = dynamic_cast<CPortDataRecord*>(&record)) {
                driver_.POData(data->value, data->unit, data->count, data->bytes);
            }
            break;
        case kEventDirectIO:
            if (auto* directIO = dynamic_cast<CDirectIOEventRecord*>(&record)) {
                // The callee gets its own copy of the text; what it writes there stays with it.
                platform::UniqueBstr text = platform::BstrFromAnsi(directIO->text);
                BSTR raw = text.Release();
                long data = directIO->data;
                driver_.PODirectIO(directIO->value, &data, &raw);
                // Takes back whatever string the callee left in raw, the one it was given or a new
                // one, so that it is freed here.
                text.Reset(raw);
                directIO->data = data;
            }
            break;
        case kEventError:
            if (auto* error = dynamic_cast<CErrorEventRecord*>(&record)) {
                long response = error->response;
                driver_.POError(error->value, error->extended, error->locus, &response);
                error->response = response;
            }
            break;
        case kEventOutputComplete:
            driver_.POOutputComplete(record.value);
            break;
        case kEventStatusUpdate:
            driver_.POStatusUpdate(record.value);
            break;
        default:
            break;
    }
}

BackCallError SendPortData(CExeToSO& window, const CTraceChannel& trace, int32_t unit, const uint8_t* bytes,
                           int32_t count) {
    CPortDataRecord record(unit, count, bytes);
    // A negative count traces no bytes.
    const size_t length = count > 0 ? static_cast<size_t>(count) : 0;
    // For example, count 3 and unit 2 trace as 0x00030002; the count is shifted as unsigned, so a
    // negative count still shifts with a defined result.
    trace.WriteBytes("EDat", static_cast<int32_t>(static_cast<uint32_t>(count) << 16 | (unit & 0xFFFF)),
                     bytes, length);
    window.ClearError();
    window.Send(record);
    const BackCallError error = window.LastError();
    trace.Write("eDat", error.errorClass, error.code);
    return error;
}
