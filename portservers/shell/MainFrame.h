// The main window of a port-server program on a plain start: a top-level window with the program's
// name as its title and the menus File (New, Open, Exit) and Help (About). It keeps the documents the
// user made (one empty document to begin with) and holds the program while it is open; when it is
// closed it lets them go, and the program ends once no object is left.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ServerModule.h"
#include "portservers/shell/AboutDialog.h"

class CMainFrame {
  public:
    // The standard command identifiers of the menus.
    static constexpr WORD kFileNew = 0xE100;
    static constexpr WORD kFileOpen = 0xE101;
    static constexpr WORD kAppAbout = 0xE140;
    static constexpr WORD kAppExit = 0xE141;

    CMainFrame(std::wstring programName, std::wstring version,
               platform::CreateInstanceFunction createDocument);
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Creates the window (not yet shown); false when it cannot be made.
    bool Create();
    void Show(int showCommand);
    // File New: one more empty document; false when none could be made.
    bool NewDocument();
    size_t DocumentCount() const { return documents_.size(); }
    HWND Window() const { return window_; }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(WORD command);
    void OnDestroy();
    void OpenDocument();

    std::wstring programName_;
    CAboutDialog about_;
    platform::CreateInstanceFunction createDocument_;
    HWND window_ = nullptr;  // destroyed by the user's close or by this object's destructor
    std::vector<platform::ComPtr<IDispatch>> documents_;
    std::optional<platform::ServerLock> running_;  // held while the window is open
};
