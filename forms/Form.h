// A top-level window built from a FormDescription, with handlers bound to its controls by name. It
// answers FormView for the handlers: control contents, the input dialog, message boxes with the
// program's title, and exit. Everything runs on the thread that made the form.
//
// Each control carries its name as a window property (ControlNameProperty), so that a test can
// find it by name from another thread or process.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/HostedControl.h"
#include "forms/core/FormDescription.h"
#include "forms/core/FormView.h"
#include "platform/win32/Handles.h"

namespace forms {

// The window property that marks a control with its name: "FormsControl:" + name.
std::wstring ControlNameProperty(const std::string& name);
// The registered message a test posts to learn that what it posted before has been handled; the
// form answers by setting the window property kSyncProperty to the message's wParam.
UINT SyncMessage();
inline constexpr const wchar_t* kSyncProperty = L"FormsSync";

class Form : public FormView {
  public:
    using Handler = std::function<void()>;

    explicit Form(const FormDescription& description);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // False when the window could not be made (no display).
    bool Created() const { return window_ != nullptr; }
    HWND Window() const { return window_; }
    HWND Control(const std::string& name) const;
    const std::string& Title() const { return title_; }

    // A control object the description hosts, created by its class id or ProgID with the window, its events
    // connected, and released when the window goes; nullptr for a name the form does not host.
    // One that could not be created (not registered, say) is there but empty: its calls fail as
    // automation errors, which the handlers show.
    HostedControl* Hosted(const std::string& name) const;
    // How creating and connecting it went (S_OK, or the failure).
    HRESULT HostedResult(const std::string& name) const;

    // Binds the click of a button or check box (after the check box has changed).
    void OnClick(const std::string& control, Handler handler);
    // Runs `action` as a handler runs: an exception it lets out is shown in a message box instead
    // of ending the program.
    void RunHandler(const Handler& action);
    // Runs when the window is being destroyed, before its controls go (releases hosted objects).
    void OnDestroy(Handler handler) { onDestroy_.push_back(std::move(handler)); }

    // Shows the window and dispatches messages until the form ends (Exit or its window closed).
    int Run();

    // FormView
    std::string Text(const std::string& control) const override;
    void SetText(const std::string& control, const std::string& text) override;
    bool Checked(const std::string& control) const override;
    void SetChecked(const std::string& control, bool checked) override;
    std::optional<int32_t> SelectedIndex(const std::string& control) const override;
    std::optional<int32_t> SelectedItemData(const std::string& control) const override;
    std::string Input(const std::string& prompt, const std::optional<std::string>& title,
                      const std::string& defaultAnswer) override;
    void Message(const std::string& text) override;
    void Message(const std::string& text, const std::string& title) override;
    void Exit() override;

    // The common open-file dialog; nullopt when the user cancels. `filter` as the dialog takes it
    // ("Text\0*.txt\0" pairs, ANSI).
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter);

  private:
    struct Entry {
        ControlKind kind;
        HWND window;
    };
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControl(const ControlDescription& control, int id);
    // The font of a control's text: the form's own, or one of the size and weight it asks for.
    HFONT FontFor(const ControlDescription& control);
    const Entry* Find(const std::string& control) const;

    std::string title_;
    HWND window_ = nullptr;
    std::map<std::pair<int, bool>, platform::UniqueFont> fonts_;  // by point size and boldness
    std::map<std::string, Entry> controls_;
    std::map<int, std::string> names_;  // control id -> name
    std::map<std::string, Handler> clicks_;
    std::vector<Handler> onDestroy_;
    struct HostedEntry {
        std::unique_ptr<HostedControl> control;
        HRESULT result;
    };
    std::map<std::string, HostedEntry> hosted_;
};

}  // namespace forms
