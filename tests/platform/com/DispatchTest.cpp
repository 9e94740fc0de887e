// The dispatch table as a control object sees it: names, argument conversion, by-reference
// arguments, properties and the errors OLE Automation callers expect.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/Variant.h"

namespace {

using platform::UniqueVariant;

// A dispatch object whose members cover each argument shape the table converts: by-value numbers,
// text, objects and bools; by-reference longs, strings, BSTRs and VARIANTs; a member that throws;
// and a read/write and a read-only property.
class Target : public platform::DispatchObject<Target> {
  public:
    static const platform::DispatchTable<Target>& Dispatch() {
        // A function-local static, so the table is built once. As the name test shows, entries
        // without an ID are numbered by position from 1 (Add 1, Describe 2 … Level 8). Version
        // takes its explicit 42, and AfterVersion after it gets 43, so numbering goes on from the
        // last explicit ID.
        static const platform::DispatchTable<Target> table{
            platform::DispMethod<Target>(L"Add", &Target::Add),
            platform::DispMethod<Target>(L"Describe", &Target::Describe),
            platform::DispMethod<Target>(L"Twice", &Target::Twice),
            platform::DispMethod<Target>(L"Append", &Target::Append),
            platform::DispMethod<Target>(L"Raw", &Target::Raw),
            platform::DispMethod<Target>(L"Throw", &Target::Throw),
            platform::DispMethod<Target>(L"Flag", &Target::Flag),
            platform::DispProperty<Target>(L"Level", &Target::GetLevel, &Target::SetLevel),
            platform::DispProperty<Target>(L"Version", &Target::GetVersion, nullptr, 42),
            platform::DispMethod<Target>(L"AfterVersion", &Target::GetVersion),
            platform::DispMethod<Target>(L"Fill", &Target::Fill),
        };
        return table;
    }

    // In the conversion test, the text "12" converts to 12, so Add(5, "12") returns 17.
    long Add(long a, long b) { return a + b; }
    std::string Describe(const std::string& name, IDispatch* object) {
        return name + (object != nullptr ? ":object" : ":none");
    }
    // Takes a pointer, so a by-reference argument is written back. A by-value argument is doubled
    // only in a copy.
    void Twice(long* value) { *value *= 2; }
    // Returns the length after appending: "abc" becomes "abc!" and gives 4, while a by-value "x"
    // gives 2.
    long Append(std::string* text) {
        *text += "!";
        return static_cast<long>(text->size());
    }
    // Takes the caller's BSTR slot itself. SysReAllocString replaces the string in place, and the
    // caller still frees the result.
    long Raw(BSTR* text) {
        ::SysReAllocString(text, L"replaced");
        return 0;
    }
    // Invoke reports this as DISP_E_EXCEPTION, and InvokeCaught reports it as kDispatch with
    // exceptionScode E_FAIL.
    long Throw() { throw std::runtime_error("inside"); }
    // The result comes back as VT_BOOL, so Flag(true) answers false.
    bool Flag(bool value) { return !value; }
    long GetLevel() const { return level_; }
    void SetLevel(long value) { level_ = value; }
    // One getter serves both the read-only Version property and the AfterVersion method.
    long GetVersion() { return 1014000; }
    // Replaces the caller's variant with `count` bytes 1, 2, 3...
    long Fill(long count, VARIANT* bytes) {
        std::vector<uint8_t> values(static_cast<size_t>(count));
        for (long i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(i + 1);
        ::VariantClear(bytes);
        *bytes = *UniqueVariant::FromBytes(values.data(), values.size()).Get();
        return count;
    }
    // The counter pointer is null unless a test sets it, so only that test counts. The hook runs
    // once, on the last Release.
    void OnFinalRelease() {
        if (finalReleases != nullptr) ++*finalReleases;
    }
    int* finalReleases = nullptr;

    // Records the locale and then defers to the table's own lookup, so tests can check which
    // locale the driver passes.
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        lookupLocale = locale;
        return DispatchObject::GetIDsOfNames(iid, names, count, locale, ids);
    }
    // The test writes this starting value back before a second lookup, so a value left over from
    // the first lookup cannot make the check pass.
    LCID lookupLocale = 0xFFFF;  // of the last name lookup

