// The remote keyboard unit through its port server: RemoteKeyboardPort.exe registered as an installer
// registers it, then two documents made by its ProgID as the remote keyboard service objects make
// them, one for the POS keyboard and one for the keylock, both naming the unit's line. The demo's own
// callback object stands in for each service object's: a POS key reaches it as POData with the
// unit's frame, and a keylock turn moves the keylock document's KeyPosition without any data.
#include <cstdio>
#include <string>
#include <vector>

#include "demo/Scenes.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win32/Strings.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

constexpr wchar_t kProgram[] = L"RemoteKeyboardPort.exe";
constexpr wchar_t kProgId[] = L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1";
constexpr char kKeyboardName[] = "DemoRemotePOSKeyboard";
constexpr char kKeylockName[] = "DemoRemoteKeylock";
constexpr long kKeyboardUnit = 1, kKeylockUnit = 2, kDeviceType = 13;
constexpr long kDeviceEnabled = 3, kKeyPosition = 4001;

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

// The service object's callback object as the port server calls it back; it lives on the demo's
// thread and receives while the session dispatches messages.
class CallbackObject : public platform::DispatchObject<CallbackObject> {
  public:
    static const platform::DispatchTable<CallbackObject>& Dispatch() {
        using C = CallbackObject;
        static const platform::DispatchTable<C> table{
            platform::DispMethod<C>(L"POData", &C::POData),
            platform::DispMethod<C>(L"PODirectIO", &C::PODirectIO),
            platform::DispMethod<C>(L"POError", &C::POError),
            platform::DispMethod<C>(L"POStatusUpdate", &C::POStatusUpdate),
            platform::DispMethod<C>(L"POProcessID", &C::POProcessID)};
        return table;
    }
    void POData(long first, long unit, long count, const VARIANT& bytes) {
        data.push_back(platform::BytesFromVariant(bytes).value_or(std::vector<uint8_t>{}));
    }
    void PODirectIO(long, long*, BSTR*) {}
    void POError(long, long, long, long*) {}
    void POStatusUpdate(long) {}
    long POProcessID() { return static_cast<long>(::GetCurrentProcessId()); }

    std::vector<std::vector<uint8_t>> data;
};

// One document of the port server, called by name as a service object calls it.
class Document {
  public:
    Document(Session& session, std::string who)
        : log_(session.Log()),
          who_(std::move(who)),
          callback_(platform::ComPtr<CallbackObject>::Adopt(new CallbackObject())) {}
    ~Document() {
        if (opened_) Call(L"Close", {});
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool Create() {
        CLSID clsid{};
        platform::ComPtr<IDispatch> object;
        HRESULT hr = ::CLSIDFromProgID(kProgId, &clsid);
        if (SUCCEEDED(hr)) {
            hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.ReceiveVoid());
        }
        log_.Call(who_, "CreateObject(" + Quoted(platform::AnsiFromWide(kProgId)) + ")", hr, 0);
        document_.Attach(object.Get());
        return log_.Expect(SUCCEEDED(hr), "the port server makes a document");
    }
    // OpenService, Claim and DeviceEnabled = 1, as the service object's own open does.
    bool Ready(const std::string& deviceClass, const std::string& deviceName, long unit) {
        platform::UniqueVariant cls = platform::UniqueVariant::FromAnsi(deviceClass);
        platform::UniqueVariant name = platform::UniqueVariant::FromAnsi(deviceName);
        platform::UniqueVariant poif = platform::UniqueVariant::FromDispatch(callback_.Get());
        const long open = Call(
            L"OpenService",
            {*cls.Get(), *name.Get(), *poif.Get(), platform::ByValue(unit), platform::ByValue(kDeviceType)},
            "OpenService(" + Quoted(deviceClass) + ", " + Quoted(deviceName) + ", callback object, " +
                std::to_string(unit) + ", " + std::to_string(kDeviceType) + ")");
        opened_ = open == 0;
        return log_.Expect(opened_, "the document opens on the unit's line") &&
               log_.Expect(Call(L"Claim", {}) == 0, "the document is claimed") &&
               log_.Expect(
                   Call(L"SetPropertyNumber", {platform::ByValue(kDeviceEnabled), platform::ByValue(1)},
                        "SetPropertyNumber(DeviceEnabled, 1)") == 0,
                   "the device is enabled");
    }
    // GetPropertyNumber, not written.
    long Peek(long index) {
        platform::UniqueVariant result;
        document_.CallMethod(L"GetPropertyNumber", {platform::ByValue(index)}, &result);
        return result.Get()->vt == VT_I4 ? result.Get()->lVal : -1;
    }
    // GetPropertyNumber, written as "Name is value".
    long Number(const char* name, long index) {
        const long value = Peek(index);
        log_.Read(who_, name, std::to_string(value));
        return value;
    }
    const std::vector<std::vector<uint8_t>>& Received() const { return callback_->data; }

