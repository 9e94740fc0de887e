// A POSPrinter service object double for the control object's tests: it offers the 27 names a
// control resolves (some can be hidden), answers with what the test sets, records every call, and
// calls the control back as a service object's event window does. Registered for the test program
// only, under a ProgID that device profiles can name.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

namespace controltest {

// What the next double answers; the test sets it before Open.
struct ServiceScript {
    long version = 1003000;  // ServiceObjectVersion
    long openAnswer = 0;
    long closeAnswer = 0;
    bool openServiceRaises = false;
    bool versionRaises = false;
    std::set<std::wstring> hidden;      // names GetIDsOfNames does not know
    std::map<long, long> numbers;       // GetPropertyNumber answers by index (else 0)
    std::map<long, std::string> texts;  // GetPropertyString answers by index (else "")
    long directIOData = 0;              // what DirectIO writes into pData and pString
    std::string directIOText;
    std::map<std::string, long> answers;  // answers of the other methods by name (else 0)
};

class ServiceDouble : public platform::DispatchObject<ServiceDouble> {
  public:
    explicit ServiceDouble(ServiceScript script) : script_(std::move(script)) {}
    static const platform::DispatchTable<ServiceDouble>& Dispatch();
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;

    // Every call so far, as "Name(arg,arg)".
    const std::vector<std::string>& Calls() const { return calls_; }
    size_t CountOf(const std::string& call) const;
    IDispatch* Control() const { return control_; }
    ServiceScript& Script() { return script_; }

    // Callbacks to the control, by name through its dispatch interface; the by-reference values
    // the control wrote back.
    HRESULT CallBack(const wchar_t* name, std::vector<VARIANT> args);
    void DirectIOEvent(long eventNumber, long& data, std::string& text);
    long ErrorEvent(long resultCode, long extended, long locus, long response);

    // Service-object members.
    long GetPropertyNumber(long index);
    void SetPropertyNumber(long index, long number);
    std::string GetPropertyString(long index);
    void SetPropertyString(long index, const std::string& text);
    long OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* control);
    long Close();
    long COFreezeEvents(bool freeze);
    long DirectIO(long command, long* data, std::string* text);
    long Claim(long timeout) { return Plain("Claim", {timeout}); }
    long ReleaseDevice() { return Plain("Release", {}); }  // "Release" to callers
    long CheckHealth(long level) { return Plain("CheckHealth", {level}); }
    long ClearOutput() { return Plain("ClearOutput", {}); }
    long BeginInsertion(long timeout) { return Plain("BeginInsertion", {timeout}); }
    long BeginRemoval(long timeout) { return Plain("BeginRemoval", {timeout}); }
    long EndInsertion() { return Plain("EndInsertion", {}); }
    long EndRemoval() { return Plain("EndRemoval", {}); }
    long CutPaper(long percentage) { return Plain("CutPaper", {percentage}); }
    long PrintBarCode(long station, const std::string& data, long symbology, long height, long width,
                      long alignment, long position) {
        return Plain("PrintBarCode", {station, symbology, height, width, alignment, position}, data);
    }
    long PrintBitmap(long station, const std::string& file, long width, long alignment) {
        return Plain("PrintBitmap", {station, width, alignment}, file);
    }
    long PrintImmediate(long station, const std::string& data) {
        return Plain("PrintImmediate", {station}, data);
    }
    long PrintNormal(long station, const std::string& data) { return Plain("PrintNormal", {station}, data); }
    long PrintTwoNormal(long stations, const std::string& data1, const std::string& data2) {
        return Plain("PrintTwoNormal", {stations}, data1 + "|" + data2);
    }
    long RotatePrint(long station, long rotation) { return Plain("RotatePrint", {station, rotation}); }
    long SetBitmap(long number, long station, const std::string& file, long width, long alignment) {
        return Plain("SetBitmap", {number, station, width, alignment}, file);
    }
    long SetLogo(long location, const std::string& data) { return Plain("SetLogo", {location}, data); }
    long TransactionPrint(long station, long control) {
        return Plain("TransactionPrint", {station, control});
    }
    long ValidateData(long station, const std::string& data) {
        return Plain("ValidateData", {station}, data);
    }

  private:
    void Record(std::string call) { calls_.push_back(std::move(call)); }
    // Records "Name(numbers,text)" and answers the script's answer for the name (0 by default).
    long Plain(const char* name, std::initializer_list<long> numbers, const std::string& text = {});

    ServiceScript script_;
    std::vector<std::string> calls_;
    IDispatch* control_ = nullptr;  // not owned, as this system's service objects hold their control
};

// Makes the doubles for CoCreateInstance under kDoubleProgId while it lives: each one is made from
// Script() at its creation and kept here for the test to look at.
class ServiceDoubleClass {
  public:
    static const char kProgId[];
    ServiceDoubleClass();
    ~ServiceDoubleClass();
    ServiceDoubleClass(const ServiceDoubleClass&) = delete;
    ServiceDoubleClass& operator=(const ServiceDoubleClass&) = delete;

    ServiceScript& Script() { return script_; }
    // The doubles made so far, oldest first; `Alive` says whether the control still holds one.
    ServiceDouble& Made(size_t i) { return *made_.at(i).Get(); }
    size_t MadeCount() const { return made_.size(); }
    bool Alive(size_t i) const;

    HRESULT Make(REFIID iid, void** object);

  private:
    ServiceScript script_;
    std::vector<platform::ComPtr<ServiceDouble>> made_;
    platform::ComPtr<IClassFactory> factory_;
    DWORD cookie_ = 0;
};

}  // namespace controltest
