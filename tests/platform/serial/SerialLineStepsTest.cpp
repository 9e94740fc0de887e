// The steps every serial line shares, against a device on the in-process line: setting the port up
// from the profile's settings text, and overlapped transfers that end, time out on the clock, or are
// cancelled by a stop, with the OVERLAPPED and the data free again for the next transfer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/serial/OverlappedIo.h"
#include "platform/serial/PortSetup.h"
#include "tests/platform/serial/SerialTestSupport.h"

namespace serial_test {
namespace {

using platform::IoEnd;
using platform::IoResult;

// A clock that every look moves on: a wait's time-out passes after a few looks, without a test
// thread to drive it.
class LookingClock final : public platform::Clock {
  public:
    uint32_t TickCount() const override { return now_ += 100; }
    void Sleep(uint32_t milliseconds) const override { now_ += milliseconds; }
    uint32_t WaitSlice(uint32_t remaining) const override { return remaining < 1 ? remaining : 1; }

  private:
    mutable std::atomic<uint32_t> now_{0};
};

class SerialLineSteps : public testing::Test {
  protected:
    void SetUp() override {
        line_ = MakeLine(Transport::kInProcess, device_, sim::kCts | sim::kDsr);
        port_ = line_.factory(line_.portName);
        ASSERT_NE(port_, nullptr) << "open failed: " << ::GetLastError();
    }

    static platform::PortSetup Setup(const std::string& initString) {
        platform::PortSetup setup;
        setup.timeouts = {10, 0, 0, 0, 0};
        setup.inQueue = 64;
        setup.outQueue = 64;
        setup.initString = initString;
        setup.lineFlags = [](DCB& dcb) {
            dcb.fOutxCtsFlow = TRUE;
            dcb.EvtChar = '\r';
        };
        setup.eventMask = EV_RXFLAG | EV_CTS;
        return setup;
    }
    void SetCts(bool on) {
        line_.endpoint->SetModemStatus(on ? sim::kCts | sim::kDsr : sim::kDsr);
        // The change reaches the port on the transport's thread: wait until it shows.
        const DWORD start = ::GetTickCount();
        DWORD modem = 0;
        while (port_->GetCommModemStatus(&modem) && ((modem & MS_CTS_ON) != 0) != on &&
               ::GetTickCount() - start < kPatienceMs) {
            ::SwitchToThread();
        }
    }

