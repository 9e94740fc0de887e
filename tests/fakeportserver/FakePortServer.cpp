// A port server for tests: an out-of-process automation server (started by COM) whose SOIF object
// answers from a fixed script and calls the service object back (POIF) from a worker thread of its
// own. A second class lacks one SOIF name.
//
// Script: GetPropertyNumber answers ten times the index (104: the last value set; 4001: 0).
// OpenService answers 107 for the device name "Absent", else 0. DirectIO command 1 adds one
// to the number and prefixes the text with "pong:"; command 2 raises an exception inside the
// method; command 3 calls every POIF method once, in order, from the worker thread (POData carries
// the text's bytes); command 4 answers this process's identifier, so tests can kill it.
// A binding of unit 1 (a remote POS keyboard) answers every DirectIO and SetPropertyNumber with 0
// and writes it into the server's log ("D<command>=<data>[:<text>];", "S<index>=<value>;"), and
// GetPropertyNumber(3) answers its last DeviceEnabled; DirectIO 6 of any other binding answers
// the log as its text and empties it.
// A binding of unit 4 (a remote tone indicator) writes its tone calls into a log of its own
// ("P<index>=<value>;", "S<cycles>,<wait>,<id>;", "I;", "C;", "R<response>;"); the tests script it
// through any other binding: DirectIO 7 names the output-result event (text) and the answer of the
// next Sound and SoundImmediate calls (data); DirectIO 8 queues an output result (kind in data,
// "result extended outputId [value]" in text) and sets that event, which GetOutputResult resets
// once the queue is empty (then 199); with 0x10000 in data the result is held until the next Sound
// or SoundImmediate call, whose value it then carries unless the text gave one. DirectIO 9 answers
// the tone log as its text and empties it.
//
// DirectIO 10 of a binding not of unit 1 sets the answer of every binding's CheckHealth (data) and,
// with the text "absent", has GetPropertyNumber(103) answer 0 (the unit reports no device); any
// other text restores 1030. A binding of unit 1 writes its WritePort calls into the unit 1 log too
// ("W<unit>=<bytes>;"), and its ClearInput ("CI;" there) first hands the unit's frame that
// DirectIO 11 of another binding scripted (the text's bytes) to its callback object, as a key
// that came during the call.
//
// Besides the remote keyboard's 19 names, a printer class has PrinterPort's 18 (OpenDrawer instead
// of Sound and SoundImmediate; OpenDrawer answers 0 for station 1, else 106) and a scale class
// ScaleScannerPort's 17, each with its program's ReadPort: the printer's sets count 2, the bytes
// AB CD and the last two to 7 and 8; the scale's gives up to max of the bytes 01 02 03, result 0
// and the count (units 8 and 9 misreport their answer).
#include <windows.h>

#include <deque>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/LocalServer.h"
#include "platform/win32/WorkerThread.h"

