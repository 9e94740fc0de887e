#include "services/linedisplay/core/Refresh.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace linedisplay {

namespace {

constexpr uint8_t kStaleCharacter = 'x';
constexpr uint8_t kStaleAttribute = 3;

bool RowDiffers(const Plane& plane, const Plane& shadow, int32_t row) {
    return std::memcmp(plane.Row(row), shadow.Row(row), static_cast<size_t>(plane.Columns())) != 0;
}

}  // namespace

DisplayPlanes::DisplayPlanes(int32_t rows, int32_t columns)
    : characters(rows, columns, kBlank),
      attributes(rows, columns, 0),
      shadowCharacters(rows, columns, kStaleCharacter),
      shadowAttributes(rows, columns, kStaleAttribute) {}

void DisplayPlanes::Invalidate() {
    shadowCharacters.Fill(kStaleCharacter);
    shadowAttributes.Fill(kStaleAttribute);
    allRowsStale = true;
}

int32_t RefreshRows(DisplayPlanes& planes, const CharacterMode& mode, FrameWriter& writer,
                    const RowFrameRules& rules) {
    const int32_t columns = planes.characters.Columns();
    std::vector<uint8_t> data(static_cast<size_t>(columns));
    int32_t frames = 0;
    const bool all = planes.allRowsStale;
    planes.allRowsStale = false;
    bool refused = false;
    // Hands one row to the writer; whether its shadow may take the new bytes.
    auto send = [&](uint8_t command, int32_t row) {
        ++frames;
        const bool sent =
            writer
                .Send(BuildFrame(command, rules.twoRowAddressing, row + 1, data.data(), data.size()), false,
                      ReplyRule::kInResponseMode)
                .sent;
        refused = refused || !sent;
        return sent || !rules.shadowAfterSend;
    };
    for (int32_t r = 0; r < planes.characters.Rows(); ++r) {
        if (rules.attributeRows && (all || RowDiffers(planes.attributes, planes.shadowAttributes, r))) {
            // The display takes the low four bits; the lead marks stay in the plane so that an
            // unchanged row compares equal next time.
            for (int32_t c = 0; c < columns; ++c) {
                data[static_cast<size_t>(c)] = planes.attributes.At(r, c) & kAttributeMask;
            }
            if (send(kCmdAttributes, r)) {
                std::copy_n(planes.attributes.Row(r), columns, planes.shadowAttributes.Row(r));
            }
        }
        if (all || RowDiffers(planes.characters, planes.shadowCharacters, r)) {
            for (int32_t c = 0; c < columns; ++c) {
                const uint8_t b = planes.characters.At(r, c);
                data[static_cast<size_t>(c)] = SendableByte(mode, b) ? b : kBlank;
            }
            if (send(kCmdCharacters, r)) {
                std::copy_n(planes.characters.Row(r), columns, planes.shadowCharacters.Row(r));
            }
        }
    }
    // A row refused during a full refresh may hold its shadow's bytes: only the flag sends it again.
    if (all && refused && rules.shadowAfterSend) {
        planes.allRowsStale = true;
    }
    return frames;
}

}  // namespace linedisplay
