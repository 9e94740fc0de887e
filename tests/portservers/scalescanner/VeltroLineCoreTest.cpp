/*
 * Drives VeltroLineCore through a fake link and a clock that skips time, covering three areas.
 * First, how received records reach client sinks by unit and enable state. Second, how enable,
 * settings, re-initialisation and identification queue records and wait for answers. Third, the
 * readiness and line-condition bookkeeping. FakeLink answers from inside QueueFrame by feeding the
 * reply straight back into the core, so most answers arrive before the core begins to wait. The
 * threaded fixture instead feeds answers from a second thread on a manual clock, so a wait can end
 * only by being woken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "portservers/scalescanner/core/VeltroLineCore.h"
#include "tests/portservers/scalescanner/RecordText.h"

namespace veltro {
namespace {

// A clock on which every wait runs out at once unless what it waits for is already there: time
// moves only through waits and pauses, so a withheld answer costs no real time.
class SkippingClock final : public platform::Clock {
  public:
    // The tick is an atomic because threads started by the tests read and move it alongside the
    // main thread.
    uint32_t TickCount() const override { return now_.load(); }
    // A pause only advances the tick, so a test costs no real time however long the core pauses.
    void Sleep(uint32_t milliseconds) const override { now_ += milliseconds; }
    // Jumps the clock by everything left of the wait and returns 0, so a wait whose condition is
    // not already met ends at its deadline in a single step.
    uint32_t WaitSlice(uint32_t remaining) const override {
        now_ += remaining;
        return 0;
    }

  private:
    // Mutable because the const Sleep and WaitSlice advance it.
    mutable std::atomic<uint32_t> now_{5000};
};

// The line object as the core sees it, with a unit that answers records as the test scripts.
class FakeLink final : public VeltroLink {
  public:
    // A set queueResult refuses the record before it is stored. Otherwise the record is stored,
    // and any scripted reply is fed to the unit callback before QueueFrame returns; onQueue then
    // runs last.
    int32_t QueueFrame(int32_t clientId, Bytes record) override {
        if (queueResult != OPOS_SUCCESS) return queueResult;
        queued.emplace_back(clientId, record);
        // Replies are looked up by the exact text sent; a text with no entry gets no reply, which
        // is how tests force a timeout.
        const auto answer = answers.find(S(record));
        if (answer != answers.end() && unit) unit(answer->second);
        if (onQueue) onQueue(record);
        return OPOS_SUCCESS;
    }
    // Both flags are atomic so another thread can flip them while the core reads them.
    bool IsLineBlocked() override { return blocked; }
    bool IsPowerFailed() override { return powerFailed; }

    // Texts in the order they were queued, which tests compare to check the order of sends.
    std::vector<std::string> Sent() const {
        std::vector<std::string> texts;
        for (const auto& q : queued) texts.push_back(S(q.second));
        return texts;
    }

    std::vector<std::pair<int32_t, Bytes>> queued;
    // Mapping a text to an empty reply still calls the unit, but feeding an empty text delivers
    // nothing.
    std::map<std::string, std::string> answers;  // record sent -> what the unit sends back
    std::function<void(const std::string&)> unit;
    std::function<void(const Bytes&)> onQueue;
    int32_t queueResult = OPOS_SUCCESS;
    std::atomic<bool> blocked{false};
    std::atomic<bool> powerFailed{false};
};

struct RecordingSink final : RecordSink {
    // With full set, the sink refuses the record and stores nothing, as an out-of-memory sink
    // would.
    bool Take(const VeltroRecord& record) override {
        if (full) return false;
        records.push_back(record);
        return true;
    }
    // Counts wake-ups so tests can see which clients WakeClients reached.
    void Wake() override { ++wakes; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const VeltroRecord& r : records) texts.push_back(S(r.data));
        return texts;
    }
    std::vector<VeltroRecord> records;
    bool full = false;
    int wakes = 0;
};

// Test answers: kAck and kNak are the positive and negative answers scripted for the unit, and the
// two settings are each a selector followed by its data text.
const std::string kAck = "00\r";
const std::string kNak = "001\r";
const std::string kEnable = "01\r";
const std::string kDisable = "06\r";
const std::string kSelectorA = "0^pAd\r";
const std::string kDataA = "0^`setting-a\r";
const std::string kSelectorB = "0^pBd\r";
const std::string kDataB = "0^`setting-b\r";

class VeltroLineCoreTest : public ::testing::Test {
  protected:
    // Routes every scripted reply back into the core's receive path. It also raises CTS in both
    // the modem status and the line conditions, so the line reads as ready; WaitReady gives 0 once
    // the modem status is 0.
    void SetUp() override {
        link.unit = [this](const std::string& answer) { Feed(answer); };
        core.SetModemStatus(kModemCts);
        core.Conditions().SetCtsUp(true);
    }

    // Hands the bytes over in pieces no larger than ReadSpace, adding what each Receive reports
    // taken, until all are consumed.
    void Feed(const std::string& text) {
        const Bytes bytes = B(text);
        size_t done = 0;
        while (done < bytes.size()) {
            const size_t space = core.ReadSpace();
            done += core.Receive(bytes.data() + done, std::min(space, bytes.size() - done));
        }
    }
    // A document of the unit opened: registered, slot present.
    int32_t Open(int32_t unit, RecordingSink* sink) {
        // Starting at -1 shows that AddClient wrote the id.
        int32_t id = -1;
        EXPECT_EQ(core.AddClient(unit, &id, sink), OPOS_SUCCESS);
        // Makes the unit's slot exist; SetDeviceEnabled refuses a client whose slot does not exist
        // yet.
        core.MarkUnitPresent(unit);
        return id;
    }
    // Enables with the enable acknowledged, then clears the script and the queue so a test sees
    // only its own traffic.
    int32_t OpenEnabled(int32_t unit, RecordingSink* sink) {
        const int32_t id = Open(unit, sink);
        link.answers[kEnable] = kAck;
        EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
        link.answers.clear();
        link.queued.clear();
        return id;
    }
    void Remember(const std::string& text) {
        const Bytes bytes = B(text);
        core.RememberSetting(bytes.data(), bytes.size());
    }

    SkippingClock clock;
    FakeLink link;
    // Declared after link and clock, which members are built first, so both exist when the core is
    // constructed with them.
    VeltroLineCore core{link, clock};
};

// --- delivery

TEST_F(VeltroLineCoreTest, LabelsReachTheScannersEnabledClientsWithoutTheCarriageReturn) {
    // Only the enabled scanner client receives labels, each without its carriage return. The first
    // letter sets the code: A gives UPC-A and E gives UPC-E. The third record, B123, reaches no
    // sink at all.
    RecordingSink enabled, disabled, scale;
    OpenEnabled(kUnitScanner, &enabled);
    Open(kUnitScanner, &disabled);
    OpenEnabled(kUnitScale, &scale);
    Feed("A012345678905\rE01234565\rB123\r");
    ASSERT_EQ(enabled.Texts(), (std::vector<std::string>{"A012345678905", "E01234565"}));
    EXPECT_EQ(enabled.records[0].code, kCodeUpcA);
    EXPECT_EQ(enabled.records[0].unit, kUnitScanner);
    EXPECT_EQ(enabled.records[1].code, kCodeUpcE);
    EXPECT_TRUE(disabled.records.empty());
    EXPECT_TRUE(scale.records.empty());
}

// A scale answer keeps its carriage return: 1234567 CR is delivered as 8 bytes, and only to the
// scale's client.
TEST_F(VeltroLineCoreTest, ScaleAnswersReachTheScalesEnabledClientsWithTheirCarriageReturn) {
    RecordingSink scanner, scale;
    OpenEnabled(kUnitScanner, &scanner);
    OpenEnabled(kUnitScale, &scale);
    Feed("1234567\r");
    ASSERT_EQ(scale.records.size(), 1u);
    EXPECT_EQ(scale.records[0].Length(), 8u);
    EXPECT_EQ(S(scale.records[0].data), "1234567\r");
    EXPECT_EQ(scale.records[0].unit, kUnitScale);
    EXPECT_TRUE(scanner.records.empty());
}

// 254 digits and a carriage return make 255 bytes, which arrive whole. 255 digits and a carriage
// return make 256 bytes, which are dropped and counted once in DroppedRecords.
TEST_F(VeltroLineCoreTest, LongestScaleAnswerArrivesWholeAndALongerOneIsDropped) {
    RecordingSink scale;
    OpenEnabled(kUnitScale, &scale);
    Feed(std::string(254, '1') + "\r" + std::string(255, '1') + "\r");
    ASSERT_EQ(scale.records.size(), 1u);
    EXPECT_EQ(scale.records[0].Length(), 255u);
    EXPECT_EQ(core.DroppedRecords(), 1u);
}

// One record holding a 14-character F read twice yields two records of 14 characters, both EAN-13.
// The C record, made of the same 8 digits twice, yields two records of FF and those digits, both
// EAN-8. Every enabled client gets all four.
TEST_F(VeltroLineCoreTest, TwoLabelReadsGiveEachEnabledClientTwoRecords) {
    RecordingSink first, second;
    OpenEnabled(kUnitScanner, &first);
    OpenEnabled(kUnitScanner, &second);
    Feed("F4901234567894F4901234567894\rC4901234749012347\r");
    for (RecordingSink* sink : {&first, &second}) {
        ASSERT_EQ(sink->Texts(),
                  (std::vector<std::string>{"F4901234567894", "F4901234567894", "FF49012347", "FF49012347"}));
        EXPECT_EQ(sink->records[0].code, kCodeEan13);
        EXPECT_EQ(sink->records[1].code, kCodeEan13);
        EXPECT_EQ(sink->records[2].code, kCodeEan8);
        EXPECT_EQ(sink->records[3].code, kCodeEan8);
    }
}

// Once the only enabled client disables, the slot is off and a label fed afterwards reaches
// nobody.
TEST_F(VeltroLineCoreTest, NothingIsDeliveredToADisabledSlot) {
    RecordingSink scanner;
    const int32_t id = OpenEnabled(kUnitScanner, &scanner);
    link.answers[kDisable] = kAck;
    ASSERT_EQ(core.SetDeviceEnabled(id, false), OPOS_SUCCESS);
    EXPECT_FALSE(core.SlotEnabled(kUnitScanner));
    Feed("A012345678905\r");
    EXPECT_TRUE(scanner.records.empty());
}

// When the first sink refuses a record, that record goes to no later client. Once the sink accepts
// again, the next record reaches the second client, so the refusal ends one record's delivery
// only.
TEST_F(VeltroLineCoreTest, SinkOutOfMemoryStopsDeliveryForTheRest) {
    RecordingSink full, after;
    full.full = true;
    OpenEnabled(kUnitScanner, &full);
    OpenEnabled(kUnitScanner, &after);
    Feed("A012345678905\r");
    EXPECT_TRUE(after.records.empty());
    full.full = false;
    Feed("A012345678905\r");
    EXPECT_EQ(after.records.size(), 1u);
}

// An 11-character identification reaches every scanner client, enabled or not, with kCodeNone, and
// sets the pending flag; the scale's client gets nothing.
TEST_F(VeltroLineCoreTest, IdentificationReachesEveryScannerClientAndSetsTheFlag) {
    RecordingSink disabled, enabled, scale;
    Open(kUnitScanner, &disabled);
    OpenEnabled(kUnitScanner, &enabled);
    OpenEnabled(kUnitScale, &scale);
    Feed("[t2906e5-ab\r");
    EXPECT_TRUE(core.IdentificationPending());
    EXPECT_EQ(disabled.Texts(), std::vector<std::string>{"[t2906e5-ab"});
    EXPECT_EQ(enabled.Texts(), std::vector<std::string>{"[t2906e5-ab"});
    EXPECT_EQ(disabled.records[0].code, kCodeNone);
    EXPECT_TRUE(scale.records.empty());

    // While the flag is set, the chosen unit's labels reach its disabled clients too.
    Feed("A012345678905\r");
    // The disabled client now holds the identification and the label.
    EXPECT_EQ(disabled.records.size(), 2u);
}

// With only the scale open, identification goes to the scale's client and sets the flag; case does
// not matter, since the lowercase form above was accepted too.
TEST_F(VeltroLineCoreTest, IdentificationGoesToTheScaleWhenNoScannerIsOpen) {
    RecordingSink scale;
    Open(kUnitScale, &scale);
    EXPECT_EQ(core.SelectIdentUnit(), kUnitScale);
    Feed("[T2906E5-ABCDEF\r");  // 15 characters: not an identification
    EXPECT_FALSE(core.IdentificationPending());
    Feed("[T2906E5-01\r");
    EXPECT_TRUE(core.IdentificationPending());
    EXPECT_EQ(scale.Texts(), std::vector<std::string>{"[T2906E5-01"});
}

// With no client at all the scanner is chosen, and with both units open the scanner wins even when
// the scale opened first.
TEST_F(VeltroLineCoreTest, SelectIdentUnitPrefersTheScannerAndDefaultsToIt) {
    EXPECT_EQ(core.SelectIdentUnit(), kUnitScanner);
    RecordingSink scale, scanner;
    Open(kUnitScale, &scale);
    Open(kUnitScanner, &scanner);
    EXPECT_EQ(core.SelectIdentUnit(), kUnitScanner);
}

// Only a client's first claim clears the flag; claiming again succeeds but leaves it set. Release
// then works once and refuses a second time.
TEST_F(VeltroLineCoreTest, NewClaimClearsTheIdentificationFlag) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    Feed("[T2906E5-01\r");
    ASSERT_EQ(core.Claim(id), OPOS_SUCCESS);
    EXPECT_FALSE(core.IdentificationPending());
    Feed("[T2906E5-01\r");
    ASSERT_EQ(core.Claim(id), OPOS_SUCCESS);  // already claimed: the flag stays
    EXPECT_TRUE(core.IdentificationPending());
    EXPECT_EQ(core.Release(id), OPOS_SUCCESS);
    EXPECT_EQ(core.Release(id), OPOS_E_ILLEGAL);
}

// The disabled scanner client before the enabled ones is skipped, and only the first enabled
// scanner client is woken. Disabling the scale's only client turns the scale's slot off, so the
// second round wakes the scanner alone.
TEST_F(VeltroLineCoreTest, WakeClientsWakesTheFirstEnabledClientOfEachEnabledUnit) {
    RecordingSink disabledScanner, scanner, secondScanner, scale;
    Open(kUnitScanner, &disabledScanner);
    OpenEnabled(kUnitScanner, &scanner);
    OpenEnabled(kUnitScanner, &secondScanner);
    const int32_t scaleId = OpenEnabled(kUnitScale, &scale);
    core.WakeClients();
    EXPECT_EQ(disabledScanner.wakes, 0);
    EXPECT_EQ(scanner.wakes, 1);
    EXPECT_EQ(secondScanner.wakes, 0);
    EXPECT_EQ(scale.wakes, 1);
    ASSERT_EQ(core.SetDeviceEnabled(scaleId, false), OPOS_SUCCESS);
    core.WakeClients();
    EXPECT_EQ(scanner.wakes, 2);
    EXPECT_EQ(scale.wakes, 1);
}

// --- clients

TEST_F(VeltroLineCoreTest, ClientsRegisterForScannerAndScaleOnly) {
    RecordingSink sink;
    int32_t id = -1;
    for (int32_t unit : {0, 3, -1}) {
        EXPECT_EQ(core.AddClient(unit, &id, &sink), OPOS_E_FAILURE);
        EXPECT_EQ(id, 0);
    }
    EXPECT_EQ(core.AddClient(kUnitScale, &id, &sink), OPOS_SUCCESS);
    EXPECT_EQ(id, 2 * 65536);
    EXPECT_EQ(core.SlotConfiguration(kUnitScale), 255u);
    EXPECT_FALSE(core.SlotExists(kUnitScale));
    core.MarkUnitPresent(kUnitScale);
    EXPECT_TRUE(core.SlotExists(kUnitScale));
    EXPECT_TRUE(core.SlotEnabled(kUnitScale));
    EXPECT_EQ(core.ClientCount(), 1);

    int32_t remaining = -1;
    // Removing the only client reports 0 remaining, and removing the same id again fails.
    EXPECT_EQ(core.RemoveClient(id, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(core.RemoveClient(id, &remaining), OPOS_E_FAILURE);
}

// Removing the last enabled client turns the slot off without queuing a disable to the unit.
TEST_F(VeltroLineCoreTest, RemovingAnEnabledClientSendsNothing) {
    RecordingSink scanner;
    const int32_t id = OpenEnabled(kUnitScanner, &scanner);
    int32_t remaining = -1;
    ASSERT_EQ(core.RemoveClient(id, &remaining), OPOS_SUCCESS);
    EXPECT_FALSE(core.SlotEnabled(kUnitScanner));
    EXPECT_TRUE(link.queued.empty());
}

// --- enable and disable

TEST_F(VeltroLineCoreTest, EnablingTheScannerSendsTheEnableAndWaitsForItsAcknowledgement) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    link.answers[kEnable] = kAck;
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
    EXPECT_EQ(link.Sent(), std::vector<std::string>{kEnable});
    EXPECT_EQ(link.queued[0].first, id);
    EXPECT_TRUE(core.ClientEnabled(id));
    EXPECT_TRUE(core.SlotEnabled(kUnitScanner));

    link.answers[kDisable] = kNak;  // any answer acknowledges the enable and disable themselves
    EXPECT_EQ(core.SetDeviceEnabled(id, false), OPOS_SUCCESS);
    EXPECT_EQ(link.Sent().back(), kDisable);
    EXPECT_FALSE(core.ClientEnabled(id));
}

// Two documents of the scanner enabled (a dead application's among them, before its binding goes):
// one's disable leaves the unit's scanner on and the other's labels coming; the last one's switches
// it off.
TEST_F(VeltroLineCoreTest, ADisableReachesTheUnitOnlyFromTheLastEnabledClient) {
    // Each client is enabled separately, with the queue cleared after each.
    RecordingSink first, second;
    const int32_t a = OpenEnabled(kUnitScanner, &first);
    const int32_t b = OpenEnabled(kUnitScanner, &second);
    link.answers[kDisable] = kAck;
    ASSERT_EQ(core.SetDeviceEnabled(a, false), OPOS_SUCCESS);
    // The first disable queues nothing because the other client is still enabled.
    EXPECT_TRUE(link.queued.empty());
    EXPECT_TRUE(core.SlotEnabled(kUnitScanner));
    EXPECT_FALSE(core.ClientEnabled(a));
    Feed("A012345678905\r");
    EXPECT_TRUE(first.records.empty());
    EXPECT_EQ(second.records.size(), 1u);

    ASSERT_EQ(core.SetDeviceEnabled(b, false), OPOS_SUCCESS);
    EXPECT_EQ(link.Sent(), std::vector<std::string>{kDisable});
    EXPECT_FALSE(core.SlotEnabled(kUnitScanner));
}

// With no reply, the skipping clock lets the wait run the full kAckTimeoutMs before
// OPOS_E_TIMEOUT, and neither the client nor the slot is left enabled.
TEST_F(VeltroLineCoreTest, EnableWithoutAcknowledgementAnswers112AndStaysDisabled) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    const uint32_t start = clock.TickCount();
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_E_TIMEOUT);
    EXPECT_GE(clock.TickCount() - start, kAckTimeoutMs);
    EXPECT_FALSE(core.ClientEnabled(id));
    EXPECT_FALSE(core.SlotEnabled(kUnitScanner));
}

// The enable times out before any replay starts, so the stored settings are never sent even though
// they would be acknowledged.
TEST_F(VeltroLineCoreTest, EnableWithSettingsStoredButNoAcknowledgementSendsNoSettings) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    Remember(kSelectorA);
    Remember(kDataA);
    link.answers = {{kSelectorA, kAck}, {kDataA, kAck}};  // only the enable goes unanswered
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_E_TIMEOUT);
    EXPECT_EQ(link.Sent(), std::vector<std::string>{kEnable});
    EXPECT_FALSE(core.ClientEnabled(id));
}

// Settings are remembered B first, yet after the enable they are replayed A then B, each selector
// before its data.
TEST_F(VeltroLineCoreTest, EnableReplaysTheStoredSettingsInOrder) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    for (const std::string& text : {kSelectorB, kDataB, kSelectorA, kDataA}) Remember(text);
    link.answers = {{kEnable, kAck}, {kSelectorA, kAck}, {kDataA, kAck}, {kSelectorB, kAck}, {kDataB, kAck}};
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
    EXPECT_EQ(link.Sent(), (std::vector<std::string>{kEnable, kSelectorA, kDataA, kSelectorB, kDataB}));
    EXPECT_TRUE(core.ClientEnabled(id));
}

// The negative answer to A's data stops the replay with OPOS_E_FAILURE, so B is never sent. On the
// retry A goes through, and B's unanswered selector gives a timeout. The client stays disabled
// both times.
TEST_F(VeltroLineCoreTest, ReplayFailureEndsTheEnableWithItsResult) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    for (const std::string& text : {kSelectorA, kDataA, kSelectorB, kDataB}) Remember(text);
    link.answers = {{kEnable, kAck}, {kSelectorA, kAck}, {kDataA, kNak}};
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_E_FAILURE);
    EXPECT_EQ(link.Sent(), (std::vector<std::string>{kEnable, kSelectorA, kDataA}));
    EXPECT_FALSE(core.ClientEnabled(id));

    link.answers[kDataA] = kAck;  // now B's selector goes unanswered
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_E_TIMEOUT);
    EXPECT_EQ(link.Sent().back(), kSelectorB);
}

// Enabling the scale queues nothing, and with the line blocked the scanner's enable also only
// records the state; both clients end up enabled.
TEST_F(VeltroLineCoreTest, BlockedLineAndScaleOnlyStoreTheState) {
    RecordingSink scanner, scale;
    const int32_t scannerId = Open(kUnitScanner, &scanner);
    const int32_t scaleId = Open(kUnitScale, &scale);
    EXPECT_EQ(core.SetDeviceEnabled(scaleId, true), OPOS_SUCCESS);
    EXPECT_TRUE(core.ClientEnabled(scaleId));
    link.blocked = true;
    EXPECT_EQ(core.SetDeviceEnabled(scannerId, true), OPOS_SUCCESS);
    EXPECT_TRUE(core.ClientEnabled(scannerId));
    EXPECT_TRUE(link.queued.empty());
}

// Id 0, an id of unit 3, the id one past the registered client and -1 are all refused by both
// commands.
TEST_F(VeltroLineCoreTest, CommandsOfUnknownClientsAnswer106) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    const Bytes text = B(kSelectorA);
    for (int32_t bad : {0, 3 * 65536, id + 1, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(core.SetDeviceEnabled(bad, true), OPOS_E_ILLEGAL);
        EXPECT_EQ(core.SendSetting(bad, text.data(), text.size()), OPOS_E_ILLEGAL);
    }
    int32_t scaleId = -1;
    // The scale client reuses the scanner's sink; it is registered without MarkUnitPresent.
    ASSERT_EQ(core.AddClient(kUnitScale, &scaleId, &scanner), OPOS_SUCCESS);
    EXPECT_EQ(core.SetDeviceEnabled(scaleId, true), OPOS_E_ILLEGAL);  // its slot does not exist yet
    EXPECT_TRUE(link.queued.empty());
}

// Power fails while the enable is queued, so the wait ends early with the queue's own result,
// OPOS_SUCCESS, well before the timeout.
TEST_F(VeltroLineCoreTest, PowerFailureEndsTheEnableWaitWithTheQueuesResult) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    link.onQueue = [this](const Bytes&) { link.powerFailed = true; };
    const uint32_t start = clock.TickCount();
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
    EXPECT_LT(clock.TickCount() - start, kAckTimeoutMs);
}

// A refusing queue passes its result through each command, and the failed re-initialisation leaves
// Initialised false.
TEST_F(VeltroLineCoreTest, QueueFailureIsTheCommandsResult) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    link.queueResult = OPOS_E_FAILURE;
    EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_E_FAILURE);
    const Bytes text = B(kSelectorA);
    EXPECT_EQ(core.SendSetting(id, text.data(), text.size()), OPOS_E_FAILURE);
    EXPECT_EQ(core.Reinitialise(id, false), OPOS_E_FAILURE);
    EXPECT_FALSE(core.Initialised());
}

// --- settings

TEST_F(VeltroLineCoreTest, SendSettingAnswersByTheAcknowledgement) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    const Bytes text = B(kSelectorA);
    struct Case {
        const char* answer;
        int32_t result;
    };
    for (const Case& c : {Case{"00\r", OPOS_SUCCESS}, Case{"001\r", OPOS_E_FAILURE},
                          Case{"002\r", OPOS_SUCCESS}, Case{"", OPOS_E_TIMEOUT}}) {
        SCOPED_TRACE(c.answer);
        link.answers[kSelectorA] = c.answer;
        EXPECT_EQ(core.SendSetting(id, text.data(), text.size()), c.result);
        EXPECT_EQ(link.Sent().back(), kSelectorA);
    }
}

// Lengths 0 and 126 and a null pointer are refused before anything is queued, while 125 bytes are
// sent and acknowledged.
TEST_F(VeltroLineCoreTest, SendSettingRefusesLengthsOutside1To125) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    const Bytes text(200, 'x');
    EXPECT_EQ(core.SendSetting(id, text.data(), 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(core.SendSetting(id, text.data(), 126), OPOS_E_ILLEGAL);
    EXPECT_EQ(core.SendSetting(id, nullptr, 5), OPOS_E_ILLEGAL);
    EXPECT_TRUE(link.queued.empty());
    link.answers[std::string(125, 'x')] = kAck;
    EXPECT_EQ(core.SendSetting(id, text.data(), 125), OPOS_SUCCESS);
}

// The unit's reply holds a label and then the acknowledgement; the label reaches the enabled
// client and the acknowledgement still ends the wait.
TEST_F(VeltroLineCoreTest, LabelBeforeTheAcknowledgementStillLetsTheSettingSucceed) {
    RecordingSink scanner;
    const int32_t id = OpenEnabled(kUnitScanner, &scanner);
    link.answers[kSelectorA] = "A012345678905\r" + kAck;
    const Bytes text = B(kSelectorA);
    EXPECT_EQ(core.SendSetting(id, text.data(), text.size()), OPOS_SUCCESS);
    EXPECT_EQ(scanner.records.size(), 1u);
}

// --- re-initialisation and identification

TEST_F(VeltroLineCoreTest, ReinitialiseSendsTheResetPausesAndSetsInitialised) {
    RecordingSink scale;
    const int32_t id = Open(kUnitScale, &scale);
    core.SetPowerState(kPowerFailed);
    const uint32_t start = clock.TickCount();
    EXPECT_EQ(core.Reinitialise(id, false), OPOS_SUCCESS);
    EXPECT_EQ(link.Sent(), std::vector<std::string>{"f\r"});
    EXPECT_GE(clock.TickCount() - start, kReinitialisePauseMs);
    EXPECT_EQ(core.PowerState(), 0);
    EXPECT_TRUE(core.Initialised());
}

// For an enabled scanner the reset is followed by the enable and the replay of the stored
// settings, in that order.
TEST_F(VeltroLineCoreTest, ReinitialiseOfAnEnabledScannerEnablesAndReplays) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    Remember(kSelectorA);
    Remember(kDataA);
    link.answers = {{kEnable, kAck}, {kSelectorA, kAck}, {kDataA, kAck}};
    EXPECT_EQ(core.Reinitialise(id, true), OPOS_SUCCESS);
    EXPECT_EQ(link.Sent(), (std::vector<std::string>{"f\r", kEnable, kSelectorA, kDataA}));
    EXPECT_TRUE(core.Initialised());
}

// A negative answer to the enable fails here, and no answer times out; after either, Initialised
// stays false.
TEST_F(VeltroLineCoreTest, ReinitialiseFailureLeavesInitialisedAsItWas) {
    RecordingSink scanner;
    const int32_t id = Open(kUnitScanner, &scanner);
    link.answers = {{kEnable, kNak}};  // here a negative answer fails
    EXPECT_EQ(core.Reinitialise(id, true), OPOS_E_FAILURE);
    EXPECT_FALSE(core.Initialised());
    link.answers.clear();
    EXPECT_EQ(core.Reinitialise(id, true), OPOS_E_TIMEOUT);
    EXPECT_FALSE(core.Initialised());
}

// The identify command goes unanswered, so the wait runs kIdentifySteps slices of kIdentifyStepMs:
// at least their total, and under one slice more.
TEST_F(VeltroLineCoreTest, RequestIdentificationWaitsAtMost7200Ms) {
    RecordingSink scale;
    const int32_t id = Open(kUnitScale, &scale);
    const uint32_t start = clock.TickCount();
    core.RequestIdentification(id);
    EXPECT_EQ(link.Sent(), std::vector<std::string>{"00\r"});
    EXPECT_GE(clock.TickCount() - start, kIdentifyStepMs * kIdentifySteps);
    EXPECT_LT(clock.TickCount() - start, kIdentifyStepMs * kIdentifySteps + kIdentifyStepMs);
}

// Waits across threads on a manual clock: what a wait waits for comes from another thread, and
// the clock moves only by the pauses the commands take.
class VeltroThreadsTest : public ::testing::Test {
  protected:
    int32_t Open(int32_t unit) {
        // Every client shares the fixture's single sink.
        int32_t id = 0;
        EXPECT_EQ(core.AddClient(unit, &id, &sink), OPOS_SUCCESS);
        core.MarkUnitPresent(unit);
        return id;
    }
    // Passes all bytes in one Receive call, without the ReadSpace chunking of the other fixture.
    void Feed(const std::string& text) {
        const Bytes bytes = B(text);
        core.Receive(bytes.data(), bytes.size());
    }

    platform::ManualClock clock{100};
    FakeLink link;
    VeltroLineCore core{link, clock};
    RecordingSink sink;
    // Holds the thread a callback starts; each test joins it before its checks.
    std::thread other;
};

// "00" CR, the unit's identification, the delivery thread's re-initialisation: the main thread's
// wait ends without the clock passing 7200 ms.
TEST_F(VeltroThreadsTest, RequestIdentificationEndsWhenTheDeliveryThreadReinitialises) {
    // The reply to the identify command is fed on the main thread from inside QueueFrame. Once
    // identification is pending, a second thread re-initialises and clears the flag. The clock
    // ends at 100 plus the reset pause, so the identification wait was woken rather than run out.
    const int32_t id = Open(kUnitScale);
    link.unit = [&](const std::string& answer) {
        Feed(answer);
        if (!core.IdentificationPending()) return;
        other = std::thread([&] {
            core.Reinitialise(id, false);
            core.ClearIdentification();
        });
    };
    link.answers["00\r"] = "[T2906E5-01\r";
    core.RequestIdentification(id);
    other.join();
    EXPECT_TRUE(core.Initialised());
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{"[T2906E5-01"});
    EXPECT_EQ(link.Sent(), (std::vector<std::string>{"00\r", "f\r"}));
    EXPECT_EQ(clock.TickCount(), 100u + kReinitialisePauseMs);  // only the pause passed
}

// An acknowledgement read on the line's reader thread ends a wait on the main thread.
TEST_F(VeltroThreadsTest, AcknowledgementArrivesFromTheReaderThread) {
    const int32_t id = Open(kUnitScanner);
    // The negative answer comes from another thread after queuing; the clock still reading 100
    // shows the wait was woken and never timed out.
    link.onQueue = [&](const Bytes&) { other = std::thread([&] { Feed("001\r"); }); };
    const Bytes text = B(kSelectorA);
    EXPECT_EQ(core.SendSetting(id, text.data(), text.size()), OPOS_E_FAILURE);
    other.join();
    EXPECT_EQ(clock.TickCount(), 100u);
}

// A label read while a setting waits for its acknowledgement reaches the scanner, and the
// acknowledgement after it still ends the wait: the reader is not held up by the waiting command.
TEST_F(VeltroThreadsTest, ReaderDeliversWhileASettingWaits) {
    const int32_t id = Open(kUnitScanner);
    // With the line blocked the enable only records the state, leaving the queue empty for the
    // setting.
    link.blocked = true;  // enable without sending
    ASSERT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
    link.blocked = false;
    std::mutex lock;
    std::condition_variable fedChanged;
    bool fed = false;
    link.onQueue = [&](const Bytes&) {
        other = std::thread([&] {
            // A label and the acknowledgement arrive in one Receive on the other thread while the
            // main thread waits.
            Feed("A012345678905\r00\r");
            std::lock_guard<std::mutex> hold(lock);
            fed = true;
            fedChanged.notify_all();
        });
    };
    // Should the reader be held up, the wait runs out on the clock instead of hanging the test.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate form covers a notify sent before this wait begins; otherwise, after 10
        // real seconds, the clock jumps past the acknowledgement timeout.
        if (!fedChanged.wait_for(hold, std::chrono::seconds(10), [&] { return fed; }))
            clock.Advance(2 * kAckTimeoutMs);
    });
    const Bytes text = B(kSelectorA);
    EXPECT_EQ(core.SendSetting(id, text.data(), text.size()), OPOS_SUCCESS);
    other.join();
    watchdog.join();
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{"A012345678905"});
}

// --- readiness

TEST_F(VeltroLineCoreTest, WaitReadyWaitsOutTheCommandWindowThenLooksAtCts) {
    // With the command window open, WaitReady spends past its length and then gives 1 because CTS
    // is up. With the modem status at 0 it gives 0. With power failed it gives 0 at once, even
    // with the window open, and no time passes.
    core.Window().Open(clock.TickCount(), kAckTimeoutMs);
    const uint32_t start = clock.TickCount();
    EXPECT_EQ(core.WaitReady(), 1);
    EXPECT_GT(clock.TickCount() - start, kAckTimeoutMs);
    core.SetModemStatus(0);
    EXPECT_EQ(core.WaitReady(), 0);
    core.SetModemStatus(kModemCts);
    link.powerFailed = true;
    core.Window().Open(clock.TickCount(), kAckTimeoutMs);
    const uint32_t failedAt = clock.TickCount();
    EXPECT_EQ(core.WaitReady(), 0);
    EXPECT_EQ(clock.TickCount(), failedAt);
}

// A new window never expires. Opened 256 ticks before the counter wraps, it is still open exactly
// at the deadline and expired one tick later. A closed window never expires.
TEST(CommandWindow, MeasuresAcrossTheTickWrap) {
    CommandWindow window;
    EXPECT_FALSE(window.Expired(0));
    window.Open(0xFFFFFF00u, kAckTimeoutMs);
    EXPECT_FALSE(window.Expired(0xFFFFFF00u + kAckTimeoutMs));  // wrapped, exactly at the deadline
    EXPECT_TRUE(window.Expired(0xFFFFFF00u + kAckTimeoutMs + 1));
    window.Close();
    EXPECT_FALSE(window.Expired(0xFFFFFF00u + kAckTimeoutMs + 1));
}

// --- line conditions

TEST(LineConditions, CtsDropIsReportedOncePerUnit) {
    // Raising CTS from the start reports nothing. A drop is reported to each unit once and
    // separately: the scanner's Take leaves the scale's report in place, and the scale's report
    // maps to OPOS_E_FAILURE.
    LineConditions conditions;
    conditions.SetCtsUp(true);
    EXPECT_FALSE(conditions.Take(kUnitScanner).pending);
    conditions.SetCtsUp(false);
    const LineReport scanner = conditions.Take(kUnitScanner);
    EXPECT_TRUE(scanner.pending);
    EXPECT_FALSE(scanner.ctsUp);
    EXPECT_FALSE(conditions.Take(kUnitScanner).pending);  // reported; the scale still has it
    const LineReport scale = conditions.Take(kUnitScale);
    EXPECT_TRUE(scale.pending);
    EXPECT_EQ(ScaleReportResult(scale), OPOS_E_FAILURE);
    EXPECT_FALSE(conditions.Take(kUnitScale).pending);
}

// With CTS up, a failed write gives the scale OPOS_E_NOHARDWARE. The scale's Take clears only its
// own flag, while the scanner's stays set. A failed read reports the same way once, and the next
// Take gives success.
TEST(LineConditions, FailedWriteOrReadWithCtsUpGives107) {
    LineConditions conditions;
    conditions.SetCtsUp(true);
    conditions.SetWriteFailed();
    EXPECT_TRUE(conditions.WriteFailed(kUnitScanner));
    const LineReport report = conditions.Take(kUnitScale);
    EXPECT_TRUE(report.pending);
    EXPECT_EQ(ScaleReportResult(report), OPOS_E_NOHARDWARE);
    EXPECT_FALSE(conditions.WriteFailed(kUnitScale));
    EXPECT_TRUE(conditions.WriteFailed(kUnitScanner));
    conditions.SetReadFailed();
    EXPECT_EQ(ScaleReportResult(conditions.Take(kUnitScale)), OPOS_E_NOHARDWARE);
    EXPECT_EQ(ScaleReportResult(conditions.Take(kUnitScale)), OPOS_SUCCESS);
}

// The first client of a unit starts with that unit's conditions cleared, while the scanner keeps
// the earlier CTS drop. Opening a second scale client clears nothing, so the new write failure
// stays pending.
TEST_F(VeltroLineCoreTest, FirstClientOfAUnitStartsWithNothingToReport) {
    core.Conditions().SetCtsUp(false);  // seen while no document was open
    RecordingSink scale, secondScale;
    Open(kUnitScale, &scale);
    EXPECT_FALSE(core.Conditions().Take(kUnitScale).pending);
    EXPECT_TRUE(core.Conditions().Take(kUnitScanner).pending);

    core.Conditions().SetWriteFailed();
    Open(kUnitScale, &secondScale);  // not the first: the first has yet to report it
    EXPECT_TRUE(core.Conditions().Take(kUnitScale).pending);
}

// Clearing the scale resets its report and shows CTS up for it, while the scanner keeps its read
// failure and pending report. Unit 7, which does not exist, never has anything pending.
TEST(LineConditions, ClearInputClearsOnlyItsOwnUnit) {
    LineConditions conditions;
    conditions.SetCtsUp(false);
    conditions.SetReadFailed();
    conditions.Clear(kUnitScale);
    EXPECT_FALSE(conditions.Take(kUnitScale).pending);
    EXPECT_TRUE(conditions.CtsUp(kUnitScale));
    EXPECT_TRUE(conditions.ReadFailed(kUnitScanner));
    EXPECT_TRUE(conditions.Take(kUnitScanner).pending);
    EXPECT_FALSE(conditions.Take(7).pending);  // no such unit
}

}  // namespace
}  // namespace veltro
