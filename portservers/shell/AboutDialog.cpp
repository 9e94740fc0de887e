/*
 * Builds the About box as an in-memory dialog template and runs it modally with
 * DialogBoxIndirectParamW. DialogTemplate writes the header in its constructor and appends one
 * aligned item per AddItem. The header's item count must equal the number of AddItem calls, three
 * in DoModal. AboutProc ends the dialog on OK or Cancel.
 */
#include "portservers/shell/AboutDialog.h"

#include <vector>

#include "platform/com/ServerModule.h"

namespace {

// An in-memory dialog template (DLGTEMPLATE and its items, each DWORD-aligned, in WORD units).
class DialogTemplate {
  public:
    DialogTemplate(const std::wstring& caption, short width, short height, WORD itemCount) {
        // DS_SETFONT is why the size and face name follow the caption.
        const DWORD style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        PutDword(style);
        PutDword(0);  // extended style
        words_.push_back(itemCount);
        // The x and y of 0, 0 are overridden by DS_CENTER.
        PutShorts({0, 0, width, height});
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the default dialog class
        PutText(caption);
        words_.push_back(8);  // font size
        PutText(L"MS Shell Dlg");
    }

    void AddItem(WORD classAtom, WORD id, DWORD style, short x, short y, short cx, short cy,
                 const std::wstring& text) {
        // Each item must start on a DWORD boundary. In WORD units from a DWORD-aligned start, that
        // means an even count.
        Align();
        PutDword(style | WS_CHILD | WS_VISIBLE);
        PutDword(0);
        PutShorts({x, y, cx, cy});
        words_.push_back(id);
        // A 0xFFFF followed by an atom names a predefined class by ordinal: 0x0080 is the button
        // and 0x0082 the static.
        words_.push_back(0xFFFF);
        words_.push_back(classAtom);
        PutText(text);
        words_.push_back(0);  // no creation data
    }

    // The pointer stays valid only while this object lives and nothing more is appended.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    void PutDword(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void PutShorts(std::initializer_list<short> values) {
        for (short value : values) words_.push_back(static_cast<WORD>(value));
    }
    void PutText(const std::wstring& text) {
        words_.insert(words_.end(), text.begin(), text.end());
        words_.push_back(0);
    }
    void Align() {
        if (words_.size() % 2 != 0) words_.push_back(0);
    }

    std::vector<WORD> words_;  // starts DWORD-aligned (the allocator's alignment)
};

constexpr WORD kButton = 0x0080;
constexpr WORD kStatic = 0x0082;

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // Returning TRUE lets the system put the focus on the default button.
    if (message == WM_INITDIALOG) return TRUE;
    // IDCANCEL arrives from Escape or from the close box that WS_SYSMENU gives.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        ::EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void CAboutDialog::DoModal(HWND owner) const {
    DialogTemplate dialog(Caption(), 235, 62, 3);
    // SS_NOPREFIX shows an '&' in the program's name as it stands. 0xFFFF is the usual id of a
    // static that is never addressed.
    dialog.AddItem(kStatic, 0xFFFF, SS_LEFT | SS_NOPREFIX, 10, 10, 215, 8, VersionLine());
    dialog.AddItem(kStatic, 0xFFFF, SS_LEFT, 10, 24, 215, 8, NoticeLine());
    dialog.AddItem(kButton, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 178, 41, 50, 14, L"OK");
    ::DialogBoxIndirectParamW(platform::ServerModule::Handle(), dialog.Get(), owner, AboutProc, 0);
}
