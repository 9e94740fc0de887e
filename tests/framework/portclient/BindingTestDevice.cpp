/*
 * Implements a test device on the port-server service base. Its traits name the fake port server's
 * ProgID and unit 3, and its profile gives the port, the peek interval and an enable answer.
 * Frames arriving from the port server are collected under lock_. When threadCallsPortServer is
 * set, each frame's bytes are also sent back through DirectIO 1 and the reply is kept, so tests
 * can see calls made from that thread. DirectIO commands 1 to 4 are passed to the port server and
 * any exception it reported is recorded; other commands get nullopt.
 */
#include "tests/framework/portclient/BindingTestDevice.h"

#include <utility>

#include "platform/win32/Strings.h"
#include "tests/framework/portclient/FakePortServerFixture.h"

namespace {

ServiceTraits TestTraits() {
    ServiceTraits traits;
    traits.profileClass = CBindingTestDevice::kProfileClass;
    traits.serviceObjectVersion = 1008000;
    traits.serviceObjectDescription = "Binding test device";
    return traits;
}

PortServerTraits TestPortTraits(bool threadCallsPortServer) {
    PortServerTraits traits;
    traits.progId = kFakePortProgId;
    traits.unit = 3;
    traits.threadCallsPortServer = threadCallsPortServer;
    return traits;
}

}  // namespace

const platform::DispatchTable<CBindingTestDevice>& CBindingTestDevice::Dispatch() {
    static const platform::DispatchTable<CBindingTestDevice> table{CommonDispatch<CBindingTestDevice>()};
    return table;
}

CBindingTestDevice::CBindingTestDevice(ServiceEnvironment environment, bool threadCallsPortServer)
    : CPortServerService(TestTraits(), TestPortTraits(threadCallsPortServer), std::move(environment)),
      threadCallsPortServer_(threadCallsPortServer) {}

CBindingTestDevice::~CBindingTestDevice() {
    // Closing runs here, while this class's members still exist.
    CloseIfOpened();
}

std::vector<std::string> CBindingTestDevice::Frames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
}

std::vector<std::string> CBindingTestDevice::ThreadReplies() const {
    std::lock_guard<std::mutex> hold(lock_);
    return threadReplies_;
}

void CBindingTestDevice::ReadProfile(const ProfileSource& key, const std::string&) {
    basics_.port = key.GetString("Port").value_or(ProfileName());
    basics_.deviceDescription = "Binding test device";
    basics_.deviceName = "BindingTest";
    const int32_t peek = key.GetLong("PeekInterval");
    // A non-positive PeekInterval gives 100 ms: 0 or -5 become 100, while 250 stays 250.
    peekIntervalMs_ = peek > 0 ? static_cast<uint32_t>(peek) : 100;
    enableAnswer_ = key.GetLong("EnableAnswer");
}

StatisticsSpec CBindingTestDevice::StatisticsBlock() const {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = "Binding";
    spec.eventSource = "BindingTest";
    spec.moduleName = "BindingTest";
    return spec;
}

void CBindingTestDevice::OnFrame(const CPODataRecord& frame) {
    std::string reply;
    if (threadCallsPortServer_) {
        long data = 0;
        BSTR text = platform::BstrFromAnsi(std::string(frame.bytes.begin(), frame.bytes.end())).Release();
        // The call into the port server is made before lock_ is taken. The reply stays empty
        // unless DirectIO succeeds, and text is freed whatever string it holds after the call.
        if (Soif(true).DirectIO(1, &data, &text) == OPOS_SUCCESS) reply = platform::AnsiFromBstr(text);
        ::SysFreeString(text);
    }
    std::lock_guard<std::mutex> hold(lock_);
    frames_.emplace_back(frame.bytes.begin(), frame.bytes.end());
    if (threadCallsPortServer_) threadReplies_.push_back(reply);
}

std::optional<long> CBindingTestDevice::DirectIOCommand(long command, long* data, BSTR* text) {
    if (command < 1 || command > 4) return std::nullopt;
    const long answer = Soif().DirectIO(command, data, text);
    ReportException("DirectIO", Soif());
    return answer;
}
