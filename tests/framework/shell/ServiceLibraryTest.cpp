// The service-object library shell under Wine: regsvr32 registration and removal, the class keys,
// the event-log source, creation by ProgID through a control object, and unloading.
#include <gtest/gtest.h>
#include <windows.h>
#include <olectl.h>

#include <string>

#include "framework/shell/ServiceLibrary.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Registry.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/StandInControlObject.h"

namespace {

// The class and ProgID that the SkeletonService library must register; the registration checks
// compare the stored values against these.
const wchar_t kSkeletonClsid[] = L"{2FA66272-55B9-4E4A-8497-C0C97322CAF6}";
// A second class of the same library; it must get an InProcServer32 key but no ThreadingModel
// value.
const wchar_t kCallbackClsid[] = L"{FAFD09E0-3282-4E47-ACDD-47F46A3FB1A6}";
const wchar_t kSkeletonProgId[] = L"OPOS.Skeleton.SkeletonService.1";
// The event-log source key under HKEY_LOCAL_MACHINE, which registration writes and removal deletes
// along with the class keys.
const wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\SkeletonService";

std::wstring SkeletonPath() {
    return harness::BesideThisProgram(L"SkeletonService.dll");
}

// Runs regsvr32 as an installer would; its exit code.
DWORD RunRegsvr32(const std::wstring& options) {
    // /s keeps regsvr32 from showing a dialog, so its exit code is the only result. Options such
    // as /u go before the path, and the path is quoted so that a folder with spaces passes as one
    // argument.
    return harness::RunAndWait(L"regsvr32.exe /s " + options + L" \"" + SkeletonPath() + L"\"");
}

bool KeyExists(HKEY root, const std::wstring& path) {
    platform::UniqueRegKey key;
    // Opening for read is the existence test; any failure, access denial included, reads as
    // absent.
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

// present stays false when the key or value cannot be read, so callers can tell a missing value
// from an empty one.
struct RegValue {
    DWORD type = REG_NONE;
    std::wstring text;
    DWORD number = 0;
    bool present = false;
};

RegValue ReadValue(HKEY root, const std::wstring& path, const wchar_t* name) {
    RegValue value;
    platform::UniqueRegKey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return value;
    BYTE data[2048] = {};
    // The buffer starts zeroed and one wchar_t is held back, so a string that fills the readable
    // part is still followed by a zero when it is copied into text.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    // A null name reads the key's default value; a value larger than the buffer fails the query
    // and reads as absent.
    if (::RegQueryValueExW(key.Get(), name, nullptr, &value.type, data, &size) != ERROR_SUCCESS) return value;
    value.present = true;
    // Only REG_DWORD is read as a number; every other type, REG_EXPAND_SZ included, is copied as
    // text without expansion.
    if (value.type == REG_DWORD) {
        value.number = *reinterpret_cast<DWORD*>(data);
    } else {
        value.text = reinterpret_cast<const wchar_t*>(data);
    }
    return value;
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
    // File paths on Windows match regardless of case, so the comparison is ordinal and ignores
    // case.
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

class ServiceLibraryRegistration : public ::testing::Test {
  protected:
    // Unregisters after each test, pass or fail, so keys do not carry into later tests; the exit
    // code is not checked here.
    void TearDown() override { RunRegsvr32(L"/u"); }

    void ExpectRegistered() {
        const std::wstring classKey = std::wstring(L"CLSID\\") + kSkeletonClsid;
        const RegValue server = ReadValue(HKEY_CLASSES_ROOT, classKey + L"\\InProcServer32", nullptr);
        ASSERT_TRUE(server.present);
        // The stream output narrows each wchar_t to a char, only to show the path when the check
        // fails.
        EXPECT_TRUE(SameFile(server.text, SkeletonPath()))
            << std::string(server.text.begin(), server.text.end());
        const RegValue model =
            ReadValue(HKEY_CLASSES_ROOT, classKey + L"\\InProcServer32", L"ThreadingModel");
        EXPECT_EQ(model.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(model.text, L"Apartment");
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, classKey + L"\\ProgID", nullptr).text, kSkeletonProgId);
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::wstring(kSkeletonProgId) + L"\\CLSID", nullptr).text,
                  kSkeletonClsid);

        // The callback class is creatable but gets no threading model.
        const std::wstring callbackKey = std::wstring(L"CLSID\\") + kCallbackClsid + L"\\InProcServer32";
        EXPECT_TRUE(ReadValue(HKEY_CLASSES_ROOT, callbackKey, nullptr).present);
        EXPECT_FALSE(ReadValue(HKEY_CLASSES_ROOT, callbackKey, L"ThreadingModel").present);

        const RegValue messageFile = ReadValue(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile");
        EXPECT_EQ(messageFile.type, static_cast<DWORD>(REG_EXPAND_SZ));
        EXPECT_TRUE(SameFile(messageFile.text, SkeletonPath()));
        const RegValue types = ReadValue(HKEY_LOCAL_MACHINE, kEventSourceKey, L"TypesSupported");
        EXPECT_EQ(types.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(types.number, 7u);
    }

    void ExpectUnregistered() {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kSkeletonClsid));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kCallbackClsid));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kSkeletonProgId));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kEventSourceKey));
    }
};

