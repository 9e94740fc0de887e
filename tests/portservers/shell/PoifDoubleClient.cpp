// The POIF double: a second process that stands where a service object stands. It creates a port
// server's SOIF object by ProgID, opens it with a callback object (POIF) of its own and reports
// every callback that arrives. Asked to serve a binding's output-result event, it fetches and
// answers output results as the port printer service does. The test drives it through its standard
// input and reads its standard output (see PoifDouble.h for the protocol).
//
//   poif_double_client.exe <ProgID> [<name to leave out>...]
//
// The names it may leave out: POData, PODirectIO, POError, POOutputComplete, POStatusUpdate,
// POProcessID, ServiceObjectVersion.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/portclient/core/BindingRules.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"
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
        // An application's handler that calls the port server before it returns.
        if (!insidePOData.empty() && soif != nullptr) {
            platform::UniqueVariant result;
            const HRESULT hr = soif->CallMethod(platform::WideFromAnsi(insidePOData).c_str(), {}, &result);
            const long answer =
                FAILED(hr) ? poifdouble::kCallFailed : result.AsLong().value_or(poifdouble::kCallFailed);
            Say("Inside " + insidePOData + " " + std::to_string(answer));
        }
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
    platform::DispatchDriver* soif = nullptr;
    std::string insidePOData;  // a method without arguments called from inside POData; empty: none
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
    Session(platform::DispatchDriver& soif, Poif* poif) : soif_(soif), poif_(poif) {}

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
            long unit = 0, count = 0, sequence = 0, flags = 0, station = 0;
            std::string hex;
            words >> unit >> count >> hex;
            words >> sequence >> flags >> station;  // optional: 0 when left out
            const std::string bytes = poifdouble::Unhex(hex);
            auto array = platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                            bytes.size());
            Answer("WritePort",
                   {platform::ByValue(unit), platform::ByValue(count), *array.Get(),
                    platform::ByValue(sequence), platform::ByValue(flags), platform::ByValue(station)});
        } else if (verb == "outputresult") {
            long values[5] = {};
            const long result =
                Call(L"GetOutputResult",
                     {platform::ByRef(&values[0]), platform::ByRef(&values[1]), platform::ByRef(&values[2]),
                      platform::ByRef(&values[3]), platform::ByRef(&values[4])});
            std::string line = "result " + std::to_string(result);
            for (long value : values) line += " " + std::to_string(value);
            Say(line);
        } else if (verb == "readport") {
            long unit = 0, max = 0, size = 0;
            words >> unit >> max >> size;
            ReadPort(unit, max, size);
        } else if (verb == "inside") {
            std::string method;
            words >> method;
            poif_->insidePOData = method == "-" ? std::string() : method;
            Say("result 0");
        } else if (verb == "serve") {
            std::string name, responses;
            words >> name >> responses;
            Serve(poifdouble::Unhex(name), responses);
        } else {
            // A method without arguments by its name (Close, Claim, Release, LogicalReset...).
            Answer(verb, {});
        }
        return true;
    }

    // The served output-result event, or null.
    HANDLE Served() const { return served_.Get(); }

    // As the port printer service does when its output-result event is set: fetch results until
    // there is none left, and answer each failed stop-on-error result with the next response.
    void FetchOutputResults() {
        // A bound on one round: a server that never says "no more" must not hold the message loop.
        constexpr int kMostPerRound = 256;
        for (int round = 0; round < kMostPerRound; ++round) {
            long values[5] = {};
            const long answer =
                Call(L"GetOutputResult",
                     {platform::ByRef(&values[0]), platform::ByRef(&values[1]), platform::ByRef(&values[2]),
                      platform::ByRef(&values[3]), platform::ByRef(&values[4])});
            if (answer == kNoOutputResult) return;
            std::string line = "OutputResult " + std::to_string(answer);
            for (long value : values) line += " " + std::to_string(value);
            Say(line);
            if (answer != 0) return;  // a power notice or a failed call: nothing more this round
            const long flags = values[0], result = values[1], extended = values[2];
            const bool failedStopOnError =
                (flags & kStopOnError) != 0 && result != 0 && !(result == 111 && extended == kOutputCleared);
            if (failedStopOnError && !responses_.empty()) {
                const long response = responses_[std::min(answered_, responses_.size() - 1)];
                ++answered_;
                const long code =
                    Call(L"SOErrorResponse", {platform::ByValue(response), platform::ByValue(0)});
                Say("SOErrorResponse " + std::to_string(response) + " " + std::to_string(code));
            }
        }
    }

  private:
    static constexpr long kNoOutputResult = 199;
    static constexpr long kStopOnError = 0x0004;
    static constexpr long kOutputCleared = 100021;

    // ReadPort (unit, max, bytes by reference, result, count) with an array of `size` bytes.
    void ReadPort(long unit, long max, long size) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(std::max(size, 0L)), 0);
        platform::UniqueVariant bytes = platform::UniqueVariant::FromBytes(zeros.data(), zeros.size());
        long result = 0, count = 0;
        const long answer =
            Call(L"ReadPort", {platform::ByValue(unit), platform::ByValue(max), platform::ByRef(bytes.Get()),
                               platform::ByRef(&result), platform::ByRef(&count)});
        std::string taken;
        if (count > 0) {
            const auto array = platform::BytesFromVariant(*bytes.Get(), static_cast<size_t>(count));
            if (array) taken.assign(array->begin(), array->end());
        }
        Say("result " + std::to_string(answer) + " " + std::to_string(result) + " " + std::to_string(count) +
            " " + poifdouble::Hex(taken));
    }

    // Starts serving the named output-result event; `responses` are the SOErrorResponse answers in
    // turn ("11,12"; the last one repeats; "-" answers none).
    void Serve(const std::string& eventName, const std::string& responses) {
        served_.Reset(::OpenEventA(SYNCHRONIZE, FALSE, eventName.c_str()));
        responses_.clear();
        answered_ = 0;
        std::istringstream list(responses);
        for (std::string item; std::getline(list, item, ',');) {
            if (!item.empty() && item != "-") responses_.push_back(std::strtol(item.c_str(), nullptr, 10));
        }
        Say(served_.Valid() ? "result 0" : "result " + std::to_string(poifdouble::kCallFailed));
    }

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
    Poif* poif_;
    platform::UniqueHandle served_;
    std::vector<long> responses_;
    size_t answered_ = 0;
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
        // As a service object's binding activates: a server on its way out is met with a new attempt.
        hr = static_cast<HRESULT>(portclient::ActivateRetryingServerOnItsWayOut(platform::SystemClock(), [&] {
            object.Reset();
            return static_cast<uint32_t>(
                ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.ReceiveVoid()));
        }));
    }
    char created[32];
    std::snprintf(created, sizeof created, "created %08lx", static_cast<unsigned long>(hr));
    Say(created);
    platform::DispatchDriver soif(object.Get());
    poif->soif = &soif;
    Session session(soif, poif);

    ::CloseHandle(::CreateThread(nullptr, 0, ReadCommands,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(::GetCurrentThreadId())), 0,
                                 nullptr));
    MSG message;
    bool running = true;
    while (running) {
        HANDLE served = session.Served();
        const DWORD handles = served != nullptr ? 1 : 0;
        const DWORD woke =
            ::MsgWaitForMultipleObjectsEx(handles, &served, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // Commands and callbacks are taken after every round, so an event that stays set cannot
        // keep them waiting.
        if (handles == 1 && woke == WAIT_OBJECT_0) session.FetchOutputResults();
        while (running && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                running = false;
            } else if (message.hwnd == nullptr && message.message == kCommandMessage) {
                std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(message.lParam));
                running = session.Run(*command);
            } else {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }
    soif.Release();
    object.Reset();
    Say("bye");
    return 0;
}
