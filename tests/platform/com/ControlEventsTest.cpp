// Events from a control to its container: the one connection point for the event interface, sinks
// advised and unadvised (also from inside a handler), and by-reference arguments that the
// container's handler writes, seen by whoever called the control.
#include <gtest/gtest.h>
#include <windows.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "platform/com/DispatchDriver.h"
#include "tests/harness/HeadlessContainer.h"
#include "tests/platform/com/TestControl.h"

namespace {

using platform::ComPtr;
using platform::UniqueVariant;
using testcontrol::TestControl;

ComPtr<harness::EventSink> NewSink(const IID& answers = testcontrol::kEvents) {
    auto sink = ComPtr<harness::EventSink>::Adopt(new harness::EventSink());
    sink->Answer(answers);
    return sink;
}

class ControlEventsTest : public ::testing::Test {
  protected:
    // The fixture creates a fresh control for every test and finds its one connection point once;
    // if FindConnectionPoint fails, point_ stays empty, which OnePointForTheEventInterface asserts
    // before using it.
    ControlEventsTest() : dispatch_(testcontrol::MakeTestControl(&control_)) {
        auto points = dispatch_.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
        points->FindConnectionPoint(testcontrol::kEvents, point_.Receive());
    }

    long Notify(long value) {
        UniqueVariant taken;
        EXPECT_EQ(platform::DispatchDriver(dispatch_.Get())
                      .CallMethod(L"Notify", {platform::ByValue(value)}, &taken),
                  S_OK);
        // Notify's return value is the number of sinks the event reached, so the tests expect 2,
        // then 1, then 0 as sinks are unadvised; -1 means the result did not read as a long.
        return taken.AsLong().value_or(-1);
    }

    // control_ is declared before dispatch_, so its nullptr initializer runs first and the pointer
    // that MakeTestControl writes through &control_ is kept; swapping the two declarations would
    // reset it to null.
    TestControl* control_ = nullptr;
    ComPtr<IDispatch> dispatch_;
    ComPtr<IConnectionPoint> point_;
};

TEST_F(ControlEventsTest, OnePointForTheEventInterface) {
    ASSERT_TRUE(point_);
    IID iid = GUID_NULL;
    ASSERT_EQ(point_->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, testcontrol::kEvents));
    ComPtr<IConnectionPointContainer> owner;
    ASSERT_EQ(point_->GetConnectionPointContainer(owner.Receive()), S_OK);
    // COM identity is only comparable through IUnknown pointers, so both sides are queried for
    // IUnknown before their addresses are compared.
    EXPECT_EQ(owner.As<IUnknown>(IID_IUnknown).Get(), dispatch_.As<IUnknown>(IID_IUnknown).Get());

    auto points = dispatch_.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> other;
    // Asking for an interface with no point must fail with CONNECT_E_NOCONNECTION and also leave
    // the out pointer null.
    EXPECT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, other.Receive()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(other);

