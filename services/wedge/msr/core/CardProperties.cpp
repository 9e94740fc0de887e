/*
 * Holds the last delivered card's track texts and parsed fields under one mutex, and answers each
 * string property by index. A view that was not parsed replaces only the texts, so older fields
 * stay readable until ClearFields empties them.
 */
#include "services/wedge/msr/core/CardProperties.h"

namespace msr {

void CardProperties::Show(const SwipeView& view) {
    std::lock_guard<std::mutex> hold(lock_);
    texts_ = view.texts;
    if (view.parsed) fields_ = view.fields;
}

void CardProperties::ClearFields() {
    std::lock_guard<std::mutex> hold(lock_);
    fields_ = CardFields{};
}

std::optional<std::string> CardProperties::Get(long index) const {
    if (index < kFirstIndex || index > kLastIndex) return std::nullopt;
    std::lock_guard<std::mutex> hold(lock_);
    // The table follows the index order: 1007001 is accountNumber, 1007009 Track1Data, 1007011
    // Track2Data and 1007013 Track3Data, so index minus kFirstIndex picks the entry.
    const std::string* const strings[] = {
        &fields_.accountNumber, &fields_.expirationDate,
        &fields_.firstName,     &fields_.middleInitial,
        &fields_.serviceCode,   &fields_.suffix,
        &fields_.surname,       &fields_.title,
        &texts_.data[0],        &fields_.track1DiscretionaryData,
        &texts_.data[1],        &fields_.track2DiscretionaryData,
        &texts_.data[2],
    };
    return *strings[index - kFirstIndex];
}

}  // namespace msr
