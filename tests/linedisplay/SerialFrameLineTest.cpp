// The display's serial line against the simulated display over the in-process transport: the display
// engine's frames reach the display through the line, replies are read, and a confused or silent
// display, CTS off, a power failure and a refused settings text answer their result codes.
// The engine comes before <windows.h>, whose CreateWindow macro would rename one of its members.
#include "services/linedisplay/core/DisplayEngine.h"
#include "services/linedisplay/SerialFrameLine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/InProcessEndpoint.h"

namespace linedisplay {
namespace {

constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails

// Bounded wait for a condition that another thread makes true.
bool WaitUntil(const std::function<bool()>& condition) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > kPatienceMs) return false;
        ::Sleep(1);
    }
    return true;
}

class SerialFrameLineTest : public testing::Test {
  protected:
    static LineSettings Settings(const std::string& initString = "9600,N,8,1") {
        LineSettings settings;
        settings.port = "COM6";
        settings.initString = initString;
        settings.ctsWaitTimeoutMs = 10;
        settings.ctsWaitRetryCount = 2;
        return settings;
    }

    void Display(const std::string& text) {
        TextCommand command;
        command.data =
            engine.PrepareText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, 0);
        engine.ExecuteText(std::move(command));
    }
    void SetResponseMode(bool on) {
        line.SetResponseMode(on);
        writer.SetResponseMode(on);
    }
    // What the line's own port sees (valid while the line is open).
    bool HostSeesCts(bool on) {
        return WaitUntil([&] {
            DWORD modem = 0;
            return opened->GetCommModemStatus(&modem) && ((modem & MS_CTS_ON) != 0) == on;
        });
    }
    bool InputWaiting() {
        return WaitUntil([&] {
            COMSTAT status = {};
            return opened->ClearCommError(nullptr, &status) && status.cbInQue > 0;
        });
    }
    // The commands the display took, in order.
    std::vector<uint8_t> Commands() const {
        std::vector<uint8_t> commands;
        for (const auto& frame : simulator.Frames()) commands.push_back(frame[kOffCommand]);
        return commands;
    }

    sim::LineDisplaySimulator simulator{2, 20};
    sim::InProcessEndpoint endpoint{simulator};
    platform::UniqueHandle powerFail{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    platform::SerialPort* opened = nullptr;
    SerialFrameLine line{[this](const std::string& name) {
                             auto port = endpoint.Factory()(name);
                             opened = port.get();
                             return port;
                         },
                         powerFail.Get()};
    FrameWriter writer{line};
    DisplayEngine engine{DisplayConfig{}, writer};
};

TEST_F(SerialFrameLineTest, ConfiguresTheLineFromTheSettingsText) {
    simulator.ExpectLineSettings("19200,E,7,1");
    ASSERT_EQ(line.Open(Settings("19200,E,7,1")), 0);
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    ASSERT_TRUE(opened->GetCommState(&dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
}

TEST_F(SerialFrameLineTest, DisplayTextReachesTheDisplayAndOnlyChangedRowsAreSent) {
    ASSERT_EQ(line.Open(Settings()), 0);
    EXPECT_EQ(engine.Refresh(), 4);  // the first refresh sends every row
    ASSERT_TRUE(simulator.WaitForFrames(4, kPatienceMs));
    simulator.ClearFrames();

    Display("HELLO");
    // The reply to the device-information request comes after every frame before it was taken.
    EXPECT_EQ(writer.GetDeviceInformation(), "VFD 2x20");
    const auto frames = simulator.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][kOffCommand], kCmdCharacters);
    EXPECT_EQ(frames[0][kOffParam], 1);
    EXPECT_EQ(frames[1][kOffCommand], kCmdDeviceInformation);
    EXPECT_EQ(simulator.Text(0), "HELLO" + std::string(15, ' '));
    EXPECT_EQ(simulator.Text(1), std::string(20, ' '));
    EXPECT_TRUE(simulator.Errors().empty());
}

TEST_F(SerialFrameLineTest, RepliesAreReadInResponseMode) {
    ASSERT_EQ(line.Open(Settings()), 0);
    SetResponseMode(true);
    const Exchange on = writer.SendResponseMode(true);
    EXPECT_EQ(on.Result(), 0);
    EXPECT_TRUE(simulator.ResponseMode());

    Display("HI");
    // The refresh read the reply to its row frame: it echoes the last number used.
    EXPECT_EQ(writer.LastReply().length, 6u);
    EXPECT_EQ(writer.LastReply().bytes[kOffSequence], static_cast<uint8_t>(writer.Sequence().Peek() - 1));
    EXPECT_EQ(simulator.Text(0), "HI" + std::string(18, ' '));

    simulator.SetDeviceInformation("ABCD");
    EXPECT_EQ(writer.GetDeviceInformation(), "ABCD");
    EXPECT_TRUE(simulator.Errors().empty());
}

