// The properties of an MSR service object of its own: DecodeData, ParseDecodeData, TracksToRead,
// ErrorReportingType and its reader's capabilities, with what the last card delivered shows. The
// control object's thread sets and reads them, the thread that reads cards takes TracksToRead and
// ErrorReportingType, and the event thread builds each card's view from them: one lock keeps a
// setter from meeting a card half stored.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "services/wedge/msr/core/CardFields.h"
#include "services/wedge/msr/core/CardProperties.h"
#include "services/wedge/msr/core/MsrProfile.h"
#include "services/wedge/msr/core/ReaderSettings.h"
#include "services/wedge/msr/core/SwipeEvents.h"

namespace msr {

class ReaderProperties {
  public:
    static constexpr long kDecodeData = 7001;
    static constexpr long kParseDecodeData = 7002;
    static constexpr long kTracksToRead = 7003;
    static constexpr long kErrorReportingType = 7004;
    static constexpr long kCapIso = 7501;
    static constexpr long kCapJisOne = 7502;
    static constexpr long kCapJisTwo = 7503;

    // `rules`: how the reader's family reads the card fields.
    explicit ReaderProperties(const FieldScanRules& rules) : rules_(rules) {}

    // OpenService: the reader of the profile, every track, decoding and parsing on, card level.
    void Reset(const ReaderSettings& reader);
    ReaderSettings Reader() const;

    // This class's numbers; nullopt for another. The capabilities read 0 until `opened`.
    std::optional<long> GetNumber(long index, bool opened) const;
    // AccountNumber to Track3Data; nullopt for another index.
    std::optional<std::string> GetString(long index) const { return card_.Get(index); }
    // DecodeData or ParseDecodeData, which switch each other; parsing set and decoding cleared
    // empty the card fields.
    void SetDecoding(long index, long value);
    // 0; 106 for anything but card level (0) or track level (1).
    long SetErrorReportingType(long value);
    void SetTracksToRead(int32_t value);
    int32_t TracksToRead() const;
    int32_t ErrorReportingType() const;

    // On the event thread. A data card: its view shown, or nullopt when no track of it is still
    // to be read (nothing shown). An error card at the reporting level of the moment; at track
    // level the tracks read are shown, and with `showWithoutTracks` a card without one empties them.
    std::optional<SwipeView> ShowData(const CMSRDataRecord& record);
    ErrorView ShowError(const CMSRDataRecord& record, bool showWithoutTracks);

  private:
    const FieldScanRules& rules_;
    mutable std::mutex lock_;
    ReaderSettings reader_;
    int32_t tracksToRead_ = kTrack1 | kTrack2 | kTrack3;
    DecodeSwitches decode_{true, false};
    int32_t errorReportingType_ = kErrorCardLevel;
    CardProperties card_;
};

}  // namespace msr
