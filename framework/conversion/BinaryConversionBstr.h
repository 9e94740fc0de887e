// CBinaryConversion at the dispatch boundary: BSTR text in the ANSI code page.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/core/BinaryConversion.h"
#include "platform/win32/Strings.h"

// Decodes a BSTR: its characters go one by one to the ANSI code page (a character without a mapping
// becomes one zero byte). In mode none those bytes are the result, zero bytes included; in the other
// modes the text up to its first zero byte is decoded. A null or empty BSTR gives nullopt.
std::optional<std::vector<uint8_t>> BstrToBytes(const CBinaryConversion& converter, BSTR string,
                                                int32_t mode);

// Encodes bytes and converts the text from the ANSI code page. A null pointer or no bytes give an
// empty owner (no BSTR).
platform::UniqueBstr BytesToBstr(const CBinaryConversion& converter, const uint8_t* bytes, size_t length,
                                 int32_t mode);
