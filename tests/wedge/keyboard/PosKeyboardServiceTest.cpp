// KeyboardService.dll end to end: registered with regsvr32, created by ProgID through the stand-in
// control object, its keyboard commands taken by the keyboard firmware double and its POS keys
// typed with SendInput. Every wait is bounded and ends on the awaited event.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Strings.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ClaimConditions.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "services/wedge/keyboard/core/PosKeys.h"
#include "tests/sim/keyboard/KeyObserver.h"
#include "tests/sim/keyboard/KeyTyper.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/sim/keyboard/LibrarySection.h"

namespace {

using namespace opos::property;
using harness::UniqueName;

constexpr char kProgId[] = "OPOS.POSKeyboard.keyboardservice.kvkbd.1";
constexpr char kClass[] = "POSKeyboard";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails

constexpr long kPOSKeyData = 12001;
constexpr long kEventTypes = 12002;
constexpr long kPOSKeyEventType = 12003;

// The G key: scan code 0x22, virtual key 'G', entry 7 of the key table (key code 2007).
const kbdsim::TypedKey kG = kbdsim::Release(0x22, 'G');
constexpr long kGFull = (2007 << 16) | 0xE0A2;

// A layout text file in the temporary folder; its full name.
std::string TempFile(const char* stem, const std::string& contents) {
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    const std::string file = std::string(folder) + UniqueName(stem) + ".txt";
    std::ofstream(file, std::ios::binary) << contents;
    return file;
}

// The second process of the tests (pos_keyboard_claimant) for a device and a ready event.
std::wstring ClaimantCommand(const std::string& device, const std::string& ready,
                             const std::string& more = "") {
    return harness::BesideThisProgram(L"pos_keyboard_claimant.exe") + L" " +
           platform::WideFromAnsi(device + " " + ready + more);
}

// Registered in the prefix for the whole test program, as an installer would.
const testing::Environment* const kRegistration =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"KeyboardService.dll"));

// KeyboardService.dll's shared section in this process (the library loaded for it).
wedge::PosKeyboardShared* LibraryKeys(platform::UniqueModule& library) {
    library.Reset(::LoadLibraryW(harness::BesideThisProgram(L"KeyboardService.dll").c_str()));
    return kbdsim::LibrarySection<wedge::PosKeyboardShared>(L"KeyboardService.dll", "POSKBDAT");
}

class PosKeyboardServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(keyboard.Started()) << keyboard.Failure();
        shared = LibraryKeys(library);
        ASSERT_NE(shared, nullptr);
    }
    // The key table, its count and the data format are machine-wide and only ever move towards the
    // code-only format: each test leaves them as the library loads them.
    void TearDown() override {
        co.Close();
        profile.reset();
        const wedge::PosKeyboardShared initial = wedge::InitialPosKeyboardShared();
        shared->keyCount = initial.keyCount;
        shared->keys = initial.keys;
        shared->dataFormat = initial.dataFormat;
        shared->ring.Drain();
    }

    harness::DeviceProfile& Profile() {
        deviceName = UniqueName("PosKbd");
        profile = std::make_unique<harness::DeviceProfile>(kClass, deviceName, kProgId);
        return *profile;
    }
    // Opened, claimed, enabled, with data events on.
    void Start() {
        ASSERT_EQ(co.Open(kClass, deviceName), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        Set(kDeviceEnabled, 1);
        ASSERT_EQ(co.GetPropertyNumber(kResultCode), 0);
        Set(kDataEventEnabled, 1);
    }
    void Set(long index, long value) { co.Call(L"SetPropertyNumber", {index, value}); }
    long Get(long index) { return co.GetPropertyNumber(index); }
    long DirectIO(long command, long& data, std::string& text) {
        BSTR bstr = platform::BstrFromAnsi(text).Release();
        const long result = co.CallLong(L"DirectIO", {command, &data, &bstr});
        text = platform::AnsiFromBstr(bstr);
        ::SysFreeString(bstr);
        return result;
    }
    long DirectIO(long command, long data) {
        std::string text;
        return DirectIO(command, data, text);
    }
    // Types the keys and waits for the data event of the last one; its POSKeyData.
    long TypeAndRead(const std::vector<kbdsim::TypedKey>& keys) {
        const size_t before = co.Events().Events().size();
        if (!kbdsim::TypeKeys(keys)) return -1;
        if (!harness::PumpUntil([&] { return co.Events().Events().size() > before; }, kPatienceMs)) return -2;
        Set(kDataEventEnabled, 1);
        return Get(kPOSKeyData);
    }

    kbdsim::KeyboardFirmwareDouble keyboard;
    platform::UniqueModule library;
    wedge::PosKeyboardShared* shared = nullptr;
    std::string deviceName;
    std::unique_ptr<harness::DeviceProfile> profile;
    harness::StandInControlObject co;
};

