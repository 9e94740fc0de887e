// The channel's real NT path against the keyboard double: "\\.\KBD" defined and opened, each
// command as two typematic requests, the command lock across processes, the firmware block.
#include "services/wedge/channel/KeyboardChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/wedge/channel/core/KeyboardCommands.h"
#include "services/wedge/channel/core/TypematicCode.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/wedge/channel/ChannelPeer.h"

namespace wedge {
namespace {

constexpr DWORD kBound = 10000;

// Records the trace records of the channel.
class TraceRecorder : public ITraceWriter {
  public:
    struct Record {
        std::string tag;
        int count;
        int32_t value1;
        int32_t value2;
    };
    std::vector<Record> records;

    void Write(int32_t, const char* tag, int count, int32_t v1, int32_t v2, int32_t) override {
        records.push_back({tag, count, v1, v2});
    }
    void WriteString(int32_t, const char* tag, const char*, int count, int32_t v1, int32_t v2,
                     int32_t) override {
        records.push_back({tag, count, v1, v2});
    }
    int32_t FileSave() override { return 0; }
};

kbdsim::FirmwareAnswer Silent() {
    kbdsim::FirmwareAnswer answer;
    answer.answers = false;
    return answer;
}

class KeyboardChannelTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(keyboard_.Started()) << keyboard_.Failure(); }

    kbdsim::KeyboardFirmwareDouble keyboard_{Silent()};
};

TEST_F(KeyboardChannelTest, CommandsReachTheKeyboardAsTheirBytesInOrder) {
    TraceRecorder trace;
    ChannelSettings settings;
    settings.trace = CTraceChannel(&trace, 3);
    const std::unique_ptr<KeyboardChannel> channel = KeyboardChannel::Open(settings);
    ASSERT_TRUE(channel);

    // Bytes from every library, and the MSR's JIS-II enable bytes that its old row table lacked.
    const std::vector<uint8_t> commands{
        kReaderEnable | kTrackIso2, 0x69, 0x6F, kReaderDisable, 0x2A, kFirmwareRequest};
    for (const uint8_t command : commands) {
        const SendResult result = channel->Send(command);
        EXPECT_TRUE(result.Sent()) << static_cast<int>(command) << " error " << result.win32Error;
    }
    ASSERT_TRUE(keyboard_.WaitForCommands(commands.size(), kBound));
    EXPECT_EQ(keyboard_.Commands(), commands);
    EXPECT_EQ(keyboard_.StrayRequests(), 0u);
    ASSERT_EQ(trace.records.size(), 2 * commands.size());
    EXPECT_EQ(trace.records[0].tag, "PWrt");
    EXPECT_EQ(trace.records[0].value1, kReaderEnable | kTrackIso2);
    EXPECT_EQ(trace.records[1].tag, "pWrt");
    EXPECT_EQ(trace.records[1].value1, static_cast<int32_t>(SendStatus::kSent));
}

// A byte the driver cannot be made to send goes nowhere, not even its mark: the request after it
// is the next command's.
TEST_F(KeyboardChannelTest, ByteWithoutPairSendsNothing) {
    const std::unique_ptr<KeyboardChannel> channel = KeyboardChannel::Open({});
    ASSERT_TRUE(channel);
    for (const uint8_t command :
         {uint8_t{0x0E}, uint8_t{0x1C}, uint8_t{0x7C}, uint8_t{0x80}, uint8_t{0xFF}}) {
        EXPECT_EQ(channel->Send(command).status, SendStatus::kNoPair) << static_cast<int>(command);
    }
    ASSERT_TRUE(channel->Send(kKeyClickOff).Sent());
    ASSERT_TRUE(keyboard_.WaitForCommands(1, kBound));
    EXPECT_EQ(keyboard_.Commands(), std::vector<uint8_t>{kKeyClickOff});
    EXPECT_EQ(keyboard_.Requests().size(), 2u);
}

