// CVeltroComm in-process: the scale and scanner line object on an in-process serial line to the
// simulated unit, on a manual clock and a private power-fail event. Open and the CTS wait, the port
// and its named objects, the identification and re-initialisation, enabling with the unit's
// acknowledgements, scanner settings, records reaching the right documents, the send queue's checks
// and retries, a CTS drop reaching both units, power failure.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "portservers/scalescanner/VeltroComm.h"
#include "portservers/line/core/LineClients.h"
#include "tests/harness/PollUntil.h"
#include "tests/harness/UniqueName.h"
#include "tests/harness/LineFixtures.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace {

using harness::IsSet;
using sssim::Ack;
using sssim::HostCommand;
using sssim::ScaleScannerUnit;

constexpr DWORD kBoundMs = 10000;  // only reached when a test fails

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}
std::vector<uint8_t> Record(const std::string& text) {
    std::vector<uint8_t> bytes = Bytes(text);
    bytes.push_back(0x0D);
    return bytes;
}

// What the port saw: driver queue sizes, escape functions and every write; and writes made to fail
// or reads made short on request.
struct PortLog {
    std::mutex mutex;
    std::vector<DWORD> inQueues;
    std::vector<DWORD> escapes;
    std::vector<std::string> writes;
    int failWrites = 0;      // the next this many writes fail
    DWORD shortReadsTo = 0;  // reads take at most this many bytes (0: as asked)

    template <class F>
    auto With(F f) {
        std::lock_guard<std::mutex> lock(mutex);
        return f(*this);
    }
};

class ObservedPort final : public harness::ForwardingSerialPort {
  public:
    ObservedPort(std::unique_ptr<platform::SerialPort> port, std::shared_ptr<PortLog> log)
        : ForwardingSerialPort(std::move(port)), log_(std::move(log)) {}

    BOOL SetupComm(DWORD in, DWORD out) override {
        log_->With([&](PortLog& log) { log.inQueues.push_back(in); });
        return ForwardingSerialPort::SetupComm(in, out);
    }
    BOOL EscapeCommFunction(DWORD function) override {
        log_->With([&](PortLog& log) { log.escapes.push_back(function); });
        return ForwardingSerialPort::EscapeCommFunction(function);
    }
    BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* o) override {
        const DWORD asked = log_->With([&](PortLog& log) {
            return log.shortReadsTo != 0 && toRead > log.shortReadsTo ? log.shortReadsTo : toRead;
        });
        return ForwardingSerialPort::ReadFile(buffer, asked, read, o);
    }
    BOOL WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* o) override {
        const char* bytes = static_cast<const char*>(data);
        const bool fail = log_->With([&](PortLog& log) {
            log.writes.emplace_back(bytes, bytes + toWrite);
            if (log.failWrites == 0) return false;
            --log.failWrites;
            return true;
        });
        if (fail) {
            ::SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        return ForwardingSerialPort::WriteFile(data, toWrite, written, o);
    }

  private:
    std::shared_ptr<PortLog> log_;
};

// A document's input queue: the records in order and the wake-ups, with bounded waits.
class RecordingSink final : public portline::InputSink {
  public:
    bool Deliver(const uint8_t* record, size_t size) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.emplace_back(record, record + size);
        }
        changed_.notify_all();
        return true;
    }
    void Wake() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++wakes_;
        }
        changed_.notify_all();
    }
    bool WaitForRecords(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                                 [&] { return records_.size() >= count; });
    }
    bool WaitForWakes(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return wakes_ >= count; });
    }
    std::vector<std::string> Records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    int Wakes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wakes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> records_;
    int wakes_ = 0;
};

