// Drives the POIF double (poif_double_client.exe, a second process that stands where a service
// object stands) from a test: it creates a port server's SOIF object by ProgID, opens it with its own
// POIF object, calls what the test asks, and reports every callback that arrives. Every wait is
// bounded; when the driver goes, the process is asked to quit, as a service object lets go of its
// binding, and killed when it does not.
//
//   PoifDouble client(L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1", {L"POProcessID"});  // names left out
//   ASSERT_EQ(client.Created(), S_OK);
//   ASSERT_EQ(client.OpenService("RemoteKeyboard", "RKKbd", 1, 13), 0);
//   client.SetPropertyNumber(3, 1);
//   ASSERT_TRUE(client.WaitForPOData(1, kPatienceMs));
//   EXPECT_EQ(client.POData()[0].bytes, frame);
//   client.Quit();  // releases the object and ends
//
// As the port printer service: after OpenService, ServeOutputResults("PRT", port, {11}) makes the
// client fetch every output result as it comes and answer failed stop-on-error ones; the test waits
// with WaitForOutputResults and reads OutputResults().
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Handles.h"

namespace poifdouble {

struct PODataCall {
    long first = 0;
    long unit = 0;
    long count = 0;
    std::vector<uint8_t> bytes;  // as the array arrived
};

// One GetOutputResult that the double made while serving its output-result event.
struct OutputResultCall {
    long answer = 0;  // 0, or 197/198 for a power notice
    long flags = 0;
    long result = 0;
    long extended = 0;
    long outputId = 0;
    long station = 0;
};

// ReadPort's answer and its outputs; `bytes` are the first `count` bytes of the array.
struct ReadPortCall {
    long answer = 0;
    long result = 0;
    long count = 0;
    std::vector<uint8_t> bytes;
};

class PoifDouble {
  public:
    static constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs

    // Starts the client beside the test program; `without` are POIF names its object lacks.
    explicit PoifDouble(const std::wstring& progId, const std::vector<std::wstring>& without = {});
    ~PoifDouble();
    PoifDouble(const PoifDouble&) = delete;
    PoifDouble& operator=(const PoifDouble&) = delete;

    // CoCreateInstance's result in the client (E_ABORT when it never said).
    HRESULT Created();

    // SOIF calls; kCallFailed when the call failed or no answer came in time.
    long OpenService(const std::string& deviceClass, const std::string& deviceName, long unit,
                     long deviceType);
    long GetPropertyNumber(long index);
    long SetPropertyNumber(long index, long value);
    long DirectIO(long command, long* data, std::string* text);
    long Call(const std::string& method);  // a method without arguments
    // A method whose arguments are all longs by value (Sound, SOErrorResponse...).
    long CallLongs(const std::string& method, const std::vector<long>& args);
    // WritePort (unit, count, the bytes as an array, 0, 0, 0).
    long WritePort(long unit, long count, const std::vector<uint8_t>& bytes);
    // WritePort (unit, count, the bytes as an array, sequence, flags, station).
    long WritePort(long unit, long count, const std::vector<uint8_t>& bytes, long sequence, long flags,
                   long station);
    // GetOutputResult's answer followed by its five values.
    std::vector<long> GetOutputResult();
    long OpenDrawer(long stations) { return CallLongs("OpenDrawer", {stations}); }
    long SOErrorResponse(long response) { return CallLongs("SOErrorResponse", {response, 0}); }
    // ReadPort (unit, max, a by-reference array of `arraySize` bytes, result, count); arraySize
    // below 0 means max. answer kCallFailed when the call failed.
    ReadPortCall ReadPort(long unit, long max, long arraySize = -1);

    // Plays the port printer service from now on: reads the client index (106), waits for the
    // output-result event "OlePosPO_" + unitCode + "_" + port + "_" + index, and whenever it is set
    // calls GetOutputResult until 199, answering each failed stop-on-error result with
    // SOErrorResponse and the next of `responses` (the last repeats; none: no answer). 0 once the
    // event was found. Another call replaces the responses.
    long ServeOutputResults(const std::string& unitCode, const std::string& port,
                            const std::vector<long>& responses = {});
    std::vector<OutputResultCall> OutputResults() const;
    // The SOErrorResponse calls the served loop made, as (response, answer).
    std::vector<std::pair<long, long>> ErrorResponses() const;
    bool WaitForOutputResults(size_t count, DWORD timeoutMs = kPatienceMs);

    // From now on the client's POData handler calls `method` (no arguments; empty: none) on its
    // SOIF object before it returns, as an application's handler may, and reports "Inside <method>
    // <answer>". 0 once set.
    long CallInsidePOData(const std::string& method);

    // The callbacks reported so far, each as its line ("POData 0 1 3 020301" ...).
    std::vector<std::string> Reports() const;
    std::vector<PODataCall> POData() const;
    bool WaitForReports(size_t count, DWORD timeoutMs = kPatienceMs);
    bool WaitForPOData(size_t count, DWORD timeoutMs = kPatienceMs);
    // Waits for `count` reports that begin with `kind` ("POData", "OutputResult"...).
    bool WaitForReportsOf(const std::string& kind, size_t count, DWORD timeoutMs = kPatienceMs);

    // Releases the object and waits for the client's end; its exit code.
    std::optional<DWORD> Quit(DWORD timeoutMs = kPatienceMs);
    void Kill();
    HANDLE Process() const { return process_.Get(); }

  private:
    std::optional<std::string> Ask(const std::string& command);
    std::optional<std::string> NextAnswer(const char* prefix, DWORD timeoutMs);
    void Send(const std::string& line);
    void ReadOutput();
    std::vector<std::vector<long>> NumbersOf(const std::string& kind) const;

    platform::UniqueHandle process_;
    platform::UniqueHandle input_;   // the client's standard input, our end
    platform::UniqueHandle output_;  // its standard output, our end
    std::thread reader_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> answers_;  // "created ..." and "result ..." lines not yet taken
    std::vector<std::string> reports_;
    bool ended_ = false;
};

}  // namespace poifdouble