    RecordingDevice device_;
    Line line_;
    std::unique_ptr<platform::SerialPort> port_;
};

TEST_F(SerialLineSteps, TheSettingsTextAndTheLinesOwnFlagsReachThePort) {
    DCB applied = {};
    ASSERT_TRUE(platform::SetUpPort(*port_, Setup("19200,E,7,1"), &applied));
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    ASSERT_TRUE(port_->GetCommState(&dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_TRUE(dcb.fOutxCtsFlow);
    EXPECT_EQ(dcb.EvtChar, '\r');
    EXPECT_EQ(applied.BaudRate, dcb.BaudRate);
    DWORD mask = 0;
    ASSERT_TRUE(port_->GetCommMask(&mask));
    EXPECT_EQ(mask, static_cast<DWORD>(EV_RXFLAG | EV_CTS));
    ASSERT_TRUE(device_.WaitForFrames(2));
    const std::vector<std::string> frames = device_.Frames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), "S19200,E,7,1"), frames.end());
}

// A text the system cannot read, or one the port refuses, fails the set-up and closes the port
// (the line answers OPOS_E_FAILURE), instead of leaving the device on settings nobody asked for.
TEST_F(SerialLineSteps, ARefusedSettingsTextClosesThePort) {
    for (const char* text : {"9600,Q,8,1", "fast,N,8,1", "9600,N,8,7", "0,N,8,1"}) {
        SCOPED_TRACE(text);
        if (!port_) port_ = line_.factory(line_.portName);
        ASSERT_NE(port_, nullptr);
        EXPECT_FALSE(platform::SetUpPort(*port_, Setup(text)));
        EXPECT_FALSE(port_->IsOpen());
        ASSERT_TRUE(line_.endpoint->WaitForDisconnect(kPatienceMs));
        port_.reset();
    }
}

// A write held back by CTS flow control ends by the line's limit on the clock, or by the port's
// own write time-out with nothing written; either way the next write goes out whole, and nothing
// of the one given up reaches the device.
TEST_F(SerialLineSteps, AWriteHeldBackByCtsTimesOut) {
    struct Case {
        const char* name;
        DWORD portTimeoutMs;  // WriteTotalTimeoutConstant; 0: none
        DWORD limitMs;        // the line's limit on the clock
        IoEnd end;
    };
    const Case cases[] = {
        {"the line's limit", 0, 1000, IoEnd::kTimedOut},
        {"the port's write time-out", 20, INFINITE, IoEnd::kDone},
    };
    ASSERT_TRUE(platform::SetUpPort(*port_, Setup("9600,N,8,1")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COMMTIMEOUTS timeouts = {0, 0, 0, 0, c.portTimeoutMs};
        ASSERT_TRUE(port_->SetCommTimeouts(&timeouts));
        device_.Clear();
        SetCts(false);
        LookingClock clock;
        platform::OverlappedIo io(clock);
        const IoResult held = io.Write(*port_, "HELD", 4, nullptr, c.limitMs);
        EXPECT_EQ(held.end, c.end);
        EXPECT_EQ(held.transferred, 0u);
        EXPECT_FALSE(held.Whole(4));

        SetCts(true);
        EXPECT_TRUE(io.Write(*port_, "NEXT", 4, nullptr, c.limitMs).Whole(4));
        ASSERT_TRUE(device_.WaitForData(4));
        EXPECT_EQ(device_.Data(), "NEXT");
    }
}

// A write held back by CTS ends when any one of its stop events is set; null ones are passed over.
TEST_F(SerialLineSteps, AnyOfSeveralStopsCancelsAHeldWrite) {
    ASSERT_TRUE(platform::SetUpPort(*port_, Setup("9600,N,8,1")));
    COMMTIMEOUTS forever = {0, 0, 0, 0, 0};
    ASSERT_TRUE(port_->SetCommTimeouts(&forever));
    device_.Clear();
    SetCts(false);
    platform::OverlappedIo io;
    platform::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    platform::UniqueHandle trouble(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    IoResult result;
    std::thread writer([&] { result = io.Write(*port_, "HELD", 4, {stop.Get(), nullptr, trouble.Get()}); });
    ::SetEvent(trouble.Get());
    writer.join();
    EXPECT_EQ(result.end, IoEnd::kStopped);
    EXPECT_EQ(result.transferred, 0u);
    SetCts(true);
}

// A stop cancels a read or a comm-event wait that would wait for ever; the bytes that come after
// are there for the next read.
TEST_F(SerialLineSteps, AStopCancelsAWaitingTransfer) {
    ASSERT_TRUE(platform::SetUpPort(*port_, Setup("9600,N,8,1")));
    COMMTIMEOUTS forever = {0, 0, 0, 0, 0};  // a read ends only when all its bytes are there
    ASSERT_TRUE(port_->SetCommTimeouts(&forever));
    platform::OverlappedIo io;
    platform::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    char buffer[8] = {};
    DWORD events = 0;
    struct Case {
        const char* name;
        std::function<IoResult()> transfer;
    };
    const Case cases[] = {
        {"read", [&] { return io.Read(*port_, buffer, sizeof(buffer), stop.Get()); }},
        {"comm-event wait", [&] { return io.WaitCommEvent(*port_, &events, stop.Get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::ResetEvent(stop.Get());
        IoResult result;
        std::thread reader([&] { result = c.transfer(); });  // cancelled on the thread that started it
        ::SetEvent(stop.Get());
        reader.join();
        EXPECT_EQ(result.end, IoEnd::kStopped);
        EXPECT_EQ(result.transferred, 0u);
    }

    ASSERT_TRUE(line_.endpoint->Send(std::string("AB")));
    ::ResetEvent(stop.Get());
    const IoResult next = io.Read(*port_, buffer, 2, stop.Get());
    EXPECT_TRUE(next.Whole(2));
    EXPECT_EQ(std::string(buffer, 2), "AB");
}

}  // namespace
}  // namespace serial_test
