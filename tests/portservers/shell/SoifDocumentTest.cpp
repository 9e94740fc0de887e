// The automation interface every port-server document shares, called through IDispatch by name as
// a service object's SOIF client calls it.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/ServerModule.h"
#include "platform/win32/Strings.h"
#include "portservers/shell/SoifDocument.h"

namespace {

using platform::ByRef;
using platform::ByValue;
using platform::UniqueVariant;

// {6E0C1A52-4F8B-4C57-9E3D-2B1F0A6C7D10}
const IID kTestDispatchInterface = {
    0x6e0c1a52, 0x4f8b, 0x4c57, {0x9e, 0x3d, 0x2b, 0x1f, 0x0a, 0x6c, 0x7d, 0x10}};

// Trace writer that keeps each record as one text line, so a test can compare a whole method trace
// as a list of strings; the levels and the unused values are dropped.
class TextRecordingWriter : public ITraceWriter {
  public:
    // Writes the tag, then only as many of the two values as count says: a count of 1 gives "MGpN
    // 999", and a count of 2 gives "mOpn 0 0".
    void Write(int32_t, const char* tag, int count, int32_t v1, int32_t v2, int32_t) override {
        std::string record = tag;
        if (count > 0) record += " " + std::to_string(v1);
        if (count > 1) record += " " + std::to_string(v2);
        records.push_back(record);
    }
    // Text records put the text in quotes after the tag, as in "MOpn 'RKLock'".
    void WriteString(int32_t, const char* tag, const char* text, int, int32_t, int32_t, int32_t) override {
        records.push_back(std::string(tag) + " '" + text + "'");
    }
    int32_t FileSave() override { return 0; }
    // Byte records keep the packed value and the length but not the bytes. A WritePort of 3 bytes
    // on unit 2 records 3<<16|2 = 196610 and then 3.
    void WriteBytes(int32_t, const char* tag, int32_t value, const uint8_t* bytes, size_t length) override {
        records.push_back(std::string(tag) + " " + std::to_string(value) + " " + std::to_string(length));
    }
    std::vector<std::string> records;
};

// A program's document reduced to its hooks: it records what reaches them.
class TestDocument : public SoifDocument<TestDocument> {
  public:
    // Answering QueryInterface for this identifier is checked at the end of
    // MethodsResolveInTheirDispatchOrder.
    static const IID& DispatchInterfaceId() { return kTestDispatchInterface; }
    static const platform::DispatchTable<TestDocument>& Dispatch() {
        using D = TestDocument;
        // ReadPort passed into CommonDispatch takes its slot among the shared methods (15th). The
        // extra list adds Sound after all shared methods, so it resolves to identifier 18.
        static const platform::DispatchTable<D> table(
            CommonDispatch(platform::DispMethod<D>(L"ReadPort", &D::ReadPort)),
            {platform::DispMethod<D>(L"Sound", &D::Sound)});
        return table;
    }

    // Sets only the two output counts. The fixture's ReadPort test presets them to 5, so a zero
    // proves they were written.
    long ReadPort(long unit, long count, VARIANT* bytes, long* result, long* length, long* reserved) {
        return Serve(portshell::SoifMethod::kReadPort, method_tags::kReadPort, [&] {
            *result = 0;
            *length = 0;
            return 0L;
        });
    }
    // Passes cycles to Serve as the traced argument, so the trace shows "MSnd 2", then "mSnd 2 0"
    // for the returned 2.
    long Sound(long cycles) {
        return Serve(portshell::SoifMethod::kSound, method_tags::kSound, cycles, [&] { return cycles; });
    }

    // Exposes the protected SetMethodTrace so a test can route the method trace into writer.
    void SetTraceForTest(const CTraceChannel& channel) { SetMethodTrace(channel); }

    // Records from the trace channel a test sets; empty unless SetTraceForTest was called.
    TextRecordingWriter writer;
    // One entry per hook reached, in call order. Tests check it to prove that a refused call never
    // got past the shared checks.
    std::vector<std::string> hooks;
    // Returned by DoOpenService. A nonzero value makes OpenService fail and leaves the document
    // unopened.
    long openAnswer = 0;
    // A copy of the bytes DoWritePort last received, already cut to the count.
    std::vector<uint8_t> written;
    // Optional counter that DoClose bumps, so a test can see a close that happens without any
    // Close call.
    int* closes = nullptr;

