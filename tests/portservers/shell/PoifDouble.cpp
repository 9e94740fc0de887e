/*
 * Runs poif_double_client.exe as a child process and speaks a line protocol with it over two
 * anonymous pipes: commands go out on its standard input, and a reader thread splits its standard
 * output into lines. Lines beginning with "result" or "created" are queued as answers that Ask
 * takes in order, "bye" lines are dropped, and every other line is kept as a callback report. The
 * queue, the reports and ended_ share one mutex and condition variable, so every wait stops early
 * once the child's output ends. Each SOIF call formats one command, waits for its answer and
 * parses words from it.
 */
#include "tests/portservers/shell/PoifDouble.h"

#include <chrono>
#include <sstream>

#include "portservers/shell/core/PortNames.h"
#include "tests/harness/ChildProcess.h"
#include "tests/portservers/shell/PoifDoubleProtocol.h"

namespace poifdouble {
namespace {

// True only when `prefix` sits at position 0; rfind starting at 0 looks nowhere else.
bool StartsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

}  // namespace

// Builds both pipes with inheritable handles, then marks this side's ends non-inheritable so only
// the child's ends pass to the child. Any failing step returns early with process_ invalid and no
// reader thread. Ask then answers nullopt, and Created answers E_ABORT once its full wait runs
// out.
PoifDouble::PoifDouble(const std::wstring& progId, const std::vector<std::wstring>& without) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, ourInput = nullptr, ourOutput = nullptr, childOutput = nullptr;
    if (!::CreatePipe(&childInput, &ourInput, &inherit, 0)) return;
    platform::UniqueHandle childIn(childInput);
    input_.Reset(ourInput);
    if (!::CreatePipe(&ourOutput, &childOutput, &inherit, 0)) return;
    platform::UniqueHandle childOut(childOutput);
    output_.Reset(ourOutput);
    ::SetHandleInformation(ourInput, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(ourOutput, HANDLE_FLAG_INHERIT, 0);

    // The client's quoted path, then the ProgID and each left-out name as separate words, e.g. a
    // ProgID followed by POProcessID.
    std::wstring commandLine =
        L"\"" + harness::BesideThisProgram(L"poif_double_client.exe") + L"\" " + progId;
    for (const auto& name : without) commandLine += L" " + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn.Get();
    startup.hStdOutput = childOut.Get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // Passing TRUE hands childIn and childOut to the child. Both are closed when the constructor
    // returns, so only the child holds them and ReadFile on output_ ends once the child exits.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          harness::ProgramFolder().c_str(), &startup, &info)) {
        return;
    }
    ::CloseHandle(info.hThread);
    process_.Reset(info.hProcess);
    // The reader starts last, after process_ is set, and runs until the output pipe ends.
    reader_ = std::thread([this] { ReadOutput(); });
}

PoifDouble::~PoifDouble() {
    // A killed client's object stays with the port server under Wine and keeps it running.
    if (process_.Valid() && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) Quit();
    // Kill after Quit covers a client that ignored quit or did not end in time. Closing input_ and
    // joining the reader then depend on the child's output pipe ending.
    Kill();
    input_.Reset();
    if (reader_.joinable()) reader_.join();
}

// Terminates with exit code 9 only while the process still runs, then waits up to kPatienceMs for
// it to end; a double whose client never started does nothing.
void PoifDouble::Kill() {
    if (!process_.Valid()) return;
    if (::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.Get(), 9);
        ::WaitForSingleObject(process_.Get(), kPatienceMs);
    }
}

// Assembles lines across reads, dropping every '\r' and ending a line at '\n'; text after the last
// '\n' is dropped when the pipe closes. Each complete line wakes all waiters. The loop ends on a
// read error or zero bytes, and ended_ is then set so NextAnswer and the Wait methods stop
// waiting.
void PoifDouble::ReadOutput() {
    std::string line;
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(output_.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] == '\r') continue;
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (StartsWith(line, "result") || StartsWith(line, "created")) {
                    answers_.push_back(line);
                } else if (!StartsWith(line, "bye")) {
                    reports_.push_back(line);
                }
            }
            changed_.notify_all();
            line.clear();
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

