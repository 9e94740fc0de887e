// The display planes with their shadows (what was last sent), and the refresh that sends only the
// rows that differ from their shadows.
#pragma once

#include <cstdint>

#include "services/linedisplay/core/CharacterSet.h"
#include "services/linedisplay/core/FrameWriter.h"
#include "services/linedisplay/core/Plane.h"

namespace linedisplay {

// How rows reach the display.
struct RowFrameRules {
    // The row number goes in the high nibble of the frame's row byte (row x 16).
    bool twoRowAddressing = false;
    // Attribute rows are sent at all.
    bool attributeRows = true;
    // A row's shadow takes the new bytes only once its frame went out, so that a frame the line
    // refused is sent again at the next refresh. Otherwise a row counts as sent when it is handed
    // to the writer.
    bool shadowAfterSend = false;
};

struct DisplayPlanes {
    DisplayPlanes(int32_t rows, int32_t columns);

    // Marks every row as changed, so that the next refresh sends the whole display.
    void Invalidate();

    Plane characters;
    Plane attributes;
    Plane shadowCharacters;
    Plane shadowAttributes;
    // The next refresh sends every row whatever the shadows hold: no shadow byte can stand for "not
    // known", since the windows may put any byte in a row.
    bool allRowsStale = true;
};

// For each row (row number r + 1 in the frames): the attribute frame when the attribute row changed,
// then the character frame when the character row changed; a reply after each frame that went out
// when the writer is in response mode. Whether a row whose frame was not written counts as sent is
// the rules' choice. Answers the number of frames handed to the writer.
int32_t RefreshRows(DisplayPlanes& planes, const CharacterMode& mode, FrameWriter& writer,
                    const RowFrameRules& rules = RowFrameRules{});

}  // namespace linedisplay
