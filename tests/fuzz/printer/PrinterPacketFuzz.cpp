// Printer packets and answers. Every packet the builders make reads back, once numbered and checked,
// as the command, sequence and data it was made from; any buffer is classified as a reference reading
// of the frame layout says, and numbering it touches nothing but its sequence and check bytes; an
// answer pair of the right shape rebuilds from its class, sequence and detail.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "services/printer/core/PrinterPacket.h"

namespace {

using namespace printer;

void Require(bool condition) {
    if (!condition) std::abort();
}

// The frame layout read independently of the code under test.
PacketForm ReferenceForm(const std::vector<uint8_t>& p) {
    if (p.empty() || (p[0] == 0 && p.size() == 1)) return PacketForm::kMarker;
    if (p[0] == 0) return PacketForm::kRaw;
    if (p[0] >= 3 && p.size() > p[0]) return PacketForm::kFramed;
    return PacketForm::kMalformed;
}

// A numbered framed packet: its check byte makes the XOR of bytes 0..N zero.
void RequireNumbered(const std::vector<uint8_t>& p, uint8_t sequence) {
    Require(FormOf(p) == PacketForm::kFramed);
    Require(p[1] == (sequence & 0x0F));
    Require(CheckByte(p.data(), static_cast<size_t>(p[0]) + 1) == 0);
}

void CheckBuilders(FuzzedDataProvider& in) {
    const uint8_t command = in.ConsumeIntegral<uint8_t>();
    const uint8_t argument = in.ConsumeIntegral<uint8_t>();
    const uint8_t sequence = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));

    std::vector<uint8_t> plain = MakeCommand(command);
    Require(plain.size() == 4 && plain[0] == 3 && FramePacket(plain, sequence));
    RequireNumbered(plain, sequence);
    Require(CommandOf(plain) == command);

    std::vector<uint8_t> withArg = MakeCommandArg(command, argument);
    Require(withArg.size() == 5 && withArg[0] == 4 && FramePacket(withArg, sequence));
    RequireNumbered(withArg, sequence);
    Require(CommandOf(withArg) == command && withArg[3] == argument);

    std::vector<uint8_t> packet = MakeDataPacket(command, data.data(), data.size());
    if (data.size() > kMaxPacketData) {
        Require(packet.empty());
    } else {
        Require(packet.size() == data.size() + 5 && FramePacket(packet, sequence));
        RequireNumbered(packet, sequence);
        // Read back: length byte, command, data length and data as made.
        Require(packet[0] == data.size() + 4 && CommandOf(packet) == command && packet[3] == data.size());
        Require(std::vector<uint8_t>(packet.begin() + 4, packet.end() - 1) == data);
    }

    const std::vector<uint8_t> raw = MakeRaw(command, data.data(), data.size());
    Require(raw.size() == data.size() + 2 && raw[0] == 0 && raw[1] == command);
    Require(std::vector<uint8_t>(raw.begin() + 2, raw.end()) == data);
    Require(FormOf(raw) == PacketForm::kRaw && CommandOf(raw) == 0);
}

void CheckAnyBuffer(const std::vector<uint8_t>& buffer, uint8_t sequence) {
    const PacketForm form = FormOf(buffer);
    Require(form == ReferenceForm(buffer));
    Require(CommandOf(buffer) == (form == PacketForm::kFramed ? buffer[2] : 0));

    std::vector<uint8_t> numbered = buffer;
    Require(FramePacket(numbered, sequence) == (form == PacketForm::kFramed));
    if (form != PacketForm::kFramed) {
        Require(numbered == buffer);
        return;
    }
    RequireNumbered(numbered, sequence);
    Require(numbered.size() == buffer.size());
    const size_t n = buffer[0];
    for (size_t i = 0; i < buffer.size(); ++i) {
        if (i != 1 && i != n) Require(numbered[i] == buffer[i]);
    }
}

void CheckAnswer(uint8_t first, uint8_t second) {
    const Answer made = Answer::Make(first, second, first ^ second);
    Require(made.Class() == (first & 0x70) && made.Sequence() == (second & 0x0F));
    Require(made.Detail() == ((first ^ second) & 0x7F) && IsAnswerShape(made.b0, made.b1));

    const Answer read{first, second};
    if (!IsAnswerShape(first, second)) return;
    const Answer rebuilt = Answer::Make(read.Class(), read.Sequence(), read.Detail());
    Require(rebuilt.b0 == first && rebuilt.b1 == second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t sequence = in.ConsumeIntegral<uint8_t>();
    CheckAnswer(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>());
    CheckBuilders(in);
    CheckAnyBuffer(in.ConsumeRemainingBytes<uint8_t>(), sequence);
    return 0;
}
