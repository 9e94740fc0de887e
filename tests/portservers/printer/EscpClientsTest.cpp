/*
 * Checks PrinterClients, the registry of a printer line's clients per unit, without a port. It
 * covers which units accept clients, when a unit counts as enabled, and which printer client holds
 * the claim. It also covers where returned records are routed, whose output may reach the printer,
 * and how a client's output error is set and cleared. The drawer-2 reporter is checked against a
 * fake line for the level it sets and the changes it pulses. InFlightCount is checked for which
 * returned records lower it. Client ids are built as unit * 65536 + index, which is how tests
 * address a client that was never added.
 */
#include <gtest/gtest.h>

#include "portservers/printer/core/EscpClients.h"
#include "portservers/printer/core/EscpDrawers.h"
#include "tests/portservers/printer/FakePrinterLine.h"

namespace {

using escp::kUnitDrawer1;
using escp::kUnitDrawer2;
using escp::kUnitPrinter;
using escp_test::FakePrinterLine;

// Keeps every record routed to it, so a test can count what reached one client.
struct ListSink : escp::RecordSink {
    void Take(escp::RequestPtr record) override { records.push_back(std::move(record)); }
    std::vector<escp::RequestPtr> records;
};

TEST(EscpClients, UnitsAndRegistration) {
    escp::PrinterClients clients;
    ListSink sink;
    int32_t id = -1;
    // Units 0 and 5 are refused with 111 and leave the id at 0.
    EXPECT_EQ(clients.AddClient(0, &id, &sink), 111);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(clients.AddClient(5, &id, &sink), 111);
    EXPECT_EQ(clients.AddClient(2, &id, &sink), 0);  // registers, but the unit is absent
    bool wanted = false;
    EXPECT_EQ(clients.SetDeviceEnable(id, true, &wanted), 106);
    EXPECT_EQ(clients.CheckClient(id), 106);
    EXPECT_TRUE(clients.UnitPresent(0));
    EXPECT_TRUE(clients.UnitEnabled(0));
    EXPECT_FALSE(clients.UnitPresent(2));
    EXPECT_EQ(clients.UnitConfiguration(kUnitPrinter), 255u);
    // An id on the printer unit for an index never added answers 106, the same as an absent unit,
    // not the 111 of an unknown unit.
    EXPECT_EQ(clients.SetDeviceEnable(kUnitPrinter * 65536 + 7, true, &wanted), 106);
}

TEST(EscpClients, DrawerUnitStaysEnabledWhileAnyClientIs) {
    escp::PrinterClients clients;
    int32_t first = 0, second = 0, remaining = 0;
    // No sink is needed for tests that only look at enable and claim state.
    ASSERT_EQ(clients.AddClient(kUnitDrawer2, &first, nullptr), 0);
    ASSERT_EQ(clients.AddClient(kUnitDrawer2, &second, nullptr), 0);
    bool wanted = false;
    EXPECT_EQ(clients.SetDeviceEnable(first, true, &wanted), 0);
    // wanted reports whether the unit should stay enabled after the call, so disabling one of two
    // enabled clients still leaves it true.
    EXPECT_TRUE(wanted);
    EXPECT_EQ(clients.SetDeviceEnable(second, true, &wanted), 0);
    EXPECT_EQ(clients.SetDeviceEnable(first, false, &wanted), 0);
    EXPECT_TRUE(wanted);
    EXPECT_TRUE(clients.UnitEnabled(kUnitDrawer2));
    bool disabled = false;
    // Removing the last enabled client reports the unit disabled, and remaining counts the clients
    // still registered on it, here the first one.
    EXPECT_EQ(clients.RemoveClient(second, &remaining, &disabled, &wanted), 0);
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(wanted);
    EXPECT_FALSE(clients.UnitEnabled(kUnitDrawer2));
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(clients.RemoveClient(second, &remaining, &disabled, &wanted), 111);
}

TEST(EscpClients, PrinterOwnerFollowsTheClaimOfUnitOne) {
    escp::PrinterClients clients;
    int32_t drawer = 0, a = 0, b = 0, remaining = 0;
    clients.AddClient(kUnitDrawer1, &drawer, nullptr);
    clients.AddClient(kUnitPrinter, &a, nullptr);
    clients.AddClient(kUnitPrinter, &b, nullptr);
    EXPECT_EQ(clients.PrinterOwner(), -1);
    // A drawer client's claim does not touch the printer owner, which follows claims on the
    // printer unit only.
    EXPECT_EQ(clients.Claim(drawer), 0);
    EXPECT_EQ(clients.PrinterOwner(), -1);
    EXPECT_EQ(clients.Claim(b), 0);
    EXPECT_EQ(clients.Claim(b), 0);
    // The owner is the holder's index within the printer unit, 1 for the second printer client,
    // and claiming twice is accepted.
    EXPECT_EQ(clients.PrinterOwner(), 1);
    // A printer client that does not hold the claim gets 106 on release; an unknown id gets 111.
    EXPECT_EQ(clients.Release(a), 106);
    EXPECT_EQ(clients.Release(b), 0);
    EXPECT_EQ(clients.PrinterOwner(), -1);
    EXPECT_EQ(clients.Claim(a), 0);
    bool disabled = false, wanted = false;
    EXPECT_EQ(clients.RemoveClient(a, &remaining, &disabled, &wanted), 0);
    EXPECT_EQ(clients.PrinterOwner(), -1);
    EXPECT_EQ(clients.Release(12345), 111);
}

// A crashed application's document keeps its claim until it is released or removed, long after a
// restarted application's document took the printer over: neither takes the live one's ownership.
TEST(EscpClients, AClientThatLostThePrinterLeavesTheOwnerWhenItGoes) {
    // Runs once with the lost client released and once with it removed; in both the later claimer
    // stays owner until it releases.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "released");
        escp::PrinterClients clients;
        int32_t gone = 0, live = 0, remaining = 0;
        clients.AddClient(kUnitPrinter, &gone, nullptr);
        clients.AddClient(kUnitPrinter, &live, nullptr);
        ASSERT_EQ(clients.Claim(gone), 0);
        ASSERT_EQ(clients.Claim(live), 0);
        ASSERT_EQ(clients.PrinterOwner(), 1);
        bool disabled = false, wanted = false;
        EXPECT_EQ(
            removed ? clients.RemoveClient(gone, &remaining, &disabled, &wanted) : clients.Release(gone), 0);
        EXPECT_EQ(clients.PrinterOwner(), 1);
        EXPECT_EQ(clients.Release(live), 0);
        EXPECT_EQ(clients.PrinterOwner(), -1);
    }
}