TEST_F(ServiceLibraryRegistration, Regsvr32WritesClassKeysAndEventSourceAndTwiceIsTheSame) {
    ASSERT_EQ(RunRegsvr32(L""), 0u);
    ExpectRegistered();
    // A second registration over the first must succeed and leave the same values, so registering
    // writes over existing keys.
    ASSERT_EQ(RunRegsvr32(L""), 0u);
    ExpectRegistered();
}

TEST_F(ServiceLibraryRegistration, UnregisterRemovesNestedKeysAndSucceedsWhenAlreadyGone) {
    ASSERT_EQ(RunRegsvr32(L""), 0u);
    // Keys that other tools added below the class key go with it.
    platform::UniqueRegKey extra;
    ASSERT_EQ(platform::CreateRegKey(HKEY_CLASSES_ROOT,
                                     std::wstring(L"CLSID\\") + kSkeletonClsid + L"\\Extra\\Deeper\\Deepest",
                                     KEY_WRITE, extra),
              ERROR_SUCCESS);
    extra.Reset();

    // Both removals must exit 0, so unregistering counts keys that are already gone as success.
    EXPECT_EQ(RunRegsvr32(L"/u"), 0u);
    ExpectUnregistered();
    EXPECT_EQ(RunRegsvr32(L"/u"), 0u);
    ExpectUnregistered();
}

// A library description of the test's own, to drive the registration steps directly.
const CLSID kTestClsid = {0x6d1c0a37, 0x8e55, 0x4f3b, {0x9a, 0x41, 0x2b, 0x6e, 0x11, 0x90, 0x4c, 0x7d}};
HRESULT CreateNothing(REFIID, void** object) {
    *object = nullptr;
    return E_NOTIMPL;
}
// A library named ShellTestLibrary with the one class kTestClsid, so its keys stay apart from
// SkeletonService's.
ServiceLibrary TestLibrary() {
    return ServiceLibrary{L"ShellTestLibrary",
                          {{kTestClsid, L"OPOS.ShellTest.Library.1", L"CShellTest", &CreateNothing}}};
}

TEST(ServiceLibrarySteps, WithoutNtRegistersClassesButNoEventSource) {
    const ServiceLibrary library = TestLibrary();
    // False skips the event source but still registers the classes; the DLL path need not exist,
    // since only strings are written.
    ASSERT_EQ(RegisterServiceLibrary(library, L"C:\\nowhere\\ShellTestLibrary.dll", false), S_OK);
    // The class still gets a ThreadingModel value here, unlike the skeleton library's callback
    // class.
    EXPECT_TRUE(ReadValue(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(kTestClsid) + L"\\InProcServer32",
                          L"ThreadingModel")
                    .present);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EventLogSourceKey(library)));

    // Removal without NT leaves an event-log key it did not make alone.
    platform::UniqueRegKey source;
    ASSERT_EQ(platform::CreateRegKey(HKEY_LOCAL_MACHINE, EventLogSourceKey(library), KEY_WRITE, source),
              ERROR_SUCCESS);
    source.Reset();
    EXPECT_EQ(UnregisterServiceLibrary(library, false), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(kTestClsid)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, EventLogSourceKey(library)));
    // With true the event-log key goes too, and the call returns S_OK even though the class keys
    // are already gone.
    EXPECT_EQ(UnregisterServiceLibrary(library, true), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EventLogSourceKey(library)));
}

