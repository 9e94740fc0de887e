// A tester's window and control object as scripts for the native tests of the tester elements
// and of each tester's value rules: control contents in tables, dialog answers and method results
// queued, and every use recorded in order.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormView.h"
#include "forms/core/ValueRules.h"

namespace testerstest {

// The window: control contents in tables, the dialogs answered from a script and recorded.
class ScriptedView : public forms::FormView {
  public:
    // One Input call as recorded. The default answer passed to Input is not kept.
    struct Prompt {
        std::string prompt;
        std::optional<std::string> title;
    };

    std::string Text(const std::string& control) const override {
        auto found = texts.find(control);
        // A control never written reads as empty.
        return found == texts.end() ? "" : found->second;
    }
    void SetText(const std::string& control, const std::string& text) override {
        texts[control] = text;
        // Each write is logged as "control:=text", e.g. SetText("Port", "COM1") logs "Port:=COM1".
        log.push_back(control + ":=" + text);
    }
    bool Checked(const std::string& control) const override {
        auto found = checked.find(control);
        return found != checked.end() && found->second;
    }
    void SetChecked(const std::string& control, bool mark) override {
        if (mark) {
            checked[control] = true;
        } else {
            // Clearing erases the entry, so `checked` holds only marked controls, and an absent
            // control reads unchecked.
            checked.erase(control);
        }
        log.push_back(control + (mark ? ":checked" : ":clear"));
    }
    std::optional<int32_t> SelectedIndex(const std::string& control) const override {
        auto found = selected.find(control);
        // Both index and item data come from one pair, so a control without an entry gives nullopt
        // for both.
        if (found == selected.end()) return std::nullopt;
        return found->second.first;
    }
    std::optional<int32_t> SelectedItemData(const std::string& control) const override {
        auto found = selected.find(control);
        if (found == selected.end()) return std::nullopt;
        return found->second.second;
    }
    std::string Input(const std::string& prompt, const std::optional<std::string>& title,
                      const std::string&) override {
        prompts.push_back({prompt, title});
        std::string answer;
        // Answers are used front first. Once they run out, every prompt gets an empty string.
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        return answer;
    }
    void Message(const std::string& text) override {
        log.push_back("Message " + text);
        // The shared timeline interleaves messages with the device's Boolean writes, so a test can
        // check which came first.
        if (timeline != nullptr) timeline->push_back("Message " + text);
    }
    void Message(const std::string& text, const std::string& title) override {
        // A titled message is logged as "Message [title] text".
        Message("[" + title + "] " + text);
    }
    void Exit() override { log.push_back("Exit"); }

    std::map<std::string, std::string> texts;
    std::map<std::string, bool> checked;
    std::map<std::string, std::pair<int32_t, int32_t>> selected;  // index, item data
    std::deque<std::string> answers;
    std::vector<Prompt> prompts;
    std::vector<std::string> log;
    std::vector<std::string>* timeline = nullptr;  // messages, shared with the device's writes
};

// The control object: scripted method results and property values; every member use recorded.
class ScriptedDevice : public forms::ControlObject {
  public:
    int32_t Call(const std::string& method, const std::vector<forms::Argument>& args) override {
        std::string entry = method + "(";
        for (const forms::Argument& arg : args) {
            // Comparing addresses with the first element puts commas only between arguments. For
            // example, Call("DirectIO", {1, ref to 5, "x"}) logs "DirectIO(1,&5,x)".
            if (&arg != &args.front()) entry += ",";
            if (const auto* number = std::get_if<int32_t>(&arg)) entry += forms::DecimalText(*number);
            if (const auto* text = std::get_if<std::string>(&arg)) entry += *text;
            if (const auto* number = std::get_if<std::reference_wrapper<int32_t>>(&arg))
                entry += "&" + forms::DecimalText(number->get());
            if (const auto* text = std::get_if<std::reference_wrapper<std::string>>(&arg))
                entry += "&" + text->get();
        }
        log.push_back(entry + ")");
        // The hook runs after logging, so the entry shows by-reference values as they were before
        // any write-back.
        if (onCall) onCall(method, args);
        // operator[] creates an empty queue for a method never scripted, and such calls return 0.
        std::deque<int32_t>& queued = results[method];
        if (queued.empty()) return 0;
        const int32_t result = queued.front();
        queued.pop_front();
        return result;
    }
    // std::get throws bad_variant_access when the stored value has another type, e.g. a property
    // scripted as bool read through GetNumber.
    int32_t GetNumber(const std::string& property) override { return std::get<int32_t>(Get(property, 0)); }
    bool GetBool(const std::string& property) override { return std::get<bool>(Get(property, false)); }
    std::string GetText(const std::string& property) override {
        return std::get<std::string>(Get(property, std::string()));
    }
    void SetNumber(const std::string& property, int32_t value) override {
        log.push_back("Set " + property + "=" + forms::DecimalText(value));
        // count tests presence only, so a refused entry mapped to false still refuses. The write
        // is logged but not stored, and reads keep the old value or the fallback.
        if (!refused.count(property)) properties[property] = value;
    }
    void SetBool(const std::string& property, bool value) override {
        log.push_back("Set " + property + "=" + forms::BoolText(value));
        // Only Boolean writes go to the timeline; number writes do not.
        if (timeline != nullptr) timeline->push_back(log.back());
        if (!refused.count(property)) properties[property] = value;
    }

    using Value = std::variant<int32_t, bool, std::string>;
    std::map<std::string, Value> properties;
    std::map<std::string, std::deque<int32_t>> results;
    std::map<std::string, bool> refused;
    // Runs after a call is recorded: writes back into by-reference arguments, or changes properties.
    std::function<void(const std::string&, const std::vector<forms::Argument>&)> onCall;
    std::vector<std::string> log;
    std::vector<std::string>* timeline = nullptr;  // Boolean writes, shared with the view's messages

  private:
    Value Get(const std::string& property, Value fallback) {
        // Every read is logged, even of a property never set, which then yields the fallback.
        log.push_back("Get " + property);
        auto found = properties.find(property);
        return found == properties.end() ? fallback : found->second;
    }
};

// The methods called, in order (property uses left out).
inline std::vector<std::string> Calls(const ScriptedDevice& device) {
    std::vector<std::string> calls;
    for (const std::string& entry : device.log) {
        // rfind with position 0 is a prefix test. "Get Power" is dropped, but a method entry like
        // "GetPropertyNumber(6)" has no blank after Get and is kept.
        if (entry.rfind("Get ", 0) != 0 && entry.rfind("Set ", 0) != 0) calls.push_back(entry);
    }
    return calls;
}

}  // namespace testerstest