TEST(EscpClients, RecordsReachTheirClientOrAreDropped) {
    escp::PrinterClients clients;
    ListSink sink;
    int32_t id = 0, remaining = 0;
    ASSERT_EQ(clients.AddClient(kUnitDrawer1, &id, &sink), 0);
    auto kick = [] {
        const uint8_t bytes[escp::kDrawerKickSize] = {0x1B, 0x3D, 0x01, 0x1B, 0x70, 0x00, 0x19, 0xFA};
        return escp::MakeDrawerKick(kUnitDrawer1, 0, bytes);
    };
    auto record = kick();
    // A record goes to the sink of the client named by its unit and index, and Route answers
    // whether one took it.
    EXPECT_TRUE(clients.Route(record));
    EXPECT_EQ(sink.records.size(), 1u);
    auto query = escp::MakeDrawer2Query();
    EXPECT_FALSE(clients.Route(query));  // unit 0 has no clients
    bool disabled = false, wanted = false;
    clients.RemoveClient(id, &remaining, &disabled, &wanted);
    auto late = kick();
    // After its client is removed, and for an index never added, a record is dropped and the sink
    // still holds the one record.
    EXPECT_FALSE(clients.Route(late));
    auto stranger = kick();
    stranger->client = 40;
    EXPECT_FALSE(clients.Route(stranger));
    EXPECT_EQ(sink.records.size(), 1u);
}

