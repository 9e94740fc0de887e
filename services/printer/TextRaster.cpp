/*
 * Renders a byte string with a system font into a 1-bit memory bitmap and copies its rows out as a
 * MonoBitmap. The DC, bitmap and font are each owned by a unique_ptr, and two Selection objects,
 * declared after those owners, select the bitmap and font into the DC and put back the previous
 * objects before the owners delete them. Drawing paints the bitmap white, writes black text, then
 * inverts it so that text dots end up as 1 bits.
 */
#include "services/printer/TextRaster.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "framework/core/ResultCodes.h"
#include "services/printer/core/RasterImage.h"

namespace printer {
namespace {

constexpr int kFontHeight = 16;
constexpr int kFontWidth = 10;
constexpr int32_t kMaxRasterWidth = 4096;
constexpr int32_t kMaxRasterHeight = 256;

// Each GDI object is released when its owner goes, whatever step failed.
struct DcDeleter {
    void operator()(HDC dc) const {
        if (dc) ::DeleteDC(dc);
    }
};
struct ObjectDeleter {
    void operator()(HGDIOBJ object) const {
        if (object) ::DeleteObject(object);
    }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;
using UniqueObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, ObjectDeleter>;

// Selects an object into a device context for its lifetime and puts the old one back.
class Selection {
  public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
    ~Selection() {
        if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    bool Valid() const { return old_ != nullptr && old_ != HGDI_ERROR; }

  private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace

int32_t RenderTextRaster(const std::string& text, int32_t advance, int32_t width, int32_t height,
                         int32_t characterSet, const std::string& fontName, MonoBitmap& out) {
    out = MonoBitmap{};
    // The limits bound the buffer GetBitmapBits fills; at most 4096 dots wide, a row is 512 bytes,
    // so 256 rows stay under 128 KB.
    if (width <= 0 || height <= 0 || width > kMaxRasterWidth || height > kMaxRasterHeight) return OPOS_E_FAILURE;
    UniqueDc dc(::CreateCompatibleDC(nullptr));
    if (!dc) return OPOS_E_FAILURE;
    // A monochrome bitmap of its own: 1 bits white until inverted.
    UniqueObject bitmap(::CreateBitmap(width, height, 1, 1, nullptr));
    // Zeroed first, so every field not set here is 0 and lfFaceName is NUL-terminated.
    LOGFONTA face = {};
    face.lfHeight = kFontHeight;
    face.lfWidth = kFontWidth;
    face.lfWeight = FW_NORMAL;
    face.lfCharSet = RasterFontCharSet(characterSet);
    face.lfOutPrecision = OUT_TT_PRECIS;
    face.lfClipPrecision = CLIP_TT_ALWAYS;
    face.lfQuality = PROOF_QUALITY;
    face.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
    // At most 31 bytes are copied, leaving the zeroed last byte of the 32-byte face name as its
    // terminator; longer names are cut.
    fontName.copy(face.lfFaceName, std::min(fontName.size(), sizeof(face.lfFaceName) - 1));
    UniqueObject font(::CreateFontIndirectA(&face));
    // Checked only once both exist; whichever was made is still deleted by its owner on this
    // return.
    if (!bitmap || !font) return OPOS_E_FAILURE;
    // Declared after dc, bitmap and font, so both selections are undone before the font, bitmap
    // and DC are deleted, in reverse order of declaration.
    const Selection bitmapSelected(dc.get(), bitmap.get());
    const Selection fontSelected(dc.get(), font.get());
    if (!bitmapSelected.Valid() || !fontSelected.Valid()) return OPOS_E_FAILURE;

    RECT all = {0, 0, width, height};
    // In a 1-bit bitmap the background must start white (1 bits) so that only the drawn text
    // becomes 0 bits.
    if (!::PatBlt(dc.get(), 0, 0, width, height, WHITENESS)) return OPOS_E_FAILURE;
    ::SetTextColor(dc.get(), RGB(0, 0, 0));
    ::SetBkColor(dc.get(), RGB(255, 255, 255));
    // One advance per byte, so a double-byte character moves the pen by two advances, whatever the
    // font's own widths.
    std::vector<INT> advances(text.size(), advance);
    // Empty text draws nothing; the white raster then inverts to all 0 bits, a blank line.
    if (!text.empty() && !::ExtTextOutA(dc.get(), 0, 0, ETO_CLIPPED, &all, text.data(),
                                        static_cast<UINT>(text.size()), advances.data())) {
        return OPOS_E_FAILURE;
    }
    // Inverting turns black text into 1 bits and the white background into 0 bits, the MonoBitmap
    // convention.
    if (!::PatBlt(dc.get(), 0, 0, width, height, DSTINVERT)) return OPOS_E_FAILURE;

    BITMAP description = {};
    if (!::GetObject(bitmap.get(), sizeof(description), &description)) return OPOS_E_FAILURE;
    out.width = width;
    out.height = height;
    // bmWidthBytes is padded to a 16-bit boundary: a width of 100 dots gives 7 words, a stride of
    // 14 bytes, and 14 times the height in bits.
    out.stride = static_cast<size_t>(description.bmWidthBytes);
    out.bits.assign(static_cast<size_t>(description.bmWidthBytes) * height, 0);
    if (::GetBitmapBits(static_cast<HBITMAP>(bitmap.get()), static_cast<LONG>(out.bits.size()), out.bits.data()) == 0) {
        // Reset so that a failure never leaves a half-filled image.
        out = MonoBitmap{};
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

}  // namespace printer