// The data format only ever moves towards code-only while the library stays loaded, so the cases
// with the full format come first.
TEST_F(PosKeyboardServiceTest, PosKeysBecomeKeyDataInBothFormatsAndFocusModes) {
    struct Case {
        const char* what;
        const char* focusIndependent;
        const char* keyDataFormat;
        long expected;
    };
    const Case cases[] = {
        {"full, focus-dependent", "FALSE", "New", kGFull},
        {"full, focus-independent", "TRUE", "New", kGFull},
        {"code only, focus-dependent", "FALSE", "Old", 2007},
        {"code only, focus-independent", "TRUE", "Old", 2007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile()
            .SetString("Focus_Independent", c.focusIndependent)
            .SetString("POSKeyDataFormat", c.keyDataFormat);
        Start();
        const size_t before = co.Events().Events().size();
        // An ordinary G (pressed, then released) and a lone release of A, a hex digit, are no POS
        // keys: the one event is the lone G's.
        const std::vector<kbdsim::TypedKey> keys = {kbdsim::Press(0x22, 'G'), kbdsim::Release(0x22, 'G'),
                                                    kbdsim::Release(0x1E, 'A'), kG};
        EXPECT_EQ(TypeAndRead(keys), c.expected);
        EXPECT_EQ(Get(kPOSKeyEventType), 1);
        EXPECT_EQ(co.Events().Events().size(), before + 1);
        co.Close();
    }
}

TEST_F(PosKeyboardServiceTest, KeyCountFollowsTheModel) {
    const kbdsim::TypedKey tab = kbdsim::Release(0x0F, VK_TAB);
    Profile().SetString("Model", "POSPC").SetString("POSKeyDataFormat", "Old");
    Start();
    // Tab (entry 39) is no POS key of 38: only the G after it arrives.
    EXPECT_EQ(TypeAndRead({tab, kG}), 2007);
    co.Close();
    Profile().SetString("Model", "POSDP").SetString("POSKeyDataFormat", "Old");
    Start();
    EXPECT_EQ(TypeAndRead({tab}), 2039);
    co.Close();
    Profile().SetString("Model", "POSPC");  // back to 38 for the other tests
    ASSERT_EQ(co.Open(kClass, deviceName), 0);
}

TEST_F(PosKeyboardServiceTest, LayoutsLoadFromTextFilesAndAreSelected) {
    const std::string file = TempFile("layout",
                                      "# two layouts\r\nLayoutName=Shop\r\n0x0006=4007, 0x0000=4001\r\n"
                                      "LayoutName=Bar\r\n0x0006=5007\r\n");
    const std::string folder = file.substr(0, file.find_last_of('\\') + 1);
    Profile().SetString("POSKeyDataFormat", "Old");
    Start();
    long data = 16;
    std::string text = file;
    EXPECT_EQ(DirectIO(2, data, text), 0);
    EXPECT_EQ(DirectIO(1, 17), 0);
    EXPECT_EQ(TypeAndRead({kG}), 5007);
    EXPECT_EQ(DirectIO(1, 16), 0);
    EXPECT_EQ(TypeAndRead({kG}), 4007);
    data = -1;
    text.clear();
    EXPECT_EQ(DirectIO(3, data, text), 0);
    EXPECT_EQ(data, 16);
    EXPECT_EQ(text, "Shop");

    EXPECT_EQ(DirectIO(0, 0), 0);
    EXPECT_EQ(TypeAndRead({kG}), 2007);
    data = -1;
    EXPECT_EQ(DirectIO(3, data, text), 0);
    EXPECT_EQ(data, 0);
    EXPECT_EQ(text, "NumberSerial");
    Set(kBinaryConversion, 1);
    EXPECT_EQ(DirectIO(3, data, text), 0);
    EXPECT_EQ(text.substr(0, 4), "4>75") << "the name in nibbles: 'N' 0x4E, 'u' 0x75";
    Set(kBinaryConversion, 0);
    EXPECT_EQ(DirectIO(1, 16), 106) << "the user tables went with the default table";

    // A pipe that is never written: reading it would wait for ever.
    const std::string pipeName = UniqueName("layout-pipe");
    platform::UniqueHandle pipe(::CreateNamedPipeA(("\\\\.\\pipe\\" + pipeName).c_str(), PIPE_ACCESS_DUPLEX,
                                                   PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr));
    ASSERT_TRUE(pipe.Valid());
    struct Refusal {
        const char* what;
        long slot;
        std::string name;
        long result;
    };
    const Refusal refusals[] = {
        {"slot below the user tables", 15, file, 106},
        {"slot past the last", 32, file, 106},
        {"no name", 16, "", 106},
        {"no such file", 16, file + ".missing", 109},
        {"no such folder", 16, folder + "missing\\layout.txt", 109},
        {"not a file", 16, "\\\\.\\pipe\\" + pipeName, 111},
    };
    for (const Refusal& r : refusals) {
        long slot = r.slot;
        std::string name = r.name;
        EXPECT_EQ(DirectIO(2, slot, name), r.result) << r.what;
    }
    ::DeleteFileA(file.c_str());
}

// With 16 columns the key table's entries fill rows: F1, entry 27, is row 1, column 10.
TEST_F(PosKeyboardServiceTest, LayoutPositionsCountTheKeyTableByRows) {
    const std::string file = TempFile("rows", "LayoutName=Rows\r\n0x010A=6027\r\n");
    Profile().SetDword("KeyRows", 4).SetDword("KeyColumns", 16).SetString("POSKeyDataFormat", "Old");
    Start();
    long data = 16;
    std::string text = file;
    EXPECT_EQ(DirectIO(2, data, text), 0);
    EXPECT_EQ(DirectIO(1, 16), 0);
    EXPECT_EQ(TypeAndRead({kbdsim::Release(0x3B, VK_F1)}), 6027);
    EXPECT_EQ(DirectIO(0, 0), 0);
    EXPECT_EQ(TypeAndRead({kbdsim::Release(0x3B, VK_F1)}), 2027);
    ::DeleteFileA(file.c_str());
}

TEST_F(PosKeyboardServiceTest, KeyboardFeaturesSendTheirCommandBytes) {
    Profile();
    ASSERT_EQ(co.Open(kClass, deviceName), 0);
    EXPECT_EQ(DirectIO(4, 1), 103) << "not claimed";
    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    EXPECT_EQ(DirectIO(4, 1), 105) << "not enabled";
    Set(kDeviceEnabled, 1);
    keyboard.Clear();

    struct Case {
        long command, data, result;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {4, 1, 0, {0x12}},
        {5, 2400, 0, {0x14}},
        {5, 1000, 106, {}},
        {4, 0, 0, {0x1F}},
        {5, 600, 0, {}},
        {4, 1, 0, {0x11}},
        {6, 1, 0, {0x03}},
        {6, 0, 0, {0x04}},
        {8, 1, 0, {0x06}},
        {8, 0, 0, {0x05}},
        {7, (32 << 16) | 2, 106, {}},
        {7, (2 << 16) | 4, 106, {}},  // its typematic byte would be the firmware's command mark
        {9, 0, 106, {}},
    };
    std::vector<uint8_t> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(DirectIO(c.command, c.data), c.result) << c.command << " " << c.data;
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    }
    ASSERT_TRUE(keyboard.WaitForCommands(expected.size(), kPatienceMs));
    EXPECT_EQ(keyboard.Commands(), expected);

    // DirectIO 7 sets the keyboard's own auto-repeat: one request of its own, no command.
    const size_t stray = keyboard.StrayRequests();
    const size_t requests = keyboard.Requests().size();
    EXPECT_EQ(DirectIO(7, (10 << 16) | 2), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return keyboard.Requests().size() > requests; }, kPatienceMs));
    EXPECT_EQ(keyboard.StrayRequests(), stray + 1);
    EXPECT_EQ(keyboard.Requests().back(), (wedge::TypematicPair{500, 10}));
}