// While a client holds the printer's claim only its printer output may go out; a drawer's output
// is its own unit's.
TEST(EscpClients, OnlyTheClaimingClientsPrinterOutputMayReachThePrinter) {
    struct Case {
        const char* name;
        int claimer;  // client index that claims last, -1 none
        int32_t unit;
        int32_t client;
        bool reaches;
    };
    const Case cases[] = {
        {"nobody holds the claim", -1, kUnitPrinter, 0, true},
        {"the holder", 1, kUnitPrinter, 1, true},
        {"one that lost the claim", 1, kUnitPrinter, 0, false},
        {"a drawer while another holds the printer", 1, kUnitDrawer1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        escp::PrinterClients clients;
        int32_t first = 0, second = 0, drawer = 0;
        clients.AddClient(kUnitPrinter, &first, nullptr);
        clients.AddClient(kUnitPrinter, &second, nullptr);
        clients.AddClient(kUnitDrawer1, &drawer, nullptr);
        ASSERT_EQ(clients.Claim(first), 0);
        if (c.claimer == 1) {
            ASSERT_EQ(clients.Claim(second), 0);
        }
        if (c.claimer < 0) {
            ASSERT_EQ(clients.Release(first), 0);
        }
        // Client 0 claims first, so when client 1 claims after it, client 0 has lost the claim.
        // The record's unit is then changed, so the drawer row checks the same index on drawer
        // unit 1.
        auto record = FakePrinterLine::Print(0x0010, 1, c.client);
        record->unit = c.unit;
        EXPECT_EQ(clients.MayReachPrinter(*record), c.reaches);
    }
}

// A failed stop-on-error print record marks its own client's output error, and only that one; the
// error goes with the client's answer, its release, its claim passing to another client or its
// leaving the line.
TEST(EscpClients, AnOutputErrorBelongsToItsClientAndGoesWithIt) {
    struct Case {
        const char* name;
        // Each case's way of ending the failed client's output error.
        void (*end)(escp::PrinterClients& clients, int32_t failed, int32_t other);
    };
    const Case cases[] = {
        {"answered",
         [](escp::PrinterClients& c, int32_t failed, int32_t) { c.SetOutputError(failed, false); }},
        {"released", [](escp::PrinterClients& c, int32_t failed, int32_t) { c.Release(failed); }},
        {"claim passed", [](escp::PrinterClients& c, int32_t, int32_t other) { c.Claim(other); }},
        {"removed",
         [](escp::PrinterClients& c, int32_t failed, int32_t) {
             int32_t remaining = 0;
             bool disabled = false, wanted = false;
             c.RemoveClient(failed, &remaining, &disabled, &wanted);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        escp::PrinterClients clients;
        ListSink failedSink, otherSink;
        int32_t failed = 0, other = 0;
        clients.AddClient(kUnitPrinter, &failed, &failedSink);
        clients.AddClient(kUnitPrinter, &other, &otherSink);
        ASSERT_EQ(clients.Claim(failed), 0);

        // A stop-on-error record that came back 111 with kExtPreempted sets no error, while a 114
        // with receipt-empty does, for client index 0 only.
        auto discarded = FakePrinterLine::Print(escp::kFlagStopOnError, 1, 0);
        discarded->result = 111;
        discarded->extended = escp::kExtPreempted;
        ASSERT_TRUE(clients.Route(discarded));
        EXPECT_FALSE(clients.AnyOutputError()) << "a discarded record is no failure";
        auto paperEnd = FakePrinterLine::Print(escp::kFlagStopOnError, 2, 0);
        paperEnd->result = 114;
        paperEnd->extended = escp::kExtReceiptEmpty;
        ASSERT_TRUE(clients.Route(paperEnd));
        EXPECT_TRUE(clients.OutputError(failed));
        EXPECT_FALSE(clients.OutputError(other));

        // Whatever the case does, the failed client's error and any error on the line are gone
        // afterwards.
        c.end(clients, failed, other);
        EXPECT_FALSE(clients.OutputError(failed));
        EXPECT_FALSE(clients.AnyOutputError());
    }
    // A record that reaches no client marks nothing, and an error is set only for a client there.
    escp::PrinterClients clients;
    // Client index 7 was never added, so the record is dropped and setting an error for that id
    // leaves AnyOutputError false.
    auto stranger = FakePrinterLine::Print(escp::kFlagStopOnError, 1, 7);
    stranger->result = 114;
    EXPECT_FALSE(clients.Route(stranger));
    clients.SetOutputError(kUnitPrinter * 65536 + 7, true);
    EXPECT_FALSE(clients.AnyOutputError());
}

TEST(EscpDrawers, DrawerTwoAnswers) {
    struct Case {
        const char* name;
        bool normalSense;
        bool signalled;  // the status event before
        uint8_t answer;
        bool report;
        int pulses;
        int levelSet;  // -1 untouched, else the level set
    };
    // With normal sense, answer bit 0x04 reads as level 1; with inverted sense, 0x00 does. A pulse
    // and a level set happen only when that level differs from the signalled state before. A
    // requested report sets the level without a pulse, and ReportRequested is false after every
    // answer.
    const Case cases[] = {
        {"opens", true, false, 0x04, false, 1, 1},
        {"closes", true, true, 0x00, false, 1, 0},
        {"no change", true, true, 0x04, false, 0, -1},
        {"no change reported", true, true, 0x04, true, 0, 1},
        {"inverted sense", false, false, 0x00, false, 1, 1},
        {"inverted no change", false, true, 0x00, false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinterLine line;
        escp::Drawer2Reporter drawer(line);
        drawer.SetSense(c.normalSense);
        if (c.report) drawer.RequestReport();
        drawer.Answer(c.answer, c.signalled);
        EXPECT_EQ(line.drawerChanges[kUnitDrawer2], c.pulses);
        const auto level = line.drawerStatus.find(kUnitDrawer2);
        if (c.levelSet < 0) {
            EXPECT_EQ(level, line.drawerStatus.end());
        } else {
            ASSERT_NE(level, line.drawerStatus.end());
            EXPECT_EQ(level->second, c.levelSet == 1);
        }
        EXPECT_FALSE(drawer.ReportRequested());
    }
}

// A drawer kick goes to the line directly and is not counted in flight, so its return must not
// lower the count of the print request the document has in the line.
TEST(EscpInFlightCount, OnlyHandedRecordsLowerTheCount) {
    // Hand raises the count and Returned lowers it only for a record that was handed. The drawer
    // kick leaves it at 1, and the count never drops below 0, even on a second return or Lower(5)
    // from 1.
    escp::InFlightCount count;
    auto print = FakePrinterLine::Print(0x0010);
    count.Hand(*print);
    const uint8_t bytes[escp::kDrawerKickSize] = {0x1B, 0x3D, 0x01, 0x1B, 0x70, 0x00, 0x19, 0xFA};
    auto kick = escp::MakeDrawerKick(kUnitPrinter, 0, bytes);
    count.Returned(*kick);
    EXPECT_EQ(count.Count(), 1);
    count.Returned(*print);
    EXPECT_EQ(count.Count(), 0);
    count.Returned(*print);
    EXPECT_EQ(count.Count(), 0);
    count.Hand(*print);
    count.Lower(5);
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
