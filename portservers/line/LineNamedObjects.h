// The per-port named objects a line object shares with the service objects of other processes:
// manual-reset events and 4-byte page-file mappings named prefix + port, with every '\' of the port
// turned into '/' (kernel object names cannot hold a backslash). Each line object has a table of its
// own (prefix, kind); creating opens what another process has made already.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"

namespace portline {

enum class NamedKind {
    kEvent,    // manual-reset, initially clear
    kMapping,  // 4 bytes of the page file, mapped for writing
};

struct NamedObjectSpec {
    const char* prefix;
    NamedKind kind;
};

class LineNamedObjects {
  public:
    LineNamedObjects() = default;
    LineNamedObjects(const LineNamedObjects&) = delete;
    LineNamedObjects& operator=(const LineNamedObjects&) = delete;

    // Creates or opens every object of the table for the port, named prefix + port with '/' for
    // '\' ("OlePosPO_NotExist_//./COM3" for "\\.\COM3"); false when one cannot be had (what was
    // made is closed again, GetLastError() says why).
    bool Create(const std::string& port, const NamedObjectSpec* specs, size_t count);
    void Close();

    // The event of table entry `index` (null when it is not an event or nothing is created).
    HANDLE Event(size_t index) const;
    // The 32-bit value of mapping entry `index`; a value with nowhere to live while closed.
    volatile LONG& Value(size_t index);

  private:
    std::vector<platform::UniqueHandle> handles_;
    std::vector<platform::MappedView> views_;
    LONG unmapped_ = 0;
};

}  // namespace portline
