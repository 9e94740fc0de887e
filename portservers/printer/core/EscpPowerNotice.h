// The power notice that the printer line holds for the printer's owner, and when the line raises
// one itself.
//
// The printer says 198 (3B 31 00) when it has started again with its own fonts, code table and
// spacing, and 197 when it goes off. A printer switched off and at once on again, or one whose
// power failed, may say nothing: the line then sees only CTS or the power-fail event, which can
// come and go before any client has looked. So the line notes each loss, and when it lets output
// through again it raises 198 itself, unless the owner has heard of the restart meanwhile. The
// owner then sets the printer up again; until that is reported the notice stays held, and the
// owner's ordinary requests are refused (113), so none reaches a printer that lost its set-up.
#pragma once

#include <atomic>
#include <cstdint>

namespace escp {

class PowerNotice {
  public:
    // The line opens: nothing held, nothing lost.
    void Reset();
    // The printer's own notice (197 or 198): held. A 198 tells the owner of the restart itself.
    void Heard(int32_t code);
    // The printer went: CTS lost, or the power failed.
    void PrinterLost();
    // The owner reset the printer (DirectIO 100) and sets it up itself: the loss the reset made
    // needs no notice.
    void ResetByOwner() { lost_ = false; }
    // The line lets output through again: 198 when the printer was lost since the owner last heard
    // of a restart (held now; the caller posts it to the owner first), else 0.
    int32_t ReadyAgain();
    // The owner fetched the notice.
    void MarkReported();
    // The owner's set-up of the printer was reported: the notice it answered is no longer held. A
    // loss since is still told.
    void SetUpByOwner();
    // The owner claimed, released, enabled or disabled the printer: nothing is held, and a loss
    // before needs no notice (enabling sets the printer up).
    void Clear();

    int32_t Code() const { return code_.load(); }
    bool Reported() const { return reported_.load(); }
    // The owner's ordinary requests wait for its set-up.
    bool Held() const { return Code() != 0 || Reported(); }

  private:
    // Set from the documents' thread, read by the reader, and the other way round.
    std::atomic<int32_t> code_{0};
    std::atomic<bool> reported_{false};
    std::atomic<bool> lost_{false};
};

}  // namespace escp
