/*
 * Hands event records produced on worker threads to a COM control object on the thread that owns a
 * message-only window. Attach looks up the dispatch IDs of the event methods the mask asks for and
 * stores them, with the control object, in the Shared block. FireEvent then gets a ticket from
 * CEventHandOff, posts WM_COMMAND with that ticket, and waits until WindowProc's Deliver has
 * called the control object or the record was dropped. Shared is held through a shared_ptr, so a
 * delivery running inside WindowProc keeps it alive even if the handler destroys this object. Its
 * mutex is never held across a call into the control object.
 */
#include "framework/events/DllToCO.h"

#include <optional>
#include <utility>
#include <vector>

#include "framework/events/core/EventHandOff.h"
#include "framework/events/core/EventMask.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/Variant.h"
#include "platform/com/ServerModule.h"
#include "platform/win32/Locks.h"
#include "platform/win32/Strings.h"

namespace {

const wchar_t kWindowClass[] = L"TallyraEventWindow";

}  // namespace

struct CDllToCO::Shared {
    CEventHandOff handOff;

    // Guards the fields below; never held while the control object is called.
    mutable platform::Mutex lock;
    HWND window = nullptr;
    // The thread that created the window, or 0 when there is none. FireEvent compares it with the
    // calling thread to choose between delivering directly and posting.
    DWORD windowThread = 0;
    IDispatch* controlObject = nullptr;  // not owned, see Attach
    // Indexed by mask bit; an entry stays empty when its name was not asked for or could not be
    // resolved.
    std::optional<DISPID> ids[kControlObjectNameCount];
    long version = 0;
    long versionMiddle = 0;
    ITraceWriter* traceWriter = nullptr;
    int32_t traceChannel = kNoTraceChannel;
    std::function<void()> beforeData;

    // What one delivery needs, read under the lock.
    struct Target {
        IDispatch* controlObject = nullptr;
        std::optional<DISPID> id;
        CTraceChannel trace;
        std::function<void()> beforeData;
    };
    // Copies everything one delivery needs under a single lock, so the call into the control
    // object runs without the lock. The event kind is used directly as the index into ids, so it
    // must lie in [0, kControlObjectNameCount).
    Target TargetFor(int bit) const {
        platform::ScopedLock guard(lock);
        return {controlObject, ids[bit], CTraceChannel(traceWriter, traceChannel), beforeData};
    }
    CTraceChannel Trace() const {
        platform::ScopedLock guard(lock);
        return CTraceChannel(traceWriter, traceChannel);
    }
};

// Shared is created here, so shared_ is never null for the object's lifetime.
CDllToCO::CDllToCO() : shared_(std::make_shared<Shared>()) {}

CDllToCO::~CDllToCO() {
    DestroyWindow();
}

BOOL CDllToCO::Attach(IDispatch* controlObject, long mask, const std::string& windowName) {
    if (controlObject == nullptr || shared_->handOff.Attached()) return FALSE;
    // A window left over from an earlier attach is reused; otherwise it is created on this thread,
    // which must pump messages for deliveries to run.
    if (Window() == nullptr && !CreateMessageWindow(windowName)) return FALSE;

    // A reference for the duration of the attach only; the attachment itself holds none.
    const platform::DispatchDriver driver(controlObject);
    std::optional<DISPID> ids[kControlObjectNameCount];
    // The lambda records each name's dispatch ID and reports whether it was found; from those
    // answers ResolveMask builds the mask later handed to handOff. An empty result fails the whole
    // attach.
    const std::optional<int32_t> resolved = ResolveMask(mask, [&](int bit) {
        ids[bit] = driver.IdOf(platform::WideFromAnsi(ControlObjectName(bit)).c_str());
        return ids[bit].has_value();
    });
    if (!resolved) return FALSE;

    // Stays 0 when the version name was not resolved, the property read fails, or the value does
    // not convert to a long.
    long version = 0;
    if (ids[kMaskBitVersion]) {
        platform::UniqueVariant value;
        if (SUCCEEDED(driver.GetProperty(*ids[kMaskBitVersion], &value)))
            version = value.AsLong().value_or(0);
    }
    {
        platform::ScopedLock guard(shared_->lock);
        shared_->controlObject = controlObject;
        for (int bit = 0; bit < kControlObjectNameCount; ++bit) shared_->ids[bit] = ids[bit];
        shared_->version = version;
        shared_->versionMiddle = VersionMiddle(version);
    }
    // The hand-off is attached last, so no record can be submitted before the control object and
    // IDs above are in place.
    if (!shared_->handOff.Attach(*resolved)) return FALSE;
    return TRUE;
}

