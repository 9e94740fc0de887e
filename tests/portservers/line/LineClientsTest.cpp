#include <gtest/gtest.h>

#include <vector>

#include "framework/core/ResultCodes.h"
#include "portservers/line/core/LineClients.h"

namespace portline {
namespace {

// A document's input queue: keeps what arrives; can be told to run short of memory.
struct RecordingSink final : InputSink {
    bool Deliver(const uint8_t* frame, size_t size) override {
        if (full) return false;
        frames.emplace_back(frame, frame + size);
        return true;
    }
    std::vector<std::vector<uint8_t>> frames;
    bool full = false;
};

// The remote keyboard's line: unit 0, devices 1..6.
LineLayout KeyboardLine() {
    LineLayout layout;
    layout.deviceCount = 7;
    layout.firstClientDevice = 1;
    return layout;
}

int32_t Add(LineClients& clients, int32_t device, InputSink* sink = nullptr) {
    int32_t id = -1;
    EXPECT_EQ(clients.AddClient(device, &id, sink), OPOS_SUCCESS) << device;
    return id;
}

TEST(LineClients, AddClientGivesDeviceTimes65536PlusIndex) {
    struct Case {
        int32_t device;
        int32_t result;
        int32_t id;
    } cases[] = {
        {1, OPOS_SUCCESS, 0x10000}, {1, OPOS_SUCCESS, 0x10001}, {6, OPOS_SUCCESS, 0x60000},
        {0, OPOS_E_FAILURE, 0},     {7, OPOS_E_FAILURE, 0},     {-1, OPOS_E_FAILURE, 0},
        {65537, OPOS_E_FAILURE, 0},
    };
    LineClients clients(KeyboardLine());
    for (const Case& c : cases) {
        int32_t id = -1;
        EXPECT_EQ(clients.AddClient(c.device, &id, nullptr), c.result) << c.device;
        EXPECT_EQ(id, c.id) << c.device;
    }
    EXPECT_EQ(clients.ClientCount(), 3);
    EXPECT_EQ(clients.Slot(1).clientsInUse, 2);
}

TEST(LineClients, DeviceCountIsTheLinesOwn) {
    LineLayout scale;  // units 0..2, all of them registrable
    scale.deviceCount = 3;
    scale.firstClientDevice = 0;
    LineClients clients(scale);
    EXPECT_EQ(Add(clients, 0), 0);
    EXPECT_EQ(Add(clients, 2), 0x20000);
    int32_t id = -1;
    EXPECT_EQ(clients.AddClient(3, &id, nullptr), OPOS_E_FAILURE);
}

TEST(LineClients, RecordsAreReusedNeverDeleted) {
    LineClients clients(KeyboardLine());
    RecordingSink first, second, third;
    Add(clients, 3, &first);
    const int32_t middle = Add(clients, 3, &second);
    Add(clients, 3);
    int32_t remaining = -1;
    bool switchOff = true;
    ASSERT_EQ(clients.RemoveClient(middle, &remaining, &switchOff), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 2);
    EXPECT_FALSE(switchOff);
    EXPECT_EQ(clients.Slot(3).clients.size(), 3u);
    EXPECT_EQ(clients.Record(middle)->sink, nullptr);

    const int32_t again = Add(clients, 3, &third);
    EXPECT_EQ(again, middle);
    EXPECT_EQ(clients.Client(again)->sink, &third);
    EXPECT_EQ(clients.Slot(3).clients.size(), 3u);
    EXPECT_EQ(Add(clients, 3), 0x30003);
}

TEST(LineClients, UnknownClientsAreRefused) {
    LineClients clients(KeyboardLine());
    const int32_t kept = Add(clients, 1);
    const int32_t removed = Add(clients, 1);
    int32_t remaining = -1;
    bool switchOff = false;
    ASSERT_EQ(clients.RemoveClient(removed, &remaining, &switchOff), OPOS_SUCCESS);
    bool send = false;
    for (int32_t id : {removed, 0x10005, 0x00000, 0x70000, -1, 0x20000}) {
        EXPECT_EQ(clients.RemoveClient(id, &remaining, &switchOff), OPOS_E_FAILURE) << id;
        EXPECT_EQ(remaining, 1) << id;
        EXPECT_EQ(clients.Claim(id, &send), OPOS_E_FAILURE) << id;
        EXPECT_EQ(clients.Release(id), OPOS_E_FAILURE) << id;
    }
    EXPECT_NE(clients.Client(kept), nullptr);
}

TEST(LineClients, ClaimAndRelease) {
    LineClients clients(KeyboardLine());
    const int32_t keyboard = Add(clients, 1);
    bool send = true;
    EXPECT_EQ(clients.Release(keyboard), OPOS_E_ILLEGAL);
    EXPECT_EQ(clients.Claim(keyboard, &send), OPOS_SUCCESS);
    EXPECT_FALSE(send);  // the slot already has the client's mode
    EXPECT_EQ(clients.Slot(1).claimer, keyboard);
    EXPECT_EQ(clients.Claim(keyboard, &send), OPOS_SUCCESS);  // claimed again: stays claimer
    EXPECT_EQ(clients.Release(keyboard), OPOS_SUCCESS);
    EXPECT_EQ(clients.Slot(1).claimer, 0);
    EXPECT_EQ(clients.Release(keyboard), OPOS_E_ILLEGAL);
}

// A client whose application went away still holds its claimed flag when another client takes the
// claim over; releasing it later leaves the new claimer's claim alone.
TEST(LineClients, ReleaseByAClientThatLostTheClaimLeavesTheClaimer) {
    LineClients clients(KeyboardLine());
    const int32_t gone = Add(clients, 3);
    const int32_t live = Add(clients, 3);
    bool send = false;
    ASSERT_EQ(clients.Claim(gone, &send), OPOS_SUCCESS);
    ASSERT_EQ(clients.Claim(live, &send), OPOS_SUCCESS);
    EXPECT_EQ(clients.Release(gone), OPOS_SUCCESS);
    EXPECT_EQ(clients.Slot(3).claimer, live);
    int32_t remaining = -1;
    bool switchOff = false;
    ASSERT_EQ(clients.Claim(gone, &send), OPOS_SUCCESS);
    ASSERT_EQ(clients.Claim(live, &send), OPOS_SUCCESS);
    ASSERT_EQ(clients.RemoveClient(gone, &remaining, &switchOff), OPOS_SUCCESS);
    EXPECT_EQ(clients.Slot(3).claimer, live);
}

TEST(LineClients, ClaimSignalsTheWantedResponseMode) {
    LineClients clients(KeyboardLine());
    clients.Slot(4).responseMode = true;  // the buzzer answers by default
    const int32_t buzzer = Add(clients, 4);
    EXPECT_TRUE(clients.Client(buzzer)->responseMode);
    clients.Slot(4).responseMode = false;  // changed since the client registered
    bool send = false;
    EXPECT_EQ(clients.Claim(buzzer, &send), OPOS_SUCCESS);
    EXPECT_TRUE(send);
    EXPECT_TRUE(clients.Slot(4).responseMode);

    clients.Slot(4).responseMode = false;  // a claim by the claimer puts the wanted mode back
    EXPECT_EQ(clients.Claim(buzzer, &send), OPOS_SUCCESS);
    EXPECT_FALSE(send);
    EXPECT_TRUE(clients.Slot(4).responseMode);
}

TEST(LineClients, RemovingAClaimedClientReleasesIt) {
    LineClients clients(KeyboardLine());
    const int32_t msr = Add(clients, 3);
    bool send = false;
    ASSERT_EQ(clients.Claim(msr, &send), OPOS_SUCCESS);
    int32_t remaining = -1;
    bool switchOff = false;
    ASSERT_EQ(clients.RemoveClient(msr, &remaining, &switchOff), OPOS_SUCCESS);
    EXPECT_EQ(clients.Slot(3).claimer, 0);
    EXPECT_EQ(remaining, 0);
    const int32_t next = Add(clients, 3);
    EXPECT_FALSE(clients.Client(next)->claimed);
}

// Removing an enabled client: any device stays on while another of its clients is enabled (a dead
// application's keyboard document going must not switch off the live one's keyboard).
TEST(LineClients, RemoveClientRecomputesTheSlotsEnabledFlag) {
    struct Case {
        int32_t device;
        bool otherEnabled;
        bool removedEnabled;
        bool slotOn;
        bool switchOff;
    } cases[] = {
        {2, true, true, true, false},  {2, false, true, false, true}, {1, true, true, true, false},
        {3, false, true, false, true}, {1, true, false, true, false}, {2, true, false, true, false},
        {3, true, true, true, false},  {6, false, true, false, true},
    };
    for (const Case& c : cases) {
        LineClients clients(KeyboardLine());
        const int32_t other = Add(clients, c.device);
        const int32_t removed = Add(clients, c.device);
        clients.Client(other)->enabled = c.otherEnabled;
        clients.Client(removed)->enabled = c.removedEnabled;
        clients.Slot(c.device).enabled = true;
        int32_t remaining = -1;
        bool switchOff = !c.switchOff;
        ASSERT_EQ(clients.RemoveClient(removed, &remaining, &switchOff), OPOS_SUCCESS);
        EXPECT_EQ(switchOff, c.switchOff) << c.device << c.otherEnabled << c.removedEnabled;
        EXPECT_EQ(clients.Slot(c.device).enabled, c.slotOn) << c.device << c.otherEnabled << c.removedEnabled;
        EXPECT_FALSE(clients.Record(removed)->enabled);
    }
}

TEST(LineClients, DeliveryToTheOwnerOrEveryQualifyingClient) {
    LineClients clients(KeyboardLine());
    RecordingSink disabled, first, second;
    const int32_t a = Add(clients, 1, &disabled);
    const int32_t b = Add(clients, 1, &first);
    const int32_t c = Add(clients, 1, &second);
    const int32_t noQueue = Add(clients, 1);
    clients.Client(b)->enabled = true;
    clients.Client(c)->enabled = true;
    clients.Client(noQueue)->enabled = true;
    (void)a;
    const uint8_t frame[] = {0x02, 0x06, 0x01, 0x00, 0x00, 0xF7};

    EXPECT_TRUE(clients.DeliverToOwner(1, frame, sizeof frame));  // no claimer: the first enabled
    EXPECT_TRUE(disabled.frames.empty());
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ(first.frames[0], std::vector<uint8_t>(frame, frame + sizeof frame));
    EXPECT_TRUE(second.frames.empty());

    EXPECT_TRUE(clients.DeliverToEvery(1, frame, sizeof frame, true));
    EXPECT_EQ(first.frames.size(), 2u);
    EXPECT_EQ(second.frames.size(), 1u);
    EXPECT_TRUE(disabled.frames.empty());
    EXPECT_TRUE(clients.DeliverToEvery(1, frame, sizeof frame, false));
    EXPECT_EQ(disabled.frames.size(), 1u);

    first.full = true;  // memory short: the rest of this frame's deliveries are skipped
    EXPECT_FALSE(clients.DeliverToEvery(1, frame, sizeof frame, true));
    EXPECT_EQ(second.frames.size(), 2u);
    EXPECT_FALSE(clients.DeliverToOwner(1, frame, sizeof frame));
    EXPECT_TRUE(clients.DeliverToOwner(5, frame, sizeof frame));  // nobody there
}

// A till killed while it held the keyboard claimed and enabled, and the same till started again:
// the keys go to the live claimer, never to the dead document that is still first in slot order.
TEST(LineClients, ExclusiveInputGoesToTheClaimer) {
    LineClients clients(KeyboardLine());
    RecordingSink dead, live;
    const int32_t gone = Add(clients, 1, &dead);
    const int32_t restarted = Add(clients, 1, &live);
    bool send = false;
    ASSERT_EQ(clients.Claim(gone, &send), OPOS_SUCCESS);
    clients.Client(gone)->enabled = true;
    ASSERT_EQ(clients.Claim(restarted, &send), OPOS_SUCCESS);  // the claim is taken over
    const uint8_t key[] = {0x02, 0x06, 0x01, 0x00, 0x00, 0xF7};

    // Claimed but not enabled yet: the key goes to nobody.
    EXPECT_TRUE(clients.DeliverToOwner(1, key, sizeof key));
    EXPECT_TRUE(dead.frames.empty());
    EXPECT_TRUE(live.frames.empty());

    clients.Client(restarted)->enabled = true;
    EXPECT_TRUE(clients.DeliverToOwner(1, key, sizeof key));
    EXPECT_TRUE(dead.frames.empty());
    EXPECT_EQ(live.frames.size(), 1u);

    // The dead document goes at last: the live claim stays, and so does the device at the unit.
    int32_t remaining = -1;
    bool switchOff = true;
    ASSERT_EQ(clients.RemoveClient(gone, &remaining, &switchOff), OPOS_SUCCESS);
    EXPECT_FALSE(switchOff);
    EXPECT_EQ(clients.Slot(1).claimer, restarted);
    EXPECT_TRUE(clients.DeliverToOwner(1, key, sizeof key));
    EXPECT_EQ(live.frames.size(), 2u);
}

}  // namespace
}  // namespace portline
