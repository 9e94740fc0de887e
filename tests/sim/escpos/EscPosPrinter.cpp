// Stub bodies: the interface first; the printer follows.
#include "tests/sim/escpos/EscPosPrinter.h"

namespace escsim {

const char* RefusalName(Refusal) {
    return "";
}
EscPosPrinter::EscPosPrinter() = default;
void EscPosPrinter::OnWrite(const uint8_t*, size_t, uint32_t) {}
void EscPosPrinter::HostDtr(bool, uint32_t) {}
std::vector<LineOutput> EscPosPrinter::TakeOutput(uint32_t) {
    return {};
}
std::vector<uint8_t> EscPosPrinter::TakeBytes(uint32_t) {
    return {};
}
void EscPosPrinter::SetCoverOpen(bool, uint32_t) {}
void EscPosPrinter::SetPaperNearEnd(bool, uint32_t) {}
void EscPosPrinter::SetPaperEnd(bool, uint32_t) {}
void EscPosPrinter::SetUnrecoverableError(bool, uint32_t) {}
void EscPosPrinter::SetRecoverableError(bool, uint32_t) {}
void EscPosPrinter::SetFeedButton(bool, uint32_t) {}
void EscPosPrinter::SetOffline(bool, uint32_t) {}
void EscPosPrinter::SetDrawerOpen(int, bool, uint32_t) {}
void EscPosPrinter::PowerOff(uint32_t) {}
void EscPosPrinter::PowerOn(uint32_t) {}
void EscPosPrinter::SendPowerNotice(uint8_t, uint32_t) {}
void EscPosPrinter::SendAnswerFrame(const std::vector<uint8_t>&, uint32_t) {}
void EscPosPrinter::SendRaw(const std::vector<uint8_t>&, uint32_t) {}
void EscPosPrinter::SetReceiveBuffer(size_t, size_t) {}
void EscPosPrinter::SetCustomSetting(uint8_t, uint32_t) {}
uint32_t EscPosPrinter::StatusBlock() const {
    return 0x10;
}
bool EscPosPrinter::Offline() const {
    return false;
}
size_t EscPosPrinter::Count(const std::vector<uint8_t>&) const {
    return 0;
}
std::string EscPosPrinter::DescribeRefusals() const {
    return {};
}
bool EscPosPrinter::Resetting(uint32_t) const {
    return false;
}

}  // namespace escsim