  private:
    // The starting value that PropertiesGetAndPut reads before it puts 9.
    long level_ = 3;
};

// Creates a Target and adopts the reference CreateInstance returned into target_. It then attaches
// the same object to driver_, so both names reach one instance.
class DispatchTableTest : public ::testing::Test {
  protected:
    DispatchTableTest() {
        IDispatch* object = nullptr;
        EXPECT_EQ(Target::CreateInstance(IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
        target_ = platform::ComPtr<IDispatch>::Adopt(object);
        driver_.Attach(object);
    }

    // Calls a member by name through the driver; `result` may be null when a test ignores the
    // return value.
    HRESULT Call(const wchar_t* name, const std::vector<VARIANT>& args, UniqueVariant* result = nullptr) {
        return driver_.CallMethod(name, args, result);
    }

    platform::ComPtr<IDispatch> target_;
    platform::DispatchDriver driver_;
};

TEST_F(DispatchTableTest, NamesResolveCaseInsensitivelyInTableOrderWithExplicitIds) {
    struct Case {
        const wchar_t* name;
        DISPID id;
    } cases[] = {{L"Add", 1},   {L"ADD", 1},      {L"describe", 2},
                 {L"level", 8}, {L"Version", 42}, {L"AfterVersion", 43}};
    for (const auto& c : cases) {
        const auto id = driver_.IdOf(c.name);
        ASSERT_TRUE(id.has_value()) << c.name;
        EXPECT_EQ(*id, c.id);
    }
    EXPECT_FALSE(driver_.IdOf(L"Missing").has_value());

    // With two names, the unknown second name makes the call fail with DISP_E_UNKNOWNNAME. The
    // known first name still gets its ID, and "a" does not match Add as a prefix.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Add"), const_cast<LPOLESTR>(L"a")};
    DISPID ids[2] = {};
    EXPECT_EQ(target_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(DispatchTableTest, TheDriverLooksNamesUpInTheSystemDefaultLocale) {
    Target* target = static_cast<Target*>(target_.Get());
    ASSERT_TRUE(driver_.IdOf(L"Add").has_value());
    EXPECT_EQ(target->lookupLocale, static_cast<LCID>(LOCALE_SYSTEM_DEFAULT));
    // Resets the recorded locale so the next check proves that CallMethod looks the name up
    // itself.
    target->lookupLocale = 0xFFFF;
    ASSERT_EQ(Call(L"Add", {platform::ByValue(1), platform::ByValue(2)}), S_OK);
    EXPECT_EQ(target->lookupLocale, static_cast<LCID>(LOCALE_SYSTEM_DEFAULT));
}

TEST_F(DispatchTableTest, ArgumentsArriveInOrderAndConvertAsAutomationDoes) {
    UniqueVariant result;
    auto five = UniqueVariant::FromLong(5);
    auto text = UniqueVariant::FromAnsi("12");
    // Argument order is kept: 5 goes to a and "12" (converted) to b, so the sum is 17.
    ASSERT_EQ(Call(L"Add", {*five.Get(), *text.Get()}, &result), S_OK);
    EXPECT_EQ(result.AsLong(), 17);

    auto name = UniqueVariant::FromAnsi("dev");
    // An empty variant in the IDispatch* slot arrives as nullptr, giving ":none".
    auto none = UniqueVariant();
    ASSERT_EQ(Call(L"Describe", {*name.Get(), *none.Get()}, &result), S_OK);
    EXPECT_EQ(result.AsAnsi(), "dev:none");
    auto self = UniqueVariant::FromDispatch(target_.Get());
    ASSERT_EQ(Call(L"Describe", {*name.Get(), *self.Get()}, &result), S_OK);
    EXPECT_EQ(result.AsAnsi(), "dev:object");

    auto yes = UniqueVariant::FromBool(true);
    ASSERT_EQ(Call(L"Flag", {*yes.Get()}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_BOOL);
    EXPECT_EQ(result.AsBool(), false);
}

TEST_F(DispatchTableTest, ByReferenceArgumentsAreWrittenBack) {
    long value = 21;
    ASSERT_EQ(Call(L"Twice", {platform::ByRef(&value)}), S_OK);
    EXPECT_EQ(value, 42);

    // A VARIANT passed by reference, as Visual Basic passes a Variant variable.
    UniqueVariant holder = UniqueVariant::FromLong(4);
    VARIANT refToVariant;
    ::VariantInit(&refToVariant);
    // A VARIANT holding a pointer to another VARIANT. The member gets the converted 4 and doubles
    // it, and 8 is written back into holder.
    refToVariant.vt = VT_BYREF | VT_VARIANT;
    refToVariant.pvarVal = holder.Get();
    ASSERT_EQ(Call(L"Twice", {refToVariant}), S_OK);
    EXPECT_EQ(holder.AsLong(), 8);
    // An uninitialised Variant variable, or one holding text, takes the written number.
    struct Case {
        const char* what;
        UniqueVariant initial;
        long expected;
    } variants[] = {{"empty", UniqueVariant(), 0}, {"text", UniqueVariant::FromAnsi("21"), 42}};
    for (auto& c : variants) {
        refToVariant.pvarVal = c.initial.Get();
        ASSERT_EQ(Call(L"Twice", {refToVariant}), S_OK) << c.what;
        EXPECT_EQ(c.initial.Type(), VT_I4) << c.what;
        EXPECT_EQ(c.initial.AsLong(), c.expected) << c.what;
    }
    UniqueVariant textHolder;
    refToVariant.pvarVal = textHolder.Get();
    UniqueVariant length;
    // An empty variant reaches the std::string* parameter as "", so the appended result written
    // back is "!".
    ASSERT_EQ(Call(L"Append", {refToVariant}, &length), S_OK);
    EXPECT_EQ(textHolder.AsAnsi(), "!");

    BSTR text = ::SysAllocString(L"abc");
    UniqueVariant result;
    // The BSTR converts to std::string, gets "!" appended and is written back as a new BSTR. The
    // returned length is 4.
    ASSERT_EQ(Call(L"Append", {platform::ByRef(&text)}, &result), S_OK);
    EXPECT_STREQ(text, L"abc!");
    EXPECT_EQ(result.AsLong(), 4);
    ASSERT_EQ(Call(L"Raw", {platform::ByRef(&text)}), S_OK);
    EXPECT_STREQ(text, L"replaced");
    ::SysFreeString(text);

    // By value where a reference is expected: the member works on a copy, nothing is written.
    auto byValue = UniqueVariant::FromLong(3);
    // By value, the call still succeeds, but only a copy is doubled, so the caller's 3 stays.
    EXPECT_EQ(Call(L"Twice", {*byValue.Get()}), S_OK);
    EXPECT_EQ(byValue.AsLong(), 3);
    auto textByValue = UniqueVariant::FromAnsi("x");
    EXPECT_EQ(Call(L"Append", {*textByValue.Get()}, &result), S_OK);
    EXPECT_EQ(result.AsLong(), 2);
}

TEST_F(DispatchTableTest, VariantByReferenceIsReplacedByTheMember) {
    UniqueVariant bytes = UniqueVariant::FromLong(7);
    UniqueVariant result;
    // The caller's variant held the long 7. Fill clears it and leaves the byte array {1, 2, 3}.
    ASSERT_EQ(Call(L"Fill", {platform::ByValue(3), platform::ByRef(bytes.Get())}, &result), S_OK);
    EXPECT_EQ(result.AsLong(), 3);
    EXPECT_EQ(platform::BytesFromVariant(*bytes.Get()), (std::vector<uint8_t>{1, 2, 3}));
    // By value: the member fills a copy, the caller's variant stays as it was.
    UniqueVariant byValue = UniqueVariant::FromLong(7);
    ASSERT_EQ(Call(L"Fill", {platform::ByValue(2), *byValue.Get()}), S_OK);
    EXPECT_EQ(byValue.Type(), VT_I4);
    EXPECT_EQ(byValue.AsLong(), 7);
}

// An AddRef/Release pair leaves one reference, so the hook has not run. The last Release returns 0
// and runs it exactly once.
TEST(DispatchObjectTest, FinalReleaseRunsOnceBeforeDeletion) {
    IDispatch* object = nullptr;
    ASSERT_EQ(Target::CreateInstance(IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
    int finalReleases = 0;
    static_cast<Target*>(object)->finalReleases = &finalReleases;
    object->AddRef();
    object->Release();
    EXPECT_EQ(finalReleases, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(finalReleases, 1);
}

// Outcomes: success; a thrown member gives kDispatch with E_FAIL; an unknown ID gives kOle with
// DISP_E_MEMBERNOTFOUND; and a driver with no object attached also gives kOle.
TEST_F(DispatchTableTest, InvokeCaughtClassifiesFailures) {
    UniqueVariant result;
    const platform::CallOutcome ok =
        driver_.InvokeCaught(1, DISPATCH_METHOD, {platform::ByValue(1), platform::ByValue(2)}, &result);
    EXPECT_TRUE(ok.Succeeded());
    EXPECT_EQ(result.AsLong(), 3);
    const platform::CallOutcome thrown =
        driver_.InvokeCaught(*driver_.IdOf(L"Throw"), DISPATCH_METHOD, {}, &result);
    EXPECT_EQ(thrown.kind, platform::CallOutcome::kDispatch);
    EXPECT_EQ(thrown.exceptionScode, E_FAIL);
    const platform::CallOutcome missing = driver_.InvokeCaught(999, DISPATCH_METHOD, {}, &result);
    EXPECT_EQ(missing.kind, platform::CallOutcome::kOle);
    EXPECT_EQ(missing.result, DISP_E_MEMBERNOTFOUND);
    platform::DispatchDriver nothing;
    EXPECT_EQ(nothing.InvokeCaught(1, DISPATCH_METHOD, {}, &result).kind, platform::CallOutcome::kOle);
}

TEST_F(DispatchTableTest, PropertiesGetAndPut) {
    const DISPID level = *driver_.IdOf(L"Level");
    UniqueVariant result;
    ASSERT_EQ(driver_.GetProperty(level, &result), S_OK);
    EXPECT_EQ(result.AsLong(), 3);
    auto nine = UniqueVariant::FromLong(9);
    ASSERT_EQ(driver_.PutProperty(level, *nine.Get()), S_OK);
    ASSERT_EQ(driver_.GetProperty(level, &result), S_OK);
    EXPECT_EQ(result.AsLong(), 9);

    // ID 42 is Version, whose setter is null. Putting a method such as Add is refused the same
    // way.
    EXPECT_EQ(driver_.PutProperty(42, *nine.Get()), DISP_E_MEMBERNOTFOUND);  // read-only
    EXPECT_EQ(driver_.PutProperty(*driver_.IdOf(L"Add"), *nine.Get()), DISP_E_MEMBERNOTFOUND);
    // Methods answer a property-get call too, as some callers make it.
    auto one = UniqueVariant::FromLong(1);
    // A property-get on the method Add still passes both arguments, so 1 + 1 gives 2.
    EXPECT_EQ(driver_.Invoke(1, DISPATCH_PROPERTYGET, {*one.Get(), *one.Get()}, &result), S_OK);
    EXPECT_EQ(result.AsLong(), 2);
}

TEST_F(DispatchTableTest, BadCallsAreRefusedWithAutomationErrors) {
    auto one = UniqueVariant::FromLong(1);
    auto word = UniqueVariant::FromAnsi("not a number");
    auto self = UniqueVariant::FromDispatch(target_.Get());
    // ID 1 is Add (two longs) and ID 6 is Throw, the sixth entry in the table.
    struct Case {
        const char* what;
        DISPID id;
        std::vector<VARIANT> args;
        HRESULT expected;
    } cases[] = {
        {"too few arguments", 1, {*one.Get()}, DISP_E_BADPARAMCOUNT},
        {"too many arguments", 1, {*one.Get(), *one.Get(), *one.Get()}, DISP_E_BADPARAMCOUNT},
        {"text that is no number", 1, {*one.Get(), *word.Get()}, DISP_E_TYPEMISMATCH},
        {"object where a number goes", 1, {*self.Get(), *one.Get()}, DISP_E_TYPEMISMATCH},
        {"unknown identifier", 999, {}, DISP_E_MEMBERNOTFOUND},
        {"member that throws", 6, {}, DISP_E_EXCEPTION},
    };
    for (const auto& c : cases) {
        UniqueVariant result;
        EXPECT_EQ(driver_.Invoke(c.id, DISPATCH_METHOD, c.args, &result), c.expected) << c.what;
    }
}

}  // namespace