  private:
    long Call(const wchar_t* method, const std::vector<VARIANT>& args, std::string shown = {}) {
        platform::UniqueVariant result;
        const HRESULT hr = document_ ? document_.CallMethod(method, args, &result) : E_POINTER;
        const long code =
            SUCCEEDED(hr) && result.Get()->vt == VT_I4 ? result.Get()->lVal : static_cast<long>(hr);
        log_.Call(who_, shown.empty() ? platform::AnsiFromWide(method) + "()" : shown, code, 0);
        return code;
    }

    Transcript& log_;
    const std::string who_;
    platform::ComPtr<CallbackObject> callback_;
    platform::DispatchDriver document_;
    bool opened_ = false;
};

// The program registered for the scene, and unregistered after it.
class Registration {
  public:
    explicit Registration(Transcript& log) {
        const DWORD result =
            harness::RunAndWait(L"\"" + harness::BesideThisProgram(kProgram) + L"\" /RegServer");
        log.Call("installer", "RemoteKeyboardPort.exe /RegServer", static_cast<long>(result), 0);
        registered_ = log.Expect(result == 0, "RemoteKeyboardPort is registered");
    }
    ~Registration() {
        harness::RunAndWait(L"\"" + harness::BesideThisProgram(kProgram) + L"\" /UnregServer");
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    bool Registered() const { return registered_; }

  private:
    bool registered_ = false;
};

}  // namespace

void UseRemoteKeyboardPort(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep("a POS key and a keylock turn through RemoteKeyboardPort");
    const Registration registration(log);
    if (!registration.Registered()) return;

    const std::string pipe = DemoPipe("remotekeyboard");
    sim::RemoteKeyboardDevice unit(rkbdsim::UnitConfig::Full(13, 1, 1, 1, 1));
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit",
                  "the remote keyboard unit (keyboard, keylock, MSR, displays) answers on " + pipe);
    harness::DeviceProfile keyboardProfile("POSKeyboard", kKeyboardName, "RemoteKeyboardService");
    keyboardProfile.SetString("Port", pipe);
    harness::DeviceProfile keylockProfile("Keylock", kKeylockName, "RemoteKeyboardService");
    keylockProfile.SetString("Port", pipe);

    Document keyboard(session, "keyboard doc");
    Document keylock(session, "keylock doc");
    if (!keyboard.Create() || !keyboard.Ready("POSKeyboard", kKeyboardName, kKeyboardUnit)) return;
    if (!keylock.Create() || !keylock.Ready("Keylock", kKeylockName, kKeylockUnit)) return;

    // The enabling frames go out through the line's send queue.
    log.Expect(unit.WaitForEnabled(kKeyboardUnit, true, kPatienceMs) &&
                   unit.WaitForEnabled(kKeylockUnit, true, kPatienceMs),
               "the unit has switched its keyboard and keylock on");
    log.Happening("sim unit", "the cashier presses the key in row 2, column 3");
    log.Expect(unit.PressKey(2, 3), "the unit sends the key: its keyboard is enabled");
    if (log.Expect(session.Await([&] { return !keyboard.Received().empty(); }),
                   "POData reaches the keyboard's callback object")) {
        log.Event("keyboard doc", "POData(0, 1, " + std::to_string(keyboard.Received()[0].size()) + ", " +
                                      HexBytes(keyboard.Received()[0]) + ")");
        log.Expect(keyboard.Received()[0] ==
                       std::vector<uint8_t>{0x02, 0x09, 0x01, 0x00, 0x00, 0x02, 0x03, 0x00, 0xEF},
                   "the bytes are the unit's key frame");
    }

    log.Happening("sim unit", "the manager turns the key to position 3");
    log.Expect(unit.TurnKey(3), "the unit sends the turn: its keylock is enabled");
    session.Await([&] { return keylock.Peek(kKeyPosition) == 3; });
    log.Expect(keylock.Number("KeyPosition", kKeyPosition) == 3, "the keylock document's KeyPosition is 3");
    log.Expect(keylock.Received().empty(), "the keylock's callback object receives no data");
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every frame the port server sent"
                                                       : "refused: " + unit.Refusals());
}

}  // namespace demo
