// The POSPrinter property numbers of the port printer and the values that follow from its profile
// alone (the capabilities), with the preconditions of its own setters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/service/core/SetterRules.h"
#include "services/portprinter/core/PortPrinterProfile.h"

namespace portprinter {

namespace property {
constexpr int32_t kAsyncMode = 8001;
constexpr int32_t kCharacterSet = 8002;
constexpr int32_t kCoverOpen = 8003;
constexpr int32_t kErrorStation = 8004;
constexpr int32_t kFlagWhenIdle = 8005;
constexpr int32_t kJrnEmpty = 8006;
constexpr int32_t kJrnLetterQuality = 8007;
constexpr int32_t kJrnLineChars = 8008;
constexpr int32_t kJrnLineHeight = 8009;
constexpr int32_t kJrnLineSpacing = 8010;
constexpr int32_t kJrnNearEnd = 8012;
constexpr int32_t kMapMode = 8013;
constexpr int32_t kRecEmpty = 8014;
constexpr int32_t kRecLetterQuality = 8015;
constexpr int32_t kRecLineChars = 8016;
constexpr int32_t kRecLineHeight = 8017;
constexpr int32_t kRecLineSpacing = 8018;
constexpr int32_t kRecLinesToPaperCut = 8019;
constexpr int32_t kRecLineWidth = 8020;
constexpr int32_t kRecNearEnd = 8021;
constexpr int32_t kRecSidewaysMaxChars = 8022;
constexpr int32_t kRecSidewaysMaxLines = 8023;
constexpr int32_t kSlpEmpty = 8024;
constexpr int32_t kSlpLetterQuality = 8025;
constexpr int32_t kSlpLineChars = 8026;
constexpr int32_t kSlpLineHeight = 8027;
constexpr int32_t kSlpLineSpacing = 8029;
constexpr int32_t kSlpSidewaysMaxLines = 8034;
constexpr int32_t kErrorLevel = 8035;
constexpr int32_t kRotateSpecial = 8036;
constexpr int32_t kCapConcurrentJrnRec = 8501;
constexpr int32_t kCapConcurrentJrnSlp = 8502;
constexpr int32_t kCapConcurrentRecSlp = 8503;
constexpr int32_t kCapCoverSensor = 8504;
constexpr int32_t kCapJrnPresent = 8513;
constexpr int32_t kCapRec2Color = 8515;
constexpr int32_t kCapRecUnderline = 8531;
constexpr int32_t kCapSlpPresent = 8544;
constexpr int32_t kCapCharacterSet = 8548;
constexpr int32_t kCapTransaction = 8549;

constexpr int32_t kCharacterSetList = 1008001;
constexpr int32_t kJrnLineCharsList = 1008002;
constexpr int32_t kRecLineCharsList = 1008003;
constexpr int32_t kSlpLineCharsList = 1008004;
constexpr int32_t kErrorString = 1008005;
constexpr int32_t kFontTypefaceList = 1008006;
constexpr int32_t kRecBarCodeRotationList = 1008007;
constexpr int32_t kSlpBarCodeRotationList = 1008008;
}  // namespace property

// A capability from the profile (8501..8549); nothing for any other number. The journal's and the
// slip's are 0 but for their presence.
std::optional<int32_t> CapabilityNumber(int32_t index, const PortPrinterProfile& profile);

// The list texts from the profile; nothing for other numbers. The journal's and slip's lists and the
// typeface list are empty.
std::optional<std::string> ProfileString(int32_t index, const PortPrinterProfile& profile);

// The port printer's own setters and what each needs first; null for a number it cannot set.
const SetterRow* FindPortPrinterSetter(int32_t index);

}  // namespace portprinter