BOOL CDllToCO::Detach() {
    // The hand-off is detached first, which refuses new records and releases any waiting worker.
    // After that, the cleared pointer makes a later TargetFor return no object, so Deliver does
    // nothing.
    const bool was = shared_->handOff.Detach();
    platform::ScopedLock guard(shared_->lock);
    shared_->controlObject = nullptr;
    for (auto& id : shared_->ids) id.reset();
    return was ? TRUE : FALSE;
}

void CDllToCO::DestroyWindow() {
    Detach();
    HWND window = nullptr;
    DWORD thread = 0;
    {
        // The fields are cleared under the lock before the window is destroyed. WM_NCDESTROY then
        // finds a different window and leaves them alone.
        platform::ScopedLock guard(shared_->lock);
        window = shared_->window;
        thread = shared_->windowThread;
        shared_->window = nullptr;
        shared_->windowThread = 0;
    }
    if (window == nullptr) return;
    // The window no longer reaches this object, whichever thread it ends on.
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // DestroyWindow only works on the window's own thread. From any other thread, WM_CLOSE is
    // posted, and DefWindowProcW turns it into DestroyWindow on the owning thread.
    if (thread == ::GetCurrentThreadId()) {
        ::DestroyWindow(window);
    } else {
        ::PostMessageW(window, WM_CLOSE, 0, 0);  // only its own thread can destroy it
    }
}

bool CDllToCO::CreateMessageWindow(const std::string& windowName) {
    const HINSTANCE module = platform::ServerModule::Handle();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &CDllToCO::WindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when this module registered it already

    // HWND_MESSAGE makes the window message-only. Passing this as the creation parameter lets
    // WindowProc store it at WM_NCCREATE.
    const HWND window = ::CreateWindowExW(0, kWindowClass, platform::WideFromAnsi(windowName).c_str(), 0, 0,
                                          0, 0, 0, HWND_MESSAGE, nullptr, module, this);
    if (window == nullptr) return false;
    platform::ScopedLock guard(shared_->lock);
    shared_->window = window;
    shared_->windowThread = ::GetCurrentThreadId();
    return true;
}