// The key table lives in a section that every process loading the library shares: another
// process's profile rewrites the key codes this one delivers.
TEST_F(PosKeyboardServiceTest, KeyTableIsSharedWithOtherProcesses) {
    const std::string otherName = UniqueName("PosKbdOther");
    harness::DeviceProfile other(kClass, otherName, kProgId);
    other.SetDword("POSKey07", 3007);
    const std::string ready = UniqueName("PosKbdReady");
    platform::UniqueHandle readyEvent(::CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
    platform::UniqueHandle quitEvent(::CreateEventA(nullptr, TRUE, FALSE, (ready + "_quit").c_str()));
    harness::ChildProcess child(ClaimantCommand(otherName, ready));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(harness::PumpUntilSignalled(readyEvent.Get(), kPatienceMs));
    Profile().SetString("POSKeyDataFormat", "Old");
    Start();
    EXPECT_EQ(TypeAndRead({kG}), 3007);
    co.Close();
    ::SetEvent(quitEvent.Get());
    EXPECT_EQ(child.WaitForExit(kPatienceMs), std::optional<DWORD>(0));

    // The G key's own code again, for the other tests.
    Profile().SetDword("POSKey07", 2007);
    ASSERT_EQ(co.Open(kClass, deviceName), 0);
}

// The one service object with type information: its dispatch interface from the registered type
// library, numbered as the object numbers its methods, COFreezeEvents taking a long.
TEST_F(PosKeyboardServiceTest, TypeInformationDescribesTheDispatchInterface) {
    Profile();
    ASSERT_EQ(co.Create(kClass, deviceName), 0);
    IDispatch* service = co.ServiceObject();
    UINT count = 0;
    ASSERT_EQ(service->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(service->GetTypeInfo(0, LOCALE_USER_DEFAULT, &raw), S_OK);
    const platform::ComPtr<ITypeInfo> info = platform::ComPtr<ITypeInfo>::Adopt(raw);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // {81AA90C5-E97E-11CF-9439-42ADE2000000}
    const IID dispatchInterface = {
        0x81aa90c5, 0xe97e, 0x11cf, {0x94, 0x39, 0x42, 0xad, 0xe2, 0x00, 0x00, 0x00}};
    EXPECT_TRUE(IsEqualGUID(attributes->guid, dispatchInterface));
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    info->ReleaseTypeAttr(attributes);

    for (const wchar_t* name :
         {L"GetPropertyNumber", L"OpenService", L"DirectIO", L"COFreezeEvents", L"ClearInput"}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        MEMBERID described = 0;
        DISPID offered = 0;
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &described), S_OK) << platform::AnsiFromWide(name);
        ASSERT_EQ(service->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &offered), S_OK);
        EXPECT_EQ(described, offered) << platform::AnsiFromWide(name);
    }
    LPOLESTR freeze[] = {const_cast<LPOLESTR>(L"COFreezeEvents")};
    MEMBERID id = 0;
    ASSERT_EQ(info->GetIDsOfNames(freeze, 1, &id), S_OK);
    UINT index = 0;
    FUNCDESC* function = nullptr;
    for (; info->GetFuncDesc(index, &function) == S_OK; ++index) {
        if (function->memid == id) break;
        info->ReleaseFuncDesc(function);
        function = nullptr;
    }
    ASSERT_NE(function, nullptr);
    ASSERT_EQ(function->cParams, 1);
    EXPECT_EQ(function->lprgelemdescParam[0].tdesc.vt, VT_I4);
    info->ReleaseFuncDesc(function);
}

