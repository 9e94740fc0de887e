// Two processes on one device's statistics block.
#include <gtest/gtest.h>

#include <string>

#include "framework/ras/KvRAS.h"
#include "platform/win32/Handles.h"
#include "tests/framework/ras/RasTestSupport.h"
#include "tests/harness/DeviceProfile.h"

namespace {

constexpr DWORD kBound = 30000;

// A manual-reset event with a name of its own, for the peer to open.
struct NamedEvent {
    explicit NamedEvent(const std::string& tag)
        : name("RasTest_" + rastest::UniqueDeviceName(tag)),
          handle(::CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
    std::string name;
    platform::UniqueHandle handle;
};

TEST(CrossProcessTest, TwoProcessesCountIntoOneBlock) {
    const std::string device = rastest::UniqueDeviceName("Sum");
    harness::DeviceProfile profile(rastest::kDeviceClass, device, "RasTest.Dummy");
    CKvRAS ras(rastest::NoEventLog());
    ASSERT_EQ(rastest::OpenDevice(ras, device), 0);

    NamedEvent start("start"), counted("counted"), finish("finish");
    constexpr long kTimes = 500;
    rastest::PeerProcess peer("count " + device + " " + std::to_string(kTimes) + " " + start.name + " " +
                              counted.name + " " + finish.name);
    ASSERT_TRUE(peer.Started());

    // Both count at the same time; the named mutex keeps every increment.
    ::SetEvent(start.handle.Get());
    for (long i = 0; i < kTimes; ++i) ASSERT_EQ(ras.IncrementCounter(0), 0);
    ASSERT_TRUE(rastest::WaitForPeerEvent(counted.handle.Get(), peer, kBound))
        << "peer exit " << peer.WaitForExit(0).value_or(0);

    EXPECT_EQ(ras.GetCounter(0), static_cast<DWORD>(2 * kTimes));
    ::SetEvent(finish.handle.Get());
    EXPECT_EQ(peer.WaitForExit(kBound), static_cast<DWORD>(2 * kTimes));
    EXPECT_EQ(ras.Close(), 0);
}

TEST(CrossProcessTest, BlockLivesWhileAnyProcessHasTheDeviceOpen) {
    const std::string device = rastest::UniqueDeviceName("Life");
    harness::DeviceProfile profile(rastest::kDeviceClass, device, "RasTest.Dummy");
    CKvRAS ras(rastest::NoEventLog());
    ASSERT_EQ(rastest::OpenDevice(ras, device), 0);
    ASSERT_EQ(ras.SetCounter(1, 40), 0);

    rastest::PeerProcess peer("count " + device + " 2 - - -");
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(peer.WaitForExit(kBound), 2u);  // counter 0 of the block this process keeps alive
    EXPECT_EQ(ras.GetCounter(0), 2u);
    EXPECT_EQ(ras.GetCounter(1), 40u);
    ASSERT_EQ(ras.Close(), 0);

    // The last close dropped the block: a new opener starts from zero.
    rastest::PeerProcess fresh("count " + device + " 1 - - -");
    EXPECT_EQ(fresh.WaitForExit(kBound), 1u);
}

TEST(CrossProcessTest, OwnerKilledWhileHoldingTheMutexBlocksNobody) {
    const std::string device = rastest::UniqueDeviceName("Abandon");
    harness::DeviceProfile profile(rastest::kDeviceClass, device, "RasTest.Dummy");
    CKvRAS ras(rastest::NoEventLog());
    ASSERT_EQ(rastest::OpenDevice(ras, device), 0);

    NamedEvent held("held");
    rastest::PeerProcess holder("hold " + device + " " + held.name);
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(rastest::WaitForPeerEvent(held.handle.Get(), holder, kBound));
    holder.Kill();

    // The next process gets the abandoned mutex, counts and lets go of it; so does this one after.
    rastest::PeerProcess next("count " + device + " 1 - - -");
    ASSERT_TRUE(next.Started());
    ASSERT_EQ(next.WaitForExit(kBound), 1u);
    EXPECT_EQ(ras.IncrementCounter(0), 0);
    EXPECT_EQ(ras.GetCounter(0), 2u);
    EXPECT_EQ(ras.Close(), 0);
}

}  // namespace