LRESULT CALLBACK CDllToCO::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE arrives inside CreateWindowExW, before CreateMessageWindow has stored anything.
    // Storing the pointer here lets every later message find the object.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null after DestroyWindow or WM_NCDESTROY has cleared it, so late messages only reach
    // DefWindowProcW.
    auto* self = reinterpret_cast<CDllToCO*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_COMMAND) {
        if (LOWORD(wParam) == kDeliverCommand) {
            // A copy: the handler may close and release the object that owns this window.
            const std::shared_ptr<Shared> shared = self->shared_;
            // lParam carries the ticket that FireEvent posted; it is narrowed back to the 32-bit
            // ticket.
            Deliver(shared, static_cast<uint32_t>(lParam));
            return 1;
        }
        if (LOWORD(wParam) == kSaveTraceCommand) {
            const CTraceChannel trace = self->shared_->Trace();
            // The save runs only while attached and with a writer set. SaveTrace sends this
            // message, so the caller waits for it.
            if (self->shared_->handOff.Attached() && trace.Writer() != nullptr) trace.Writer()->FileSave();
            return 1;
        }
    }
    if (self != nullptr && message == WM_NCDESTROY) {
        // Destroyed from outside (its thread ended): no window, no delivery, no waiting worker.
        self->shared_->handOff.Detach();
        platform::ScopedLock guard(self->shared_->lock);
        // The fields are cleared only when they still name this window, so a newer window created
        // after DestroyWindow is not forgotten.
        if (self->shared_->window == window) {
            self->shared_->window = nullptr;
            self->shared_->windowThread = 0;
        }
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void CDllToCO::Deliver(const std::shared_ptr<Shared>& shared, uint32_t ticket) {
    // Handle calls the lambda only when the ticket is still in flight, delivery is on and the kind
    // is in the mask. After the lambda returns, it copies the answers in args back into the
    // worker's record.
    shared->handOff.Handle(ticket, [&](EventArgs& args) {
        const Shared::Target target = shared->TargetFor(args.kind);
        // Returning here still settles the record through Handle, so the worker is released
        // without any call being made.
        if (target.controlObject == nullptr || !target.id) return;
        const MethodTags tags = EventTraceTags(args.kind);
        // A reference while the call runs, in case the handler lets the control object go.
        const platform::DispatchDriver driver(target.controlObject);
        // The exit record is written only while still attached: a handler that closed the device
        // has closed its trace channels too.
        auto exitTrace = [&]() {
            if (!shared->handOff.Attached()) return CTraceChannel();
            return shared->Trace();
        };
        // Automation failures raised by the handler end the delivery as if it had returned.
        switch (args.kind) {
            case kEventData:
                if (target.beforeData) target.beforeData();
                // The trace carries value, value2 and the DataCount that Handle already lowered
                // for this record.
                target.trace.Write(tags.entry, args.value, args.value2, args.dataCount);
                driver.CallMethod(*target.id, {platform::ByValue(args.value)});
                exitTrace().Write(tags.exit);
                break;
            case kEventDirectIO: {
                target.trace.WriteString(tags.entry, args.text, 2, args.value, args.data);
                long data = args.data;
                // Data and string are passed by reference, so the handler may replace either. The
                // returned BSTR is freed, and only the number travels back through args.data.
                BSTR text = platform::BstrFromAnsi(args.text).Release();
                driver.CallMethod(*target.id, {platform::ByValue(args.value), platform::ByRef(&data),
                                               platform::ByRef(&text)});
                ::SysFreeString(text);  // an answered string is not kept
                args.data = data;
                exitTrace().Write(tags.exit);
                break;
            }
            case kEventError: {
                target.trace.Write(tags.entry, args.value, args.extended, args.locus);
                long response = args.response;
                driver.CallMethod(*target.id,
                                  {platform::ByValue(args.value), platform::ByValue(args.extended),
                                   platform::ByValue(args.locus), platform::ByRef(&response)});
                // Written back into args so that CopyAnswersBack places the handler's chosen
                // response in the worker's record.
                args.response = response;
                exitTrace().Write(tags.exit, args.response);
                break;
            }
            case kEventOutputComplete:
            case kEventStatusUpdate:
                target.trace.Write(tags.entry, args.value);
                driver.CallMethod(*target.id, {platform::ByValue(args.value)});
                exitTrace().Write(tags.exit);
                break;
            // Kinds without a case are settled as delivered, with no call.
            default:
                break;
        }
    });
}

void CDllToCO::FireEvent(CEventRecord& record) {
    // A local copy keeps Shared alive through the wait, even if this object is destroyed
    // meanwhile.
    const std::shared_ptr<Shared> shared = shared_;
    // Submit blocks while another record is in flight, so at most one record is handed over at a
    // time. No ticket means detached or delivery off; a data record has then already lowered
    // DataCount.
    const std::optional<CEventHandOff::Ticket> ticket = shared->handOff.Submit(record);
    if (!ticket) return;
    HWND window = nullptr;
    DWORD thread = 0;
    {
        platform::ScopedLock guard(shared->lock);
        window = shared->window;
        thread = shared->windowThread;
    }
    if (thread == ::GetCurrentThreadId()) {
        // Waiting here for a message that only this thread can handle would never end.
        Deliver(shared, *ticket);
        return;
    }
    // With no window, or a failed post, the record is withdrawn at once. Otherwise no message
    // would ever settle it, and every later Submit would wait for ever.
    if (window == nullptr ||
        !::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kDeliverCommand, 0), static_cast<LPARAM>(*ticket))) {
        shared->handOff.Withdraw(*ticket);
        return;
    }
    // Returns once Handle, Withdraw or Detach has settled this ticket.
    shared->handOff.WaitSettled(*ticket);
}

