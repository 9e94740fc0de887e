// The emulated serial port against a device endpoint, on both transports (named pipe and in-process):
// what device code sees of data, modem lines, comm events, time-outs, flow control, purge and a
// removed device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial/EmulatedSerialPort.h"
#include "tests/platform/serial/SerialTestSupport.h"

namespace serial_test {
namespace {

using platform::EmulatedSerialPort;
using platform::SerialPort;

// Each test runs once per transport. Each starts with the device end reporting CTS and DSR on.
class SerialLineTest : public ::testing::TestWithParam<Transport> {
  protected:
    void SetUp() override {
        line_ = MakeLine(GetParam(), device_, sim::kCts | sim::kDsr);
        port_ = OpenFirstPort(line_, device_);
        ASSERT_NE(port_, nullptr) << "open failed: " << ::GetLastError();
        // Drops whatever the device recorded during the open, so frame and data checks see only
        // what the test itself causes.
        device_.Clear();
    }

    sim::DeviceEndpoint& Device() { return *line_.endpoint; }

    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant, DWORD writeMultiplier = 0,
                     DWORD writeConstant = 0) {
        COMMTIMEOUTS timeouts = {interval, multiplier, constant, writeMultiplier, writeConstant};
        ASSERT_TRUE(port_->SetCommTimeouts(&timeouts));
    }

    // The DCB is read first and written back, so only the field `change` touches differs from the
    // port's current state.
    void ChangeDcb(void (*change)(DCB&)) {
        DCB dcb = {};
        ASSERT_TRUE(port_->GetCommState(&dcb));
        change(dcb);
        ASSERT_TRUE(port_->SetCommState(&dcb));
    }

    // Reads `count` bytes, blocking until they are all there (or the patience runs out).
    std::string ReadExactly(DWORD count) {
        // Zero interval and multiplier with a kPatienceMs total: the read ends when `count` bytes
        // are there or the patience runs out. On a time-out the string is shrunk to what came, so
        // a short read fails the comparison instead of hanging.
        SetTimeouts(0, 0, kPatienceMs);
        std::string buffer(count, '\0');
        DWORD read = 0;
        EXPECT_TRUE(port_->ReadFile(buffer.data(), count, &read, nullptr));
        buffer.resize(read);
        return buffer;
    }

    // Starts an overlapped WaitCommEvent and expects it pending.
    void StartWait(Overlapped& overlapped, DWORD& events) {
        ASSERT_FALSE(port_->WaitCommEvent(&events, overlapped.Get()));
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }

    // Waits (bounded) for the next comm event of the current mask; 0 when none came.
    DWORD AwaitEvents() {
        Overlapped overlapped;
        DWORD events = 0;
        // An event already in the port's history completes the wait within the call.
        if (port_->WaitCommEvent(&events, overlapped.Get())) return events;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        if (!overlapped.Signaled()) {
            ADD_FAILURE() << "no comm event";
            // With no event, the wait is cancelled so nothing pending still refers to the local
            // OVERLAPPED after it goes out of scope.
            port_->CancelIo();
        }
        return events;
    }

    DWORD Modem() {
        DWORD status = 0;
        EXPECT_TRUE(port_->GetCommModemStatus(&status));
        return status;
    }

