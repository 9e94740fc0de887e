// A port-server program for the shell's tests, built like the real ones: the shell, a document on
// the common automation interface and a trivial line class in the port table.
//
// The document takes its port from the device name given to OpenService and binds its delivery
// thread as a data document. DirectIO 1 answers the line's serial number (lines are numbered as the
// program makes them), DirectIO 2 sends the text's bytes to the service object as POData from the
// delivery thread, DirectIO 3 answers this process's identifier. Property 3 is DeviceEnabled (the
// delivery switch), 106 the document's client index on its line.
#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "framework/trace/KvTrace.h"
#include "platform/win32/Strings.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/shell/BackCallBinding.h"
#include "portservers/shell/PortServerApp.h"
#include "portservers/shell/SoifDocument.h"
#include "portservers/shell/core/PortTable.h"
#include "tests/portservers/shell/ShellTestPortIds.h"

namespace {

class TestLine {
  public:
    TestLine() : serial_(++made_) {}
    void SetPortName(const std::string& port) { port_ = port; }
    const std::string& GetPortName() const { return port_; }
    void SetInitString(const std::string&) {}
    void CreateDeviceSlots() {}
    CKvTrace& GetTrace() { return trace_; }
    long& TraceChannel() { return channel_; }

    long Serial() const { return serial_; }
    long AddClient() { return ++clients_; }
    long RemoveClient() { return --clients_; }

  private:
    static long made_;  // the program's count of lines made: tests tell lines apart by it
    const long serial_;
    std::string port_;
    CKvTrace trace_;
    long channel_ = CKvTrace::kNoChannel;
    long clients_ = 0;
};
long TestLine::made_ = 0;

portshell::PortTable<TestLine>& Ports() {
    // The program's one port table.
    static portshell::PortTable<TestLine> table("ShellTestPort", portshell::PortNameComparison::kMultibyte,
                                                [] { return std::make_unique<TestLine>(); });
    return table;
}

class CShellTestDoc : public SoifDocument<CShellTestDoc> {
  public:
    static const IID& DispatchInterfaceId() { return kShellTestPortDispatch; }
    static const platform::DispatchTable<CShellTestDoc>& Dispatch() {
        using D = CShellTestDoc;
        static const platform::DispatchTable<D> table(
            CommonDispatch(platform::DispMethod<D>(L"ReadPort", &D::ReadPort)), {});
        return table;
    }

    long ReadPort(long, long, VARIANT*, long* result, long* length, long*) {
        return Serve(portshell::SoifMethod::kReadPort, method_tags::kReadPort, [&] {
            *result = 0;
            *length = 0;
            return 0L;
        });
    }

  protected:
    long DoOpenService(const OpenServiceArguments& args) override {
        unit_ = args.unit;
        if (FAILED(binding_.Prepare(args.poif, portshell::kDataDocumentMask, args.deviceName + "TST")))
            return OPOS_E_NOSERVICE;
        if (!delivery_.Create([this](platform::WorkerThread& self) { Deliver(self); }))
            return OPOS_E_NOSERVICE;
        delivery_.Resume();
        if (!binding_.WaitBound(delivery_.Handle())) {
            delivery_.Stop();
            return OPOS_E_NOSERVICE;
        }
        line_ = Ports().GetComm(args.deviceName, "", 0, 0);
        if (line_ == nullptr) {
            delivery_.Stop();
            return OPOS_E_FAILURE;
        }
        clientIndex_ = line_->AddClient();
        return OPOS_SUCCESS;
    }
    long DoClose() override {
        delivery_.Stop();
        if (line_->RemoveClient() == 0) Ports().ReleaseComm(line_);
        line_ = nullptr;
        return OPOS_SUCCESS;
    }
    long DoDirectIO(long command, long* data, BSTR* text) override {
        switch (command) {
            case 1:
                *data = line_->Serial();
                return OPOS_SUCCESS;
            case 2: {
                const std::string bytes = platform::AnsiFromBstr(*text);
                std::lock_guard<std::mutex> hold(queueLock_);
                queue_.emplace_back(bytes.begin(), bytes.end());
                ::SetEvent(job_.Get());
                return OPOS_SUCCESS;
            }
            case 3:
                *data = static_cast<long>(::GetCurrentProcessId());
                return OPOS_SUCCESS;
            default:
                return OPOS_E_ILLEGAL;
        }
    }
    long Version() const override { return 1002003; }
    bool ReadNumber(long index, long* value) override {
        if (index == opos::property::kDeviceEnabled)
            *value = deviceEnabled_;
        else if (index == portshell::soif_property::kClientIndex)
            *value = clientIndex_;
        else
            return false;
        return true;
    }
    long WriteNumber(long index, long value) override {
        if (index != opos::property::kDeviceEnabled) return OPOS_E_ILLEGAL;
        if (!IsOpened()) return OPOS_E_CLOSED;
        deviceEnabled_ = value != 0;
        binding_.Window().SetDeliverySwitch(deviceEnabled_);
        return OPOS_SUCCESS;
    }

  private:
    void Deliver(platform::WorkerThread& self) {
        CBackCallBinding::ThreadScope scope(binding_);
        const HANDLE handles[] = {self.StopEvent(), job_.Get()};
        while (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            for (;;) {
                std::vector<uint8_t> bytes;
                {
                    std::lock_guard<std::mutex> hold(queueLock_);
                    if (queue_.empty()) break;
                    bytes = std::move(queue_.front());
                    queue_.pop_front();
                }
                SendPortData(binding_.Window(), MethodTrace(), unit_, bytes.data(),
                             static_cast<int32_t>(bytes.size()));
            }
        }
    }

    long unit_ = 0;
    long clientIndex_ = 0;
    bool deviceEnabled_ = false;
    TestLine* line_ = nullptr;
    CBackCallBinding binding_;
    platform::UniqueHandle job_{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::mutex queueLock_;
    std::deque<std::vector<uint8_t>> queue_;
    platform::WorkerThread delivery_;  // last: stopped before the members it uses go
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    CPortServerApp app({kShellTestPortClsid, kShellTestPortProgId, kShellTestPortProgId,
                        &CShellTestDoc::CreateInstance, L"ShellTestPort", L"1.2.3"});
    return app.Run(instance, commandLine, showCommand);
}
