/*
 * Maps the printer's properties to OPOS results for each check: presence, blocking by an inserted
 * slip, paper and cover sensors, station pairs, and rotation. PaperCode answers 0, OPOS_E_ILLEGAL
 * or one of the extended codes 201 to 204. CheckPaperAndCover turns those codes into 114 with the
 * extended code, or into 106. An inserted slip blocks the receipt, and a wide slip blocks the
 * journal as well.
 */
#include "services/printer/core/PrintChecks.h"

#include "framework/core/ResultCodes.h"
#include "services/printer/core/StationText.h"

namespace printer {
namespace {

// These extended codes travel with OPOS_E_EXTENDED; PaperCode's test for them is a code of 200 or
// more.
constexpr int32_t kExtCoverOpen = 201;
constexpr int32_t kExtJrnEmpty = 202;
constexpr int32_t kExtRecEmpty = 203;
constexpr int32_t kExtSlpEmpty = 204;
// A slip station this wide covers the journal as well as the receipt.
constexpr int32_t kWideSlipChars = 70;

CheckResult Extended(int32_t code) {
    return CheckResult{OPOS_E_EXTENDED, code};
}

CheckResult Illegal() {
    return CheckResult{OPOS_E_ILLEGAL, 0};
}

// A slip station of exactly 70 characters that holds a slip; any other width blocks only the
// receipt.
bool WideSlipInserted(const PrinterProperties& p) {
    return SlipInserted(p) && p.slp.caps.slipMaxChars == kWideSlipChars;
}

// The paper sensors of the stations printed, in the order the printer reports them.
int32_t PaperCode(const PrinterProperties& p, int32_t station) {
    // The order of the tests picks which sensor is reported: with journal and receipt both empty,
    // a journal-and-receipt job answers 202.
    const bool jrn = p.jrn.empty, rec = p.rec.empty, slp = p.slp.empty;
    switch (station) {
        case kStationJournal:
            if (jrn) return kExtJrnEmpty;
            return WideSlipInserted(p) ? OPOS_E_ILLEGAL : 0;
        case kStationReceipt:
            if (rec) return kExtRecEmpty;
            return SlipInserted(p) ? OPOS_E_ILLEGAL : 0;
        case kStationSlip:
            return slp ? kExtSlpEmpty : 0;
        case kStationsJrnRec:
        case kStationsJrnRec | kStationsTogether:
            if (jrn) return kExtJrnEmpty;
            // The receipt case adds the block by an inserted slip.
            return PaperCode(p, kStationReceipt);
        case kStationsJrnSlp:
        case kStationsJrnSlp | kStationsTogether:
            if (jrn) return kExtJrnEmpty;
            if (slp) return kExtSlpEmpty;
            return WideSlipInserted(p) ? OPOS_E_ILLEGAL : 0;
        case kStationsRecSlp:
        case kStationsRecSlp | kStationsTogether:
            if (rec) return kExtRecEmpty;
            // The slip case tests only the slip's sensor, so this pair is not blocked by an
            // inserted slip.
            return PaperCode(p, kStationSlip);
        default:
            // Any other station value passes the paper check with 0.
            return 0;
    }
}

}  // namespace

bool SlipInserted(const PrinterProperties& p) {
    return p.device.slpPresent && !p.slp.empty;
}

CheckResult CheckStation(const PrinterProperties& p, int32_t station) {
    switch (station) {
        case kStationJournal:
            return p.device.jrnPresent && !WideSlipInserted(p) ? CheckResult{} : Illegal();
        case kStationReceipt:
            return p.device.recPresent && !SlipInserted(p) ? CheckResult{} : Illegal();
        case kStationSlip:
            if (!p.device.slpPresent) return Illegal();
            // A present slip station with no slip in gives 114 with 204.
            return p.slp.empty ? Extended(kExtSlpEmpty) : CheckResult{};
        default:
            return Illegal();
    }
}

CheckResult CheckPaperAndCover(const PrinterProperties& p, int32_t station, bool errorPending) {
    // Busy comes before the cover and paper, whatever the sensors show.
    if (errorPending) return CheckResult{OPOS_E_BUSY, 0};
    if (p.coverOpen != 0) return Extended(kExtCoverOpen);
    const int32_t code = PaperCode(p, station);
    if (code >= 200) return Extended(code);
    return code == 0 ? CheckResult{} : Illegal();
}

CheckResult CheckTwoStations(const PrinterProperties& p, int32_t stations) {
    const DeviceValues& d = p.device;
    switch (stations) {
        case kStationsJrnRec:
        case kStationsJrnRec | kStationsTogether:
            return p.common.concurrentJrnRec && d.jrnPresent && d.recPresent && !SlipInserted(p) ? CheckResult{}
                                                                                                 : Illegal();
        case kStationsJrnSlp:
        case kStationsJrnSlp | kStationsTogether: {
            // Above the default version behavior, presence alone offers the pair and a wide slip
            // blocks it; otherwise the concurrentJrnSlp capability is needed and a wide slip does
            // not block.
            const bool offered = d.versionBehavior > kDefaultVersionBehavior
                                     ? d.jrnPresent && d.slpPresent && !WideSlipInserted(p)
                                     : p.common.concurrentJrnSlp && d.jrnPresent && d.slpPresent;
            if (!offered) return Illegal();
            // The pair is offered but still needs a slip in, else 114 with 204.
            return SlipInserted(p) ? CheckResult{} : Extended(kExtSlpEmpty);
        }
        case kStationsRecSlp:
        case kStationsRecSlp | kStationsTogether:
            // Unlike the journal-and-receipt pair, an inserted slip does not block this one.
            return p.common.concurrentRecSlp && d.recPresent && d.slpPresent ? CheckResult{} : Illegal();
        default:
            return Illegal();
    }
}

int32_t CheckRotation(const PrinterProperties& p, int32_t station, int32_t rotation) {
    // Normal rotation succeeds before the station is looked at, even for a station that is absent.
    if (rotation == kRotateNormal) return OPOS_SUCCESS;
    if (rotation != kRotateRight90 && rotation != kRotateLeft90 && rotation != kRotate180) return OPOS_E_ILLEGAL;
    bool offered = false;
    switch (station) {
        case kStationJournal:
            // The journal turns only upside down, and only on thermal printers.
            offered = rotation == kRotate180 && p.device.model.IsThermal();
            break;
        case kStationReceipt: {
            const StationCaps& c = p.rec.caps;
            offered = (rotation == kRotateLeft90 && c.left90) || (rotation == kRotateRight90 && c.right90) ||
                      (rotation == kRotate180 && c.rotate180);
            const int32_t chars = p.rec.metrics.lineChars;
            // The receipt also needs a line of 30 or 32 characters and a character set other than
            // 874.
            offered = offered && (chars == 30 || chars == 32) && p.characterSet != 874;
            break;
        }
        case kStationSlip: {
            const StationCaps& c = p.slp.caps;
            offered = (rotation == kRotateLeft90 && c.left90) || (rotation == kRotateRight90 && c.right90) ||
                      (rotation == kRotate180 && c.rotate180);
            break;
        }
        default:
            break;
    }
    return offered ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

int32_t CheckStationPresent(const PrinterProperties& p, int32_t station) {
    const DeviceValues& d = p.device;
    // Only a single station value can match; pairs and other values give OPOS_E_ILLEGAL.
    const bool present = (station == kStationJournal && d.jrnPresent) || (station == kStationReceipt && d.recPresent) ||
                         (station == kStationSlip && d.slpPresent);
    return present ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

}  // namespace printer
