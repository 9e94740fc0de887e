// The window of one document inside the main frame (an MDI child) with the program's view filling
// it. The view is empty: a document has nothing to show. A frame of a document the user made holds
// that document; a frame of a document a service object made holds nothing, so that the document
// goes when its client lets it go (and takes its frame with it).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "platform/com/ComPtr.h"

// The view of every program's documents: a plain window that draws nothing.
class CPortServerView {
  public:
    static constexpr const wchar_t* kWindowClass = L"TallyraPortServerView";
    // Registers the window class; false when it cannot be.
    static bool Register();
};

class CChildFrame {
  public:
    static constexpr const wchar_t* kWindowClass = L"TallyraPortServerChild";

    // The main frame, told what happens to its child windows.
    class Host {
      public:
        // A child window became the active one (`active`), or the last active one went inactive.
        virtual void ChildActivated(bool active) = 0;
        // The window is gone; the host may now delete this object.
        virtual void ChildDestroyed(CChildFrame& child) = 0;

      protected:
        ~Host() = default;
    };

    // Registers the window class (and the view's); false when they cannot be.
    static bool Register();

    // `held`: the frame keeps the document while it is open (null: it only names it).
    CChildFrame(Host& host, IDispatch* document, platform::ComPtr<IDispatch> held);
    ~CChildFrame();
    CChildFrame(const CChildFrame&) = delete;
    CChildFrame& operator=(const CChildFrame&) = delete;

    // Makes the window in the MDI client `client`, shown or not; false when it cannot be made.
    bool Create(HWND client, const std::wstring& title, bool visible);
    HWND Window() const { return window_; }
    HWND View() const { return view_; }
    IDispatch* Document() const { return document_; }
    bool HoldsDocument() const { return static_cast<bool>(held_); }
    // A reference to the document for another window of it; empty when this frame holds none.
    platform::ComPtr<IDispatch> Held() const { return held_; }
    void Hold(platform::ComPtr<IDispatch> document) { held_ = std::move(document); }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Host& host_;
    IDispatch* document_;
    platform::ComPtr<IDispatch> held_;
    HWND window_ = nullptr;  // destroyed by the user, by its document going, or with the main frame
    HWND view_ = nullptr;
};