class VeltroCommTest : public ::testing::Test {
  protected:
    VeltroCommTest()
        : powerFail_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), log_(std::make_shared<PortLog>()) {}

    ~VeltroCommTest() override {
        // The line goes before the unit it talks to.
        comm_.reset();
    }

    // The unit (CTS on or off) on an in-process line, on the test's clock, and a line object for
    // `port`. The unit announces itself only where a test asks for it (announce_), so that no
    // identification opens the documents' input meanwhile.
    void Start(bool cts = true, std::string port = {}) {
        port_ = port.empty() ? harness::UniqueName("SS_COM") : port;
        device_ = std::make_unique<sim::ScaleScannerDevice>(&clock_);
        if (!cts) device_->SetCts(false);
        device_->With([&](ScaleScannerUnit& unit, uint32_t) { unit.SetAnnounceOnLines(announce_); });
        device_->ServeInProcess();
        std::shared_ptr<PortLog> log = log_;
        comm_ = std::make_unique<CVeltroComm>(harness::LineEnvironment(
            device_->Factory(),
            [log](const std::string& name,
                  std::unique_ptr<platform::SerialPort> opened) -> std::unique_ptr<platform::SerialPort> {
                if (name.find("NONE") != std::string::npos) return nullptr;  // a port that is not there
                return std::make_unique<ObservedPort>(std::move(opened), log);
            },
            clock_, powerFail_.Get()));
        comm_->SetPortName(port_);
        comm_->SetInitString(sim::ScaleScannerDevice::kLineSettings);
        ASSERT_EQ(comm_->CreateDeviceSlots(), OPOS_SUCCESS);
    }

    // Open, then the unit's identification (it announces itself once the port's lines have been on
    // for its announce delay).
    void OpenAndAnnounce() {
        ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
        ASSERT_TRUE(harness::PollUntil(
            [&] {
                clock_.Advance(10);
                return device_->With([](ScaleScannerUnit& unit, uint32_t) { return unit.announcements(); }) >
                       0;
            },
            kBoundMs));
    }

    long AddClient(long unit, RecordingSink& sink) {
        long id = 0;
        EXPECT_EQ(comm_->AddClient(unit, &id, &sink), OPOS_SUCCESS);
        return id;
    }

    // A scanner and a scale document on the open line, both enabled.
    struct Documents {
        RecordingSink& scanner;
        RecordingSink& scale;
        long scannerId;
        long scaleId;
    };
    Documents OpenWithBothEnabled() {
        RecordingSink& scanner = NewSink();
        RecordingSink& scale = NewSink();
        Documents documents{scanner, scale, AddClient(CVeltroComm::kScanner, scanner),
                            AddClient(CVeltroComm::kScale, scale)};
        EXPECT_EQ(comm_->Open(), OPOS_SUCCESS);
        EXPECT_EQ(comm_->SetDeviceEnabled(documents.scannerId, true), OPOS_SUCCESS);
        EXPECT_EQ(comm_->SetDeviceEnabled(documents.scaleId, true), OPOS_SUCCESS);
        return documents;
    }

    // Runs a call on another thread while the manual clock moves on in 10 ms steps; its result and
    // how far the clock moved.
    template <class Call>
    long WhileTimePasses(Call call, uint32_t* advanced = nullptr) {
        std::future<long> done = std::async(std::launch::async, call);
        uint32_t moved = 0;
        while (done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready && moved < 20000) {
            clock_.Advance(10);
            moved += 10;
        }
        if (advanced) *advanced = moved;
        return done.wait_for(std::chrono::milliseconds(kBoundMs)) == std::future_status::ready ? done.get()
                                                                                               : -1;
    }

    void ScriptAck(HostCommand command, Ack ack) {
        device_->With([&](ScaleScannerUnit& unit, uint32_t) { unit.ScriptAck(command, ack); });
    }
    size_t Taken(HostCommand command) {
        return device_->With([&](ScaleScannerUnit& unit, uint32_t) { return unit.Count(command); });
    }
    std::vector<std::string> HostTexts() {
        std::vector<std::string> texts;
        for (const sssim::HostRecord& record : device_->Records()) texts.push_back(record.text);
        return texts;
    }
    std::vector<std::string> Writes() {
        return log_->With([](PortLog& log) { return log.writes; });
    }

    platform::UniqueHandle NamedEvent(const char* prefix) { return harness::PortEvent(prefix, port_); }
    LONG NamedValue(const char* prefix) { return harness::PortValue(prefix, port_); }

    static bool WaitFor(const std::function<bool()>& done) { return harness::PollUntil(done, kBoundMs); }

    // A document's input queue, kept until the line object has gone.
    RecordingSink& NewSink() { return sinks_.emplace_back(); }

    platform::ManualClock clock_{1000};
    bool announce_ = false;
    std::deque<RecordingSink> sinks_;
    platform::UniqueHandle powerFail_;
    std::shared_ptr<PortLog> log_;
    std::string port_;
    std::unique_ptr<sim::ScaleScannerDevice> device_;
    std::unique_ptr<CVeltroComm> comm_;
};

// ---- Open and Close ------------------------------------------------------------------------------

