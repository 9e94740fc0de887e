// The main window of a port-server program on a start by hand: a multiple-document frame with the
// program's name as its title. Menu 128 (File: New, Open, Exit; Help: About) while no document
// window is active, menu 129 (File: New, Open, Close, Save, Save As, Exit; Edit: Undo, Cut, Copy,
// Paste; Window: New Window, Cascade, Tile, Arrange Icons; Help: About) while one is, and
// accelerators 128 for their commands.
//
// Every document gets a child frame (CChildFrame) with the program's empty view for its life: shown
// for a document the user makes (File New, File Open), which the window then holds until it is
// closed; hidden for one a service object makes, which goes when its client lets it go. The frame
// holds the program while it is open; when it is closed it lets its documents go, and the program
// ends once no object is left.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ServerModule.h"
#include "platform/win32/UniqueResource.h"
#include "portservers/shell/AboutDialog.h"
#include "portservers/shell/ChildFrame.h"
#include "portservers/shell/DocumentWindows.h"

class CMainFrame : private portshell::DocumentWindows, private CChildFrame::Host {
  public:
    // The standard command identifiers of the menus.
    static constexpr WORD kFileNew = 0xE100;
    static constexpr WORD kFileOpen = 0xE101;
    static constexpr WORD kFileClose = 0xE102;
    static constexpr WORD kFileSave = 0xE103;
    static constexpr WORD kFileSaveAs = 0xE104;
    static constexpr WORD kEditCopy = 0xE122;
    static constexpr WORD kEditCut = 0xE123;
    static constexpr WORD kEditPaste = 0xE125;
    static constexpr WORD kEditUndo = 0xE12B;
    static constexpr WORD kWindowNew = 0xE130;
    static constexpr WORD kWindowArrange = 0xE131;
    static constexpr WORD kWindowCascade = 0xE132;
    static constexpr WORD kWindowTile = 0xE133;
    static constexpr WORD kAppAbout = 0xE140;
    static constexpr WORD kAppExit = 0xE141;
    // The Window menu's entries for the child windows start here.
    static constexpr WORD kFirstChildWindow = 0xFF00;

    CMainFrame(std::wstring programName, std::wstring version,
               platform::CreateInstanceFunction createDocument);
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Creates the window (not yet shown); false when it cannot be made. From then on the documents
    // made in this process get their child frames here.
    bool Create();
    void Show(int showCommand);
    // File New: one more empty document, in a child window of its own; false when none could be
    // made.
    bool NewDocument();
    // The documents the window holds (those the user made and has not closed).
    size_t DocumentCount() const;
    HWND Window() const { return window_; }
    // The area the child windows stand in.
    HWND Client() const { return client_; }
    // The child windows, shown and hidden, in the order they were made.
    std::vector<const CChildFrame*> Children() const;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK TranslateKeys(int code, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(WORD command);
    void OnDestroyed();
    void OpenDocument();
    // Another window of the active child's document.
    void NewWindow();
    // Closes every window of the active child's document.
    void CloseDocument();
    void SaveDocument();
    CChildFrame* ActiveChild() const;
    // Ends every window of `document`.
    void DestroyWindowsOf(const IDispatch* document);
    // A child window for `document`; the frame holds the document through it when `held` is given.
    CChildFrame* AddChild(IDispatch* document, platform::ComPtr<IDispatch> held, bool visible);
    // Titles the windows of `document`: its title, and ":n" after it when it has more than one.
    void Retitle(IDispatch* document);

    // DocumentWindows
    void DocumentMade(IDispatch* document) override;
    void DocumentGone(IDispatch* document) override;
    // CChildFrame::Host
    void ChildActivated(bool active) override;
    void ChildDestroyed(CChildFrame& child) override;

    struct MenuTraits {
        using Type = HMENU;
        static Type Empty() { return nullptr; }
        static bool IsValid(Type menu) { return menu != nullptr; }
        static void Close(Type menu) { ::DestroyMenu(menu); }
    };
    struct AcceleratorTraits {
        using Type = HACCEL;
        static Type Empty() { return nullptr; }
        static bool IsValid(Type table) { return table != nullptr; }
        static void Close(Type table) { ::DestroyAcceleratorTable(table); }
    };
    struct HookTraits {
        using Type = HHOOK;
        static Type Empty() { return nullptr; }
        static bool IsValid(Type hook) { return hook != nullptr; }
        static void Close(Type hook) { ::UnhookWindowsHookEx(hook); }
    };

    std::wstring programName_;
    CAboutDialog about_;
    platform::CreateInstanceFunction createDocument_;
    HWND window_ = nullptr;  // destroyed by the user's close or by this object's destructor
    HWND client_ = nullptr;
    bool closing_ = false;  // the window is being destroyed: its menus are no longer switched
    platform::UniqueResource<MenuTraits> mainMenu_;      // 128
    platform::UniqueResource<MenuTraits> documentMenu_;  // 129
    HMENU windowMenu_ = nullptr;                         // the Window menu of 129
    platform::UniqueResource<AcceleratorTraits> accelerators_;
    platform::UniqueResource<HookTraits> keyHook_;
    std::vector<std::unique_ptr<CChildFrame>> children_;
    // Each document's title: the program's name and a number counting the documents made, or the
    // name of the file it was saved as.
    std::map<IDispatch*, std::wstring> titles_;
    int documentsMade_ = 0;
    std::optional<platform::ServerLock> running_;  // held while the window is open
};