namespace {

// {A1DD109C-A232-41B2-A89C-CE827594318E}
const CLSID CLSID_FakePort = {0xa1dd109c, 0xa232, 0x41b2, {0xa8, 0x9c, 0xce, 0x82, 0x75, 0x94, 0x31, 0x8e}};
// {F2FDDE36-D5CF-4636-9E07-C2D7748332AC}
const CLSID CLSID_FakePortMissing = {
    0xf2fdde36, 0xd5cf, 0x4636, {0x9e, 0x07, 0xc2, 0xd7, 0x74, 0x83, 0x32, 0xac}};
// {6B0D2E51-3C7A-4F0E-9B1D-2A4E8C5F7D13}
const CLSID CLSID_FakePrinterPort = {
    0x6b0d2e51, 0x3c7a, 0x4f0e, {0x9b, 0x1d, 0x2a, 0x4e, 0x8c, 0x5f, 0x7d, 0x13}};
// {9E4A7C22-8D15-4B63-A0F2-5C1B3E6D9A84}
const CLSID CLSID_FakeScalePort = {
    0x9e4a7c22, 0x8d15, 0x4b63, {0xa0, 0xf2, 0x5c, 0x1b, 0x3e, 0x6d, 0x9a, 0x84}};

// Calls the service object's callback object from a thread of its own, as a port server's delivery
// thread does: every method once (POData carries the text's bytes), or (`onlyData`) POData alone.
void DeliverCallbacks(platform::MarshalledInterface<IDispatch>& marshalled, std::string text, long unit,
                      bool onlyData = false) {
    platform::ComApartment apartment(COINIT_MULTITHREADED);
    platform::DispatchDriver poif(marshalled.Unmarshal(IID_IDispatch).Get());
    if (!poif) return;
    auto bytes =
        platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const auto number = platform::ByValue;
    poif.CallMethod(L"POData",
                    {number(0), number(unit), number(static_cast<long>(text.size())), *bytes.Get()});
    if (onlyData) return;
    long data = 41;
    platform::UniqueBstr reply = platform::BstrFromAnsi("port says " + text);
    BSTR raw = reply.Release();
    poif.CallMethod(L"PODirectIO", {number(5), platform::ByRef(&data), platform::ByRef(&raw)});
    reply.Reset(raw);
    long response = 12;
    poif.CallMethod(L"POError", {number(111), number(222), number(1), platform::ByRef(&response)});
    poif.CallMethod(L"POOutputComplete", {number(9)});
    poif.CallMethod(L"POStatusUpdate", {number(2001)});
}

// What the remote POS keyboards' bindings sent, in order.
std::string& PosKeyboardLog() {
    static std::string log;
    return log;
}
constexpr long kPosKeyboardUnit = 1;
// The unit's frame a POS keyboard binding's next ClearInput hands over (DirectIO 11).
std::string& KeyDuringClearInput() {
    static std::string frame;
    return frame;
}

void SetNamedEvent(const std::string& name, bool set);

// The tone indicators' bindings: what they sent, and the output results the tests queue for them.
struct ToneScript {
    struct Result {
        long kind, result, extended, outputId, value;
        bool hasValue;
    };
    std::string log;
    std::string eventName;
    long soundAnswer = 0;
    std::deque<Result> results;
    std::deque<Result> held;  // released by the next Sound or SoundImmediate

