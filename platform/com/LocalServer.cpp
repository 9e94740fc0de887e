/*
 * Turns a COM local server's command line into switches, writes or removes the registry entries of
 * each listed class, and runs the server's message loop. RunUntilUnused offers every class object,
 * asks ServerModule to post kServerUnusedMessage to this thread when the last object or lock goes,
 * and keeps a thread timer for the grace time that LocalServerLife measures. Either event leads to
 * EndsAt; when it says end, StopIfStillUnused serves what is queued, checks CanUnload again, and
 * withdraws the factories before the loop breaks. The offered objects live in offered_ and are
 * withdrawn again after the loop, however it ends.
 */
#include "platform/com/LocalServer.h"

#include <shellapi.h>

#include "platform/com/ComPtr.h"
#include "platform/com/ServerModule.h"
#include "platform/core/Clock.h"
#include "platform/core/LocalServerLife.h"

namespace platform {
namespace {

bool SameSwitch(const std::wstring& word, const wchar_t* name) {
    // The comparison is ordinal with case ignored, so /embedding and /EMBEDDING both match,
    // whatever the user's locale.
    return ::CompareStringOrdinal(word.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

LocalServerCommandLine ParseLocalServerCommandLine(const std::wstring& commandLine) {
    LocalServerCommandLine result;
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(commandLine.c_str(), &count);
    // When the command line cannot be split, every switch stays false; the array that is returned
    // is freed with LocalFree below.
    if (words == nullptr) return result;
    for (int i = 0; i < count; ++i) {
        std::wstring word = words[i];
        // Skips words shorter than two characters and words not starting with / or -, so a lone
        // "/" or a path like C:\x is no switch.
        if (word.size() < 2 || (word[0] != L'/' && word[0] != L'-')) continue;
        word.erase(0, 1);
        if (SameSwitch(word, L"Embedding") || SameSwitch(word, L"Automation")) result.embedding = true;
        if (SameSwitch(word, L"Register") || SameSwitch(word, L"RegServer")) result.registerOnly = true;
        if (SameSwitch(word, L"Unregister") || SameSwitch(word, L"UnregServer")) result.unregisterOnly = true;
    }
    ::LocalFree(words);
    return result;
}

LSTATUS LocalServer::Register() const {
    // The path is quoted so that a folder with spaces stays one word of the command line that COM
    // launches.
    const std::wstring commandLine = L"\"" + ServerModule::Path() + L"\"";
    for (const auto& serverClass : classes_) {
        const LSTATUS status = RegisterLocalServerClass(
            {serverClass.clsid, serverClass.progId, serverClass.displayName}, commandLine);
        // Stops at the first failing class: the classes before it stay registered, and those after
        // it are not written.
        if (status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

LSTATUS LocalServer::RemoveOtherEdition() const {
    for (const auto& serverClass : classes_) {
        const LSTATUS status =
            RemoveClassFromOtherView({serverClass.clsid, serverClass.progId, serverClass.displayName});
        if (status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

LSTATUS LocalServer::Unregister() const {
    LSTATUS result = ERROR_SUCCESS;
    for (const auto& serverClass : classes_) {
        const LSTATUS status =
            UnregisterServerClass({serverClass.clsid, serverClass.progId, serverClass.displayName});
        // Unlike Register, every class is tried and the first failure is kept: if class 2 of 3
        // fails, class 3 is still removed and class 2's status is returned.
        if (result == ERROR_SUCCESS) result = status;
    }
    return result;
}

void LocalServer::RegisterClassObjects() {
    for (const auto& serverClass : classes_) {
        ComPtr<IClassFactory> factory;
        // A class whose factory cannot be made is left out; the others are still offered.
        if (FAILED(ClassFactory::Create(serverClass.create, IID_IClassFactory, factory.ReceiveVoid())))
            continue;
        OfferedClassObject offered;
        // Only a successful Offer is kept, so offered_ holds registered class objects only.
        if (SUCCEEDED(offered.Offer(serverClass.clsid, factory.Get())))
            offered_.push_back(std::move(offered));
    }
}

void LocalServer::WithdrawClassObjects() {
    // Each OfferedClassObject withdraws its registration and disconnects its factory as it is
    // destroyed.
    offered_.clear();
}

void LocalServer::DispatchPending() {
    MSG message;
    // Drains the queue without waiting: PeekMessageW returns false as soon as nothing is pending.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

bool LocalServer::StopIfStillUnused() {
    // An activation already under way is served: the object it makes keeps the server.
    DispatchPending();
    // The dispatch above may have made a new object; CanUnload is then false and the server goes
    // on.
    if (!ServerModule::CanUnload()) return false;
    ServerModule::SetStopping(true);
    WithdrawClassObjects();
    // Calls that reached the server meanwhile get their answer (a refusal, or a disconnection) from
    // it, not from its end.
    DispatchPending();
    return true;
}

int LocalServer::RunUntilUnused() {
    // A run that follows an earlier stop takes activations again.
    ServerModule::SetStopping(false);
    RegisterClassObjects();
    // The objects are offered first, so clients can already arrive when the unused notice starts
    // being posted here.
    ServerModule::NotifyThreadWhenUnused(::GetCurrentThreadId());
    const Clock& clock = SystemClock();
    LocalServerLife life(clock.TickCount());
    // A thread timer: its WM_TIMER comes to this loop, without a window.
    UINT_PTR lookTimer = ::SetTimer(nullptr, 0, life.MsUntilLook(clock.TickCount()), nullptr);
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop, as well as the break
    // below.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Only thread messages (no window) count here, so a window message with the same number is
        // dispatched as usual.
        const bool lastWent = message.hwnd == nullptr && message.message == kServerUnusedMessage;
        const bool lookDue = message.hwnd == nullptr && message.message == WM_TIMER && lookTimer != 0 &&
                             message.wParam == lookTimer;
        if (!lastWent && !lookDue) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
            continue;
        }
        if (lastWent) life.LastObjectWent();
        if (lookDue) {
            ::KillTimer(nullptr, lookTimer);
            lookTimer = 0;
        }
        // StopIfStillUnused returning false means an object arrived meanwhile, and the loop goes
        // on.
        if (life.EndsAt(clock.TickCount(), ServerModule::CanUnload()) && StopIfStillUnused()) break;
        // A timer may come a tick early: the grace time is looked at again when it has not passed.
        const uint32_t untilLook = life.MsUntilLook(clock.TickCount());
        // kNoTimeout means LocalServerLife needs no further look, so no timer is armed.
        if (lookTimer == 0 && untilLook != kNoTimeout) lookTimer = ::SetTimer(nullptr, 0, untilLook, nullptr);
    }
    if (lookTimer != 0) ::KillTimer(nullptr, lookTimer);
    // Ends the posts to this thread before the factories go.
    ServerModule::NotifyThreadWhenUnused(0);
    WithdrawClassObjects();
    return 0;
}

}  // namespace platform