// Keys wait while DataEventEnabled is off, counted in DataCount, in both focus modes; ClearInput
// drops them.
TEST_F(PosKeyboardServiceTest, HeldKeysAreCountedAndClearInputDropsThem) {
    for (const char* focusIndependent : {"FALSE", "TRUE"}) {
        SCOPED_TRACE(focusIndependent);
        Profile().SetString("Focus_Independent", focusIndependent).SetString("POSKeyDataFormat", "Old");
        Start();
        Set(kDataEventEnabled, 0);
        const size_t before = co.Events().Events().size();
        ASSERT_TRUE(kbdsim::TypeKeys({kG, kG}));
        ASSERT_TRUE(harness::PumpUntil([&] { return Get(kDataCount) == 2; }, kPatienceMs));
        EXPECT_EQ(co.CallLong(L"ClearInput"), 0);
        EXPECT_EQ(Get(kDataCount), 0);
        Set(kDataEventEnabled, 1);
        // A key typed now is the next event: nothing of the two before it is left.
        EXPECT_EQ(TypeAndRead({kbdsim::Release(0x3B, VK_F1)}), 2027);
        EXPECT_EQ(co.Events().Events().size(), before + 1);
        co.Close();
    }
}

bool CanCreateWindows() {
    HWND probe =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) return false;
    ::DestroyWindow(probe);
    return true;
}

