// The POIF double: a second process that stands where a service object stands. It creates a port
// server's SOIF object by ProgID, opens it with a callback object (POIF) of its own and reports
// every callback that arrives. The test drives it through its standard input and reads its standard
// output (see PoifDouble.h for the protocol).
//
//   poif_double_client.exe <ProgID> [<name to leave out>...]
//
// The names it may leave out: POData, PODirectIO, POError, POOutputComplete, POStatusUpdate,
// POProcessID, ServiceObjectVersion.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win32/Strings.h"
#include "tests/portservers/shell/PoifDoubleProtocol.h"

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;

void Say(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                nullptr);
}

class Poif : public platform::DispatchObject<Poif> {
  public:
    static const platform::DispatchTable<Poif>& Dispatch() {
        static const platform::DispatchTable<Poif> table{
            platform::DispProperty<Poif>(L"ServiceObjectVersion", &Poif::GetVersion, nullptr),
            platform::DispMethod<Poif>(L"POData", &Poif::POData),
            platform::DispMethod<Poif>(L"PODirectIO", &Poif::PODirectIO),
            platform::DispMethod<Poif>(L"POError", &Poif::POError),
            platform::DispMethod<Poif>(L"POOutputComplete", &Poif::POOutputComplete),
            platform::DispMethod<Poif>(L"POStatusUpdate", &Poif::POStatusUpdate),
            platform::DispMethod<Poif>(L"POProcessID", &Poif::POProcessID)};
        return table;
    }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        if (count == 1 && missing.count(names[0]) != 0) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        return DispatchObject::GetIDsOfNames(iid, names, count, locale, ids);
    }

    long GetVersion() { return 1003000; }
    void POData(long first, long unit, long count, const VARIANT& bytes) {
        const auto taken = platform::BytesFromVariant(bytes);
        std::ostringstream line;
        line << "POData " << first << " " << unit << " " << count << " "
             << poifdouble::Hex(taken ? std::string(taken->begin(), taken->end()) : std::string());
        Say(line.str());
    }
    void PODirectIO(long number, long* data, BSTR* text) {
        Say("PODirectIO " + std::to_string(number) + " " + std::to_string(*data) + " " +
            poifdouble::Hex(platform::AnsiFromBstr(*text)));
    }
    void POError(long result, long extended, long locus, long* response) {
        Say("POError " + std::to_string(result) + " " + std::to_string(extended) + " " +
            std::to_string(locus) + " " + std::to_string(*response));
    }
    void POOutputComplete(long id) { Say("POOutputComplete " + std::to_string(id)); }
    void POStatusUpdate(long status) { Say("POStatusUpdate " + std::to_string(status)); }
    long POProcessID() { return static_cast<long>(::GetCurrentProcessId()); }

    std::set<std::wstring> missing;
};

