#include "tests/testers/TesterLaunch.h"

#include <string>

#include "platform/win32/Strings.h"

namespace harness {

namespace {

// How long a tester may take to show its window or to end; only reached when it does not.
constexpr DWORD kPatienceMs = 20000;

}  // namespace

TesterLaunch::TesterLaunch(const std::vector<std::wstring>& libraries) {
    // StandInControls.dll is always registered first, before the caller's libraries.
    std::vector<std::wstring> wanted = {L"StandInControls.dll"};
    wanted.insert(wanted.end(), libraries.begin(), libraries.end());
    for (const std::wstring& library : wanted) {
        // Registration stops at the first failure and later libraries are not tried. The ones
        // already registered stay in libraries_ and are undone by the destructor.
        if (const DWORD code = Regsvr32(library.c_str()); code != 0) {
            registered_ = false;
            // ~0: regsvr32 could not be started or did not end.
            failure_ = "regsvr32 " + platform::AnsiFromWide(library) + " failed (exit code " +
                       std::to_string(static_cast<long>(code)) + ")";
            return;
        }
        libraries_.push_back(library);
    }
}

TesterLaunch::~TesterLaunch() {
    Stop();
    while (!kept_.empty()) kept_.pop_back();
    profiles_.clear();
    for (auto library = libraries_.rbegin(); library != libraries_.rend(); ++library) {
        // Reverse order, so the last library registered is the first undone. Exit codes are
        // ignored here.
        Regsvr32(library->c_str(), true);
    }
}

DeviceProfile& TesterLaunch::Profile(const std::string& deviceClass, const std::string& deviceName,
                                     const std::string& progId) {
    // Each profile sits behind a unique_ptr, so the returned reference stays valid as more
    // profiles are added.
    profiles_.push_back(std::make_unique<DeviceProfile>(deviceClass, deviceName, progId));
    return *profiles_.back();
}

FormDriver* TesterLaunch::Start(const std::wstring& program, const std::string& title) {
    Stop();
    // The path is quoted so a folder with blanks stays one argument. The program runs with this
    // program's folder as its working directory.
    program_ = std::make_unique<ChildProcess>(L"\"" + BesideThisProgram(program.c_str()) + L"\"",
                                              ProgramFolder().c_str());
    if (!program_->Started()) {
        failure_ = platform::AnsiFromWide(program) + " did not start (error " +
                   std::to_string(::GetLastError()) + ")";
        return nullptr;
    }
    window_ = FormDriver::FindForm(title, kPatienceMs);
    if (window_ == nullptr) {
        // A zero bound only polls, so the exit code is reported only if the program had already
        // ended.
        const std::optional<DWORD> exit = program_->WaitForExit(0);
        failure_ = "no window titled \"" + title + "\"" +
                   (exit ? " (the program ended with " + std::to_string(*exit) + ")" : std::string());
        return nullptr;
    }
    driver_ = std::make_unique<FormDriver>(window_);
    return driver_.get();
}

bool TesterLaunch::Stop() {
    // With no program running there is nothing to close, and the result counts as ended.
    if (!program_ || !program_->Started()) {
        program_.reset();
        return true;
    }
    // The window may already be gone, so it is only posted to while it still exists.
    if (window_ != nullptr && ::IsWindow(window_)) ::PostMessageW(window_, WM_CLOSE, 0, 0);
    const bool ended = program_->WaitForExit(kPatienceMs).has_value();
    program_.reset();  // kills one that did not end
    driver_.reset();
    window_ = nullptr;
    return ended;
}

bool TesterLaunch::Ended(DWORD boundMs) {
    // No program at all counts as ended.
    return !program_ || program_->WaitForExit(boundMs).has_value();
}

void TesterLaunch::WaitUntilClosed() {
    if (program_) ::WaitForSingleObject(program_->Handle(), INFINITE);
}

}  // namespace harness
