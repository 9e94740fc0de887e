// Any bytes as a character file for any printer model, and any bytes as a file already loaded in any
// form: loading answers 0, 111 or 207 and hands back only a file of the model's forms; every download
// and clear packet is a well-formed packet within the data limit, the last thermal one ending the
// download; only records in the printer's user rows are downloaded, all of them, in order; no
// dot-impact character fires a dot in two adjacent columns.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "services/printer/core/CharacterDownload.h"
#include "services/printer/core/PrinterPacket.h"

namespace {

using namespace printer;
using Bytes = std::vector<uint8_t>;

void Require(bool condition) {
    if (!condition) std::abort();
}

// The models character files tell apart: the user rows of Thermal and AsianThermal, and dot impact
// (the other dot-impact variants take the same file, or none).
const PrinterModel kModels[] = {
    {kKindThermal, kVariantThermal},
    {kKindThermal, kVariantAsianThermal},
    {kKindDotImpact, kVariantJapaneseDot},
};

bool IsUserRecord(PrinterModel model, uint8_t row, uint8_t cell) {
    const bool asian = model.variant == kVariantAsianThermal;
    const uint8_t firstRow = asian ? 0xAD : 0x29;
    const uint8_t firstCell = asian ? 0xA1 : 0x21;
    return row == firstRow || row == firstRow + 1 || (cell >= firstCell && cell <= firstCell + 93);
}

// [N][0][command][...][0]: N + 1 bytes, at most kMaxPacketData data bytes.
void CheckLayout(const Bytes& p) {
    Require(p.size() >= 5 && p.size() == p[0] + 1u && p[0] - 4u <= kMaxPacketData);
    Require(p[1] == 0 && p.back() == 0);
}

// Thermal packets: C2 ... C4, each with whole records of the form, the records those of the file
// that are in the user rows.
void CheckThermal(const PacketList& list, const CharacterFile& file, PrinterModel model) {
    const bool dots24 = file.form == CharacterForm::kThermal24;
    const size_t recordSize = dots24 ? 74 : 34;
    const size_t perPacket = dots24 ? 3 : 7;
    Bytes expected;
    if (file.bytes.size() >= 16) {
        const size_t count = std::min<size_t>(file.bytes[2], (file.bytes.size() - 16) / recordSize);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* r = &file.bytes[16 + i * recordSize];
            if (IsUserRecord(model, r[0], r[1])) expected.insert(expected.end(), r, r + recordSize);
        }
    }
    Bytes sent;
    for (size_t i = 0; i < list.size(); ++i) {
        const Bytes& p = list[i];
        CheckLayout(p);
        Require(p[2] == (i + 1 == list.size() ? download::kLast : download::kNext));
        Require(p[3] == (dots24 ? download::kDots24 : download::kDots16));
        Require(p[0] == p[4] + 5u && p[4] > 0 && p[4] % recordSize == 0 && p[4] <= perPacket * recordSize);
        for (size_t at = 5; at < p.size() - 1; at += recordSize) Require(IsUserRecord(model, p[at], p[at + 1]));
        sent.insert(sent.end(), p.begin() + 5, p.end() - 1);
    }
    Require(sent == expected);
}

void CheckDot(const PacketList& list) {
    Require(list.size() == 10);
    for (size_t i = 0; i < list.size(); ++i) {
        const Bytes& p = list[i];
        CheckLayout(p);
        Require(p[2] == download::kDot && p[3] == (i < 9 ? 216 : 72));
        for (size_t slot = 4; slot < p.size() - 1; slot += 36) {
            for (size_t b = slot + 2; b < slot + 36; ++b) Require((p[b] & p[b - 2]) == 0);
        }
    }
}

void CheckPackets(const CharacterFile& file, PrinterModel model) {
    PacketList list;
    BuildCharacterPackets(file, model, list);
    switch (file.form) {
        case CharacterForm::kThermal24:
        case CharacterForm::kThermal16:
            CheckThermal(list, file, model);
            break;
        case CharacterForm::kDot36:
        case CharacterForm::kDot30:
            CheckDot(list);
            break;
        case CharacterForm::kNone:
            Require(list.empty());
            break;
    }
}

void CheckLoad(FuzzedDataProvider& in, PrinterModel model) {
    const bool lengthAsRead = in.ConsumeBool();
    const uint64_t claimed = in.ConsumeIntegralInRange<uint64_t>(0, 16000);
    Bytes bytes = in.ConsumeRemainingBytes<uint8_t>();
    const uint64_t length = lengthAsRead ? bytes.size() : claimed;
    const CharacterFile file = LoadCharacterFile(model, length, bytes);
    switch (file.result) {
        case 0:
            break;
        case 111:
        case 207:
            Require(file.form == CharacterForm::kNone && file.bytes.empty());
            return;
        default:
            std::abort();
    }
    if (model.IsThermal()) {
        Require(file.form == CharacterForm::kThermal24 ||
                (file.form == CharacterForm::kThermal16 && model.variant != kVariantAsianThermal));
        Require(file.bytes.size() == length && length <= kMaxCharacterFileLength);
        const size_t recordSize = file.form == CharacterForm::kThermal24 ? 74 : 34;
        Require(file.bytes[2] > 0 && 16 + file.bytes[2] * recordSize <= length);
    } else {
        Require((file.form == CharacterForm::kDot36 && file.bytes.size() == 2018) ||
                (file.form == CharacterForm::kDot30 && file.bytes.size() == 1682));
    }
    CheckPackets(file, model);
}

// A file in any form with any bytes, as no loader would pass it: the builders bound themselves.
void CheckUnchecked(FuzzedDataProvider& in, PrinterModel model) {
    CharacterFile file;
    file.form = static_cast<CharacterForm>(in.ConsumeIntegralInRange(0, 4));
    file.bytes = in.ConsumeRemainingBytes<uint8_t>();
    CheckPackets(file, model);
}

void CheckClear(FuzzedDataProvider& in, PrinterModel model) {
    const int32_t which = in.ConsumeIntegralInRange(-1, 4);
    PacketList list;
    const int32_t result = BuildCharacterClear(model, which, list);
    Require(result == (which >= 1 && which <= 3 ? 0 : 106) && list.empty() == (result != 0));
    for (const Bytes& p : list) CheckLayout(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const PrinterModel model = kModels[in.ConsumeIntegralInRange<size_t>(0, std::size(kModels) - 1)];
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            CheckUnchecked(in, model);
            break;
        case 1:
            CheckClear(in, model);
            break;
        default:
            CheckLoad(in, model);
            break;
    }
    return 0;
}