// Focus-dependent POS keys belong to the claiming application only while no other application is in
// front: another one's window gets them as ordinary keys. Needs a display (run under xvfb-run).
TEST_F(PosKeyboardServiceTest, FocusDependentKeysGoToTheApplicationInFront) {
    if (!CanCreateWindows()) GTEST_SKIP() << "no display";
    Profile().SetString("POSKeyDataFormat", "Old");
    Start();
    const std::string stem = UniqueName("PosKbdFocus");
    platform::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, (stem + "_ready").c_str()));
    platform::UniqueHandle keySeen(::CreateEventA(nullptr, FALSE, FALSE, (stem + "_key").c_str()));
    platform::UniqueHandle quit(::CreateEventA(nullptr, TRUE, FALSE, (stem + "_quit").c_str()));
    harness::ChildProcess front(harness::BesideThisProgram(L"pos_keyboard_focus_window.exe") + L" " +
                                platform::WideFromAnsi(stem + "_ready " + stem + "_key " + stem + "_quit"));
    ASSERT_TRUE(front.Started());
    ASSERT_TRUE(harness::PumpUntilSignalled(ready.Get(), kPatienceMs));

    const size_t before = co.Events().Events().size();
    ASSERT_TRUE(kbdsim::TypeKeys({kG}));
    ASSERT_TRUE(harness::PumpUntilSignalled(keySeen.Get(), kPatienceMs)) << "the window in front got the G";
    harness::PumpPending();
    EXPECT_EQ(co.Events().Events().size(), before) << "and the claimant did not";

    ::SetEvent(quit.Get());
    EXPECT_EQ(front.WaitForExit(kPatienceMs), std::optional<DWORD>(0));
    EXPECT_EQ(TypeAndRead({kG}), 2007);
}

// A key down when the hook goes in is the user's: its release reaches the application and is no
// POS key.
TEST_F(PosKeyboardServiceTest, KeyHeldWhenTheHookGoesInIsReleasedToTheApplication) {
    Profile().SetString("POSKeyDataFormat", "Old");
    kbdsim::KeyObserver application;
    ASSERT_TRUE(kbdsim::TypeKeys({kbdsim::Press(0x22, 'G')}));
    ASSERT_TRUE(application.WaitForKeys(1, kPatienceMs));
    Start();
    application.Clear();
    ASSERT_TRUE(kbdsim::TypeKeys({kbdsim::Release(0x22, 'G')}));
    ASSERT_TRUE(application.WaitForKeys(1, kPatienceMs)) << "the G's release was eaten";
    EXPECT_TRUE(application.Keys().front().release);
    // A lone G now is a POS key, and the only event.
    EXPECT_EQ(TypeAndRead({kG}), 2007);
    EXPECT_EQ(co.Events().Events().size(), 1u);
}

