/*
 * Holds the printer's power-notice code, whether the owner has fetched it, and whether the printer
 * was lost since the owner last heard of a restart. ReadyAgain clears the loss atomically, so only
 * one caller raises the 198, and a 198 heard from the printer cancels a noted loss.
 */
#include "portservers/printer/core/EscpPowerNotice.h"

#include "portservers/printer/core/EscpProtocol.h"

namespace escp {

void PowerNotice::Reset() {
    code_ = 0;
    reported_ = false;
    lost_ = false;
}

void PowerNotice::Heard(int32_t code) {
    if (code == kPowerNoticeOn) lost_ = false;
    code_ = code;
}

void PowerNotice::PrinterLost() {
    lost_ = true;
}

int32_t PowerNotice::ReadyAgain() {
    if (!lost_.exchange(false)) return 0;
    code_ = kPowerNoticeOn;
    return kPowerNoticeOn;
}

void PowerNotice::MarkReported() {
    reported_ = true;
}

void PowerNotice::SetUpByOwner() {
    code_ = 0;
    reported_ = false;
}

void PowerNotice::Clear() {
    SetUpByOwner();
    lost_ = false;
}

}  // namespace escp
