// What the application reads of the last card delivered: Track1Data to Track3Data and the card
// fields ParseDecodeData fills. The event thread replaces them while it delivers a card, while the
// control object's thread reads them (GetPropertyString) or empties the fields (DecodeData,
// ParseDecodeData): one lock keeps every read and every change whole.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "services/wedge/msr/core/CardFields.h"
#include "services/wedge/msr/core/SwipeEvents.h"
#include "services/wedge/msr/core/TrackText.h"

namespace msr {

class CardProperties {
  public:
    // The string properties, AccountNumber to Track3Data.
    static constexpr long kFirstIndex = 1007001;
    static constexpr long kLastIndex = 1007013;

    // The view's track texts; its fields too when it was parsed.
    void Show(const SwipeView& view);
    void ClearFields();
    // The property at `index`; nullopt for an index outside kFirstIndex..kLastIndex.
    std::optional<std::string> Get(long index) const;

  private:
    mutable std::mutex lock_;
    TrackTexts texts_;
    CardFields fields_;
};

}  // namespace msr