  protected:
    long DoOpenService(const OpenServiceArguments& args) override {
        // The hook line records every argument, plus whether a callback object came with it. The
        // fixture's Open therefore produces "open Keylock RKLock 2 13 poif".
        hooks.push_back("open " + args.deviceClass + " " + args.deviceName + " " + std::to_string(args.unit) +
                        " " + std::to_string(args.deviceType) + (args.poif != nullptr ? " poif" : " none"));
        return openAnswer;
    }
    long DoClose() override {
        hooks.push_back("close");
        if (closes != nullptr) ++*closes;
        return 0;
    }
    long DoClaim() override {
        SetResultCodeExtended(77);  // stays until the next method that clears it
        return 0;
    }
    long DoWritePort(long unit, const std::vector<uint8_t>& bytes, long, long, long) override {
        written = bytes;
        return 0;
    }
    long Version() const override { return 1003013; }
    // Only index 4001 is known here. False makes the shared getter answer 0 and leave ResultCode
    // alone.
    bool ReadNumber(long index, long* value) override {
        if (index != 4001) return false;
        *value = 3;
        return true;
    }
    // Accepts only index 3, which the tests set as DeviceEnabled. It does not check whether the
    // document is open.
    long WriteNumber(long index, long value) override {
        if (index != 3) return OPOS_E_ILLEGAL;
        hooks.push_back("enable " + std::to_string(value));
        return 0;
    }
    // Any other string index makes GetPropertyString answer "[Error]".
    bool ReadString(long index, std::string* text) override {
        if (index != opos::property::kCheckHealthText) return false;
        *text = "Internal HCheck: Successful";
        return true;
    }
};

class SoifDocumentTest : public ::testing::Test {
  protected:
    // Creates the document through its class factory. The raw pointer lets tests reach the hooks,
    // and object_ takes over the reference CreateInstance returned.
    SoifDocumentTest() {
        TestDocument* document = nullptr;
        EXPECT_EQ(TestDocument::CreateInstance(IID_IDispatch, reinterpret_cast<void**>(&document)), S_OK);
        document_ = document;
        object_ = platform::ComPtr<IDispatch>::Adopt(document);
        driver_.Attach(document);
        // Cleared so each test compares only the records its own calls produce.
        document_->writer.records.clear();
    }

    // Calls a method by name through IDispatch. A result that is not a long comes back as -1.
    long Call(const wchar_t* name, const std::vector<VARIANT>& args = {}) {
        UniqueVariant result;
        EXPECT_EQ(driver_.CallMethod(name, args, &result), S_OK) << platform::AnsiFromWide(name);
        return result.AsLong().value_or(-1);
    }
    std::string CallText(const wchar_t* name, long index) {
        UniqueVariant result;
        EXPECT_EQ(driver_.CallMethod(name, {ByValue(index)}, &result), S_OK);
        return result.AsAnsi().value_or("?");
    }
    // Passes the document itself as the callback object, with unit 2 and device type 13.
    long Open() {
        UniqueVariant poif = UniqueVariant::FromDispatch(object_.Get());
        UniqueVariant deviceClass = UniqueVariant::FromAnsi("Keylock");
        UniqueVariant deviceName = UniqueVariant::FromAnsi("RKLock");
        return Call(L"OpenService",
                    {*deviceClass.Get(), *deviceName.Get(), *poif.Get(), ByValue(2), ByValue(13)});
    }
    long Get(long index) { return Call(L"GetPropertyNumber", {ByValue(index)}); }

