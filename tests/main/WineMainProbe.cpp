// The Windows main's own test program (ExpectRuns.cmake runs it): each case is one run, which leaves
// behind what its name says.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/Handles.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/RunLeftovers.h"

namespace {

// Starts this program again on Probe.Lingers and lets it run.
void LeaveAPeerRunning() {
    std::wstring commandLine =
        L"\"" + harness::BesideThisProgram(L"wine_main_probe.exe") + L"\" --gtest_filter=Probe.Lingers";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process));
    platform::UniqueHandle thread(process.hThread);
    platform::UniqueHandle running(process.hProcess);
    EXPECT_EQ(::WaitForSingleObject(running.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Probe, Passes) {
    EXPECT_TRUE(true);
}

TEST(Probe, SkipsItself) {
    GTEST_SKIP() << "as a test does where its display, locale or device is missing";
}

// The peer: runs until the check at its starter's end ends it.
TEST(Probe, Lingers) {
    ::Sleep(60000);
}

TEST(Probe, LeavesAPeerRunning) {
    LeaveAPeerRunning();
}

TEST(Probe, LeavesAServerHeldByAKilledClient) {
    harness::ServerHeldByKilledClient(L"WINE_MAIN_PROBE.EXE");
    LeaveAPeerRunning();
}

// An open-file dialog leaves the working folder where the chosen file is.
TEST(Probe, WorksInItsTemporaryFolder) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
    EXPECT_TRUE(::SetCurrentDirectoryW(folder));
}

TEST(Probe, LeavesATemporaryFile) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
    const platform::UniqueHandle file(::CreateFileW((std::wstring(folder) + L"probe-left.txt").c_str(),
                                                    GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.Valid());
}

}  // namespace
