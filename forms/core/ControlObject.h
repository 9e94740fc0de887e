// A hosted control object as a handler calls it: members by name. Methods answer an OPOS result
// code; by-reference arguments are the caller's variables, written back when the call returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace forms {

using Argument =
    std::variant<int32_t, std::string, std::reference_wrapper<int32_t>, std::reference_wrapper<std::string>>;

// The arguments of an event as its handler receives them, first to last. A handler may change the
// by-reference ones (pData, pString, pErrorResponse); the changes go back to the control object.
struct EventArguments {
    std::vector<std::variant<int32_t, std::string>> values;

    // 0 or "" where the argument is missing or of the other kind.
    int32_t Number(size_t index) const {
        const auto* number = index < values.size() ? std::get_if<int32_t>(&values[index]) : nullptr;
        return number != nullptr ? *number : 0;
    }
    std::string Text(size_t index) const {
        const auto* text = index < values.size() ? std::get_if<std::string>(&values[index]) : nullptr;
        return text != nullptr ? *text : std::string();
    }
};
using EventHandler = std::function<void(EventArguments&)>;

class ControlObject {
  public:
    virtual ~ControlObject() = default;

    virtual int32_t Call(const std::string& method, const std::vector<Argument>& args) = 0;
    virtual int32_t GetNumber(const std::string& property) = 0;
    virtual bool GetBool(const std::string& property) = 0;
    virtual std::string GetText(const std::string& property) = 0;
    virtual void SetNumber(const std::string& property, int32_t value) = 0;
    virtual void SetBool(const std::string& property, bool value) = 0;
};

}  // namespace forms
