// The event window's mask: bit k lets records of kind k (1..5) through to the control object's
// matching callback; bit 0 stands for ControlObjectVersion and bit 6 for SOProcessID.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

constexpr int kMaskBitVersion = 0;
constexpr int kMaskBitProcessId = 6;
constexpr int kControlObjectNameCount = 7;

// Masks the device classes pass to the window.
constexpr int32_t kMaskStatusDevices = 101;  // keylocks, line displays, cash drawers, power supply
constexpr int32_t kMaskInputDevices = 111;   // MSRs, POS keyboards, scanners, the scale
constexpr int32_t kMaskOutputDevices = 125;  // printers, tone indicators

// The control object's name for bit i, in bit order.
const char* ControlObjectName(int bit);

// SOData, SODirectIO, SOError and SOOutputComplete must exist when their bit is asked for; the
// others are optional.
bool IsRequiredName(int bit);

// The mask the window keeps after asking the control object for the names of `given`:
// `resolves(bit)` answers whether the control object knows name `bit`. Bit 0 is always added; an
// optional name that is missing clears its bit; a required one that is missing fails the attach.
std::optional<int32_t> ResolveMask(int32_t given, const std::function<bool(int bit)>& resolves);

bool MaskHasKind(int32_t mask, int32_t kind);

// The middle part of a control-object version (1008000 -> 8).
int32_t VersionMiddle(int32_t version);
