// Print-job assembly on any text and station settings, and the list operations on any packets:
// every packet stays a well-formed packet within its data limit, merging keeps the bytes and their
// order, and the requests handed to the protocol engine are framed as the engine sends them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/printer/core/PrintJob.h"
#include "services/printer/core/PrinterPacket.h"
#include "tests/fuzz/printer/FuzzStationText.h"

namespace {

using namespace printer;

void Require(bool condition) {
    if (!condition) std::abort();
}

// A framed packet under assembly: byte 0 is the length before the check byte, byte 3 the data
// length, and the reserved check byte follows the data. Command packets carry one argument; a
// two-station line carries [length 1][data 1][length 2][data 2].
void CheckPacket(const std::vector<uint8_t>& p) {
    if (!p.empty() && p[0] == 0) return;  // raw bit-image line or marker
    Require(p.size() >= 4 && p[0] >= 3 && p.size() == static_cast<size_t>(p[0]) + 1);
    if (p[0] <= 4) return;
    Require(p[0] - 4u <= kMaxPacketData && p[3] + 4u <= p[0]);
    if (p[3] + 4u == p[0]) return;
    Require(p[2] == cmd::kPrintRecJrn || p[2] == cmd::kPrintJrnSlp);
    const size_t second = 4u + p[3];
    Require(second < p[0] && second + 1u + p[second] == p[0]);
}

void CheckList(const PacketList& list) {
    for (const auto& p : list) CheckPacket(p);
}

// The data bytes of the packets of one command, one after the other.
std::vector<uint8_t> DataOf(const PacketList& list, uint8_t command) {
    std::vector<uint8_t> data;
    for (const auto& p : list) {
        if (p.size() > 4 && p[0] > 4 && p[2] == command) data.insert(data.end(), p.begin() + 4, p.begin() + p[0]);
    }
    return data;
}

// Line packets as the line builder and the two-station pass leave them.
PacketList PacketsFrom(FuzzedDataProvider& in, uint8_t command) {
    PacketList list;
    const int count = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < count; ++i) {
        if (in.ConsumeIntegralInRange(0, 5) == 0) {
            AppendCommandPackets(list, in.ConsumeBool() ? cmd::kFeedReceipt : static_cast<uint8_t>(command | 0x20),
                                 std::nullopt, 1);
            continue;
        }
        const std::string data = in.ConsumeRandomLengthString(kMaxPacketData);
        std::vector<uint8_t> p = MakeDataPacket(in.ConsumeBool() ? command : static_cast<uint8_t>(command & 0xFA),
                                                reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if (p.empty()) continue;
        p[1] = static_cast<uint8_t>(in.ConsumeIntegralInRange(1, 1) | (in.ConsumeBool() ? jobflag::kJoinNext : 0) |
                                    (in.ConsumeBool() ? jobflag::kEndsWithCr : 0));
        list.push_back(std::move(p));
    }
    return list;
}

void CheckTextJob(FuzzedDataProvider& in) {
    const StationText s = StationFrom(in);
    const bool closing = in.ConsumeBool();
    const std::string text = in.ConsumeRandomLengthString(600);
    int32_t font = s.defaultFont;
    TextJob job = BuildThermalTextJob(s, reinterpret_cast<const uint8_t*>(text.data()), text.size(), font);
    Require(job.result == 0 || job.result == 106);
    if (job.result != 0) {
        Require(job.packets.empty());
        return;
    }
    CheckList(job.packets);
    const uint8_t command = s.PrintCommand();
    if (closing) AddTrailingLineFeed(job.packets, command);
    CheckList(job.packets);
    const std::vector<uint8_t> before = DataOf(job.packets, command);
    MergeLines(job.packets, command);
    CheckList(job.packets);
    Require(DataOf(job.packets, command) == before);
    for (const auto& p : job.packets) {
        if (p[0] > 4 && p[2] == command) Require((p[1] & jobflag::kLineCount) <= kMaxMergedLines);
    }
    AddFillerIfEmpty(job.packets, s.model);
    Require(!job.packets.empty());
    JobTarget target;
    target.station = s.station;
    target.type = in.ConsumeBool() ? rtype::kAsync : rtype::kSync;
    target.dbcsMode = s.dbcsMode;
    target.lineWidth = in.ConsumeIntegral<int32_t>();
    const size_t count = job.packets.size();
    const std::vector<Request> requests = JobRequests(std::move(job.packets), target);
    Require(requests.size() == count && requests.back().last);
    for (const Request& r : requests) {
        Require(FormOf(r.packet) != PacketForm::kMalformed);
    }
}

void CheckTwoStations(FuzzedDataProvider& in) {
    const uint8_t command = in.ConsumeBool() ? cmd::kPrintRecJrn : cmd::kPrintJrnSlp;
    PacketList station = PacketsFrom(in, command);
    if (in.ConsumeBool()) {
        DuplicateStationData(station, command);
        CheckList(station);
        return;
    }
    PacketList journal = PacketsFrom(in, command);
    CombineStationLists(station, journal, command);
    CheckList(station);
    Require(journal.empty());
}

void CheckSidewaysRows(FuzzedDataProvider& in) {
    const uint8_t command = cmd::kPrintReceipt;
    PacketList list = PacketsFrom(in, command);
    JoinFlaggedRows(list, command);
    CheckList(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            CheckTextJob(in);
            break;
        case 1:
            CheckTwoStations(in);
            break;
        default:
            CheckSidewaysRows(in);
            break;
    }
    return 0;
}