// Reads commands on its own thread and hands each to the main thread, which must keep pumping
// messages for the callbacks to arrive.
DWORD WINAPI ReadCommands(void* mainThread) {
    const DWORD target = static_cast<DWORD>(reinterpret_cast<uintptr_t>(mainThread));
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1) {
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        ::PostThreadMessageW(target, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        line.clear();
    }
    // The test went away: end as "quit" would.
    ::PostThreadMessageW(target, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
    return 0;
}

class Session {
  public:
    Session(platform::DispatchDriver& soif, IDispatch* poif) : soif_(soif), poif_(poif) {}

    // Runs one command; false for "quit".
    bool Run(const std::string& command) {
        std::istringstream words(command);
        std::string verb;
        words >> verb;
        if (verb == "quit") return false;
        if (verb == "open") {
            std::string deviceClass, deviceName;
            long unit = 0, deviceType = 0;
            words >> deviceClass >> deviceName >> unit >> deviceType;
            auto c = platform::UniqueVariant::FromAnsi(poifdouble::Unhex(deviceClass));
            auto n = platform::UniqueVariant::FromAnsi(poifdouble::Unhex(deviceName));
            auto p = platform::UniqueVariant::FromDispatch(poif_);
            Answer("OpenService",
                   {*c.Get(), *n.Get(), *p.Get(), platform::ByValue(unit), platform::ByValue(deviceType)});
        } else if (verb == "get") {
            long index = 0;
            words >> index;
            Answer("GetPropertyNumber", {platform::ByValue(index)});
        } else if (verb == "set") {
            long index = 0, value = 0;
            words >> index >> value;
            Answer("SetPropertyNumber", {platform::ByValue(index), platform::ByValue(value)});
        } else if (verb == "directio") {
            long number = 0, data = 0;
            std::string text;
            words >> number >> data >> text;
            platform::UniqueBstr bstr = platform::BstrFromAnsi(poifdouble::Unhex(text));
            BSTR raw = bstr.Release();
            const long result =
                Call(L"DirectIO", {platform::ByValue(number), platform::ByRef(&data), platform::ByRef(&raw)});
            bstr.Reset(raw);
            Say("result " + std::to_string(result) + " " + std::to_string(data) + " " +
                poifdouble::Hex(platform::AnsiFromBstr(bstr.Get())));
        } else if (verb == "longs") {
            std::string method;
            words >> method;
            std::vector<VARIANT> args;
            for (long value = 0; words >> value;) args.push_back(platform::ByValue(value));
            Answer(method, args);
        } else if (verb == "writeport") {
            long unit = 0, count = 0;
            std::string hex;
            words >> unit >> count >> hex;
            const std::string bytes = poifdouble::Unhex(hex);
            auto array = platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                            bytes.size());
            const long zero = 0;
            Answer("WritePort", {platform::ByValue(unit), platform::ByValue(count), *array.Get(),
                                 platform::ByValue(zero), platform::ByValue(zero), platform::ByValue(zero)});
        } else if (verb == "outputresult") {
            long values[5] = {};
            const long result =
                Call(L"GetOutputResult",
                     {platform::ByRef(&values[0]), platform::ByRef(&values[1]), platform::ByRef(&values[2]),
                      platform::ByRef(&values[3]), platform::ByRef(&values[4])});
            std::string line = "result " + std::to_string(result);
            for (long value : values) line += " " + std::to_string(value);
            Say(line);
        } else {
            // A method without arguments by its name (Close, Claim, Release, LogicalReset...).
            Answer(verb, {});
        }
        return true;
    }

  private:
    long Call(const wchar_t* name, const std::vector<VARIANT>& args) {
        platform::UniqueVariant result;
        const HRESULT hr = soif_.CallMethod(name, args, &result);
        if (FAILED(hr)) return poifdouble::kCallFailed;
        return result.AsLong().value_or(poifdouble::kCallFailed);
    }
    void Answer(const std::string& method, const std::vector<VARIANT>& args) {
        Say("result " + std::to_string(Call(platform::WideFromAnsi(method).c_str(), args)));
    }

    platform::DispatchDriver& soif_;
    IDispatch* poif_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    platform::ComApartment apartment(COINIT_APARTMENTTHREADED);
    Poif* poif = nullptr;
    if (FAILED(Poif::CreateInstance(IID_IDispatch, reinterpret_cast<void**>(&poif)))) return 3;
    const auto poifHolder = platform::ComPtr<IDispatch>::Adopt(poif);
    for (int i = 2; i < argc; ++i) poif->missing.insert(argv[i]);

    CLSID clsid{};
    platform::ComPtr<IDispatch> object;
    HRESULT hr = ::CLSIDFromProgID(argv[1], &clsid);
    if (SUCCEEDED(hr)) {
        hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.ReceiveVoid());
    }
    char created[32];
    std::snprintf(created, sizeof created, "created %08lx", static_cast<unsigned long>(hr));
    Say(created);
    platform::DispatchDriver soif(object.Get());
    Session session(soif, poif);

    ::CloseHandle(::CreateThread(nullptr, 0, ReadCommands,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(::GetCurrentThreadId())), 0,
                                 nullptr));
    MSG message;
    bool running = true;
    while (running && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kCommandMessage) {
            std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(message.lParam));
            running = session.Run(*command);
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    soif.Release();
    object.Reset();
    Say("bye");
    return 0;
}