// A refused mark ends the send: the command's own request would set a real typematic rate.
TEST_F(KeyboardChannelTest, RefusedRequestIsTheDevicesErrorAndEndsTheSend) {
    const std::unique_ptr<KeyboardChannel> channel = KeyboardChannel::Open({});
    ASSERT_TRUE(channel);
    ASSERT_TRUE(keyboard_.RefuseNext(1));
    const SendResult refused = channel->Send(kTypematicOn);
    EXPECT_EQ(refused.status, SendStatus::kDeviceError);
    EXPECT_EQ(refused.win32Error, static_cast<DWORD>(ERROR_IO_DEVICE));

    ASSERT_TRUE(channel->Send(kTypematicOff).Sent());
    ASSERT_TRUE(keyboard_.WaitForCommands(1, kBound));
    EXPECT_EQ(keyboard_.Commands(), std::vector<uint8_t>{kTypematicOff});
    EXPECT_EQ(keyboard_.StrayRequests(), 0u);
}

// The "KBD" name is removed with the channel that made it, and left alone when it was there before.
TEST_F(KeyboardChannelTest, KbdDefinitionGoesWithTheChannelThatMadeIt) {
    char targets[256] = {};
    ASSERT_EQ(::QueryDosDeviceA("KBD", targets, sizeof targets), 0u) << "no channel open yet";
    {
        const std::unique_ptr<KeyboardChannel> first = KeyboardChannel::Open({});
        ASSERT_TRUE(first);
        {
            const std::unique_ptr<KeyboardChannel> second = KeyboardChannel::Open({});
            ASSERT_TRUE(second);
        }
        EXPECT_NE(::QueryDosDeviceA("KBD", targets, sizeof targets), 0u)
            << "the first channel's definition stays";
        EXPECT_TRUE(first->Send(kKeyClickOff).Sent());
    }
    EXPECT_EQ(::QueryDosDeviceA("KBD", targets, sizeof targets), 0u);
}

// Two processes send at once, each command under the lock: every mark is followed by its own
// command, never by the other process's mark.
TEST_F(KeyboardChannelTest, SendersInTwoProcessesNeverInterleave) {
    constexpr int kTimes = 40;
    const std::string startName = harness::UniqueName("ChannelStart");
    platform::UniqueHandle start(::CreateEventA(nullptr, TRUE, FALSE, startName.c_str()));
    ASSERT_TRUE(start);
    const std::wstring peer = L"\"" + harness::BesideThisProgram(L"wedge_channel_peer.exe") + L"\" send ";
    const std::wstring tail =
        L" " + std::to_wstring(kTimes) + L" " + std::wstring(startName.begin(), startName.end());
    harness::ChildProcess first(peer + L"0x11" + tail);
    harness::ChildProcess second(peer + L"0x12" + tail);
    ASSERT_TRUE(first.Started() && second.Started());
    ::SetEvent(start.Get());
    EXPECT_EQ(first.WaitForExit(60000), std::optional<DWORD>(0));
    EXPECT_EQ(second.WaitForExit(60000), std::optional<DWORD>(0));

    ASSERT_TRUE(keyboard_.WaitForCommands(2 * kTimes, kBound));
    const std::vector<uint8_t> commands = keyboard_.Commands();
    EXPECT_EQ(keyboard_.StrayRequests(), 0u);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x11), kTimes);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x12), kTimes);
    EXPECT_EQ(keyboard_.Requests().size(), 4u * kTimes);
}

TEST(FirmwareBlockMappingTest, CreatorZeroesAndLaterOpenersKeepTheValues) {
    const std::unique_ptr<FirmwareBlockMapping> first = FirmwareBlockMapping::Open();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Created());
    EXPECT_EQ(first->Read(), std::optional<KeyboardFirmware>(KeyboardFirmware{}));
    ASSERT_TRUE(first->Write({5, 15}));

    const std::unique_ptr<FirmwareBlockMapping> second = FirmwareBlockMapping::Open();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->Created());
    EXPECT_EQ(second->Read(), std::optional<KeyboardFirmware>(KeyboardFirmware{5, 15}));

    // Another process finds the block too and reads what this one wrote.
    const DWORD peer =
        harness::RunAndWait(L"\"" + harness::BesideThisProgram(L"wedge_channel_peer.exe") + L"\" block");
    EXPECT_EQ(peer, 5u * 1000 + 15);

    // A hold keeps the block for several steps.
    {
        FirmwareBlockMapping::Hold hold(*second);
        ASSERT_TRUE(hold.Held());
        hold.Write({hold.Read().keyboardType, 16});
    }
    EXPECT_EQ(first->Read(), std::optional<KeyboardFirmware>(KeyboardFirmware{5, 16}));
}

}  // namespace
}  // namespace wedge
