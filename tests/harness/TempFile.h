// A file in the temporary folder for the length of a test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "tests/harness/UniqueName.h"

namespace harness {

// Creates a file holding the given bytes in the temporary folder and deletes it when the object is
// destroyed. Copying is deleted, so exactly one object owns and removes each path.
class TempFile {
  public:
    TempFile(const std::string& tag, const std::vector<uint8_t>& bytes) {
        char folder[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, folder);
        // The tag is followed by the process id and a per-process counter, so no two files share a
        // name.
        path_ = std::string(folder) + UniqueName(tag.c_str());
        const platform::UniqueHandle file(::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr,
                                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    ~TempFile() { ::DeleteFileA(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace harness