// With AutoDisable the keys the receive thread takes in one round all become events: the hook took
// them out of the input already.
TEST_F(PosKeyboardServiceTest, AutoDisableKeepsEveryKeyTakenFromTheRing) {
    Profile()
        .SetString("Focus_Independent", "TRUE")
        .SetString("POSKeyDataFormat", "Old")
        .SetDword("PeekInterval", 500);
    Start();
    Set(kDataEventEnabled, 0);
    Set(kAutoDisable, 1);
    // Three keys in the ring at once, as the hook leaves them between two rounds: the first one's
    // slot is reserved and written last, so that no round can take the first key without the others.
    wedge::KeyRing& ring = shared->ring;
    __atomic_fetch_add(&ring.count, 1, __ATOMIC_ACQ_REL);
    const uint32_t first = __atomic_load_n(&ring.writePosition, __ATOMIC_ACQUIRE);
    __atomic_store_n(&ring.writePosition, (first + 1) % wedge::kKeyRingSize, __ATOMIC_RELEASE);
    for (uint32_t key : {2002u, 2003u}) ASSERT_TRUE(ring.Push(key));
    ring.entries[first].value = 2001;
    __atomic_store_n(&ring.entries[first].published, 1u, __ATOMIC_RELEASE);
    // The round queues all three, then disables the device.
    ASSERT_TRUE(harness::PumpUntil([&] { return Get(kDeviceEnabled) == 0; }, kPatienceMs));
    EXPECT_EQ(Get(kDataCount), 3);
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(harness::PumpUntil([&] { return co.Events().Events().size() == 1; }, kPatienceMs));
    EXPECT_EQ(Get(kPOSKeyData), 2001);
}

TEST_F(PosKeyboardServiceTest, ClaimEndedByAPowerFailureAnswers107) {
    Profile();
    ASSERT_EQ(co.Open(kClass, deviceName), 0);
    harness::ClaimHeldElsewhere held("OlePosSO_" + deviceName);
    {
        harness::PowerFailure failure;
        EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 107);
    }
    EXPECT_EQ(Get(kClaimed), 0);
}

TEST_F(PosKeyboardServiceTest, EventTypesTakesOnlyKeyDown) {
    Profile();
    ASSERT_EQ(co.Open(kClass, deviceName), 0);
    Set(kEventTypes, 2);
    EXPECT_EQ(Get(kResultCode), 106);
    Set(kEventTypes, 1);
    EXPECT_EQ(Get(kResultCode), 0);
    EXPECT_EQ(Get(kEventTypes), 1);
}

// The other process holds the claim and the hook; once it has ended without Release, its claim and
// its hook are free again.
TEST_F(PosKeyboardServiceTest, ClaimHeldByAnotherProcessTimesOutUntilThatProcessEnds) {
    Profile().SetString("POSKeyDataFormat", "Old");
    const std::string ready = UniqueName("PosKbdReady");
    platform::UniqueHandle readyEvent(::CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
    harness::ChildProcess child(ClaimantCommand(deviceName, ready, " 0"));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(harness::PumpUntilSignalled(readyEvent.Get(), kPatienceMs));
    ASSERT_EQ(co.Open(kClass, deviceName), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 112);
    EXPECT_EQ(Get(kClaimed), 0);

    child.Kill();
    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    Set(kDeviceEnabled, 1);
    Set(kDataEventEnabled, 1);
    EXPECT_EQ(TypeAndRead({kG}), 2007);
    co.Close();
    // The killed process made the keyboard's DOS name and could not remove it; its Close would have.
    ::DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, "KBD",
                       "\\Device\\KeyboardClass0");
}

// A claimant in another process claims after this one: this one's Release leaves it a working
// hook (it takes the hook over), and its own claim never took this one's away.
TEST_F(PosKeyboardServiceTest, SecondClaimantKeepsItsKeysWhenTheFirstReleases) {
    Profile().SetString("POSKeyDataFormat", "Old");
    Start();
    harness::DeviceProfile other(kClass, deviceName + "B", kProgId);
    other.SetString("POSKeyDataFormat", "Old");
    const std::string ready = UniqueName("PosKbdReady");
    platform::UniqueHandle readyEvent(::CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
    harness::ChildProcess child(ClaimantCommand(deviceName + "B", ready, " 2007"));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(harness::PumpUntilSignalled(readyEvent.Get(), kPatienceMs));

    // Both claimed: the first one's hook still delivers to it.
    EXPECT_EQ(TypeAndRead({kG}), 2007);
    ASSERT_EQ(co.CallLong(L"Release"), 0);
    // The second takes the hook over; it ends with 0 once a G reached it.
    std::optional<DWORD> exit;
    for (DWORD waited = 0; !exit && waited < kPatienceMs; waited += 100) {
        ASSERT_TRUE(kbdsim::TypeKeys({kG}));
        exit = child.WaitForExit(100);
    }
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, 0u);
}

}  // namespace