    TestDocument* document_ = nullptr;
    platform::ComPtr<IDispatch> object_;
    platform::DispatchDriver driver_;
};

TEST_F(SoifDocumentTest, MethodsResolveInTheirDispatchOrder) {
    const wchar_t* names[] = {L"GetPropertyNumber",
                              L"SetPropertyNumber",
                              L"GetPropertyString",
                              L"SetPropertyString",
                              L"OpenService",
                              L"Close",
                              L"Claim",
                              L"Release",
                              L"CheckHealth",
                              L"ClearInput",
                              L"ClearOutput",
                              L"DirectIO",
                              L"LogicalReset",
                              L"WritePort",
                              L"ReadPort",
                              L"GetOutputResult",
                              L"SOErrorResponse",
                              L"Sound"};
    // Identifiers start at 1 and follow the table order without gaps.
    DISPID expected = 1;
    for (const wchar_t* name : names) {
        EXPECT_EQ(driver_.IdOf(name), std::optional<DISPID>(expected)) << platform::AnsiFromWide(name);
        ++expected;
    }
    // The program's dispatch interface identifier gives the same object.
    platform::ComPtr<IDispatch> same = object_.As<IDispatch>(kTestDispatchInterface);
    EXPECT_EQ(same.Get(), object_.Get());
}

TEST_F(SoifDocumentTest, UnopenedDocumentAnswers101WhereAnOpenedOneIsNeeded) {
    long data = 0;
    BSTR text = nullptr;
    UniqueVariant bytes = UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>("ab"), 2);
    struct Case {
        const wchar_t* name;
        std::vector<VARIANT> args;
    } cases[] = {{L"Close", {}},
                 {L"Claim", {}},
                 {L"Release", {}},
                 {L"CheckHealth", {ByValue(1)}},
                 {L"DirectIO", {ByValue(1), ByRef(&data), ByRef(&text)}},
                 {L"LogicalReset", {}},
                 {L"WritePort", {ByValue(1), ByValue(2), *bytes.Get(), ByValue(0), ByValue(0), ByValue(0)}},
                 {L"Sound", {ByValue(1)}}};
    for (auto& c : cases) {
        // The refused call also stores OPOS_E_CLOSED as ResultCode.
        EXPECT_EQ(Call(c.name, c.args), OPOS_E_CLOSED) << platform::AnsiFromWide(c.name);
        EXPECT_EQ(Get(opos::property::kResultCode), OPOS_E_CLOSED) << platform::AnsiFromWide(c.name);
    }
    ::SysFreeString(text);
    // Every call above was refused before reaching a program hook.
    EXPECT_TRUE(document_->hooks.empty());
}

TEST_F(SoifDocumentTest, OpenServiceOnceThenCloseMakesItUnopenedAgain) {
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(document_->hooks, std::vector<std::string>{"open Keylock RKLock 2 13 poif"});
    // A second open is refused without calling DoOpenService again, as the unchanged hook count
    // shows.
    EXPECT_EQ(Open(), OPOS_E_ILLEGAL);
    EXPECT_EQ(document_->hooks.size(), 1u);
    EXPECT_EQ(Call(L"Close"), 0);
    EXPECT_EQ(Call(L"Close"), OPOS_E_CLOSED);
    EXPECT_EQ(document_->hooks.back(), "close");
    // A failed open leaves it unopened.
    document_->openAnswer = OPOS_E_NOEXIST;
    EXPECT_EQ(Open(), OPOS_E_NOEXIST);
    // Claim still answers OPOS_E_CLOSED because the failed open left the document unopened.
    EXPECT_EQ(Call(L"Claim"), OPOS_E_CLOSED);
}

TEST_F(SoifDocumentTest, PropertiesByIndex) {
    EXPECT_EQ(Get(portshell::soif_property::kVersion), 1003013);
    EXPECT_EQ(Get(4001), 3);
    // Unknown indexes: 0 and "[Error]", ResultCode unchanged.
    Call(L"Claim");
    ASSERT_EQ(Get(opos::property::kResultCode), OPOS_E_CLOSED);
    EXPECT_EQ(Get(999), 0);
    EXPECT_EQ(CallText(L"GetPropertyString", 5), "[Error]");
    EXPECT_EQ(CallText(L"GetPropertyString", opos::property::kCheckHealthText),
              "Internal HCheck: Successful");
    EXPECT_EQ(Get(opos::property::kResultCode), OPOS_E_CLOSED);
    // Claimed is read-only: 106, stored.
    EXPECT_EQ(Call(L"SetPropertyNumber", {ByValue(opos::property::kClaimed), ByValue(1)}), OPOS_E_ILLEGAL);
    EXPECT_EQ(Get(opos::property::kResultCode), OPOS_E_ILLEGAL);
    // This succeeds on an unopened document because the test's WriteNumber does not ask IsOpened.
    EXPECT_EQ(Call(L"SetPropertyNumber", {ByValue(opos::property::kDeviceEnabled), ByValue(1)}), 0);
    EXPECT_EQ(document_->hooks.back(), "enable 1");
    // SetPropertyString changes nothing and answers ResultCode.
    Call(L"Claim");
    UniqueVariant text = UniqueVariant::FromAnsi("x");
    // The answer is the ResultCode left by the Claim just above, not a result of its own.
    EXPECT_EQ(Call(L"SetPropertyString", {ByValue(1), *text.Get()}), OPOS_E_CLOSED);
}

