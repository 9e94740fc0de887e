/*
 * Holds the process-wide counts of live objects and server locks, the thread to notify and the
 * stopping flag, all atomic so any thread may change them. Each decrement checks whether both
 * counts are zero and, when a thread is registered, posts kServerUnusedMessage to it; the
 * receiving loop decides whether to end. It also finds this module's handle, path and base name.
 */
#include "platform/com/ServerModule.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
std::atomic<DWORD> quitThread{0};
std::atomic<bool> stopping{false};

void QuitIfUnused() {
    const DWORD thread = quitThread.load();
    // The check and the post are separate steps, so the receiver checks CanUnload again before
    // stopping.
    if (thread != 0 && ServerModule::CanUnload()) ::PostThreadMessageW(thread, kServerUnusedMessage, 0, 0);
}

}  // namespace

void ServerModule::ObjectCreated() {
    ++liveObjects;
}
void ServerModule::ObjectDestroyed() {
    --liveObjects;
    QuitIfUnused();
}
void ServerModule::Lock() {
    ++serverLocks;
}
void ServerModule::Unlock() {
    --serverLocks;
    QuitIfUnused();
}
void ServerModule::NotifyThreadWhenUnused(DWORD threadId) {
    quitThread = threadId;
}
void ServerModule::SetStopping(bool value) {
    stopping = value;
}
bool ServerModule::IsStopping() {
    return stopping.load();
}
bool ServerModule::CanUnload() {
    return liveObjects.load() == 0 && serverLocks.load() == 0;
}

HMODULE ServerModule::Handle() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ServerModule::Handle), &module);
    return module;
}

std::wstring ServerModule::Path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(Handle(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut, so the buffer doubles: 260,
        // 520 and so on up to 33280, after which a path still cut gives an empty string.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::wstring ServerModule::BaseName() {
    std::wstring name = Path();
    const size_t slash = name.find_last_of(L"\\/");
    // C:\x\Srv.exe gives Srv; a name without a dot is kept whole.
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

}  // namespace platform
