// What a handler sees of its window: the named controls' contents and the user dialogs. The Win32
// form answers it; tests answer it with a table of control contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace forms {

class FormView {
  public:
    virtual ~FormView() = default;

    // Text of a text box, label or the shown text of a list. Text is in the ANSI code page.
    virtual std::string Text(const std::string& control) const = 0;
    virtual void SetText(const std::string& control, const std::string& text) = 0;
    virtual bool Checked(const std::string& control) const = 0;
    // Sets a check box's mark; its click handler does not run.
    virtual void SetChecked(const std::string& control, bool checked) = 0;
    // The selected item of a list; nullopt when none is selected.
    virtual std::optional<int32_t> SelectedIndex(const std::string& control) const = 0;
    virtual std::optional<int32_t> SelectedItemData(const std::string& control) const = 0;

    // The input dialog: OK and Cancel; Cancel and an empty answer both give "". Without a title the
    // program's title is shown.
    virtual std::string Input(const std::string& prompt, const std::optional<std::string>& title,
                              const std::string& defaultAnswer) = 0;
    // A message box with an OK button and the program's title, or the title given.
    virtual void Message(const std::string& text) = 0;
    virtual void Message(const std::string& text, const std::string& title) = 0;
    // Ends the program at once.
    virtual void Exit() = 0;
};

}  // namespace forms