// A device path: the objects are named after the port's canonical spelling. A Busy that a line
// before this one left set (its port server died with the unit busy) does not outlive Open.
TEST_F(VeltroCommTest, OpenWithCtsMakesThePortObjectsAndClearsNotExist) {
    Start(true, "\\\\.\\" + harness::UniqueName("SSCOM"));
    ASSERT_NE(port_.find('\\'), std::string::npos);
    platform::UniqueHandle staleBusy = NamedEvent("OlePosPO_Busy_");
    ::SetEvent(staleBusy.Get());

    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);

    EXPECT_TRUE(comm_->IsOpen());
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    platform::UniqueHandle cts = NamedEvent("OlePosPO_CTS_");
    platform::UniqueHandle busy = NamedEvent("OlePosPO_Busy_");
    EXPECT_EQ(::GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(IsSet(notExist.Get()));
    EXPECT_TRUE(IsSet(cts.Get()));
    EXPECT_FALSE(IsSet(busy.Get()));
    EXPECT_EQ(NamedValue("OlePosPO_QueueCount_"), 0);
    EXPECT_EQ(NamedValue("OlePosPO_KeyPosition_"), 0);
    // The keyboard's key lock and buzzer objects do not exist on this line.
    EXPECT_EQ(
        ::OpenEventA(SYNCHRONIZE, FALSE, ("OlePosPO_KeyLock_" + portshell::PortObjectName(port_)).c_str()),
        nullptr);
    EXPECT_FALSE(comm_->IsLineBlocked());
    EXPECT_FALSE(comm_->GetLineCondition(CVeltroComm::kScanner).Pending());
    EXPECT_FALSE(comm_->GetLineCondition(CVeltroComm::kScale).Pending());

    // A second Open leaves the open port alone.
    const size_t setups = log_->With([](PortLog& log) { return log.inQueues.size(); });
    EXPECT_EQ(comm_->Open(), OPOS_SUCCESS);
    EXPECT_EQ(log_->With([](PortLog& log) { return log.inQueues.size(); }), setups);
}

TEST_F(VeltroCommTest, UnitWithoutCtsGives107After750MsAndNotExistStaysSet) {
    Start(false);
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    const uint32_t before = clock_.TickCount();

    EXPECT_EQ(comm_->Open(), OPOS_E_NOHARDWARE);

    const uint32_t waited = clock_.TickCount() - before;
    EXPECT_GE(waited, 750u);
    EXPECT_LE(waited, 760u);
    EXPECT_TRUE(IsSet(notExist.Get()));
    EXPECT_FALSE(comm_->IsOpen());
    EXPECT_TRUE(device_->Endpoint().WaitForDisconnect(kBoundMs));

    // The unit comes: the next Open finds it.
    device_->SetCts(true);
    EXPECT_EQ(comm_->Open(), OPOS_SUCCESS);
    EXPECT_FALSE(IsSet(notExist.Get()));
}

// The unit hears only its own line settings: a text no port can take is refused before the port is
// touched, rather than leave the line on the port's own settings.
TEST_F(VeltroCommTest, AnUnusableInitialiseStringGives107WithoutTouchingThePort) {
    Start();
    for (const char* text : {"9600,E,7", "baud=9600 parity=Q", "9600,E,9,1"}) {
        comm_->SetInitString(text);
        EXPECT_EQ(comm_->Open(), OPOS_E_NOHARDWARE) << text;
        EXPECT_FALSE(comm_->IsOpen());
    }
    EXPECT_TRUE(log_->With([](PortLog& log) { return log.inQueues.empty(); })) << "the port was set up";
    comm_->SetInitString(sim::ScaleScannerDevice::kLineSettings);
    EXPECT_EQ(comm_->Open(), OPOS_SUCCESS);
}

TEST_F(VeltroCommTest, PortNotThereGives111) {
    Start();
    comm_->SetPortName("NONE_" + port_);
    EXPECT_EQ(comm_->Open(), OPOS_E_FAILURE);
    EXPECT_FALSE(comm_->IsOpen());
}

// A QLN port has a driver of its own with a 124-byte input queue; RTS is dropped on both kinds.
struct PortKindCase {
    const char* name;
    const char* prefix;
    DWORD inQueue;
};
class VeltroCommPortKindTest : public VeltroCommTest, public ::testing::WithParamInterface<PortKindCase> {};

TEST_P(VeltroCommPortKindTest, SetsUpTheDriverQueueAndDropsRts) {
    Start(true, harness::UniqueName(GetParam().prefix));
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    log_->With([&](PortLog& log) {
        ASSERT_FALSE(log.inQueues.empty());
        EXPECT_EQ(log.inQueues.front(), GetParam().inQueue);
        ASSERT_FALSE(log.escapes.empty());
        EXPECT_EQ(log.escapes.front(), static_cast<DWORD>(CLRRTS));
    });
}

