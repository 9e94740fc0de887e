#include "portservers/scalescanner/VeltroComm.h"

#include "framework/core/ResultCodes.h"

// First version: the interface with answers that say "not there"; the line follows.
class CVeltroComm::Impl {
  public:
    std::string port_;
    std::string initString_ = "9600,E,7,2";
    CKvTrace trace_;
    long channel_ = CKvTrace::kNoChannel;
};

CVeltroComm::CVeltroComm(const ServiceEnvironment&) : impl_(std::make_unique<Impl>()) {}
CVeltroComm::~CVeltroComm() = default;

void CVeltroComm::SetPortName(const std::string& port) {
    impl_->port_ = port;
}
void CVeltroComm::SetInitString(const std::string& initString) {
    impl_->initString_ = initString;
}
const std::string& CVeltroComm::PortName() const {
    return impl_->port_;
}
CKvTrace& CVeltroComm::Trace() {
    return impl_->trace_;
}
long* CVeltroComm::TraceChannel() {
    return &impl_->channel_;
}
long CVeltroComm::CreateDeviceSlots() {
    return OPOS_SUCCESS;
}
long CVeltroComm::DeleteDeviceSlots() {
    return OPOS_SUCCESS;
}
long CVeltroComm::Open() {
    return OPOS_E_FAILURE;
}
long CVeltroComm::Close() {
    return OPOS_SUCCESS;
}
bool CVeltroComm::IsOpen() const {
    return false;
}
long CVeltroComm::AddClient(long, long* clientId, portline::InputSink*) {
    if (clientId) *clientId = 0;
    return OPOS_E_FAILURE;
}
long CVeltroComm::RemoveClient(long, long* remaining) {
    if (remaining) *remaining = 0;
    return OPOS_E_FAILURE;
}
long CVeltroComm::Claim(long) {
    return OPOS_E_FAILURE;
}
long CVeltroComm::Release(long) {
    return OPOS_E_FAILURE;
}
long CVeltroComm::GetSlotConfiguration(long) const {
    return 255;
}
bool CVeltroComm::GetSlotExists(long) const {
    return false;
}
long CVeltroComm::QueueFrame(long, std::vector<uint8_t>) {
    return OPOS_E_FAILURE;
}
long CVeltroComm::QueueFrame(long, const uint8_t*, long) {
    return OPOS_E_FAILURE;
}
long CVeltroComm::CancelOutput(long) {
    return OPOS_SUCCESS;
}
long CVeltroComm::SetDeviceEnabled(long, bool) {
    return OPOS_E_FAILURE;
}
long CVeltroComm::SendSetting(long, const std::string&, long) {
    return OPOS_E_FAILURE;
}
long CVeltroComm::RememberSetting(const std::string&, long) {
    return OPOS_E_FAILURE;
}
long CVeltroComm::Reinitialise(long, bool) {
    return OPOS_E_FAILURE;
}
void CVeltroComm::RequestIdentification(long) {}
long CVeltroComm::WaitAck() {
    return OPOS_E_TIMEOUT;
}
long CVeltroComm::WaitReady() {
    return 0;
}
long CVeltroComm::GetModemStatus(DWORD* status) {
    if (status) *status = 0;
    return OPOS_E_NOHARDWARE;
}
void CVeltroComm::PurgePort() {}
long CVeltroComm::IsPowerFailed() {
    return OPOS_SUCCESS;
}
bool CVeltroComm::IsLineBlocked() {
    return true;
}
void CVeltroComm::WakeClients() {}
CVeltroComm::LineCondition CVeltroComm::GetLineCondition(long) const {
    return {};
}
CVeltroComm::LineCondition CVeltroComm::TakeLineCondition(long) {
    return {};
}
bool CVeltroComm::IsIdentificationPending() const {
    return false;
}
void CVeltroComm::ClearIdentification() {}
bool CVeltroComm::IsInitialised() const {
    return false;
}
void CVeltroComm::ClearInitialised() {}
long CVeltroComm::GetPowerState() const {
    return OPOS_SUCCESS;
}
void CVeltroComm::SetPowerState(long) {}
uint64_t CVeltroComm::DroppedRecords() const {
    return 0;
}
