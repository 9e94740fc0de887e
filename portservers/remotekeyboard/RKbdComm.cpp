#include "portservers/remotekeyboard/RKbdComm.h"

#include "framework/core/ResultCodes.h"

// First cut: the operations answer as a line whose unit never comes up.
class CRKbdComm::Impl {
  public:
    explicit Impl(const ServiceEnvironment& environment) : environment(environment.WithDefaults()) {}

    ServiceEnvironment environment;
    std::string port;
    std::string initString;
    CKvTrace trace;
    long channel = CKvTrace::kNoChannel;
    long unitType = CRKbdComm::kUnknown;
};

CRKbdComm::CRKbdComm(const ServiceEnvironment& environment) : impl_(std::make_unique<Impl>(environment)) {}
CRKbdComm::~CRKbdComm() = default;

void CRKbdComm::SetPortName(const std::string& port) {
    impl_->port = port;
}
void CRKbdComm::SetInitString(const std::string& initString) {
    impl_->initString = initString;
}
const std::string& CRKbdComm::PortName() const {
    return impl_->port;
}
CKvTrace& CRKbdComm::Trace() {
    return impl_->trace;
}
long* CRKbdComm::TraceChannel() {
    return &impl_->channel;
}
long CRKbdComm::CreateDeviceSlots() {
    return OPOS_SUCCESS;
}
long CRKbdComm::DeleteDeviceSlots() {
    return OPOS_SUCCESS;
}
long CRKbdComm::Open(long) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::Close() {
    return OPOS_SUCCESS;
}
long CRKbdComm::AddClient(long, long* clientId, portline::InputSink*) {
    if (clientId) *clientId = 0;
    return OPOS_E_FAILURE;
}
long CRKbdComm::RemoveClient(long, long* remaining) {
    if (remaining) *remaining = 0;
    return OPOS_E_FAILURE;
}
long CRKbdComm::Claim(long) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::Release(long) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::SetDeviceEnabled(long, bool) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::SetResponseMode(long, bool) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::SetMsrTracks(long) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::QueueFrame(long, std::vector<uint8_t>) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::QueueFrame(long, const uint8_t*, long) {
    return OPOS_E_FAILURE;
}
long CRKbdComm::CancelOutput(long) {
    return OPOS_SUCCESS;
}
long CRKbdComm::GetModemStatus(DWORD*) {
    return OPOS_E_NOHARDWARE;
}
long CRKbdComm::WaitReady() {
    return 0;
}
long CRKbdComm::IsPowerFailed() {
    return OPOS_SUCCESS;
}
bool CRKbdComm::IsLineBlocked() {
    return true;
}
long CRKbdComm::GetUnitType() const {
    return impl_->unitType;
}
void CRKbdComm::SetUnitType(long unitType) {
    impl_->unitType = unitType;
}
long CRKbdComm::GetMsrConfiguration() const {
    return kUnknown;
}
long CRKbdComm::GetKeyPosition() const {
    return kUnknown;
}
long CRKbdComm::GetSlotConfiguration(long) const {
    return kUnknown;
}
bool CRKbdComm::GetSlotExists(long) const {
    return false;
}
bool CRKbdComm::IsOpen() const {
    return false;
}
bool CRKbdComm::IsReady() const {
    return false;
}
bool CRKbdComm::IsConfigured() const {
    return false;
}