INSTANTIATE_TEST_SUITE_P(Ports, VeltroCommPortKindTest,
                         ::testing::Values(PortKindCase{"Ordinary", "SS_COM", 512},
                                           PortKindCase{"Qln", "SS_QLN", 124}),
                         [](const ::testing::TestParamInfo<PortKindCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(VeltroCommTest, CloseWaitsForTheLastClient) {
    Start();
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    RecordingSink& sink = NewSink();
    const long id = AddClient(CVeltroComm::kScale, sink);

    EXPECT_EQ(comm_->Close(), OPOS_SUCCESS);
    EXPECT_TRUE(comm_->IsOpen());

    long remaining = -1;
    EXPECT_EQ(comm_->RemoveClient(id, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(comm_->Close(), OPOS_SUCCESS);
    EXPECT_FALSE(comm_->IsOpen());
    EXPECT_TRUE(device_->Endpoint().WaitForDisconnect(kBoundMs));
}

// ---- Clients -------------------------------------------------------------------------------------

TEST_F(VeltroCommTest, ClientsAreTheScannerAndTheScaleOnly) {
    Start();
    RecordingSink& sink = NewSink();
    for (long unit : {0L, 3L, -1L, 65536L}) {
        long id = -1;
        EXPECT_EQ(comm_->AddClient(unit, &id, &sink), OPOS_E_FAILURE) << unit;
        EXPECT_EQ(id, 0);
    }
    EXPECT_FALSE(comm_->GetSlotExists(CVeltroComm::kScanner));
    const long scanner = AddClient(CVeltroComm::kScanner, sink);
    const long scale = AddClient(CVeltroComm::kScale, sink);
    EXPECT_EQ(scanner, 1 * 65536);
    EXPECT_EQ(scale, 2 * 65536);
    EXPECT_TRUE(comm_->GetSlotExists(CVeltroComm::kScanner));
    EXPECT_EQ(comm_->GetSlotConfiguration(CVeltroComm::kScanner), 255);

    EXPECT_EQ(comm_->Release(scanner), OPOS_E_ILLEGAL);
    EXPECT_EQ(comm_->Claim(scanner), OPOS_SUCCESS);
    EXPECT_EQ(comm_->Release(scanner), OPOS_SUCCESS);
    EXPECT_EQ(comm_->Claim(scanner + 5), OPOS_E_FAILURE);
    long remaining = -1;
    EXPECT_EQ(comm_->RemoveClient(3 * 65536, &remaining), OPOS_E_FAILURE);
    EXPECT_EQ(remaining, 2);
}

// ---- The identification and re-initialisation ------------------------------------------------------

// The unit announces itself after the port opened; its identification reaches the scanner's document
// even before it is enabled, and the re-initialisation sends "f", then the enable and the stored
// settings in the order A..D, each acknowledged.
TEST_F(VeltroCommTest, IdentificationIsDeliveredAndReinitialiseReplaysTheSettings) {
    announce_ = true;
    Start();
    RecordingSink& scanner = NewSink();
    RecordingSink& scale = NewSink();
    const long scannerId = AddClient(CVeltroComm::kScanner, scanner);
    AddClient(CVeltroComm::kScale, scale);
    OpenAndAnnounce();

    ASSERT_TRUE(scanner.WaitForRecords(1));
    EXPECT_EQ(scanner.Records().front(), sssim::kIdentification);
    EXPECT_TRUE(comm_->IsIdentificationPending());
    EXPECT_TRUE(scale.Records().empty());

    // Settings B and A (selector, data) while the scanner is off: acknowledged and remembered.
    const std::string selectorA = "0^pAd\r";
    const std::string selectorB = "0^pBd\r";
    const std::string dataA = "0^`A1234\r";
    const std::string dataB = "0^`B5678\r";
    for (const std::string& setting : {selectorB, dataB, selectorA, dataA}) {
        const long count = static_cast<long>(setting.size());
        ASSERT_EQ(comm_->SendSetting(scannerId, setting, count), OPOS_SUCCESS) << setting;
        ASSERT_EQ(comm_->RememberSetting(setting, count), OPOS_SUCCESS);
    }

    const uint32_t before = clock_.TickCount();
    EXPECT_EQ(comm_->Reinitialise(scannerId, true), OPOS_SUCCESS);
    EXPECT_GE(clock_.TickCount() - before, 600u);
    EXPECT_TRUE(comm_->IsInitialised());
    EXPECT_EQ(comm_->GetPowerState(), OPOS_SUCCESS);

    const std::vector<std::string> texts = HostTexts();
    const std::vector<std::string> expected = {"0^pBd", "0^`B5678", "0^pAd",    "0^`A1234", "f",
                                               "01",    "0^pAd",    "0^`A1234", "0^pBd",    "0^`B5678"};
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(device_->With([](ScaleScannerUnit& unit, uint32_t) { return unit.ScannerOn(); }));
    EXPECT_EQ(device_->Refusals(), "");
}

// After a power failure a document asks the unit to identify itself ("00" CR) and waits up to
// 7200 ms for the re-initialisation that the identification causes.
TEST_F(VeltroCommTest, RequestIdentificationWaitsForTheReinitialisation) {
    announce_ = true;
    Start();
    RecordingSink& scanner = NewSink();
    const long scannerId = AddClient(CVeltroComm::kScanner, scanner);
    OpenAndAnnounce();
    ASSERT_TRUE(scanner.WaitForRecords(1));
    comm_->ClearIdentification();

    // The delivery thread's part: re-initialise once the identification has come.
    std::future<long> reinitialised = std::async(std::launch::async, [&] {
        if (!scanner.WaitForRecords(2)) return -1L;
        return comm_->Reinitialise(scannerId, false);
    });
    comm_->RequestIdentification(scannerId);
    EXPECT_EQ(reinitialised.get(), OPOS_SUCCESS);
    EXPECT_TRUE(comm_->IsInitialised());
    EXPECT_EQ(Taken(HostCommand::kIdentify), 1u);

    // Nobody answers: the wait ends after 7200 ms.
    comm_->ClearInitialised();
    device_->With(
        [](ScaleScannerUnit& unit, uint32_t) { unit.SetAck(HostCommand::kIdentify, Ack::kWithheld); });
    uint32_t advanced = 0;
    WhileTimePasses(
        [&] {
            comm_->RequestIdentification(scannerId);
            return 0L;
        },
        &advanced);
    EXPECT_GE(advanced, 7200u);
    EXPECT_FALSE(comm_->IsInitialised());
}

// A re-initialisation whose enable the unit refuses or does not answer fails with that result and
// leaves the line not initialised.
TEST_F(VeltroCommTest, ReinitialiseEndsAtTheFirstFailure) {
    Start();
    RecordingSink& scanner = NewSink();
    const long scannerId = AddClient(CVeltroComm::kScanner, scanner);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    ScriptAck(HostCommand::kScannerOn, Ack::kNegative);
    EXPECT_EQ(comm_->Reinitialise(scannerId, true), OPOS_E_FAILURE);
    EXPECT_FALSE(comm_->IsInitialised());
    ScriptAck(HostCommand::kScannerOn, Ack::kWithheld);
    EXPECT_EQ(WhileTimePasses([&] { return comm_->Reinitialise(scannerId, true); }), OPOS_E_TIMEOUT);
    EXPECT_FALSE(comm_->IsInitialised());
    EXPECT_EQ(Taken(HostCommand::kReinitialise), 2u);
}

// ---- Enabling and acknowledgements -------------------------------------------------------------

struct AckCase {
    const char* name;
    bool on;
    Ack ack;
    long result;
    bool enabledAfter;
};
class VeltroCommEnableTest : public VeltroCommTest, public ::testing::WithParamInterface<AckCase> {};

// Either answer counts for the enable and the disable; no answer in 750 ms is 112 and leaves the
// document disabled.
TEST_P(VeltroCommEnableTest, ScannerEnableWaitsForTheUnitsAnswer) {
    const AckCase& c = GetParam();
    Start();
    RecordingSink& sink = NewSink();
    RecordingSink& scale = NewSink();
    const long id = AddClient(CVeltroComm::kScanner, sink);
    const long scaleId = AddClient(CVeltroComm::kScale, scale);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetDeviceEnabled(scaleId, true), OPOS_SUCCESS);
    if (!c.on) {
        ASSERT_EQ(comm_->SetDeviceEnabled(id, true), OPOS_SUCCESS);
    }
    ScriptAck(c.on ? HostCommand::kScannerOn : HostCommand::kScannerOff, c.ack);

    uint32_t advanced = 0;
    EXPECT_EQ(WhileTimePasses([&] { return comm_->SetDeviceEnabled(id, c.on); }, &advanced), c.result);

    EXPECT_EQ(Taken(c.on ? HostCommand::kScannerOn : HostCommand::kScannerOff), 1u);
    if (c.result == OPOS_E_TIMEOUT) {
        EXPECT_GE(advanced, 750u);
    }
    // A label reaches the document only while it is enabled; the scale answer behind it shows that
    // the label has been handled.
    device_->SendRecord("A012345678905");
    device_->SendRecord("1101234");
    ASSERT_TRUE(scale.WaitForRecords(1));
    EXPECT_EQ(sink.Records(),
              c.enabledAfter ? std::vector<std::string>{"A012345678905"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VeltroCommEnableTest,
    ::testing::Values(AckCase{"EnablePositive", true, Ack::kPositive, OPOS_SUCCESS, true},
                      AckCase{"EnableNegative", true, Ack::kNegative, OPOS_SUCCESS, true},
                      AckCase{"EnableWithheld", true, Ack::kWithheld, OPOS_E_TIMEOUT, false},
                      AckCase{"DisablePositive", false, Ack::kPositive, OPOS_SUCCESS, false},
                      AckCase{"DisableWithheld", false, Ack::kWithheld, OPOS_E_TIMEOUT, false}),
    [](const ::testing::TestParamInfo<AckCase>& info) { return std::string(info.param.name); });

// A setting is acknowledged (0), refused ("001": 111) or not answered (112 after 750 ms).
struct SettingCase {
    const char* name;
    Ack ack;
    long result;
};
class VeltroCommSettingTest : public VeltroCommTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(VeltroCommSettingTest, SettingGivesTheUnitsAnswer) {
    Start();
    RecordingSink& sink = NewSink();
    const long id = AddClient(CVeltroComm::kScanner, sink);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    ScriptAck(HostCommand::kSelector, GetParam().ack);
    const std::string selector = "0^pCd\r";

    uint32_t advanced = 0;
    EXPECT_EQ(WhileTimePasses([&] { return comm_->SendSetting(id, selector, 6); }, &advanced),
              GetParam().result);
    EXPECT_EQ(Taken(HostCommand::kSelector), 1u);
    if (GetParam().result == OPOS_E_TIMEOUT) {
        EXPECT_GE(advanced, 750u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, VeltroCommSettingTest,
                         ::testing::Values(SettingCase{"Positive", Ack::kPositive, OPOS_SUCCESS},
                                           SettingCase{"Negative", Ack::kNegative, OPOS_E_FAILURE},
                                           SettingCase{"Withheld", Ack::kWithheld, OPOS_E_TIMEOUT}),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(VeltroCommTest, SettingCountOutsideTheTextOrOver125Gives106AndSendsNothing) {
    Start();
    RecordingSink& sink = NewSink();
    const long id = AddClient(CVeltroComm::kScanner, sink);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    const std::string longText(200, 'x');
    const struct {
        const std::string text;
        long count;
    } cases[] = {{"0^pAd\r", 0}, {"0^pAd\r", -1}, {"0^pAd\r", 7}, {"0^pAd\r", 256 + 6}, {longText, 126}};
    for (const auto& c : cases) {
        EXPECT_EQ(comm_->SendSetting(id, c.text, c.count), OPOS_E_ILLEGAL) << c.count;
        EXPECT_EQ(comm_->RememberSetting(c.text, c.count), OPOS_E_ILLEGAL) << c.count;
    }
    EXPECT_EQ(comm_->SendSetting(id + 1, "0^pAd\r", 6), OPOS_E_ILLEGAL);
    EXPECT_TRUE(Writes().empty());
}

// The scale has nothing to switch at the unit; on a blocked line the scanner's state is only stored.
TEST_F(VeltroCommTest, ScaleAndBlockedLineStoreTheStateOnly) {
    Start();
    RecordingSink& scanner = NewSink();
    RecordingSink& scale = NewSink();
    const long scannerId = AddClient(CVeltroComm::kScanner, scanner);
    const long scaleId = AddClient(CVeltroComm::kScale, scale);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    EXPECT_EQ(comm_->SetDeviceEnabled(scaleId, true), OPOS_SUCCESS);
    platform::UniqueHandle busy = NamedEvent("OlePosPO_Busy_");
    ::SetEvent(busy.Get());
    EXPECT_TRUE(comm_->IsLineBlocked());
    EXPECT_EQ(comm_->SetDeviceEnabled(scannerId, true), OPOS_SUCCESS);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(comm_->SetDeviceEnabled(3 * 65536, true), OPOS_E_ILLEGAL);
    EXPECT_EQ(comm_->SetDeviceEnabled(scannerId + 9, true), OPOS_E_ILLEGAL);
    ::ResetEvent(busy.Get());

    // Removing the enabled scanner client sends nothing either.
    long remaining = -1;
    EXPECT_EQ(comm_->RemoveClient(scannerId, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 1);
    EXPECT_TRUE(Writes().empty());
}

// ---- Records from the unit -----------------------------------------------------------------------

// Labels reach the scanner's enabled documents, each label of a two-label read on its own; scale
// answers reach the scale's with their CR; a record longer than the unit can send is dropped whole.
TEST_F(VeltroCommTest, RecordsReachTheirUnitsDocuments) {
    Start();
    const Documents documents = OpenWithBothEnabled();
    RecordingSink& scanner = documents.scanner;
    RecordingSink& scale = documents.scale;

    device_->SendRecord("A012345678905");
    device_->SendRecord("F" + std::string(13, '1') + "F" + std::string(13, '2'));
    device_->SendRecord(std::string(300, 'A'));
    device_->SendRecord("B12345");
    device_->SendRecord("1101234");
    device_->SendRecord("C" + std::string(8, '3') + std::string(8, '4'));

    ASSERT_TRUE(scanner.WaitForRecords(5));
    ASSERT_TRUE(scale.WaitForRecords(1));
    const std::vector<std::string> labels = {"A012345678905", "F" + std::string(13, '1'),
                                             "F" + std::string(13, '2'), "FF" + std::string(8, '3'),
                                             "FF" + std::string(8, '4')};
    EXPECT_EQ(scanner.Records(), labels);
    EXPECT_EQ(scale.Records(), std::vector<std::string>{"1101234\r"});
    EXPECT_EQ(comm_->DroppedRecords(), 1u);
}

// Bytes without a CR never overrun the receive buffer: the oldest go, and records after the next CR
// arrive whole; a read that comes back short keeps what it brought.
TEST_F(VeltroCommTest, EndlessBytesAndShortReadsKeepLaterRecordsWhole) {
    Start();
    RecordingSink& scanner = NewSink();
    const long scannerId = AddClient(CVeltroComm::kScanner, scanner);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetDeviceEnabled(scannerId, true), OPOS_SUCCESS);
    log_->With([](PortLog& log) { log.shortReadsTo = 5; });

    device_->SendRaw(std::vector<uint8_t>(2000, 'A'));
    device_->SendRecord("");
    device_->SendRecord("E01234565");
    device_->SendRecord("A012345678905");

    ASSERT_TRUE(scanner.WaitForRecords(2));
    EXPECT_EQ(scanner.Records(), (std::vector<std::string>{"E01234565", "A012345678905"}));
    EXPECT_FALSE(comm_->GetLineCondition(CVeltroComm::kScanner).readFailed);
}

// ---- The send queue ------------------------------------------------------------------------------

// Only records of 2..125 bytes for units 0..2 are written; the others go without a word.
TEST_F(VeltroCommTest, BadQueuedRecordsAreDroppedUnwritten) {
    Start();
    RecordingSink& scale = NewSink();
    const long scaleId = AddClient(CVeltroComm::kScale, scale);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetDeviceEnabled(scaleId, true), OPOS_SUCCESS);

    EXPECT_EQ(comm_->QueueFrame(scaleId, Record("")), OPOS_SUCCESS);                     // 1 byte
    EXPECT_EQ(comm_->QueueFrame(scaleId, Record(std::string(125, '1'))), OPOS_SUCCESS);  // 126 bytes
    EXPECT_EQ(comm_->QueueFrame(3 * 65536, Record("11")), OPOS_SUCCESS);                 // unit 3
    EXPECT_EQ(comm_->QueueFrame(scaleId, nullptr, 3), OPOS_E_ILLEGAL);
    EXPECT_EQ(comm_->QueueFrame(scaleId, Record(std::string(124, '1'))), OPOS_SUCCESS);  // 125 bytes
    EXPECT_EQ(comm_->QueueFrame(scaleId, Record("11")), OPOS_SUCCESS);

    ASSERT_TRUE(scale.WaitForRecords(1));
    const std::vector<std::string> written = Writes();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].size(), 125u);
    EXPECT_EQ(written[1], "11\r");
    EXPECT_EQ(scale.Records().back(), "1101234\r");
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 0; }));
}

// A failed write keeps the record at the head of the queue and tells both units' documents.
TEST_F(VeltroCommTest, FailedWriteIsRetriedAndReachesBothUnits) {
    Start();
    const Documents documents = OpenWithBothEnabled();
    RecordingSink& scanner = documents.scanner;
    RecordingSink& scale = documents.scale;
    const long scaleId = documents.scaleId;
    log_->With([](PortLog& log) { log.failWrites = 1; });

    ASSERT_EQ(comm_->QueueFrame(scaleId, Record("11")), OPOS_SUCCESS);

    ASSERT_TRUE(scale.WaitForRecords(1));
    EXPECT_EQ(Writes(), (std::vector<std::string>{"01\r", "11\r", "11\r"}));
    EXPECT_GE(scanner.Wakes(), 1);
    EXPECT_GE(scale.Wakes(), 1);
    EXPECT_TRUE(comm_->TakeLineCondition(CVeltroComm::kScanner).writeFailed);
    EXPECT_TRUE(comm_->TakeLineCondition(CVeltroComm::kScale).writeFailed);
    EXPECT_FALSE(comm_->GetLineCondition(CVeltroComm::kScale).Pending());
}

TEST_F(VeltroCommTest, CancelOutputDropsTheClientsQueuedRecords) {
    Start();
    RecordingSink& scale = NewSink();
    RecordingSink& other = NewSink();
    const long scaleId = AddClient(CVeltroComm::kScale, scale);
    const long otherId = AddClient(CVeltroComm::kScale, other);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    platform::UniqueHandle busy = NamedEvent("OlePosPO_Busy_");
    ::SetEvent(busy.Get());
    ASSERT_EQ(comm_->QueueFrame(scaleId, Record("11")), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueFrame(otherId, Record("13")), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueFrame(scaleId, Record("1Z")), OPOS_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 3; }));

    EXPECT_EQ(comm_->CancelOutput(scaleId), OPOS_SUCCESS);
    EXPECT_EQ(NamedValue("OlePosPO_QueueCount_"), 1);
    ::ResetEvent(busy.Get());
    ASSERT_EQ(comm_->QueueFrame(otherId, Record("13")), OPOS_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return Writes().size() == 2; }));
    EXPECT_EQ(Writes(), (std::vector<std::string>{"13\r", "13\r"}));
}

