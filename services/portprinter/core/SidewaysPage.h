// Receipt text printed while the receipt is turned 90 degrees: the collected text laid out in the
// printer's page mode, each line running along the paper. Lines longer than the page wrap, lines
// beyond what the paper's width holds are dropped, and the page is framed by the page-mode commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/portprinter/core/EscPosCommands.h"
#include "services/portprinter/core/ReceiptLines.h"

namespace portprinter {

struct SidewaysPageSetting {
    int32_t rotation = 257;        // 257 turned right, 258 turned left
    int32_t pageLength = 831;      // dots a line may take along the paper
    int32_t pitch = 12;            // dots per character at normal width
    int32_t doubleBytePitch = 24;  // dots per double-byte character at normal width
    int32_t maxLines = 0;          // RecSidewaysMaxLines
    bool custom = false;           // the customised PX620 raises no line for tall characters
    int32_t characterSet = 998;
    int32_t lineWidth = 576;   // the page's width: RecLineWidth
    int32_t lineSpacing = 24;  // dots
    int32_t extraFeed = 0;     // dots fed before the first line (customised PX620 only)
};

SidewaysPageSetting SidewaysPageSettingOf(const ReceiptModel& model, const ReceiptLines& lines,
                                          int32_t characterSet, int32_t rotation);

// The page for the text (ESC L, ESC W, ESC T, ESC 3, the lines, FF, ESC 3), at most a work buffer
// long. Empty when the text holds no character to print.
Bytes BuildSidewaysPage(const uint8_t* text, size_t size, const SidewaysPageSetting& setting);

}  // namespace portprinter
