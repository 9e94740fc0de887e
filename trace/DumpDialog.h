// The operator's dialog around a dump: "collecting" while the file is written, then "completion",
// which stays until Enter, its button, or DialogWait milliseconds.
#pragma once

#include <windows.h>

#include <cstdint>

#include "trace/core/DumpDialogLayout.h"

namespace tracewriter {

class DumpDialog {
  public:
    DumpDialog(HMODULE module, uint32_t waitMilliseconds, uint32_t positionFlags)
        : module_(module), wait_(waitMilliseconds), positionFlags_(positionFlags) {}
    ~DumpDialog();
    DumpDialog(const DumpDialog&) = delete;
    DumpDialog& operator=(const DumpDialog&) = delete;

    // Replaces any dialog shown by one of the stage. Without a display no dialog can be made; the
    // dump goes on without it.
    void Show(DumpStage stage);

  private:
    struct Creation {
        DumpDialog* self;
        DumpStage stage;
    };
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Initialise(HWND window, DumpStage stage);
    void Paint(HWND window);
    void WaitForOperator(HWND window);
    void KillTimerOf(HWND window);
    void Finish(HWND window);

    HMODULE module_;
    uint32_t wait_;
    uint32_t positionFlags_;
    HWND window_ = nullptr;
    UINT_PTR timer_ = 0;
    bool done_ = true;
};

}  // namespace tracewriter