// ---- CTS and power -------------------------------------------------------------------------------

// The unit drops CTS while a scanner and a scale document are enabled: NotExist is set, the first
// enabled client of each unit is woken, and each unit's document finds the drop, however the other
// handled it.
TEST_F(VeltroCommTest, CtsDropReachesTheScannerAndTheScale) {
    Start();
    const Documents documents = OpenWithBothEnabled();
    RecordingSink& scale = documents.scale;
    // A second scanner document takes over: the first enabled client of the unit is woken, the one
    // before it (disabled now) is not.
    RecordingSink& scanner = NewSink();
    const long scannerId = AddClient(CVeltroComm::kScanner, scanner);
    ASSERT_EQ(comm_->SetDeviceEnabled(documents.scannerId, false), OPOS_SUCCESS);
    ASSERT_EQ(comm_->SetDeviceEnabled(scannerId, true), OPOS_SUCCESS);
    RecordingSink& scannerDisabled = documents.scanner;
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    platform::UniqueHandle cts = NamedEvent("OlePosPO_CTS_");

    device_->SetCts(false);

    ASSERT_TRUE(scanner.WaitForWakes(1));
    ASSERT_TRUE(scale.WaitForWakes(1));
    EXPECT_EQ(scannerDisabled.Wakes(), 0);
    EXPECT_TRUE(IsSet(notExist.Get()));
    EXPECT_FALSE(IsSet(cts.Get()));
    EXPECT_TRUE(comm_->IsLineBlocked());
    // The scanner's document reports first; the scale's still finds the drop.
    const CVeltroComm::LineCondition scannerSaw = comm_->TakeLineCondition(CVeltroComm::kScanner);
    EXPECT_FALSE(scannerSaw.ctsUp);
    EXPECT_FALSE(comm_->GetLineCondition(CVeltroComm::kScanner).Pending());
    const CVeltroComm::LineCondition scaleSaw = comm_->TakeLineCondition(CVeltroComm::kScale);
    EXPECT_FALSE(scaleSaw.ctsUp);

    device_->SetCts(true);
    EXPECT_TRUE(WaitFor([&] { return !IsSet(notExist.Get()); }));
    EXPECT_TRUE(IsSet(cts.Get()));
}