    // A held result is the calling request's own: it carries its value.
    void Release(long value) {
        if (held.empty()) return;
        for (Result& result : held) {
            if (!result.hasValue) result.value = value;
        }
        results.insert(results.end(), held.begin(), held.end());
        held.clear();
        SetNamedEvent(eventName, true);
    }
};
ToneScript& Tones() {
    static ToneScript script;
    return script;
}
void SetNamedEvent(const std::string& name, bool set) {
    HANDLE event = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (event == nullptr) return;
    set ? ::SetEvent(event) : ::ResetEvent(event);
    ::CloseHandle(event);
}
constexpr long kToneUnit = 4;

// What DirectIO 10 scripts for every binding.
struct HealthScript {
    long checkHealthAnswer = 0;
    bool deviceAbsent = false;
};
HealthScript& Health() {
    static HealthScript script;
    return script;
}

enum class Program { kRemoteKeyboard, kRemoteKeyboardMissingName, kPrinter, kScale };

template <Program P>
class CFakePort : public platform::DispatchObject<CFakePort<P>> {
  public:
    using C = CFakePort<P>;
    static constexpr bool Complete = P != Program::kRemoteKeyboardMissingName;
    static constexpr bool HasSound =
        P == Program::kRemoteKeyboard || P == Program::kRemoteKeyboardMissingName;
    static const platform::DispatchTable<C>& Dispatch() {
        static const platform::DispatchTable<C> table = [] {
            std::vector<platform::DispatchEntry<C>> t{
                platform::DispMethod<C>(L"GetPropertyNumber", &C::GetPropertyNumber),
                platform::DispMethod<C>(L"SetPropertyNumber", &C::SetPropertyNumber),
                platform::DispMethod<C>(L"GetPropertyString", &C::GetPropertyString),
                platform::DispMethod<C>(L"SetPropertyString", &C::SetPropertyString),
                platform::DispMethod<C>(L"OpenService", &C::OpenService),
                platform::DispMethod<C>(L"Close", &C::Answer0),
                platform::DispMethod<C>(L"Claim", &C::Answer0),
                platform::DispMethod<C>(L"Release", &C::Answer0),
                platform::DispMethod<C>(L"CheckHealth", &C::CheckHealth),
                platform::DispMethod<C>(L"ClearInput", &C::ClearInput),
                platform::DispMethod<C>(L"ClearOutput", &C::ClearOutput),
                platform::DispMethod<C>(L"DirectIO", &C::DirectIO),
                platform::DispMethod<C>(L"LogicalReset", &C::Answer0),
                platform::DispMethod<C>(L"WritePort", &C::WritePort),
                ReadPortMethod(),
                platform::DispMethod<C>(L"GetOutputResult", &C::GetOutputResult),
                platform::DispMethod<C>(L"SOErrorResponse", &C::SOErrorResponse),
            };
            if (HasSound) {
                t.push_back(platform::DispMethod<C>(L"Sound", &C::Sound));
                t.push_back(platform::DispMethod<C>(Complete ? L"SoundImmediate" : L"SoundImmediat",
                                                    &C::SoundImmediate));
            }
            if (P == Program::kPrinter) t.push_back(platform::DispMethod<C>(L"OpenDrawer", &C::OpenDrawer));
            return platform::DispatchTable<C>(std::move(t));
        }();
        return table;
    }

    ~CFakePort() override { worker_.Stop(); }