    RecordingDevice device_;
    Line line_;
    std::unique_ptr<SerialPort> port_;
};

TEST_P(SerialLineTest, OpenKnowsTheModemLinesAndRaisesDtrAndRts) {
    // Only CTS is on now; the reopened port must learn that at open, not from a later change.
    line_.endpoint->SetModemStatus(sim::kCts);  // reported to the open port, and kept for the next one
    port_.reset();
    ASSERT_TRUE(Device().WaitForDisconnect(kPatienceMs));
    port_ = line_.factory(line_.portName);
    ASSERT_NE(port_, nullptr);
    EXPECT_EQ(Modem(), static_cast<DWORD>(MS_CTS_ON));
    ASSERT_TRUE(device_.WaitForFrames(1));
    // Opening raises DTR and RTS, which reach the device as the single lines frame "L03".
    EXPECT_EQ(device_.Frames(), std::vector<std::string>{"L03"});
    // Two connections: the one from SetUp and this reopen.
    EXPECT_EQ(Device().Connections(), 2);

    // The port is exclusive while open.
    EXPECT_EQ(line_.factory(line_.portName), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_P(SerialLineTest, DeviceDataArrivesWhateverItsFraming) {
    std::string message;
    // 300 bytes run through every byte value, including 0 and the frame type letters, so payload
    // bytes cannot be taken for framing.
    for (int i = 0; i < 300; ++i) message += static_cast<char>(i);
    const struct {
        const char* name;
        sim::DataSplit split;
        bool merged;
    } cases[] = {
        {"whole", sim::DataSplit::kWhole, false},
        {"byte per frame", sim::DataSplit::kBytePerFrame, false},
        {"byte per write", sim::DataSplit::kBytePerWrite, false},
        {"frames merged", sim::DataSplit::kBytePerFrame, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device().SetDataSplit(c.split);
        // Held frames are released together, so several frames reach the port in one transport
        // write.
        if (c.merged) Device().HoldFrames();
        ASSERT_TRUE(Device().Send(message.substr(0, 100)));
        ASSERT_TRUE(Device().Send(message.substr(100)));
        if (c.merged) {
            ASSERT_TRUE(Device().ReleaseFrames());
        }
        // The two sends of 100 and 200 bytes must come back as one ordered run of 300, however
        // they were framed.
        EXPECT_EQ(ReadExactly(300), message);
    }
}

TEST_P(SerialLineTest, HostDataArrivesInOrder) {
    std::string first(10000, '\0');
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 13);
    DWORD written = 0;
    ASSERT_TRUE(port_->WriteFile(first.data(), static_cast<DWORD>(first.size()), &written, nullptr));
    EXPECT_EQ(written, first.size());
    Overlapped overlapped;
    // No flow control is on, so the overlapped write finishes within the call and returns TRUE. It
    // must still reach the device after the 10000 bytes written before it.
    ASSERT_TRUE(port_->WriteFile("tail", 4, &written, overlapped.Get()));  // nothing holds it back
    ASSERT_TRUE(device_.WaitForData(first.size() + 4));
    EXPECT_EQ(device_.Data(), first + "tail");
}

TEST_P(SerialLineTest, ModemChangesRaiseTheMaskedCommEvents) {
    const struct {
        uint8_t to;
        DWORD mask;
        DWORD expected;
    } cases[] = {
        {sim::kDsr, EV_CTS | EV_DSR, EV_CTS},
        {sim::kCts | sim::kDsr, EV_CTS, EV_CTS},
        {sim::kCts, EV_CTS | EV_DSR, EV_DSR},
        {sim::kCts | sim::kRing, EV_RING, EV_RING},
        {sim::kCts | sim::kRlsd, EV_RLSD | EV_RING, EV_RLSD | EV_RING},
        {0, EV_CTS | EV_DSR | EV_RLSD, EV_CTS | EV_RLSD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("to " + std::to_string(c.to));
        ASSERT_TRUE(port_->SetCommMask(c.mask));
        Overlapped overlapped;
        DWORD events = 0;
        StartWait(overlapped, events);
        Device().SetModemStatus(c.to);
        ASSERT_TRUE(overlapped.Signaled());
        DWORD transferred = 0;
        EXPECT_TRUE(port_->GetOverlappedResult(overlapped.Get(), &transferred, FALSE));
        EXPECT_EQ(events, c.expected);
        // The status read back must equal the bits the device set, so the sim:: bits compare equal
        // to the MS_*_ON values.
        EXPECT_EQ(Modem(), c.to);
    }
}

TEST_P(SerialLineTest, EventCharacterRaisesRxFlag) {
    ChangeDcb([](DCB& dcb) { dcb.EvtChar = 0x1B; });
    ASSERT_TRUE(port_->SetCommMask(EV_RXCHAR | EV_RXFLAG));
    const struct {
        const char* bytes;
        DWORD expected;
    } cases[] = {{"abc", EV_RXCHAR}, {"ab\x1b", EV_RXCHAR | EV_RXFLAG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Overlapped overlapped;
        DWORD events = 0;
        StartWait(overlapped, events);
        Device().Send(c.bytes);
        ASSERT_TRUE(overlapped.Signaled());
        EXPECT_EQ(events, c.expected);
        // The input is purged so the next case's wait is not answered by bytes left from this one.
        ASSERT_TRUE(port_->PurgeComm(PURGE_RXCLEAR));
    }
}

TEST_P(SerialLineTest, EventsWithoutAWaitAreKeptForTheNextAndANewMaskEndsAWait) {
    ASSERT_TRUE(port_->SetCommMask(EV_CTS));
    // Dropping CTS while no wait is pending: EV_CTS must be kept for the blocking wait below.
    Device().SetModemStatus(sim::kDsr);
    // The change arrives on the transport's thread; a blocking wait picks it up from the history.
    DWORD events = 0;
    ASSERT_TRUE(port_->WaitCommEvent(&events, nullptr));  // blocking, as a driver thread may call it
    EXPECT_EQ(events, static_cast<DWORD>(EV_CTS));

    Overlapped overlapped;
    StartWait(overlapped, events);
    DWORD other = 0;
    Overlapped second;
    // A second overlapped wait while one is pending is refused with ERROR_INVALID_PARAMETER; the
    // first stays pending.
    EXPECT_FALSE(port_->WaitCommEvent(&other, second.Get()));  // one wait at a time
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A new mask ends the pending wait at once with no events.
    ASSERT_TRUE(port_->SetCommMask(EV_RXCHAR));
    ASSERT_TRUE(overlapped.Signaled(0));
    EXPECT_EQ(events, 0u);
}

TEST_P(SerialLineTest, OutputLineChangesReachTheDevice) {
    const struct {
        DWORD function;
        const char* frame;  // nullptr: no change, no frame
    } steps[] = {
        {CLRDTR, "L02"}, {CLRDTR, nullptr}, {CLRRTS, "L00"},
        {SETRTS, "L02"}, {SETDTR, "L03"},   {SETBREAK, nullptr},
    };
    std::vector<std::string> expected;
    for (const auto& step : steps) {
        ASSERT_TRUE(port_->EscapeCommFunction(step.function));
        if (step.frame) expected.push_back(step.frame);
    }
    // 99 is not an escape function the port accepts.
    EXPECT_FALSE(port_->EscapeCommFunction(99));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Settings go out on every SetCommState; the lines only when the DCB changes them.
    DCB dcb = {};
    ASSERT_TRUE(port_->GetCommState(&dcb));
    ASSERT_TRUE(::BuildCommDCBA("9600,E,8,1", &dcb));
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    ASSERT_TRUE(port_->SetCommState(&dcb));
    ASSERT_TRUE(port_->SetCommState(&dcb));
    // The first SetCommState sends the settings and then the lowered DTR ("L02"). The second sends
    // the settings again but no lines frame, as nothing changed.
    expected.insert(expected.end(), {"S9600,E,8,1", "L02", "S9600,E,8,1"});

    dcb.ByteSize = 9;
    // A byte size of 9 is refused; the check below shows the port kept even parity and 8 bits.
    EXPECT_FALSE(port_->SetCommState(&dcb));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    ASSERT_TRUE(device_.WaitForFrames(expected.size()));
    EXPECT_EQ(device_.Frames(), expected);
    DCB kept = {};
    ASSERT_TRUE(port_->GetCommState(&kept));
    EXPECT_EQ(kept.Parity, EVENPARITY);
    EXPECT_EQ(kept.ByteSize, 8);
}

TEST_P(SerialLineTest, ReadsEndAsTheTimeoutsSay) {
    struct Case {
        const char* name;
        COMMTIMEOUTS timeouts;
        const char* before;  // bytes in the buffer when the read starts
        const char* during;  // bytes the device sends while the read is pending
        DWORD wanted;
        const char* expected;
    };
    // 60 s is far beyond any case, so a read that ends must have ended by its count, its interval
    // or an arrived byte, never by this total.
    const DWORD kLong = 60000;  // a time-out that must not be what ends the read
    const Case cases[] = {
        {"MAXDWORD interval returns at once, empty", {MAXDWORD, 0, 0, 0, 0}, "", nullptr, 10, ""},
        {"MAXDWORD interval returns at once, buffered", {MAXDWORD, 0, 0, 0, 0}, "abc", nullptr, 10, "abc"},
        {"count reached", {0, 0, kLong, 0, 0}, "ab", "cd", 4, "abcd"},
        {"total time-out ends an empty read", {0, 0, 30, 0, 0}, "", nullptr, 10, ""},
        {"multiplier counts per byte", {0, 3, 0, 0, 0}, "", nullptr, 10, ""},
        {"interval time-out after the last byte", {20, 0, 0, 0, 0}, "", "xyz", 10, "xyz"},
        {"any byte ends a MAXDWORD-MAXDWORD read", {MAXDWORD, MAXDWORD, kLong, 0, 0}, "", "q", 10, "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.before) {
            ASSERT_TRUE(port_->SetCommMask(EV_RXCHAR));
            Device().Send(c.before);
            // Waiting for EV_RXCHAR makes sure the "before" bytes are in the input buffer before
            // the read starts.
            ASSERT_EQ(AwaitEvents(), static_cast<DWORD>(EV_RXCHAR));
        }
        COMMTIMEOUTS timeouts = c.timeouts;
        ASSERT_TRUE(port_->SetCommTimeouts(&timeouts));
        Overlapped overlapped;
        char buffer[16] = {};
        DWORD read = 0;
        // The MAXDWORD-interval cases finish within the call and return TRUE; the rest go pending
        // and are completed by bytes sent meanwhile or by a time-out.
        if (!port_->ReadFile(buffer, c.wanted, &read, overlapped.Get())) {
            ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
            if (c.during) Device().Send(c.during);
            ASSERT_TRUE(overlapped.Signaled());
            ASSERT_TRUE(port_->GetOverlappedResult(overlapped.Get(), &read, FALSE));
        }
        EXPECT_EQ(std::string(buffer, read), c.expected);
    }
}

// The callers leave an event as the last operation left it: a call that goes pending resets it,
// and an operation sets it when it ends, also one that ends within the call.
TEST_P(SerialLineTest, AnOverlappedCallsEventIsResetWhilePendingAndSetWhenDone) {
    ASSERT_TRUE(port_->SetCommMask(EV_RXCHAR));
    Overlapped wait;
    ::SetEvent(wait.overlapped.hEvent);
    DWORD events = 0;
    StartWait(wait, events);
    EXPECT_FALSE(wait.Signaled(0)) << "a comm-event wait";

    Overlapped read;
    ::SetEvent(read.overlapped.hEvent);
    char buffer[4] = {};
    DWORD got = 0;
    ASSERT_FALSE(port_->ReadFile(buffer, sizeof buffer, &got, read.Get()));
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_FALSE(read.Signaled(0)) << "a read";

    // Cleared at the start, the events still say when the operations end.
    Device().Send("abcd");
    EXPECT_TRUE(wait.Signaled());
    EXPECT_TRUE(read.Signaled());
    ASSERT_TRUE(port_->GetOverlappedResult(read.Get(), &got, FALSE));
    EXPECT_EQ(std::string(buffer, got), "abcd");

    StartWait(wait, events);
    Device().Send("ef");
    ASSERT_TRUE(wait.Signaled());
    Overlapped atOnce;
    // "ef" is already buffered, so this read ends within the call, and it must still set its
    // event.
    ASSERT_TRUE(port_->ReadFile(buffer, 2, &got, atOnce.Get()));
    EXPECT_TRUE(atOnce.Signaled(0)) << "a read done within the call";
    EXPECT_EQ(std::string(buffer, got), "ef");
}

TEST_P(SerialLineTest, WithoutTimeoutsAReadWaitsForItsCount) {
    ASSERT_TRUE(port_->SetCommMask(EV_RXCHAR));
    Overlapped overlapped;
    char buffer[4] = {};
    DWORD read = 0;
    // No time-outs are set in this test's port, so the read waits for all four bytes.
    ASSERT_FALSE(port_->ReadFile(buffer, 4, &read, overlapped.Get()));
    Device().Send("ab");
    ASSERT_EQ(AwaitEvents(), static_cast<DWORD>(EV_RXCHAR));  // the bytes are in
    // Two of four bytes are not a completion: ERROR_IO_INCOMPLETE.
    EXPECT_FALSE(port_->GetOverlappedResult(overlapped.Get(), &read, FALSE));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    // An event set by someone else (a stop request) does not pass for completion.
    ::SetEvent(overlapped.overlapped.hEvent);
    // Even waiting with TRUE, an event set from outside does not complete the read; the call
    // returns at once with the same error.
    EXPECT_FALSE(port_->GetOverlappedResult(overlapped.Get(), &read, TRUE));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    ::ResetEvent(overlapped.overlapped.hEvent);  // as the caller does before waiting again
    // The last two bytes complete the read with all four.
    Device().Send("cd");
    ASSERT_TRUE(port_->GetOverlappedResult(overlapped.Get(), &read, TRUE));
    EXPECT_EQ(std::string(buffer, read), "abcd");
}

TEST_P(SerialLineTest, OutputFlowControlHoldsWritesUntilTheLineComesOn) {
    struct Case {
        const char* name;
        bool ctsFlow;
        bool dsrFlow;
        uint8_t blockedBy;  // modem status while blocked
    };
    const Case cases[] = {
        {"CTS flow", true, false, sim::kDsr},
        {"DSR flow", false, true, sim::kCts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device_.Clear();
        DCB dcb = {};
        ASSERT_TRUE(port_->GetCommState(&dcb));
        dcb.fOutxCtsFlow = c.ctsFlow;
        dcb.fOutxDsrFlow = c.dsrFlow;
        ASSERT_TRUE(port_->SetCommState(&dcb));
        ASSERT_TRUE(port_->SetCommMask(EV_CTS | EV_DSR));
        // The status drops the one line this case's flow control watches.
        Device().SetModemStatus(c.blockedBy);
        ASSERT_NE(AwaitEvents(), 0u);  // the change has arrived

        Overlapped overlapped;
        DWORD written = 0;
        ASSERT_FALSE(port_->WriteFile("held", 4, &written, overlapped.Get()));
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        COMSTAT status = {};
        DWORD errors = 0;
        ASSERT_TRUE(port_->ClearCommError(&errors, &status));
        // The held bytes stay counted in the output queue, and the hold flag of the watched line
        // is set.
        EXPECT_EQ(status.cbOutQue, 4u);
        EXPECT_EQ(status.fCtsHold, c.ctsFlow ? 1u : 0u);
        EXPECT_EQ(status.fDsrHold, c.dsrFlow ? 1u : 0u);

        Device().SetModemStatus(sim::kCts | sim::kDsr);
        ASSERT_TRUE(overlapped.Signaled());
        ASSERT_TRUE(port_->GetOverlappedResult(overlapped.Get(), &written, FALSE));
        EXPECT_EQ(written, 4u);
        ASSERT_TRUE(device_.WaitForData(4));
        EXPECT_EQ(device_.Data(), "held");
    }
}

TEST_P(SerialLineTest, HeldWritesEndByTimeoutPurgeOrFlowControlSwitchedOff) {
    ChangeDcb([](DCB& dcb) { dcb.fOutxCtsFlow = TRUE; });
    // Only a 30 ms write total constant is set.
    SetTimeouts(0, 0, 0, 0, 30);
    ASSERT_TRUE(port_->SetCommMask(EV_CTS));
    Device().SetModemStatus(sim::kDsr);
    ASSERT_EQ(AwaitEvents(), static_cast<DWORD>(EV_CTS));

    // The write time-out completes the write successfully, with nothing written.
    Overlapped timedOut;
    // Preset to 99, so the 0 read back shows GetOverlappedResult wrote the count.
    DWORD written = 99;
    ASSERT_FALSE(port_->WriteFile("late", 4, &written, timedOut.Get()));
    ASSERT_TRUE(timedOut.Signaled());
    ASSERT_TRUE(port_->GetOverlappedResult(timedOut.Get(), &written, FALSE));
    EXPECT_EQ(written, 0u);

    // PURGE_TXABORT ends a held write with ERROR_OPERATION_ABORTED.
    SetTimeouts(0, 0, 0, 0, 0);
    Overlapped purged;
    ASSERT_FALSE(port_->WriteFile("gone", 4, &written, purged.Get()));
    // TXCLEAR also drops the held "gone", so it never reaches the device.
    ASSERT_TRUE(port_->PurgeComm(PURGE_TXABORT | PURGE_TXCLEAR));
    ASSERT_TRUE(purged.Signaled(0));
    EXPECT_FALSE(port_->GetOverlappedResult(purged.Get(), &written, FALSE));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

    // Switching flow control off lets a held write go.
    Overlapped released;
    ASSERT_FALSE(port_->WriteFile("sent", 4, &written, released.Get()));
    ChangeDcb([](DCB& dcb) { dcb.fOutxCtsFlow = FALSE; });
    ASSERT_TRUE(released.Signaled());
    ASSERT_TRUE(port_->GetOverlappedResult(released.Get(), &written, FALSE));
    EXPECT_EQ(written, 4u);
    ASSERT_TRUE(device_.WaitForData(4));
    // Only "sent" arrives: the timed-out "late" and the purged "gone" were never passed on.
    EXPECT_EQ(device_.Data(), "sent");
}

TEST_P(SerialLineTest, PurgeAndCancelEndPendingReads) {
    ASSERT_TRUE(port_->SetCommMask(EV_RXCHAR));
    Device().Send("stale");
    ASSERT_EQ(AwaitEvents(), static_cast<DWORD>(EV_RXCHAR));
    COMSTAT status = {};
    ASSERT_TRUE(port_->ClearCommError(nullptr, &status));
    // The five bytes of "stale" are queued until PURGE_RXCLEAR drops them.
    EXPECT_EQ(status.cbInQue, 5u);
    ASSERT_TRUE(port_->PurgeComm(PURGE_RXCLEAR));
    ASSERT_TRUE(port_->ClearCommError(nullptr, &status));
    EXPECT_EQ(status.cbInQue, 0u);

    const struct {
        const char* name;
        bool (*end)(SerialPort&);
    } cases[] = {
        {"PURGE_RXABORT", [](SerialPort& port) { return port.PurgeComm(PURGE_RXABORT) != FALSE; }},
        {"CancelIo", [](SerialPort& port) { return port.CancelIo() != FALSE; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overlapped overlapped;
        char buffer[8];
        DWORD read = 0;
        ASSERT_FALSE(port_->ReadFile(buffer, sizeof(buffer), &read, overlapped.Get()));
        ASSERT_TRUE(c.end(*port_));
        // A pending read ended this way is signalled at once and fails with
        // ERROR_OPERATION_ABORTED.
        ASSERT_TRUE(overlapped.Signaled(0));
        EXPECT_FALSE(port_->GetOverlappedResult(overlapped.Get(), &read, FALSE));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
    // A value outside the four PURGE_ flags is rejected.
    EXPECT_FALSE(port_->PurgeComm(0x100));
}

TEST_P(SerialLineTest, ReceiveBufferOverflowIsALineErrorNotAGrowth) {
    // Asking for a smaller queue does not shrink it: the capacity stays kDefaultInQueue.
    ASSERT_TRUE(port_->SetupComm(124, 128));  // the driver keeps its larger default
    ASSERT_TRUE(port_->SetCommMask(EV_ERR));
    const DWORD capacity = EmulatedSerialPort::kDefaultInQueue;
    // 100 bytes more than the queue holds: the excess is dropped and reported as an overrun, not
    // kept.
    Device().Send(std::string(capacity + 100, 'x'));
    EXPECT_EQ(AwaitEvents(), static_cast<DWORD>(EV_ERR));
    DWORD errors = 0;
    COMSTAT status = {};
    ASSERT_TRUE(port_->ClearCommError(&errors, &status));
    EXPECT_EQ(errors, static_cast<DWORD>(CE_RXOVER));
    EXPECT_EQ(status.cbInQue, capacity);
    // ClearCommError also clears the error, so a second call reports none.
    ASSERT_TRUE(port_->ClearCommError(&errors, nullptr));
    EXPECT_EQ(errors, 0u);
}

TEST_P(SerialLineTest, GarbageFramesAreSkipped) {
    std::vector<uint8_t> junk = {'X', 0xFF, 0xFF};
    junk.resize(junk.size() + 0xFFFF, 0xAA);
    // Frames here are a type byte and a two-byte little-endian length. The 'X' frame claims 0xFFFF
    // bytes and is skipped by that length. A two-byte modem frame has the wrong size and is
    // skipped, leaving CTS|DSR in place. The 'L' frame leaves no trace, and only "ok" is read.
    for (const std::vector<uint8_t>& frame :
         {junk, std::vector<uint8_t>{'M', 2, 0, 0x00, 0x00}, std::vector<uint8_t>{'L', 1, 0, 0x03},
          std::vector<uint8_t>{'D', 2, 0, 'o', 'k'}}) {
        ASSERT_TRUE(Device().SendRaw(frame));
    }
    EXPECT_EQ(ReadExactly(2), "ok");
    EXPECT_EQ(Modem(), static_cast<DWORD>(MS_CTS_ON | MS_DSR_ON));
}

TEST_P(SerialLineTest, ARemovedDeviceFailsCallsWithoutHanging) {
    ASSERT_TRUE(port_->SetCommMask(EV_RXCHAR));
    Overlapped reading;
    Overlapped waiting;
    char buffer[8];
    DWORD read = 0;
    DWORD events = 0;
    ASSERT_FALSE(port_->ReadFile(buffer, sizeof(buffer), &read, reading.Get()));
    StartWait(waiting, events);

    // Dropping the link must end both the pending read and the pending wait with
    // kRemovedPortError, not leave them waiting.
    Device().CloseLink();
    ASSERT_TRUE(reading.Signaled());
    ASSERT_TRUE(waiting.Signaled());
    const DWORD removed = EmulatedSerialPort::kRemovedPortError;
    EXPECT_FALSE(port_->GetOverlappedResult(reading.Get(), &read, TRUE));
    EXPECT_EQ(::GetLastError(), removed);
    EXPECT_FALSE(port_->GetOverlappedResult(waiting.Get(), &read, TRUE));
    EXPECT_EQ(::GetLastError(), removed);

    DWORD value = 0;
    Overlapped writing;
    const struct {
        const char* name;
        BOOL result;
    } calls[] = {
        {"ReadFile", port_->ReadFile(buffer, sizeof(buffer), &read, reading.Get())},
        {"WriteFile", port_->WriteFile("x", 1, &value, writing.Get())},
        {"WaitCommEvent", port_->WaitCommEvent(&events, waiting.Get())},
        {"GetCommModemStatus", port_->GetCommModemStatus(&value)},
        {"ClearCommError", port_->ClearCommError(&value, nullptr)},
        {"EscapeCommFunction", port_->EscapeCommFunction(CLRDTR)},
    };
    // Each call in the table was made when the table was built, in order, and every one must fail
    // while the device is gone.
    for (const auto& call : calls) EXPECT_FALSE(call.result) << call.name;

    // The device can be plugged in again.
    EXPECT_TRUE(port_->Close());
    // Close and Open on the same object reconnect to the endpoint, and data flows again.
    ASSERT_TRUE(port_->Open(line_.portName)) << ::GetLastError();
    Device().Send("back");
    EXPECT_EQ(ReadExactly(4), "back");
}

TEST_P(SerialLineTest, CloseAbortsPendingOperations) {
    ASSERT_TRUE(port_->SetCommMask(EV_CTS));
    Overlapped reading;
    Overlapped waiting;
    char buffer[8];
    DWORD read = 0;
    DWORD events = 0;
    ASSERT_FALSE(port_->ReadFile(buffer, sizeof(buffer), &read, reading.Get()));
    StartWait(waiting, events);
    ASSERT_TRUE(port_->Close());
    for (Overlapped* overlapped : {&reading, &waiting}) {
        ASSERT_TRUE(overlapped->Signaled(0));
        // Close completes pending operations itself, writing ERROR_OPERATION_ABORTED into
        // Internal, so the callers' waits end.
        EXPECT_EQ(overlapped->overlapped.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
    }
    EXPECT_FALSE(port_->ReadFile(buffer, sizeof(buffer), &read, reading.Get()));
    // After Close the port has no handle, so calls fail with ERROR_INVALID_HANDLE.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(Device().WaitForDisconnect(kPatienceMs));
}

// TransportName gives each instantiation a readable test name.
INSTANTIATE_TEST_SUITE_P(Transports, SerialLineTest,
                         ::testing::Values(Transport::kPipe, Transport::kInProcess), TransportName());

}  // namespace
}  // namespace serial_test