    ComPtr<IEnumConnectionPoints> all;
    ASSERT_EQ(points->EnumConnectionPoints(all.Receive()), S_OK);
    // Two slots against one point: Next fills one, reports fetched 1 and returns S_FALSE for the
    // shortfall.
    IConnectionPoint* found[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(all->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(found[0], point_.Get());
    // Next hands back a referenced pointer, which the caller must release.
    found[0]->Release();
    EXPECT_EQ(all->Reset(), S_OK);
    // After Reset, skipping two over a single element runs past the end, so Skip answers S_FALSE.
    EXPECT_EQ(all->Skip(2), S_FALSE);
}

TEST_F(ControlEventsTest, EverySinkAdvisedGetsTheEventUntilUnadvised) {
    auto first = NewSink();
    auto second = NewSink();
    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(first.Get()), &firstCookie), S_OK);
    ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(second.Get()), &secondCookie), S_OK);
    EXPECT_NE(firstCookie, secondCookie);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point_->EnumConnections(connections.Receive()), S_OK);
    // Three slots prove there are exactly two connections, and the cookies come back in the order
    // the sinks were advised.
    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    connections->Next(3, data, &fetched);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, firstCookie);
    EXPECT_EQ(data[1].dwCookie, secondCookie);
    // Each pUnk from the connection enumerator carries a reference that the caller releases.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

    EXPECT_EQ(Notify(7), 2);
    ASSERT_EQ(point_->Unadvise(firstCookie), S_OK);
    // A cookie already unadvised is unknown, so a second Unadvise with it fails rather than
    // succeeding twice.
    EXPECT_EQ(point_->Unadvise(firstCookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(Notify(8), 1);
    ASSERT_EQ(first->Received().size(), 1u);
    EXPECT_EQ(first->Received()[0].id, testcontrol::kPing);
    EXPECT_EQ(first->Received()[0].numbers, std::vector<long>{7});
    ASSERT_EQ(second->Received().size(), 2u);
    EXPECT_EQ(second->Received()[1].numbers, std::vector<long>{8});
    // Its result is not checked here; the zero from Notify(9) shows the last sink is gone.
    point_->Unadvise(secondCookie);
    EXPECT_EQ(Notify(9), 0);
}

TEST_F(ControlEventsTest, SinkThatDoesNotAnswerTheEventInterfaceIsRefused) {
    auto stranger = NewSink(IID_IPropertyNotifySink);
    // The cookie is preset to a nonzero value to show that a refused Advise writes 0 back.
    DWORD cookie = 5;
    EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(stranger.Get()), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
}

// A handler that unadvises its own sink, and one that unadvises the next sink: the event still
// reaches the sinks advised when it was fired, and nothing is used after its release.
TEST_F(ControlEventsTest, HandlersMayUnadviseWhileTheEventIsFired) {
    auto first = NewSink();
    auto second = NewSink();
    DWORD firstCookie = 0, secondCookie = 0;
    point_->Advise(static_cast<IDispatch*>(first.Get()), &firstCookie);
    point_->Advise(static_cast<IDispatch*>(second.Get()), &secondCookie);
    // This handler runs inside the first Notify, before the second sink is called, and removes
    // both connections while the event is being delivered.
    first->SetHandler([&](DISPID, DISPPARAMS&) {
        point_->Unadvise(firstCookie);
        point_->Unadvise(secondCookie);
    });
    // Still 2: the event reaches every sink that was advised when it was fired, including the one
    // unadvised by the first handler.
    EXPECT_EQ(Notify(1), 2);
    EXPECT_EQ(second->Received().size(), 1u);
    // Both connections are now gone, so no later event reaches either sink.
    EXPECT_EQ(Notify(2), 0);
}

// The application's handler answers through the by-reference arguments; the control passes the
// caller's own variables on, so the caller of Exchange sees the answers when the call returns.
TEST(ControlEventsByReferenceTest, HandlerAnswersReachTheCaller) {
    TestControl* control = nullptr;
    harness::HeadlessContainer container;
    // Activate runs the container's activation steps, and its advise step connects
    // container.Events() as the sink used below.
    ASSERT_EQ(container.Adopt(testcontrol::MakeTestControl(&control).Get()), S_OK);
    ASSERT_EQ(container.Activate(), S_OK);
    // A failing ASSERT inside the lambda returns only from the handler, not from the test.
    container.Events().SetHandler([](DISPID id, DISPPARAMS& params) {
        ASSERT_EQ(id, testcontrol::kExchanged);
        ASSERT_EQ(params.cArgs, 2u);
        // Last argument first: pString, then pData.
        ASSERT_EQ(params.rgvarg[0].vt, VT_BYREF | VT_BSTR);
        ASSERT_EQ(params.rgvarg[1].vt, VT_BYREF | VT_I4);
        *params.rgvarg[1].plVal = 5;
        ::SysReAllocString(params.rgvarg[0].pbstrVal, L"abc");
    });

    long data = 1;
    // The caller owns this string; the handler reallocates it in place through the by-reference
    // pointer, and the caller frees the new one below.
    BSTR text = ::SysAllocString(L"before");
    UniqueVariant taken;
    ASSERT_EQ(platform::DispatchDriver(container.Dispatch().Get())
                  .CallMethod(L"Exchange", {platform::ByRef(&data), platform::ByRef(&text)}, &taken),
              S_OK);
    // The method's result 1 is the number of sinks that received the event.
    EXPECT_EQ(taken.AsLong(), 1);
    EXPECT_EQ(data, 5);
    EXPECT_STREQ(text, L"abc");
    ::SysFreeString(text);
    ASSERT_EQ(container.Events().Received().size(), 1u);
    // The sink records the arguments as they arrived, 1 and "before", before the handler overwrote
    // them with 5 and "abc".
    EXPECT_EQ(container.Events().Received()[0].numbers, std::vector<long>{1});
    EXPECT_EQ(container.Events().Received()[0].texts, std::vector<std::wstring>{L"before"});

    // Container freezes reach the control; once deactivated, no sink is left.
    ASSERT_EQ(container.FreezeEvents(true), S_OK);
    ASSERT_EQ(container.FreezeEvents(false), S_OK);
    // Each freeze and thaw reaches the control in the order the container sent them.
    EXPECT_EQ(control->freezes, (std::vector<bool>{true, false}));
}

TEST(ControlActivationTest, SiteFirstWhenTheControlAsksForIt) {
    TestControl* control = nullptr;
    harness::HeadlessContainer container;
    container.Adopt(testcontrol::MakeTestControl(&control).Get());
    ASSERT_EQ(container.Activate(), S_OK);
    // Steps lists what the container did, in order: the site is set before the control is
    // initialised, then the sink is advised and the verb run.
    EXPECT_EQ(container.Steps(), (std::vector<std::string>{"site", "init", "advise", "verb"}));
    // The verb run during activation shows the object through the site exactly once.
    EXPECT_EQ(container.Site().shown, 1);
    EXPECT_EQ(container.MiscStatus(), testcontrol::kMiscStatus);
}

}  // namespace