    // 4001, a keylock's position, is 0: the unit has not reported it yet.
    long GetPropertyNumber(long index) {
        if (unit_ == kPosKeyboardUnit && index == 3) return enabled_;
        if (index == 103 && Health().deviceAbsent) return 0;
        return index == 104 ? lastSet_ : index == 4001 ? 0 : index * 10;
    }
    long SetPropertyNumber(long index, long value) {
        lastSet_ = value;
        if (unit_ == kPosKeyboardUnit) {
            if (index == 3) enabled_ = value;
            PosKeyboardLog() += "S" + std::to_string(index) + "=" + std::to_string(value) + ";";
        }
        if (unit_ == kToneUnit)
            Tones().log += "P" + std::to_string(index) + "=" + std::to_string(value) + ";";
        return 0;
    }
    std::string GetPropertyString(long index) { return "fake:" + std::to_string(index); }
    long SetPropertyString(long, const std::string&) { return 0; }
    long OpenService(const std::string&, const std::string& deviceName, IDispatch* poif, long unit, long) {
        if (deviceName == "Absent") return 107;
        poif_.Attach(poif);
        unit_ = unit;
        return 0;
    }
    long CheckHealth(long) { return Health().checkHealthAnswer; }
    long Answer0() { return 0; }
    long Answer2(long, long) { return 0; }
    long Answer4(long, long, long, long) { return 0; }
    long OpenDrawer(long stations) { return stations == 1 ? 0 : 106; }
    long ReadPortKeyboard(long, long, VARIANT*, long* result, long* length, long*) {
        *result = 0, *length = 0;
        return 0;
    }
    long ReadPortPrinter(long, long* count, VARIANT* bytes, long* arg4, long* arg5) {
        const uint8_t data[] = {0xAB, 0xCD};
        *count = 2, *arg4 = 7, *arg5 = 8;
        return StoreBytes(data, 2, bytes);
    }
    long ReadPortScale(long unit, long max, VARIANT* bytes, long* result, long* count) {
        const uint8_t data[] = {0x01, 0x02, 0x03};
        const long n = max < 0 ? 0 : (max < 3 ? max : 3);
        *result = 0, *count = n;
        // A peer that lies: unit 8 claims 1000 bytes beside its three, unit 9 answers text.
        if (unit == 8) *count = 1000;
        if (unit == 9) {
            auto text = platform::UniqueVariant::FromAnsi("0123456789");
            ::VariantClear(bytes);
            return SUCCEEDED(::VariantCopy(bytes, text.Get())) ? 0 : 111;
        }
        return StoreBytes(data, static_cast<size_t>(n), bytes);
    }
    long WritePort(long unit, long count, const VARIANT& bytes, long, long, long) {
        const auto data = platform::BytesFromVariant(bytes);
        if (!data || static_cast<long>(data->size()) != count) return 106;
        if (unit_ == kPosKeyboardUnit)
            PosKeyboardLog() +=
                "W" + std::to_string(unit) + "=" + std::string(data->begin(), data->end()) + ";";
        return 0;
    }
    long GetOutputResult(long* a, long* b, long* c, long* d, long* e) {
        if (unit_ == kToneUnit) return NextToneResult(a, b, c, d, e);
        *a = 1, *b = 2, *c = 3, *d = 4, *e = 5;
        return 0;
    }
    long Sound(long cycles, long wait, long outputId, long value) {
        Tones().log +=
            "S" + std::to_string(cycles) + "," + std::to_string(wait) + "," + std::to_string(outputId) + ";";
        Tones().Release(value);
        return Tones().soundAnswer;
    }
    long SoundImmediate(long value) {
        Tones().log += "I;";
        Tones().Release(value);
        return Tones().soundAnswer;
    }
    long ClearInput() {
        if (unit_ != kPosKeyboardUnit) return 0;
        PosKeyboardLog() += "CI;";
        std::string frame;
        frame.swap(KeyDuringClearInput());
        if (!frame.empty() && poif_) {
            platform::MarshalledInterface<IDispatch> marshalled;
            if (FAILED(marshalled.Marshal(IID_IDispatch, poif_.Get()))) return 111;
            platform::WorkerThread deliverer;
            if (!deliverer.Create([&](platform::WorkerThread&) { DeliverCallbacks(marshalled, frame, unit_, true); }))
                return 111;
            deliverer.Resume();
            ::WaitForSingleObject(deliverer.Handle(), INFINITE);  // the frame is handed over
        }
        return 0;
    }
    long ClearOutput() {
        if (unit_ == kToneUnit) Tones().log += "C;";
        return 0;
    }
    long SOErrorResponse(long response, long) {
        if (unit_ == kToneUnit) Tones().log += "R" + std::to_string(response) + ";";
        return 0;
    }
    long NextToneResult(long* kind, long* result, long* extended, long* outputId, long* value) {
        ToneScript& script = Tones();
        if (script.results.empty()) {
            SetNamedEvent(script.eventName, false);
            return 199;
        }
        const ToneScript::Result next = script.results.front();
        script.results.pop_front();
        *kind = next.kind, *result = next.result, *extended = next.extended, *outputId = next.outputId,
        *value = next.value;
        if (script.results.empty()) SetNamedEvent(script.eventName, false);
        return 0;
    }
    static long ScriptTones(long command, long* data, std::string* text) {
        ToneScript& script = Tones();
        if (command == 7) {
            script.eventName = *text;
            script.soundAnswer = *data;
            script.results.clear();
            script.held.clear();
        } else if (command == 8) {
            constexpr long kHeld = 0x10000;
            ToneScript::Result next{*data & ~kHeld, 0, 0, 0, 0, false};
            std::istringstream numbers(*text);
            numbers >> next.result >> next.extended >> next.outputId;
            next.hasValue = static_cast<bool>(numbers >> next.value);
            if ((*data & kHeld) != 0) {
                script.held.push_back(next);
            } else {
                script.results.push_back(next);
                SetNamedEvent(script.eventName, true);
            }
        } else {
            *text = script.log;
            script.log.clear();
        }
        return 0;
    }

