// A control's saved state, through the headless container as a form keeps it: a stream or a
// property bag saved by one control loads into another, an older stream gives its missing
// properties their defaults, and a damaged one is refused without reading past its end.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/PersistedFields.h"
#include "tests/harness/HeadlessContainer.h"
#include "tests/platform/com/TestControl.h"

namespace {

using platform::ComPtr;
using testcontrol::TestControl;

// Hosted pairs a headless container with a raw pointer to the control it hosts; the constructor
// only adopts the control, so each test chooses whether Activate runs InitNew or a load. As
// queries whatever the container reports as its control.
struct Hosted {
    TestControl* control = nullptr;
    harness::HeadlessContainer container;
    Hosted() { container.Adopt(testcontrol::MakeTestControl(&control).Get()); }
    template <class I>
    ComPtr<I> As(REFIID iid) const {
        return ComPtr<IUnknown>(container.Control()).As<I>(iid);
    }
};

// A stream in the saved form with the given fields (the count first).
std::vector<uint8_t> StreamOf(const platform::PersistedFieldWriter& fields) {
    // The resulting stream holds a four-byte count of the field bytes, least significant byte
    // first, then the bytes themselves; for 12 field bytes it begins 0C 00 00 00.
    const auto& bytes = fields.Bytes();
    std::vector<uint8_t> stream(4 + bytes.size());
    // Byte i holds bits 8i to 8i+7 of the size.
    for (size_t i = 0; i < 4; ++i) stream[i] = static_cast<uint8_t>(bytes.size() >> (8 * i));
    std::copy(bytes.begin(), bytes.end(), stream.begin() + 4);
    return stream;
}

TEST(ControlPersistenceTest, StreamSavedByOneControlLoadsIntoAnother) {
    std::vector<uint8_t> saved;
    {
        Hosted first;
        ASSERT_EQ(first.container.Activate(), S_OK);
        // The properties are changed after activation, so the control is dirty and the save below
        // carries them.
        first.control->SetLevel(9);
        first.control->SetCaption(const_cast<BSTR>(L"Kasse 1"));
        SIZEL extent{2000, 1500};
        auto object = first.As<IOleObject>(IID_IOleObject);
        ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
        auto persist = first.As<IPersistStreamInit>(IID_IPersistStreamInit);
        EXPECT_EQ(persist->IsDirty(), S_OK);
        ULARGE_INTEGER size{};
        // The size announced by GetSizeMax must equal the size actually saved, as checked after
        // the save.
        ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
        HRESULT hr = E_FAIL;
        saved = first.container.Save(&hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(saved.size(), size.QuadPart);
        EXPECT_EQ(persist->IsDirty(), S_FALSE) << "a save that clears the flag";
    }
    Hosted second;
    // Activating with a stream loads it instead of calling InitNew.
    ASSERT_EQ(second.container.Activate(&saved), S_OK);
    EXPECT_EQ(second.control->GetLevel(), 9);
    EXPECT_EQ(second.control->GetCaption(), L"Kasse 1");
    // storedVersion is the version the control read from the stream.
    EXPECT_EQ(second.control->storedVersion, testcontrol::kVersion);
    SIZEL extent{};
    second.As<IOleObject>(IID_IOleObject)->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 2000);
    EXPECT_EQ(extent.cy, 1500);
    // A control just loaded has no unsaved changes.
    EXPECT_EQ(second.As<IPersistStreamInit>(IID_IPersistStreamInit)->IsDirty(), S_FALSE);
}

TEST(ControlPersistenceTest, InitNewGivesEveryPropertyItsDefault) {
    Hosted hosted;
    // These values are set before activation; Activate without a stream calls InitNew, which puts
    // back the defaults: level 3, caption "Tally" and a width of 28 pixels.
    hosted.control->SetLevel(5);
    hosted.control->SetCaption(const_cast<BSTR>(L"x"));
    ASSERT_EQ(hosted.container.Activate(), S_OK);
    EXPECT_EQ(hosted.control->GetLevel(), 3);
    EXPECT_EQ(hosted.control->GetCaption(), L"Tally");
    EXPECT_EQ(hosted.control->Pixels().cx, 28);
}

TEST(ControlPersistenceTest, OlderOrDamagedStreams) {
    platform::PersistedFieldWriter older;  // version 0.1 with only the extent
    older.PutNumber(0x100);
    older.PutNumber(741);
    older.PutNumber(741);
    platform::PersistedFieldWriter wrongKind;  // a text where the level is
    wrongKind.PutNumber(testcontrol::kVersion);
    wrongKind.PutNumber(741);
    wrongKind.PutNumber(741);
    wrongKind.PutText(u"9");
    const std::vector<uint8_t> olderStream = StreamOf(older);
    // Removing the last two bytes leaves a count that announces more than the stream holds.
    std::vector<uint8_t> cut = olderStream;  // its count says more than the stream holds
    cut.resize(cut.size() - 2);
    const std::vector<uint8_t> oversized{0x01, 0x00, 0x01, 0x00};  // 65537 bytes announced
    // Two bytes are fewer than the four the count itself needs.
    const std::vector<uint8_t> noCount{0x05, 0x00};

    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        HRESULT result;
        long version;  // what the control was told it was saved with (-1: not loaded)
    };
    const Case cases[] = {
        {"older, fewer properties", olderStream, S_OK, 0x100},
        {"a field of the wrong kind", StreamOf(wrongKind), E_FAIL, testcontrol::kVersion},
        {"shorter than its count", cut, STG_E_READFAULT, -1},
        {"count above the limit", oversized, STG_E_READFAULT, -1},
        {"count itself cut", noCount, STG_E_READFAULT, -1},
    };
    // Each case uses a fresh control whose level is set to 5 first, so a level of 3 afterwards
    // shows the default was applied rather than left over.
    for (const Case& c : cases) {
        Hosted hosted;
        hosted.control->SetLevel(5);
        EXPECT_EQ(hosted.container.Activate(&c.stream), c.result) << c.name;
        EXPECT_EQ(hosted.control->storedVersion, c.version) << c.name;
        // Whenever the version was read, including the wrong-kind case that then fails with
        // E_FAIL, the properties end at their defaults rather than at 5.
        if (c.version != -1) {
            EXPECT_EQ(hosted.control->GetLevel(), 3) << c.name << ": the default";
            EXPECT_EQ(hosted.control->GetCaption(), L"Tally") << c.name;
        }
    }
}