// Write errors are not checked; a lost command shows only as Ask's wait running out.
void PoifDouble::Send(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(input_.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Waits for any answer or for the end of output, then takes the front answer only if it carries
// `prefix`: "result 0 5" with "result " gives "0 5". A front answer of the other kind stays
// queued, and nullopt comes back.
std::optional<std::string> PoifDouble::NextAnswer(const char* prefix, DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                      [&] { return !answers_.empty() || ended_; });
    if (answers_.empty() || !StartsWith(answers_.front(), prefix)) return std::nullopt;
    std::string answer = answers_.front().substr(std::string(prefix).size());
    answers_.pop_front();
    return answer;
}

// One command, one answer: every SOIF method goes through here, and nothing is sent when the
// client never started.
std::optional<std::string> PoifDouble::Ask(const std::string& command) {
    if (!process_.Valid()) return std::nullopt;
    Send(command);
    return NextAnswer("result ", kPatienceMs);
}

// The client reports CoCreateInstance's HRESULT as hex after "created ", so "created 0" becomes
// S_OK; std::stoul throws on text that is not a number.
HRESULT PoifDouble::Created() {
    const std::optional<std::string> answer = NextAnswer("created ", kPatienceMs);
    if (!answer) return E_ABORT;
    return static_cast<HRESULT>(std::stoul(*answer, nullptr, 16));
}

namespace {
// The first number in the answer, or kCallFailed when no answer came; further words are ignored.
long FirstNumber(const std::optional<std::string>& answer) {
    if (!answer) return kCallFailed;
    std::istringstream words(*answer);
    long value = kCallFailed;
    words >> value;
    return value;
}
}  // namespace

// Strings go through Hex and numbers in decimal, one word each: open, then class, name, unit and
// type.
long PoifDouble::OpenService(const std::string& deviceClass, const std::string& deviceName, long unit,
                             long deviceType) {
    return FirstNumber(Ask("open " + Hex(deviceClass) + " " + Hex(deviceName) + " " + std::to_string(unit) +
                           " " + std::to_string(deviceType)));
}

long PoifDouble::GetPropertyNumber(long index) {
    return FirstNumber(Ask("get " + std::to_string(index)));
}

long PoifDouble::SetPropertyNumber(long index, long value) {
    return FirstNumber(Ask("set " + std::to_string(index) + " " + std::to_string(value)));
}

// The answer holds the call's result, the new data and the new text as hex. data and text are
// overwritten in place, so the caller sees what the callee wrote.
long PoifDouble::DirectIO(long command, long* data, std::string* text) {
    const std::optional<std::string> answer =
        Ask("directio " + std::to_string(command) + " " + std::to_string(*data) + " " + Hex(*text));
    if (!answer) return kCallFailed;
    std::istringstream words(*answer);
    long result = kCallFailed;
    std::string hex;
    words >> result >> *data >> hex;
    *text = Unhex(hex);
    return result;
}

long PoifDouble::Call(const std::string& method) {
    return FirstNumber(Ask(method));
}

long PoifDouble::CallLongs(const std::string& method, const std::vector<long>& args) {
    std::string command = "longs " + method;
    for (long arg : args) command += " " + std::to_string(arg);
    return FirstNumber(Ask(command));
}

// Sends the bytes as one hex word, with no sequence, flags or station words.
long PoifDouble::WritePort(long unit, long count, const std::vector<uint8_t>& bytes) {
    return FirstNumber(Ask("writeport " + std::to_string(unit) + " " + std::to_string(count) + " " +
                           Hex(std::string(bytes.begin(), bytes.end()))));
}

long PoifDouble::WritePort(long unit, long count, const std::vector<uint8_t>& bytes, long sequence,
                           long flags, long station) {
    return FirstNumber(Ask("writeport " + std::to_string(unit) + " " + std::to_string(count) + " " +
                           Hex(std::string(bytes.begin(), bytes.end())) + " " + std::to_string(sequence) +
                           " " + std::to_string(flags) + " " + std::to_string(station)));
}

// Every number of the answer in order, the call's answer first; empty when no answer came.
std::vector<long> PoifDouble::GetOutputResult() {
    std::vector<long> values;
    const std::optional<std::string> answer = Ask("outputresult");
    if (!answer) return values;
    std::istringstream words(*answer);
    long value = 0;
    while (words >> value) values.push_back(value);
    return values;
}

// A negative arraySize sends max in its place: ReadPort(1, 16) sends "readport 1 16 16". The
// answer's words are answer, result, count and the bytes as hex. With no answer, only answer is
// set, to kCallFailed.
ReadPortCall PoifDouble::ReadPort(long unit, long max, long arraySize) {
    ReadPortCall call;
    call.answer = kCallFailed;
    const std::optional<std::string> answer =
        Ask("readport " + std::to_string(unit) + " " + std::to_string(max) + " " +
            std::to_string(arraySize < 0 ? max : arraySize));
    if (!answer) return call;
    std::istringstream words(*answer);
    std::string hex;
    words >> call.answer >> call.result >> call.count >> hex;
    const std::string bytes = Unhex(hex);
    call.bytes.assign(bytes.begin(), bytes.end());
    return call;
}

// An empty method is sent as "-" so the command always has a word in that place.
long PoifDouble::CallInsidePOData(const std::string& method) {
    return FirstNumber(Ask("inside " + (method.empty() ? std::string("-") : method)));
}

// Takes the client index from property 106 first and stops with kCallFailed if that fails.
// Responses are joined with commas into one word ({11, 12} gives "11,12", none gives "-"), and the
// event name is sent as hex.
long PoifDouble::ServeOutputResults(const std::string& unitCode, const std::string& port,
                                    const std::vector<long>& responses) {
    const long index = GetPropertyNumber(106);
    if (index == kCallFailed) return kCallFailed;
    std::string list;
    for (long response : responses) list += (list.empty() ? "" : ",") + std::to_string(response);
    return FirstNumber(Ask("serve " + Hex(portshell::BindingEventName(unitCode, port, index)) + " " +
                           (list.empty() ? "-" : list)));
}

// For every report that starts with kind and a space, parses all the numbers after it:
// "SOErrorResponse 11 0" gives {11, 0}. It works on the copy from Reports, so the lock is not held
// while parsing.
std::vector<std::vector<long>> PoifDouble::NumbersOf(const std::string& kind) const {
    std::vector<std::vector<long>> found;
    const std::string prefix = kind + " ";
    for (const auto& report : Reports()) {
        if (!StartsWith(report, prefix.c_str())) continue;
        std::istringstream words(report.substr(prefix.size()));
        std::vector<long> numbers;
        for (long value = 0; words >> value;) numbers.push_back(value);
        found.push_back(std::move(numbers));
    }
    return found;
}

std::vector<OutputResultCall> PoifDouble::OutputResults() const {
    std::vector<OutputResultCall> calls;
    for (const auto& n : NumbersOf("OutputResult")) {
        // Reports without exactly six numbers are skipped.
        if (n.size() == 6) calls.push_back({n[0], n[1], n[2], n[3], n[4], n[5]});
    }
    return calls;
}

std::vector<std::pair<long, long>> PoifDouble::ErrorResponses() const {
    std::vector<std::pair<long, long>> calls;
    for (const auto& n : NumbersOf("SOErrorResponse")) {
        // Reports without exactly two numbers are skipped.
        if (n.size() == 2) calls.emplace_back(n[0], n[1]);
    }
    return calls;
}

bool PoifDouble::WaitForOutputResults(size_t count, DWORD timeoutMs) {
    return WaitForReportsOf("OutputResult", count, timeoutMs);
}

// Returns a copy taken under the lock, since the reader thread keeps appending.
std::vector<std::string> PoifDouble::Reports() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
}