TEST_F(SoifDocumentTest, ResultCodeExtendedIsClearedAtEntryButByTheGettersAndSetPropertyString) {
    ASSERT_EQ(Open(), 0);
    Call(L"Claim");
    // The 77 from DoClaim survives Claim's own return.
    ASSERT_EQ(Get(opos::property::kResultCodeExtended), 77);
    CallText(L"GetPropertyString", 5);
    UniqueVariant text = UniqueVariant::FromAnsi("x");
    Call(L"SetPropertyString", {ByValue(1), *text.Get()});
    EXPECT_EQ(Get(opos::property::kResultCodeExtended), 77);
    // LogicalReset clears the extended code on entry, before its hook runs.
    Call(L"LogicalReset");
    EXPECT_EQ(Get(opos::property::kResultCodeExtended), 0);
}

TEST_F(SoifDocumentTest, GetOutputResultWithNothingWaitingIs199AndZeros) {
    // Preset to 9 so the zeros below prove the five outputs were written.
    long values[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(Call(L"GetOutputResult", {ByRef(&values[0]), ByRef(&values[1]), ByRef(&values[2]),
                                        ByRef(&values[3]), ByRef(&values[4])}),
              portshell::kNoOutputResult);
    for (long value : values) EXPECT_EQ(value, 0);
    EXPECT_EQ(Get(opos::property::kResultCode), portshell::kNoOutputResult);
}

TEST_F(SoifDocumentTest, ProgramsReadPortShapeAndOwnMethods) {
    ASSERT_EQ(Open(), 0);
    UniqueVariant bytes;
    long result = 5, length = 5, reserved = 5;
    EXPECT_EQ(Call(L"ReadPort", {ByValue(1), ByValue(10), ByRef(bytes.Get()), ByRef(&result), ByRef(&length),
                                 ByRef(&reserved)}),
              0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Call(L"Sound", {ByValue(4)}), 4);
}

struct ArrayCase {
    const char* what;
    long count;
    std::function<UniqueVariant()> make;
    long expected;
};

// A 2×2 byte array holds four bytes, enough for a count of 2. It is refused for having two
// dimensions, not for its size.
UniqueVariant TwoDimensional() {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    UniqueVariant v;
    v.Get()->vt = VT_ARRAY | VT_UI1;
    v.Get()->parray = ::SafeArrayCreate(VT_UI1, 2, bounds);
    return v;
}
// Four longs, which is enough elements for a count of 2. It is refused for its element type.
UniqueVariant LongArray() {
    UniqueVariant v;
    v.Get()->vt = VT_ARRAY | VT_I4;
    v.Get()->parray = ::SafeArrayCreateVector(VT_I4, 0, 4);
    return v;
}
// Bytes count up from 0x10, so a first byte of 0x10 shows the copy began at element 0.
UniqueVariant Bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0x10 + i);
    return UniqueVariant::FromBytes(bytes.data(), bytes.size());
}

