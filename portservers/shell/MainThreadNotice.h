// A notice from a document's own threads to the thread that serves its calls (the program's main
// thread), for work that belongs there: a message-only window of that thread. Post, from any
// thread, runs the handler on the serving thread in its message loop; a notice still on its way
// when the window goes (the document with it) is dropped.
//
//   notice_.Create([this](WPARAM generation) { ... });   // on the serving thread
//   notice_.Post(generation);                             // any thread
#pragma once

#include <windows.h>

#include <functional>

#include "portservers/shell/MessageWindow.h"

class CMainThreadNotice {
  public:
    CMainThreadNotice() = default;
    ~CMainThreadNotice() = default;  // on the serving thread: the window goes with it
    CMainThreadNotice(const CMainThreadNotice&) = delete;
    CMainThreadNotice& operator=(const CMainThreadNotice&) = delete;

    // On the serving thread: makes the window once and sets what a notice runs. False when the
    // window cannot be made.
    bool Create(std::function<void(WPARAM)> handler);
    // Any thread: false when there is no window or the notice could not be posted.
    bool Post(WPARAM value) const;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::function<void(WPARAM)> handler_;
    portshell::UniqueMessageWindow window_;
};