TEST_F(SerialFrameLineTest, AWrongOrMissingReplyAnswers111) {
    ASSERT_EQ(line.Open(Settings()), 0);
    struct Case {
        const char* name;
        sim::LineDisplaySimulator::ReplyFault fault;
        uint8_t status;  // ResultCodeExtended
    };
    const Case cases[] = {
        {"wrong sequence number", sim::LineDisplaySimulator::ReplyFault::kWrongSequence, 0x00},
        {"silence", sim::LineDisplaySimulator::ReplyFault::kSilent, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator.SetReplyFault(c.fault);
        const Exchange exchange = writer.SendResponseMode(true);
        EXPECT_TRUE(exchange.sent);
        EXPECT_TRUE(exchange.replyRead);
        EXPECT_EQ(exchange.Result(), 111);
        EXPECT_EQ(exchange.Status(), c.status);
        EXPECT_EQ(writer.GetDeviceInformation(), "N/A");
    }
}

TEST_F(SerialFrameLineTest, StaleInputIsPurgedBeforeAWriteOutsideResponseMode) {
    ASSERT_EQ(line.Open(Settings()), 0);
    // A reply later than the read time-out is left on the line...
    simulator.SetReplyDelay(800);
    EXPECT_EQ(writer.GetDeviceInformation(), "N/A");
    ASSERT_TRUE(InputWaiting());
    simulator.SetReplyDelay(0);
    // ...and does not stand in for the next exchange's reply.
    EXPECT_EQ(writer.GetDeviceInformation(), "VFD 2x20");

    // In response mode the input may hold the reply to another thread's frame: it is kept.
    SetResponseMode(true);
    const uint8_t stale[] = {0x02, 0x06, 0x00, 0x7F, 0x07, 0x00};
    ASSERT_TRUE(endpoint.Send(stale, sizeof(stale)));
    ASSERT_TRUE(InputWaiting());
    EXPECT_EQ(writer.GetDeviceInformation(), "N/A");
}

TEST_F(SerialFrameLineTest, NothingIsSentWhileCtsIsOffOrThePowerFails) {
    struct Case {
        const char* name;
        std::function<void(bool)> hold;  // true: hold the line, false: let it go
    };
    const Case cases[] = {
        {"CTS off",
         [&](bool hold) {
             endpoint.SetModemStatus(hold ? sim::kDsr : sim::kCts | sim::kDsr);
             ASSERT_TRUE(HostSeesCts(!hold));
         }},
        {"power failure",
         [&](bool hold) { hold ? ::SetEvent(powerFail.Get()) : ::ResetEvent(powerFail.Get()); }},
    };
    ASSERT_EQ(line.Open(Settings()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator.ClearFrames();
        c.hold(true);
        const Exchange held = writer.SendResponseMode(true);
        EXPECT_FALSE(held.sent);
        EXPECT_FALSE(held.replyRead);
        EXPECT_EQ(held.Result(), 107);

        c.hold(false);
        EXPECT_EQ(writer.GetDeviceInformation(), "VFD 2x20");
        EXPECT_EQ(Commands(), std::vector<uint8_t>{kCmdDeviceInformation});
    }
}

TEST_F(SerialFrameLineTest, OpeningRefusesADisplayWithoutCts) {
    endpoint.SetModemStatus(sim::kDsr);
    EXPECT_EQ(line.Open(Settings()), 107);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_TRUE(endpoint.WaitForDisconnect(kPatienceMs));
    EXPECT_EQ(line.Write(BuildBlankFrame().data(), kMinFrameLength), 111);  // not open
}

TEST_F(SerialFrameLineTest, ARefusedSettingsTextOrPortAnswers111) {
    // Refused by BuildCommDCB, or accepted there and refused by the port.
    for (const char* text : {"9600,Q,8,1", "fast,N,8,1", "9600,N,8,7", "0,N,8,1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(line.Open(Settings(text)), 111);
        EXPECT_FALSE(line.IsOpen());
    }
    EXPECT_EQ(line.Open(Settings()), 0);

    SerialFrameLine missing([](const std::string&) { return std::unique_ptr<platform::SerialPort>(); },
                            nullptr);
    EXPECT_EQ(missing.Open(Settings()), 111);
    EXPECT_FALSE(missing.IsOpen());
}

}  // namespace
}  // namespace linedisplay