TEST(ControlPersistenceTest, PropertyBagRoundTripAndItsTypes) {
    // The bag is owned outside the first Hosted, so its values outlive the control that saved them
    // and can be loaded into the second.
    auto bag = ComPtr<harness::MemoryPropertyBag>::Adopt(new harness::MemoryPropertyBag());
    {
        Hosted first;
        ASSERT_EQ(first.container.Activate(), S_OK);
        first.control->SetLevel(12);
        first.control->SetCaption(const_cast<BSTR>(L"Drawer"));
        ASSERT_EQ(first.container.SaveToBag(*bag.Get()), S_OK);
    }
    auto& values = bag->Values();
    // Each of the five names is saved exactly once: the version, both extent values and the two
    // properties.
    for (const wchar_t* name : {L"_Version", L"_ExtentX", L"_ExtentY", L"Level", L"Caption"}) {
        EXPECT_EQ(values.count(name), 1u);
    }
    EXPECT_EQ(values[L"Level"].AsLong(), 12);
    EXPECT_EQ(values[L"_Version"].AsLong(), testcontrol::kVersion);

    Hosted second;
    ASSERT_EQ(second.container.ActivateFromBag(*bag.Get()), S_OK);
    EXPECT_EQ(second.control->GetLevel(), 12);
    EXPECT_EQ(second.control->GetCaption(), L"Drawer");

    struct Case {
        const char* name;
        const wchar_t* level;  // null: absent
        HRESULT result;
        long loaded;
    };
    // A level given as text is converted when it is a number, an absent one takes the default 3,
    // and text that is not a number fails the load with E_FAIL, leaving the default.
    const Case cases[] = {
        {"a number written as text (a form file)", L"14", S_OK, 14},
        {"absent", nullptr, S_OK, 3},
        {"not a number", L"fourteen", E_FAIL, 3},
    };
    for (const Case& c : cases) {
        auto edited = ComPtr<harness::MemoryPropertyBag>::Adopt(new harness::MemoryPropertyBag());
        // Only Level is put into the bag; every other property is absent and takes its default.
        if (c.level != nullptr) edited->Values()[L"Level"] = platform::UniqueVariant::FromWide(c.level);
        Hosted hosted;
        EXPECT_EQ(hosted.container.ActivateFromBag(*edited.Get()), c.result) << c.name;
        EXPECT_EQ(hosted.control->GetLevel(), c.loaded) << c.name;
    }
}

}  // namespace
