#include "tests/sim/core/UnitOutput.h"

#include <utility>

namespace simcore {

void UnitOutput::Queue(LineOutput out, uint32_t due) {
    if (!pending_.empty() && !Due(pending_.back().due, due)) due = pending_.back().due;
    pending_.push_back(Pending{due, std::move(out)});
}

void UnitOutput::SendWhole(std::vector<uint8_t> bytes, uint32_t due) {
    Queue(LineOutput{false, false, std::move(bytes)}, due);
}

void UnitOutput::Send(std::vector<uint8_t> bytes, uint32_t due) {
    if (splitBytes_ == 0 || bytes.size() <= splitBytes_) {
        SendWhole(std::move(bytes), due);
        return;
    }
    for (size_t at = 0; at < bytes.size(); at += splitBytes_, due += splitGapMs_) {
        const size_t end = at + splitBytes_ < bytes.size() ? at + splitBytes_ : bytes.size();
        SendWhole(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                  due);
    }
}

void UnitOutput::SetCts(bool on, uint32_t due) {
    cts_ = on;
    Queue(LineOutput{true, on, {}}, due);
}

std::vector<LineOutput> UnitOutput::Take(uint32_t now) {
    std::vector<LineOutput> taken;
    while (!pending_.empty() && Due(pending_.front().due, now)) {
        if (pending_.front().out.isCts) ctsSeen_ = pending_.front().out.cts;
        taken.push_back(std::move(pending_.front().out));
        pending_.pop_front();
    }
    return taken;
}

std::vector<uint8_t> UnitOutput::TakeBytes(uint32_t now) {
    std::vector<uint8_t> bytes;
    for (const LineOutput& out : Take(now)) bytes.insert(bytes.end(), out.bytes.begin(), out.bytes.end());
    return bytes;
}

}  // namespace simcore
