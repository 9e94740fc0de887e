/*
 * Turns by-name calls on a hosted control object into numbers, text or HRESULTs through the
 * DispatchDriver. Call and Get give -1 alike for a failed call and for a result that does not read
 * as a number. GetText marks a failed read with "<failed>" and a value that is not text with "<not
 * text>". Put returns the dispatch call's HRESULT.
 */
#include "tests/harness/ControlApplication.h"

#include "platform/com/Variant.h"

namespace harness {

long ControlApplication::Call(const wchar_t* name, std::vector<VARIANT> args) {
    platform::UniqueVariant result;
    if (FAILED(control_.CallMethod(name, args, &result))) return -1;
    return result.AsLong().value_or(-1);
}

long ControlApplication::Call(const wchar_t* name, long number, const std::string& text) {
    // The argument list holds plain copies of the VARIANT structs; value keeps owning the string
    // and lives until the call has returned.
    const platform::UniqueVariant value = platform::UniqueVariant::FromAnsi(text);
    return Call(name, {platform::ByValue(number), *value.Get()});
}

long ControlApplication::Open(const std::string& deviceName) {
    const platform::UniqueVariant name = platform::UniqueVariant::FromAnsi(deviceName);
    return Call(L"Open", {*name.Get()});
}

long ControlApplication::Get(const wchar_t* name) {
    platform::UniqueVariant value;
    const std::optional<DISPID> id = control_.IdOf(name);
    // An unknown name and a failed read both give -1, which is also what a true BOOL reads.
    if (!id || FAILED(control_.GetProperty(*id, &value))) return -1;
    return value.AsLong().value_or(-1);
}

std::string ControlApplication::GetText(const wchar_t* name) {
    platform::UniqueVariant value;
    const std::optional<DISPID> id = control_.IdOf(name);
    if (!id || FAILED(control_.GetProperty(*id, &value))) return "<failed>";
    return value.AsAnsi().value_or("<not text>");
}

HRESULT ControlApplication::Put(const wchar_t* name, const VARIANT& value) {
    const std::optional<DISPID> id = control_.IdOf(name);
    return id ? control_.PutProperty(*id, value) : DISP_E_UNKNOWNNAME;
}

HRESULT ControlApplication::PutBool(const wchar_t* name, bool value) {
    return Put(name, *platform::UniqueVariant::FromBool(value).Get());
}

}  // namespace harness