std::vector<PODataCall> PoifDouble::POData() const {
    std::vector<PODataCall> calls;
    for (const auto& report : Reports()) {
        if (!StartsWith(report, "POData ")) continue;
        // 7 skips "POData "; "POData 0 1 3 020301" gives first 0, unit 1, count 3 and three bytes.
        std::istringstream words(report.substr(7));
        PODataCall call;
        std::string hex;
        words >> call.first >> call.unit >> call.count >> hex;
        const std::string bytes = Unhex(hex);
        call.bytes.assign(bytes.begin(), bytes.end());
        calls.push_back(std::move(call));
    }
    return calls;
}

// The predicate also gives way to ended_, so the count is checked again afterwards: false when the
// time ran out or the client's output ended short of count.
bool PoifDouble::WaitForReports(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return reports_.size() >= count || ended_;
    }) && reports_.size() >= count;
}

bool PoifDouble::WaitForPOData(size_t count, DWORD timeoutMs) {
    return WaitForReportsOf("POData", count, timeoutMs);
}

// Counts matching reports afresh on each wake-up; false on timeout or when output ended with fewer
// than count.
bool PoifDouble::WaitForReportsOf(const std::string& kind, size_t count, DWORD timeoutMs) {
    const std::string prefix = kind + " ";
    std::unique_lock<std::mutex> hold(lock_);
    auto counted = [&] {
        size_t n = 0;
        for (const auto& report : reports_) n += StartsWith(report, prefix.c_str()) ? 1 : 0;
        return n;
    };
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return counted() >= count || ended_;
    }) && counted() >= count;
}

// Sends quit and waits for the process. Returns nullopt when the client never started or did not
// end within timeoutMs, otherwise its exit code.
std::optional<DWORD> PoifDouble::Quit(DWORD timeoutMs) {
    if (!process_.Valid()) return std::nullopt;
    Send("quit");
    if (::WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.Get(), &code);
    return code;
}

}  // namespace poifdouble