// Power fails while records wait: they are gone, QueueCount is 0, NotExist is set and the power
// state is 107; when power returns NotExist is reset and the line sends again.
TEST_F(VeltroCommTest, PowerFailureEmptiesTheQueueAndPowerReturnClearsNotExist) {
    Start();
    RecordingSink& scale = NewSink();
    const long scaleId = AddClient(CVeltroComm::kScale, scale);
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    platform::UniqueHandle notExist = NamedEvent("OlePosPO_NotExist_");
    platform::UniqueHandle busy = NamedEvent("OlePosPO_Busy_");
    ::SetEvent(busy.Get());
    for (const char* command : {"11", "13", "1Z"})
        ASSERT_EQ(comm_->QueueFrame(scaleId, Record(command)), OPOS_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 3; }));

    ::SetEvent(powerFail_.Get());
    EXPECT_EQ(comm_->IsPowerFailed(), OPOS_E_NOHARDWARE);
    EXPECT_TRUE(WaitFor([&] { return NamedValue("OlePosPO_QueueCount_") == 0; }));
    EXPECT_TRUE(WaitFor([&] { return comm_->GetPowerState() == OPOS_E_NOHARDWARE; }));
    EXPECT_TRUE(IsSet(notExist.Get()));
    EXPECT_EQ(comm_->WaitReady(), 0);

    ::ResetEvent(busy.Get());
    ::ResetEvent(powerFail_.Get());
    EXPECT_TRUE(WaitFor([&] {
        clock_.Advance(10);
        return !IsSet(notExist.Get());
    }));
    EXPECT_EQ(comm_->IsPowerFailed(), OPOS_SUCCESS);
    EXPECT_EQ(comm_->WaitReady(), 1);
    EXPECT_TRUE(Writes().empty());

    ASSERT_EQ(comm_->QueueFrame(scaleId, Record("11")), OPOS_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return Writes().size() == 1; }));
}

}  // namespace