void CDllToCO::SwitchDeliveryOn() {
    shared_->handOff.SwitchDeliveryOn();
}

bool CDllToCO::IsDeliveryOn() const {
    return shared_->handOff.Attached() && shared_->handOff.DeliveryOn();
}

long CDllToCO::DisableDelivery() {
    // Answers 1 when another thread holds the delivery lock (see CEventHandOff::DisableDelivery).
    return shared_->handOff.DisableDelivery();
}

bool CDllToCO::IsAttached() const {
    return shared_->handOff.Attached();
}

long CDllToCO::GetMask() const {
    return shared_->handOff.Mask();
}

long CDllToCO::GetPending() const {
    return shared_->handOff.Pending();
}

void CDllToCO::ResetDataCount() {
    // The same counter that Submit, Handle and DropInFlight lower.
    shared_->handOff.DataCount().Reset();
}

long CDllToCO::GetDataCount() const {
    return shared_->handOff.DataCount().Get();
}

long CDllToCO::SetDataCount(long value) {
    return shared_->handOff.DataCount().Set(value);
}

long CDllToCO::IncrementDataCount() {
    return shared_->handOff.DataCount().Increment();
}

long CDllToCO::DecrementDataCount() {
    return shared_->handOff.DataCount().Decrement();
}

CDataCount& CDllToCO::DataCount() {
    return shared_->handOff.DataCount();
}

long CDllToCO::GetControlObjectVersion() const {
    platform::ScopedLock guard(shared_->lock);
    return shared_->version;
}

long CDllToCO::GetControlObjectVersionMiddle() const {
    platform::ScopedLock guard(shared_->lock);
    return shared_->versionMiddle;
}

long CDllToCO::GetControlObjectProcessID() const {
    // Any failure answers 0: detached, the bit missing from the mask, an unresolved ID, a failed
    // call or an unconvertible result. The call runs on the calling thread, without the lock.
    if (!shared_->handOff.Attached() || (shared_->handOff.Mask() & (1 << kMaskBitProcessId)) == 0) return 0;
    const Shared::Target target = shared_->TargetFor(kMaskBitProcessId);
    if (target.controlObject == nullptr || !target.id) return 0;
    platform::UniqueVariant result;
    if (FAILED(platform::DispatchDriver(target.controlObject).CallMethod(*target.id, {}, &result))) return 0;
    return result.AsLong().value_or(0);
}

void CDllToCO::SetTrace(ITraceWriter* writer, int32_t eventChannel) {
    platform::ScopedLock guard(shared_->lock);
    // Takes effect from the next delivery. A delivery already running keeps the channel it copied
    // in TargetFor.
    shared_->traceWriter = writer;
    shared_->traceChannel = eventChannel;
}

void CDllToCO::SetBeforeDataDelivery(std::function<void()> hook) {
    platform::ScopedLock guard(shared_->lock);
    // Each delivery copies the hook through TargetFor, so replacing it does not affect a call
    // already running.
    shared_->beforeData = std::move(hook);
}

void CDllToCO::SaveTrace() {
    const HWND window = Window();
    // SendMessageW blocks until the window's thread has handled the command. On that thread
    // itself, it calls WindowProc directly.
    if (window != nullptr) ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(kSaveTraceCommand, 0), 0);
}

HWND CDllToCO::Window() const {
    platform::ScopedLock guard(shared_->lock);
    return shared_->window;
}