TEST(ServiceLibrarySteps, AFailingStepIsReportedToTheInstaller) {
    const ServiceLibrary library = TestLibrary();
    // An empty module path is refused with a failing HRESULT.
    EXPECT_TRUE(FAILED(RegisterServiceLibrary(library, L"", true)));

    // A volatile class key cannot take the (non-volatile) server key below it.
    platform::UniqueRegKey volatileKey;
    ASSERT_EQ(
        ::RegCreateKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + ClsidToString(kTestClsid)).c_str(), 0, nullptr,
                          REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, volatileKey.Receive(), nullptr),
        ERROR_SUCCESS);
    volatileKey.Reset();
    EXPECT_TRUE(FAILED(RegisterServiceLibrary(library, L"C:\\nowhere\\ShellTestLibrary.dll", true)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EventLogSourceKey(library)));  // ended at the failing step
    // Removes the volatile class key so later runs start clean, and it succeeds even after a
    // registration that stopped part way.
    EXPECT_EQ(UnregisterServiceLibrary(library, true), S_OK);
}

TEST(ServiceLibrarySteps, VersionResourceMarksTheLibrarySelfRegistering) {
    const std::wstring path = SkeletonPath();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // A std::string serves as a byte buffer of exactly the reported size.
    std::string block(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    // Only the presence of OLESelfRegister is checked, not its value; InternalName must match
    // exactly.
    EXPECT_TRUE(
        ::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OLESelfRegister", &value, &length));
    EXPECT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\InternalName", &value, &length));
    EXPECT_STREQ(static_cast<const wchar_t*>(value), L"SkeletonService");
}

TEST(ServiceLibrarySteps, ClsidToStringUsesTheStandardGrouping) {
    const CLSID clsid = {0x0123abcd, 0x4567, 0x89ef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    // Data1 0x0123abcd prints as 0123ABCD in upper case, and the first two bytes of Data4 form
    // their own group before the last six.
    EXPECT_EQ(ClsidToString(clsid), L"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    // The 38 characters plus a terminator make 39 wchar_t, the room a caller must allow for the
    // terminated string.
    EXPECT_EQ(ClsidToString(clsid).size() + 1, 39u);
}

TEST(ServiceLibraryLifetime, ModuleCanUnloadOnlyWhenNoObjectOrLockIsAlive) {
    // Loads the library into this process without registering it and calls its exports directly.
    platform::UniqueModule module(::LoadLibraryW(SkeletonPath().c_str()));
    ASSERT_TRUE(module);
    auto getClassObject = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(::GetProcAddress(module.Get(), "DllGetClassObject")));
    auto canUnloadNow = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(::GetProcAddress(module.Get(), "DllCanUnloadNow")));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    // A freshly loaded library with no objects and no locks must allow unloading.
    EXPECT_EQ(canUnloadNow(), S_OK);

    CLSID clsid{};
    ASSERT_EQ(::CLSIDFromString(kSkeletonClsid, &clsid), S_OK);
    platform::ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    platform::ComPtr<IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.ReceiveVoid()), S_OK);
    platform::ComPtr<IUnknown> aggregated;
    // Passing an existing object as the outer unknown must fail, since the class does not support
    // aggregation.
    EXPECT_EQ(factory->CreateInstance(object.Get(), IID_IUnknown, aggregated.ReceiveVoid()),
              CLASS_E_NOAGGREGATION);
    // The lock outlives the factory: once the factory and then the object are released, only the
    // lock keeps DllCanUnloadNow at S_FALSE.
    factory->LockServer(TRUE);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    object.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);  // still locked
    platform::ComPtr<IClassFactory> again;
    // A new factory is fetched to drop the lock, balancing the earlier LockServer(TRUE).
    ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, again.ReceiveVoid()), S_OK);
    again->LockServer(FALSE);
    again.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    const CLSID unknown = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
    // A CLSID the library does not serve gets CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(getClassObject(unknown, IID_IClassFactory, again.ReceiveVoid()), CLASS_E_CLASSNOTAVAILABLE);
}

// The stand-in control object finds the service through the profile and drives it by name.
class ControlObjectOpen : public ::testing::Test {
  protected:
    // Registers once for the whole suite, so each test here creates the service from the registry
    // by its ProgID.
    static void SetUpTestSuite() { ASSERT_EQ(RunRegsvr32(L""), 0u); }
    static void TearDownTestSuite() { RunRegsvr32(L"/u"); }
};

