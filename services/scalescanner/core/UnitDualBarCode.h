// The single-cable unit's dual bar-code settings: the application's text and the two scanner
// commands it becomes (DirectIO 1).
//
//   text      [T1313, | T138, | T813, | T88,] U,u1[,u2..u10],D,d1[,d2..d10]    (each field 1-4 digits)
//   selector  "0^p" mode "d" CR            mode 'A' (no prefix or T1313,), 'B' T138, 'C' T813, 'D' T88,
//   fields    "0^`" U-fields "db" D-fields "d" CR, each field written as 4 characters padded with 'F'
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scalesvc {

struct DualBarCodeCommands {
    std::string selector;
    std::string fields;
};

// The commands for a settings text, or nullopt when the text breaks a rule.
std::optional<DualBarCodeCommands> BuildDualBarCode(std::string_view text);

// The settings a port server took from this scanner, the last of each mode, as the port server keeps
// them: a new port server, after the first went, is given them again.
class DualBarCodeSettings {
  public:
    // Commands built by BuildDualBarCode that the port server took.
    void Remember(const DualBarCodeCommands& commands);
    void Clear() { byMode_ = {}; }
    // The remembered settings, mode A first.
    std::vector<DualBarCodeCommands> InModeOrder() const;

  private:
    std::array<std::optional<DualBarCodeCommands>, 4> byMode_;
};

// The unit's beep command.
inline constexpr char kBeepCommand[] = "334\r";

// PeekInterval in ms: 10 to 1000, anything else (a missing value reads 0) 100.
uint32_t ScannerPeekInterval(int32_t profileValue);

}  // namespace scalesvc