    long DirectIO(long command, long* data, std::string* text) {
        if (unit_ == kPosKeyboardUnit) {
            PosKeyboardLog() += "D" + std::to_string(command) + "=" + std::to_string(*data) +
                                (text->empty() ? "" : ":" + *text) + ";";
            return 0;
        }
        switch (command) {
            case 1:
                *data += 1;
                *text = "pong:" + *text;
                return 0;
            case 2:
                throw std::runtime_error("scripted failure");
            case 3:
                return StartCallbacks(*text) ? 0 : 111;
            case 4:
                *data = static_cast<long>(::GetCurrentProcessId());
                return 0;
            case 7:
            case 8:
            case 9:
                return ScriptTones(command, data, text);
            case 10:
                Health().checkHealthAnswer = *data;
                Health().deviceAbsent = *text == "absent";
                return 0;
            case 11:
                KeyDuringClearInput() = *text;
                return 0;
            case 6:
                *text = PosKeyboardLog();
                PosKeyboardLog().clear();
                return 0;
            default:
                return 106;
        }
    }

  private:
    static platform::DispatchEntry<C> ReadPortMethod() {
        if (P == Program::kPrinter) return platform::DispMethod<C>(L"ReadPort", &C::ReadPortPrinter);
        if (P == Program::kScale) return platform::DispMethod<C>(L"ReadPort", &C::ReadPortScale);
        return platform::DispMethod<C>(L"ReadPort", &C::ReadPortKeyboard);
    }
    static long StoreBytes(const uint8_t* data, size_t size, VARIANT* bytes) {
        auto value = platform::UniqueVariant::FromBytes(data, size);
        ::VariantClear(bytes);
        return SUCCEEDED(::VariantCopy(bytes, value.Get())) ? 0 : 111;
    }

    bool StartCallbacks(const std::string& text) {
        if (!poif_) return false;
        worker_.Stop();
        if (FAILED(marshalled_.Marshal(IID_IDispatch, poif_.Get()))) return false;
        const long unit = unit_;
        if (!worker_.Create(
                [this, text, unit](platform::WorkerThread&) { DeliverCallbacks(marshalled_, text, unit); })) {
            return false;
        }
        worker_.Resume();
        return true;
    }

    platform::DispatchDriver poif_;
    platform::MarshalledInterface<IDispatch> marshalled_;
    platform::WorkerThread worker_;
    long unit_ = 0;
    long lastSet_ = 0;
    long enabled_ = 0;  // a POS keyboard binding's DeviceEnabled
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    platform::ComApartment apartment;
    platform::LocalServer server({
        {CLSID_FakePort, L"OPOS.PortObject.FakePort.SOIF.1", L"OPOS.PortObject.FakePort.SOIF.1",
         &CFakePort<Program::kRemoteKeyboard>::CreateInstance},
        {CLSID_FakePortMissing, L"OPOS.PortObject.FakePortMissing.SOIF.1",
         L"OPOS.PortObject.FakePortMissing.SOIF.1",
         &CFakePort<Program::kRemoteKeyboardMissingName>::CreateInstance},
        {CLSID_FakePrinterPort, L"OPOS.PortObject.FakePrinterPort.SOIF.1",
         L"OPOS.PortObject.FakePrinterPort.SOIF.1", &CFakePort<Program::kPrinter>::CreateInstance},
        {CLSID_FakeScalePort, L"OPOS.PortObject.FakeScalePort.SOIF.1",
         L"OPOS.PortObject.FakeScalePort.SOIF.1", &CFakePort<Program::kScale>::CreateInstance},
    });
    const auto commandLine = platform::ParseLocalServerCommandLine(::GetCommandLineW());
    if (commandLine.unregisterOnly) return server.Unregister() == ERROR_SUCCESS ? 0 : 1;
    if (commandLine.registerOnly) return server.Register() == ERROR_SUCCESS ? 0 : 1;
    return server.RunUntilUnused();
}