TEST_F(ControlObjectOpen, CreatesByProgIdAndCallsByName) {
    // Maps class Skeleton and device Skel1 to the ProgID; each test in this suite uses its own
    // device name.
    harness::DeviceProfile profile("Skeleton", "Skel1", "OPOS.Skeleton.SkeletonService.1");
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("Skeleton", "Skel1"), 0);
    EXPECT_EQ(co.GetPropertyNumber(9), 2);
    EXPECT_EQ(co.GetPropertyString(1000003), "Skel1");
    // A second openservice on a service that is already open is refused with 106.
    EXPECT_EQ(co.CallLong(L"openservice", {"Skeleton", "Skel1", static_cast<IDispatch*>(nullptr)}), 106);

    long data = 21;
    BSTR text = ::SysAllocString(L"abc");
    // DirectIO command 1 writes back through both references: the 21 comes back doubled as 42, and
    // the text comes back with echo: in front.
    EXPECT_EQ(co.CallLong(L"DirectIO", {1, &data, &text}), 0);
    EXPECT_EQ(data, 42);
    EXPECT_STREQ(text, L"echo:abc");
    ::SysFreeString(text);
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(ControlObjectOpen, CommonDeviceMembersAnswerThroughDispatch) {
    harness::DeviceProfile profile("Skeleton", "Skel3", "OPOS.Skeleton.SkeletonService.1");
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("Skeleton", "Skel3"), 0);
    struct Case {
        long index;
        long value;
        long resultCode;
        long stored;
    } cases[] = {{11, 2, 0, 2}, {11, 3, 106, 2}, {13, 1, 0, 1}, {13, 2, 106, 1}, {11, 0, 0, 0}};
    for (const auto& c : cases) {
        co.Call(L"SetPropertyNumber", {c.index, c.value});
        EXPECT_EQ(co.GetPropertyNumber(6), c.resultCode) << c.index << "=" << c.value;
        EXPECT_EQ(co.GetPropertyNumber(c.index), c.stored) << c.index << "=" << c.value;
    }
    // Level 2 gives 106, and the text read back through property 1000001 shows that the external
    // check ran.
    EXPECT_EQ(co.CallLong(L"CheckHealth", {2}), 106);
    EXPECT_EQ(co.GetPropertyString(1000001), "External HCheck: Not Supported");
}

TEST_F(ControlObjectOpen, CallbacksReachTheControlObjectWithReferencesWrittenBack) {
    harness::DeviceProfile profile("Skeleton", "Skel2", "OPOS.Skeleton.SkeletonService.1");
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("Skeleton", "Skel2"), 0);
    // The handler is told to answer DirectIO events with 99 and a text, which the service hands
    // back to its own caller.
    co.Events().SetDirectIOReply(99, "from handler");
    long data = 5;
    BSTR text = ::SysAllocString(L"to handler");
    // Command 2 raises one DirectIO event whose first value is 7 and whose second is the caller's
    // 5; the references return what the handler wrote.
    EXPECT_EQ(co.CallLong(L"DirectIO", {2, &data, &text}), 0);
    EXPECT_EQ(data, 99);
    EXPECT_STREQ(text, L"from handler");
    ::SysFreeString(text);

    const auto events = co.Events().Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, harness::RecordedEvent::Kind::DirectIO);
    EXPECT_EQ(events[0].values[0], 7);
    EXPECT_EQ(events[0].values[1], 5);
    EXPECT_EQ(events[0].text, "to handler");
}

TEST_F(ControlObjectOpen, ProfileLookupFollowsAliasesAndReportsMissingPieces) {
    harness::DeviceProfile aliased("Skeleton", "RealKey", "OPOS.Skeleton.SkeletonService.1");
    aliased.AddAlias("Nickname");
    // Three entries exist at once: RealKey reached through the alias Nickname, and NoSuchService
    // pointing at a ProgID that nothing registered.
    harness::DeviceProfile badProgId("Skeleton", "NoSuchService", "OPOS.Skeleton.Missing.1");

    harness::StandInControlObject viaAlias;
    EXPECT_EQ(viaAlias.Open("Skeleton", "Nickname"), 0);
    harness::StandInControlObject missingDevice;
    // An unknown device and an unknown class both give 109, while a configured device whose ProgID
    // cannot be created gives 104, so lookup failures and creation failures are told apart.
    EXPECT_EQ(missingDevice.Open("Skeleton", "NotConfigured"), 109);
    harness::StandInControlObject missingClass;
    EXPECT_EQ(missingClass.Open("NoSuchClass", "Skel1"), 109);
    harness::StandInControlObject noService;
    EXPECT_EQ(noService.Open("Skeleton", "NoSuchService"), 104);
}

}  // namespace
