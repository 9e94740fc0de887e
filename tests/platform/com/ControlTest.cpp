// The control base as a container and an automation client meet it: one object answering every
// interface, names and type information from the control's type library, the OLE object's verbs,
// extent and status, the container's event freezes, and drawing.
#include <gtest/gtest.h>
#include <windows.h>
#include <olectl.h>

#include <string>

#include "platform/com/DispatchDriver.h"
#include "tests/harness/HeadlessContainer.h"
#include "tests/platform/com/TestControl.h"

namespace {

using platform::ComPtr;
using platform::UniqueVariant;
using testcontrol::TestControl;

class ControlTest : public ::testing::Test {
  protected:
    ControlTest() : dispatch_(testcontrol::MakeTestControl(&control_)) {}

    template <class I>
    ComPtr<I> Get(REFIID iid) const {
        return dispatch_.As<I>(iid);
    }

    // control_ is declared before dispatch_, so its nullptr initializer runs before
    // MakeTestControl writes through &control_ and does not overwrite it.
    TestControl* control_ = nullptr;
    ComPtr<IDispatch> dispatch_;
};

TEST_F(ControlTest, EveryInterfaceIsTheSameObject) {
    struct Case {
        const char* name;
        const IID& iid;
    };
    const Case offered[] = {
        {"IDispatch", IID_IDispatch},
        {"its dispinterface", testcontrol::kDispatch},
        {"IOleObject", IID_IOleObject},
        {"IOleControl", IID_IOleControl},
        {"IViewObject", IID_IViewObject},
        {"IViewObject2", IID_IViewObject2},
        {"IPersist", IID_IPersist},
        {"IPersistStreamInit", IID_IPersistStreamInit},
        {"IPersistPropertyBag", IID_IPersistPropertyBag},
        {"IConnectionPointContainer", IID_IConnectionPointContainer},
        {"IProvideClassInfo", IID_IProvideClassInfo},
        {"IProvideClassInfo2", IID_IProvideClassInfo2},
        {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages},
    };
    // Every interface in the list must lead back to this one IUnknown pointer.
    const ComPtr<IUnknown> identity = Get<IUnknown>(IID_IUnknown);
    ASSERT_TRUE(identity);
    for (const Case& c : offered) {
        ComPtr<IUnknown> asked;
        // ReceiveVoid supplies the void** that QueryInterface writes into.
        ASSERT_EQ(dispatch_->QueryInterface(c.iid, asked.ReceiveVoid()), S_OK) << c.name;
        // Back to IUnknown from the interface: the same object.
        EXPECT_EQ(asked.As<IUnknown>(IID_IUnknown).Get(), identity.Get()) << c.name;
    }
    // The out pointer is preset to a non-null value to show that a failed QueryInterface writes
    // null.
    void* none = reinterpret_cast<void*>(1);
    // No in-place object is offered.
    EXPECT_EQ(dispatch_->QueryInterface(IID_IOleInPlaceObject, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dispatch_->QueryInterface(testcontrol::kEvents, &none), E_NOINTERFACE)
        << "the event interface is the container's to offer";
}

TEST_F(ControlTest, TypeInformationIsTheControlsDispinterface) {
    UINT count = 0;
    ASSERT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, testcontrol::kDispatch));
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    info->ReleaseTypeAttr(attributes);
    ITypeInfo* beyond = reinterpret_cast<ITypeInfo*>(1);
    // Index 1 is past the single type info, so the call fails with DISP_E_BADINDEX and nulls the
    // preset pointer.
    EXPECT_EQ(dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, &beyond), DISP_E_BADINDEX);
    EXPECT_EQ(beyond, nullptr);
}

