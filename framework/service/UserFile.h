// Files an application names to a service object (layout texts, touch-area definitions): read
// whole, with the answers the service objects give for them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/core/BinaryConversion.h"

// Reads the file `name` (others may read it meanwhile, not write it) into `text`, at most `limit`
// bytes and one more, so that the reader can tell a file past its limit. 0; 109 when the file or
// its folder is missing, the name is bad or the device failed; 111 for any other failure, and for
// a name that is not a disk file (a pipe or a console could keep the read waiting for ever).
long ReadUserFile(const std::string& name, size_t limit, std::string& text);

// The bytes an application's text stands for under BinaryConversion `mode`: its first
// `maxCharacters` characters converted, up to the first zero byte. 0; 106 for a missing or empty
// text; 111 when the conversion fails or leaves nothing.
long UserText(const CBinaryConversion& converter, int32_t mode, const BSTR* text, size_t maxCharacters,
              std::string& bytes);

// Gives the application `bytes` as its text under BinaryConversion `mode` (an empty text when the
// conversion fails), freeing what `text` held.
void ReturnUserText(const CBinaryConversion& converter, int32_t mode, const std::string& bytes, BSTR* text);
