// Drives a form of the forms run time as a person would, from another thread or process: finds its
// controls by name, clicks, types, and answers its input dialogs and message boxes. Every wait is
// bounded and looks at the form's own state (its sync mark, its dialogs), never at the clock alone.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace harness {

// False where no window can be made (no display): tests that need one skip.
bool CanCreateWindows();

class FormDriver {
  public:
    // The top-level window with this title, looked for until `boundMs` has passed; nullptr if none.
    static HWND FindForm(const std::string& title, DWORD boundMs = 10000);

    explicit FormDriver(HWND form);

    HWND Control(const std::string& name) const;
    std::string Text(const std::string& name) const;
    bool Checked(const std::string& name) const;

    // Clicks a button or check box, then waits until the click has been handled or has opened a
    // dialog. False when the control is missing or the form did not answer in time.
    bool Click(const std::string& name);
    // Replaces the text of a text box, as typing would.
    bool Type(const std::string& name, const std::string& text);
    // Selects item `index` of a list (-1: none).
    bool Select(const std::string& name, int index);
    // Waits until the control shows `text` (what an event handler writes, say); false when it did not
    // within the bound.
    bool WaitForText(const std::string& name, const std::string& text, DWORD boundMs = 10000) const;
    // Waits until everything posted to the form before has been handled (a dialog it opened
    // meanwhile handles it as well).
    bool Settle(DWORD boundMs = 10000);

    // The dialog a handler opened, as the user saw it.
    struct Dialog {
        std::string title;
        std::string text;    // the input dialog's prompt, or the message box's text
        std::string answer;  // the input dialog's answer box as it was shown (the default)
    };
    // Answers the open input dialog with OK and `answer`, or with Cancel; nullopt when no input
    // dialog opened in time.
    std::optional<Dialog> AnswerInput(const std::string& answer);
    std::optional<Dialog> CancelInput();
    // Closes the open message box with OK; nullopt when none opened in time.
    std::optional<Dialog> CloseMessage();
    // Waits until a message box of the form is open, and leaves it open; false when none opened
    // within the bound.
    bool AwaitMessage(DWORD boundMs = 10000) const { return WaitForDialog(false, boundMs) != nullptr; }
    // True when no dialog of the form is open.
    bool NoDialog() const;

  private:
    HWND WaitForDialog(bool input, DWORD boundMs) const;
    std::optional<Dialog> CloseDialog(bool input, const std::string* answer);

    HWND form_;
    DWORD thread_;
};

}  // namespace harness