TEST_F(ControlTest, NamesResolveAsTheTypeLibraryDeclaresThem) {
    struct Case {
        const wchar_t* name;
        HRESULT result;
        DISPID id;
    };
    // Names match without regard to case ("caption", "NOTIFY"); "Ping" is not a member of the
    // dispinterface, since sinks receive it as the event kPing.
    const Case cases[] = {
        {L"Level", S_OK, 1},
        {L"caption", S_OK, 2},
        {L"Add", S_OK, 3},
        {L"NOTIFY", S_OK, 4},
        {L"Exchange", S_OK, 5},
        {L"Ping", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {L"Nothing", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const Case& c : cases) {
        LPOLESTR name = const_cast<LPOLESTR>(c.name);
        // The id is preset to 77 so that an unknown name is seen to write DISPID_UNKNOWN.
        DISPID id = 77;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), c.result)
            << static_cast<const void*>(c.name);
        EXPECT_EQ(id, c.id);
    }
    LPOLESTR name = const_cast<LPOLESTR>(L"Add");
    DISPID id = 0;
    // GetIDsOfNames requires IID_NULL as its interface argument; passing the dispinterface's own
    // IID fails with DISP_E_UNKNOWNINTERFACE.
    EXPECT_EQ(dispatch_->GetIDsOfNames(testcontrol::kDispatch, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(ControlTest, MembersAreCalledByName) {
    platform::DispatchDriver driver(dispatch_.Get());
    UniqueVariant sum;
    ASSERT_EQ(driver.CallMethod(L"Add", {platform::ByValue(2), platform::ByValue(40)}, &sum), S_OK);
    EXPECT_EQ(sum.AsLong(), 42);

    // IdOf is dereferenced without a check, so this relies on "Level" resolving.
    const DISPID level = *driver.IdOf(L"Level");
    ASSERT_EQ(driver.PutProperty(level, *UniqueVariant::FromLong(9).Get()), S_OK);
    UniqueVariant read;
    ASSERT_EQ(driver.GetProperty(level, &read), S_OK);
    EXPECT_EQ(read.AsLong(), 9);
    // A property put through the dispatch interface changes the control's own state.
    EXPECT_EQ(control_->GetLevel(), 9);
    // No member has DISPID 99.
    EXPECT_EQ(driver.Invoke(99, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(ControlTest, ClassInformationNamesTheCoclassAndItsEventSource) {
    auto info = Get<IProvideClassInfo2>(IID_IProvideClassInfo2);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(info->GetClassInfo(coclass.Receive()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, testcontrol::kControl));
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    coclass->ReleaseTypeAttr(attributes);

    GUID source = GUID_NULL;
    ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(IsEqualGUID(source, testcontrol::kEvents));
    // Only the default source dispinterface kind is answered; the next kind value is invalid.
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &source), E_INVALIDARG);
}

TEST_F(ControlTest, PropertyPagesAreTheControlsList) {
    CAUUID pages{};
    ASSERT_EQ(Get<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages)->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    // The caller owns pElems and frees it with CoTaskMemFree.
    EXPECT_TRUE(IsEqualGUID(pages.pElems[0], testcontrol::kPage));
    ::CoTaskMemFree(pages.pElems);
}

TEST_F(ControlTest, OleObjectAnswersStatusClassAndExtent) {
    auto object = Get<IOleObject>(IID_IOleObject);
    DWORD status = 0;
    ASSERT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    // The same value is registered, in decimal, under MiscStatus\1.
    EXPECT_EQ(status, 0x20591u);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(object->GetUserClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, testcontrol::kControl));

    // The initial size is 28 x 28 pixels, kept as HIMETRIC.
    EXPECT_EQ(control_->Pixels().cx, 28);
    EXPECT_EQ(control_->Pixels().cy, 28);
    SIZEL extent{1000, 500};
    // Extents are in HIMETRIC, so 1000 by 500 is not a pixel size.
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    SIZEL read{};
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &read), S_OK);
    EXPECT_EQ(read.cx, 1000);
    EXPECT_EQ(read.cy, 500);
    // Only the content aspect has an extent, for both setting and reading.
    EXPECT_EQ(object->SetExtent(DVASPECT_ICON, &extent), DV_E_DVASPECT);
    EXPECT_EQ(object->GetExtent(DVASPECT_ICON, &read), DV_E_DVASPECT);
    // The view answers the same extent.
    SIZEL view{};
    // An lindex of -1 asks for the whole object.
    ASSERT_EQ(Get<IViewObject2>(IID_IViewObject2)->GetExtent(DVASPECT_CONTENT, -1, nullptr, &view), S_OK);
    EXPECT_EQ(view.cx, 1000);
    // A control that sets its own size in pixels changes the extent containers see.
    control_->ResizeTo({28, 28});
    EXPECT_EQ(control_->Pixels().cx, 28);
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &read), S_OK);
    EXPECT_NE(read.cx, 1000);
}

TEST_F(ControlTest, VerbsActivateWithoutAWindowOfTheirOwn) {
    struct Case {
        const char* name;
        LONG verb;
        HRESULT result;
        int shown;  // ShowObject calls on the site
    };
    // Hide and the verbs that need a window of their own show nothing; an unknown positive verb
    // still shows the object once and returns OLEOBJ_S_INVALIDVERB, which is a success code.
    const Case cases[] = {
        {"primary", OLEIVERB_PRIMARY, S_OK, 1},
        {"show", OLEIVERB_SHOW, S_OK, 1},
        {"in-place activate", OLEIVERB_INPLACEACTIVATE, S_OK, 1},
        {"UI activate", OLEIVERB_UIACTIVATE, S_OK, 1},
        {"hide", OLEIVERB_HIDE, S_OK, 0},
        {"open in a window", OLEIVERB_OPEN, E_NOTIMPL, 0},
        {"properties", OLEIVERB_PROPERTIES, E_NOTIMPL, 0},
        {"a verb of its own it does not have", 5, OLEOBJ_S_INVALIDVERB, 1},
    };
    auto object = Get<IOleObject>(IID_IOleObject);
    for (const Case& c : cases) {
        // Every case gets a new site, so its shown count starts from zero.
        auto site = ComPtr<harness::ClientSite>::Adopt(new harness::ClientSite());
        ASSERT_EQ(object->SetClientSite(site.Get()), S_OK);
        EXPECT_EQ(object->DoVerb(c.verb, nullptr, site.Get(), 0, nullptr, nullptr), c.result) << c.name;
        EXPECT_EQ(site->shown, c.shown) << c.name;
        // The site is detached before the next case attaches its own.
        ASSERT_EQ(object->SetClientSite(nullptr), S_OK);
    }
}

