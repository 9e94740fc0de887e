// What the statistics logic needs from its surroundings: the platform, the library's folder, the
// device's profile key and the statistics files. The Windows implementation lives beside CKvRAS;
// tests give an in-memory one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IRasHost {
  public:
    virtual ~IRasHost() = default;

    // The event log exists only on the NT family.
    virtual bool IsNT() const = 0;
    // The library's folder with its trailing separator; empty when the library cannot be found.
    virtual std::string ModuleDirectory() const = 0;
    // Writes (name, text) values into the device key in order: 0; 111 when the key cannot be opened
    // for writing; otherwise the first failing write's result.
    virtual int32_t StoreProfile(const std::vector<std::pair<std::string, std::string>>& values) = 0;
    // Whether a statistics file can be opened or created there (a file made by the test is removed):
    // 0; 109 not found, bad path or hardware error; 111 other failures.
    virtual int32_t CheckStatFile(const std::string& path) = 0;
    // The whole file: 0; 106 empty (or too large to be a report); 109 or 111 as above.
    virtual int32_t ReadStatFile(const std::string& path, std::string& contents) = 0;
    // Creates or truncates the file and writes the bytes: 0; 109 or 111 as above.
    virtual int32_t WriteStatFile(const std::string& path, std::string_view bytes) = 0;
};