class SoifWritePortTest : public SoifDocumentTest, public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(SoifWritePortTest, TakesOnlyAOneDimensionalByteArrayOfCountBytes) {
    const ArrayCase& c = GetParam();
    ASSERT_EQ(Open(), 0);
    UniqueVariant bytes = c.make();
    EXPECT_EQ(
        Call(L"WritePort", {ByValue(1), ByValue(c.count), *bytes.Get(), ByValue(0), ByValue(0), ByValue(0)}),
        c.expected)
        << c.what;
    if (c.expected == 0) {
        // On success exactly count bytes arrive. For "more bytes than count", 2 of the 6 bytes are
        // kept.
        EXPECT_EQ(document_->written.size(), static_cast<size_t>(c.count)) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(document_->written[0], 0x10) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoifWritePortTest,
    ::testing::Values(ArrayCase{"exactly count bytes", 4, [] { return Bytes(4); }, 0},
                      ArrayCase{"more bytes than count: the first count", 2, [] { return Bytes(6); }, 0},
                      ArrayCase{"no bytes", 0, [] { return Bytes(0); }, 0},
                      ArrayCase{"fewer bytes than count", 5, [] { return Bytes(4); }, OPOS_E_ILLEGAL},
                      ArrayCase{"negative count", -1, [] { return Bytes(4); }, OPOS_E_ILLEGAL},
                      ArrayCase{"a number", 1, [] { return UniqueVariant::FromLong(1); }, OPOS_E_ILLEGAL},
                      ArrayCase{"text", 1, [] { return UniqueVariant::FromAnsi("abcd"); }, OPOS_E_ILLEGAL},
                      ArrayCase{"two dimensions", 2, TwoDimensional, OPOS_E_ILLEGAL},
                      ArrayCase{"longs", 2, LongArray, OPOS_E_ILLEGAL}));

TEST_F(SoifDocumentTest, MethodsAreTracedWithTheirTags) {
    // Tracing starts before the calls, so the getter's pair of records comes first.
    document_->SetTraceForTest(CTraceChannel(&document_->writer, 1));
    // An unknown index still traces its argument and its answer of 0.
    Get(999);
    ASSERT_EQ(Open(), 0);
    UniqueVariant bytes = Bytes(3);
    Call(L"WritePort", {ByValue(2), ByValue(3), *bytes.Get(), ByValue(0), ByValue(0), ByValue(0)});
    long values[5] = {};
    // Nothing is waiting, so the trace shows 199 with zeros.
    Call(L"GetOutputResult",
         {ByRef(&values[0]), ByRef(&values[1]), ByRef(&values[2]), ByRef(&values[3]), ByRef(&values[4])});
    CallText(L"GetPropertyString", 5);
    UniqueVariant text = UniqueVariant::FromAnsi("x");
    Call(L"SetPropertyString", {ByValue(1), *text.Get()});  // not traced
    Call(L"Sound", {ByValue(2)});
    // Upper-case tags mark a method's entry and lower-case tags its return with the answer. The
    // WritePort entry packs count above unit: 3<<16|2.
    EXPECT_EQ(document_->writer.records,
              (std::vector<std::string>{"MGpN 999", "mGpN 0", "MOpn 'RKLock'", "mOpn 0 0",
                                        "MWpt " + std::to_string(3 << 16 | 2) + " 3", "mWpt 0 0", "MGOR",
                                        "mGOR 199 0", "MGpS 5", "mGpS '[Error]'", "MSnd 2", "mSnd 2 0"}));
}

TEST(SoifDocumentLifeTest, HoldsTheServerAndClosesWhenTheLastReferenceGoes) {
    // No other object may hold the server at the start, or the checks below would prove nothing.
    ASSERT_TRUE(platform::ServerModule::CanUnload());
    TestDocument* document = nullptr;
    ASSERT_EQ(TestDocument::CreateInstance(IID_IDispatch, reinterpret_cast<void**>(&document)), S_OK);
    EXPECT_FALSE(platform::ServerModule::CanUnload());
    int closes = 0;
    document->closes = &closes;
    platform::DispatchDriver driver(document);
    UniqueVariant none;
    UniqueVariant name = UniqueVariant::FromAnsi("n");
    // An empty VARIANT serves as the callback object, so the document opens without one.
    ASSERT_EQ(
        driver.CallMethod(L"OpenService", {*name.Get(), *name.Get(), *none.Get(), ByValue(1), ByValue(0)}),
        S_OK);
    // Drops the driver's reference first, then the creation reference. The last release closes the
    // open document.
    driver.Release();
    document->Release();
    // DoClose ran exactly once, though Close was never called.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(platform::ServerModule::CanUnload());
}

}  // namespace