TEST_F(ControlTest, CloseSavesThroughTheSiteOnlyWhenAskedAndChanged) {
    struct Case {
        const char* name;
        bool changed;
        DWORD option;
        int saves;
    };
    const Case cases[] = {
        {"changed, save if dirty", true, OLECLOSE_SAVEIFDIRTY, 1},
        {"changed, prompt (no one to ask)", true, OLECLOSE_PROMPTSAVE, 1},
        {"changed, no save", true, OLECLOSE_NOSAVE, 0},
        {"unchanged, save if dirty", false, OLECLOSE_SAVEIFDIRTY, 0},
    };
    for (const Case& c : cases) {
        TestControl* control = nullptr;
        // Every case uses a new control, so no dirty state carries over from the previous one.
        auto made = testcontrol::MakeTestControl(&control);
        auto object = made.As<IOleObject>(IID_IOleObject);
        auto site = ComPtr<harness::ClientSite>::Adopt(new harness::ClientSite());
        object->SetClientSite(site.Get());
        // InitNew leaves the control unchanged, so only SetLevel makes it dirty.
        ASSERT_EQ(made.As<IPersistStreamInit>(IID_IPersistStreamInit)->InitNew(), S_OK);
        if (c.changed) control->SetLevel(8);
        EXPECT_EQ(object->Close(c.option), S_OK) << c.name;
        // saves counts the site's saves; a prompt with no one to answer it saves like
        // save-if-dirty, and an unchanged control is not saved at all.
        EXPECT_EQ(site->saves, c.saves) << c.name;
        object->SetClientSite(nullptr);
    }
}

TEST_F(ControlTest, ContainerFreezesReachTheControlInOrder) {
    auto control = Get<IOleControl>(IID_IOleControl);
    CONTROLINFO info{};
    info.cb = sizeof(info);
    info.cAccel = 9;
    ASSERT_EQ(control->GetControlInfo(&info), S_OK);
    // cAccel is preset to 9 to show the control writes 0: it has no accelerators, and so no
    // mnemonics to handle.
    EXPECT_EQ(info.cAccel, 0);
    EXPECT_EQ(info.hAccel, nullptr);
    EXPECT_EQ(control->OnMnemonic(nullptr), E_NOTIMPL);

    ASSERT_EQ(control->FreezeEvents(TRUE), S_OK);
    ASSERT_EQ(control->FreezeEvents(TRUE), S_OK);
    ASSERT_EQ(control->FreezeEvents(FALSE), S_OK);
    // Nested freezes are not collapsed; each call is recorded in order, so two freezes and one
    // thaw give three entries.
    EXPECT_EQ(control_->freezes, (std::vector<bool>{true, true, false}));
}

// Draws into a memory bitmap, as a container paints an inactive control: the control paints what
// it was given and nothing outside.
TEST_F(ControlTest, DrawPaintsTheBoundsGiven) {
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // The bitmap is 40 by 40 pixels, painted white below so that any drawing outside the bounds
    // would show.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 40, 40);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    const RECT all{0, 0, 40, 40};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));

    auto view = Get<IViewObject2>(IID_IViewObject2);
    // The red area covers x 2 to 29 and y 3 to 30: as with GDI rectangles, the right and bottom
    // edges are excluded, so (30, 31) and (1, 3) stay white.
    const RECTL bounds{2, 3, 30, 31};
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
              S_OK);
    // draws records the bounds of each draw the control performed.
    ASSERT_EQ(control_->draws.size(), 1u);
    EXPECT_EQ(control_->draws[0].left, 2);
    EXPECT_EQ(control_->draws[0].bottom, 31);
    EXPECT_EQ(::GetPixel(dc, 2, 3), RGB(255, 0, 0));
    EXPECT_EQ(::GetPixel(dc, 29, 30), RGB(255, 0, 0));
    EXPECT_EQ(::GetPixel(dc, 30, 31), RGB(255, 255, 255));
    EXPECT_EQ(::GetPixel(dc, 1, 3), RGB(255, 255, 255));

    EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
              DV_E_DVASPECT);
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, nullptr, nullptr, nullptr, 0),
              E_INVALIDARG);
    // Neither refused call, the icon aspect nor the missing bounds, reached the control's drawing.
    EXPECT_EQ(control_->draws.size(), 1u);

    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

}  // namespace
