#include "tests/sim/escpos/EscPosPrinter.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "tests/sim/core/RefusalText.h"

namespace escsim {

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kDc4 = 0x14;
// DLE DC4 8 and the only parameters it takes: clear the buffers.
constexpr uint8_t kClearBuffers[] = {kDle, kDc4, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08};
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFs = 0x1C;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kLf = 0x0A;

// Parameter bytes of a "( " command kept with it; more than this passes as bulk data.
constexpr size_t kKeptParameters = 64;
// The longest bar-code or ESC D text the printer waits for its NUL terminator.
constexpr size_t kLongestTerminated = 256;

// Whether `a` is not later than `b` on the wrapping millisecond clock.
bool NotLater(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) <= 0;
}

}  // namespace

const char* RefusalName(Refusal reason) {
    switch (reason) {
        case Refusal::kUnknownCommand:
            return "unknown command";
        case Refusal::kBadParameter:
            return "bad parameter";
        case Refusal::kOverflow:
            return "receive buffer overflow";
        case Refusal::kWhileResetting:
            return "while in reset or switched off";
        case Refusal::kUnexpectedAck:
            return "unexpected acknowledge";
    }
    return "?";
}

EscPosPrinter::EscPosPrinter() = default;

// ---- The line ----

void EscPosPrinter::OnWrite(const uint8_t* data, size_t size, uint32_t now) {
    if (size == 0) return;
    Settle(now);
    if (!powered_ || resetting_) {
        Refuse(Refusal::kWhileResetting, std::vector<uint8_t>(data, data + size), now);
        return;
    }
    std::vector<uint8_t> lost;
    for (size_t i = 0; i < size; ++i) {
        ScanRealTime(data[i], now);
        if (rx_.size() >= bufferSize_) {
            lost.push_back(data[i]);
        } else {
            rx_.push_back(data[i]);
        }
    }
    if (!lost.empty()) Refuse(Refusal::kOverflow, std::move(lost), now);
    Work(now);
}

void EscPosPrinter::HostDtr(bool on, uint32_t now) {
    Settle(now);
    const bool was = hostDtr_;
    hostDtr_ = on;
    if (ignoresDtr_ || was == on) return;
    if (!on) {
        // The reset input: the printer stops at once and stays in reset while DTR is down.
        resetHeld_ = true;
        if (powered_) {
            ++resets_;
            EnterReset(now);
        }
        return;
    }
    resetHeld_ = false;
    if (powered_ && resetting_) {
        resetDue_ = true;
        resetEndAt_ = now + resetMs_;
    }
}

std::vector<LineOutput> EscPosPrinter::TakeOutput(uint32_t now) {
    Settle(now);
    std::vector<LineOutput> taken;
    while (!out_.empty() && NotLater(out_.front().due, now)) {
        LineOutput out = std::move(out_.front().out);
        out_.pop_front();
        if (out.isModem) modemSeen_ = out.modem;
        taken.push_back(std::move(out));
    }
    return taken;
}

std::vector<uint8_t> EscPosPrinter::TakeBytes(uint32_t now) {
    std::vector<uint8_t> bytes;
    for (const LineOutput& out : TakeOutput(now)) {
        bytes.insert(bytes.end(), out.bytes.begin(), out.bytes.end());
    }
    return bytes;
}

// ---- The physical world ----

void EscPosPrinter::SetCoverOpen(bool open, uint32_t now) {
    Change(&Condition::coverOpen, open, now);
}

void EscPosPrinter::SetPaperNearEnd(bool nearEnd, uint32_t now) {
    Change(&Condition::paperNearEnd, nearEnd, now);
}

void EscPosPrinter::SetPaperEnd(bool end, uint32_t now) {
    Change(&Condition::paperEnd, end, now);
}

void EscPosPrinter::SetUnrecoverableError(bool on, uint32_t now) {
    Change(&Condition::unrecoverableError, on, now);
}

void EscPosPrinter::SetRecoverableError(bool on, uint32_t now) {
    Change(&Condition::recoverableError, on, now);
}

void EscPosPrinter::SetFeedButton(bool held, uint32_t now) {
    Change(&Condition::feeding, held, now);
}

void EscPosPrinter::SetOffline(bool offline, uint32_t now) {
    Change(&Condition::heldOffline, offline, now);
}

void EscPosPrinter::Change(bool Condition::*field, bool value, uint32_t now) {
    Condition next = condition_;
    next.*field = value;
    ChangeCondition(next, now);
}

void EscPosPrinter::SetDrawerOpen(int drawer, bool open, uint32_t now) {
    if (drawer != 1 && drawer != 2) return;
    Condition next = condition_;
    next.drawerOpen[drawer - 1] = open;
    ChangeCondition(next, now);
}

void EscPosPrinter::PowerOff(uint32_t now) {
    Settle(now);
    if (!powered_) return;
    powered_ = false;
    EnterReset(now);
}

void EscPosPrinter::PowerOn(uint32_t now) {
    Settle(now);
    if (powered_) return;
    powered_ = true;
    resetting_ = true;
    // With DTR held down the printer stays in reset until the host raises it.
    resetDue_ = !resetHeld_;
    resetEndAt_ = now + resetMs_;
}

bool EscPosPrinter::Resetting(uint32_t now) const {
    if (!powered_ || !resetting_) return false;
    return !resetDue_ || !NotLater(resetEndAt_, now);
}

// ---- What the printer sends on its own ----

void EscPosPrinter::SendPowerNotice(uint8_t code, uint32_t now) {
    Settle(now);
    if (Live()) Emit({0x3B, code, 0x00}, now);
}

void EscPosPrinter::SendAnswerFrame(const std::vector<uint8_t>& body, uint32_t now) {
    Settle(now);
    if (!Live()) return;
    // A frame 37 70/71/72 41 asks the host for an acknowledge byte.
    if (body.size() >= 3 && body[0] == 0x37 && body[1] >= 0x70 && body[1] <= 0x72 && body[2] == 0x41) {
        ++acksAwaited_;
    }
    std::vector<uint8_t> frame = body;
    frame.push_back(0x00);
    Emit(std::move(frame), now);
}

void EscPosPrinter::SendRaw(const std::vector<uint8_t>& bytes, uint32_t now) {
    Settle(now);
    if (Live()) Emit(bytes, now);
}

// ---- Scripting ----

void EscPosPrinter::SetReceiveBuffer(size_t size, size_t busyMargin) {
    bufferSize_ = std::max<size_t>(size, 1);
    busyMargin_ = std::min(busyMargin, bufferSize_);
    rx_.clear();
}

void EscPosPrinter::SetCustomSetting(uint8_t number, uint32_t value) {
    value = std::min<uint32_t>(value, 65535);  // five digits at most in the answer
    for (auto& setting : customSettings_) {
        if (setting.first == number) {
            setting.second = value;
            return;
        }
    }
    customSettings_.emplace_back(number, value);
}

// ---- Inspection ----

bool EscPosPrinter::Offline() const {
    const Condition& c = condition_;
    return c.coverOpen || c.paperEnd || c.unrecoverableError || c.feeding || c.heldOffline;
}

uint32_t EscPosPrinter::StatusBlock() const {
    const Condition& c = condition_;
    uint32_t first = 0x10;
    if (c.drawerOpen[0]) first |= 0x04;
    if (Offline()) first |= 0x08;
    if (c.coverOpen) first |= 0x20;
    if (c.feeding) first |= 0x40;
    uint32_t second = 0;
    if (c.unrecoverableError) second |= 0x20;
    if (c.recoverableError) second |= 0x40;
    uint32_t third = 0;
    if (c.paperNearEnd) third |= 0x03;
    if (c.paperEnd) third |= 0x0C;
    return first | (second << 8) | (third << 16);
}

size_t EscPosPrinter::Count(const std::vector<uint8_t>& prefix) const {
    return static_cast<size_t>(std::count_if(commands_.begin(), commands_.end(), [&](const TakenCommand& c) {
        return c.bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), c.bytes.begin());
    }));
}

std::string EscPosPrinter::DescribeRefusals() const {
    return simcore::DescribeRefusals(refused_, RefusalName);
}

// ---- Working through the receive buffer ----

void EscPosPrinter::Settle(uint32_t now) {
    if (powered_ && resetting_ && resetDue_ && NotLater(resetEndAt_, now)) {
        resetting_ = false;
        resetDue_ = false;
        SetModem(kCts | kDsr, resetEndAt_);
    }
    Work(now);
}

void EscPosPrinter::Work(uint32_t now) {
    // The printer's own time while it works through the buffer: the end of a hold that passed before
    // now is when it went on.
    uint32_t at = now;
    while (Live()) {
        if (held_) {
            if (!NotLater(heldUntil_, now)) break;
            held_ = false;
            at = heldUntil_;
        }
        // Printing stops while offline, on a recoverable error and, when ESC c 4 chose the near-end
        // sensors, at paper near end. Real-time requests were answered on arrival.
        if (Offline() || condition_.recoverableError) break;
        if (condition_.paperNearEnd && (stopSensors_ & 0x03) != 0) break;
        if (skip_ > 0) {
            const size_t n = std::min(skip_, rx_.size());
            rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
            skip_ -= n;
            if (skip_ > 0) break;
            continue;
        }
        if (nvImagesLeft_ > 0) {
            // FS q: each image is xL xH yL yH and x * y * 8 bytes.
            if (rx_.size() < 4) break;
            const size_t x = rx_[0] + rx_[1] * 256u;
            const size_t y = rx_[2] + rx_[3] * 256u;
            rx_.erase(rx_.begin(), rx_.begin() + 4);
            skip_ = x * y * 8;
            --nvImagesLeft_;
            continue;
        }
        if (rx_.empty()) break;
        bool known = true;
        size_t bulk = 0;
        const size_t length = CommandLength(known, bulk);
        if (length == 0) break;  // the rest of the command has not come yet
        std::vector<uint8_t> command(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(length));
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(length));
        skip_ = bulk;
        if (!known) {
            Refuse(Refusal::kUnknownCommand, std::move(command), at);
        } else if (!selected_ && !(command.size() == 3 && command[0] == kEsc && command[1] == '=')) {
            // Deselected by ESC = : everything but ESC = itself is ignored.
        } else {
            Execute(command, at);
        }
    }
    UpdateFlow(now);
}

size_t EscPosPrinter::CommandLength(bool& known, size_t& bulk) const {
    const size_t have = rx_.size();
    auto at = [&](size_t i) -> int { return i < have ? rx_[i] : -1; };
    // A command whose parameters fix its length: 0 until they are all there.
    auto fixed = [&](size_t length) -> size_t { return have >= length ? length : 0; };
    // A command that ends at its NUL terminator after `start` bytes.
    auto terminated = [&](size_t start) -> size_t {
        for (size_t i = start; i < have && i < start + kLongestTerminated; ++i) {
            if (rx_[i] == 0x00) return i + 1;
        }
        if (have >= start + kLongestTerminated) {
            known = false;
            return start;
        }
        return 0;
    };
    // ESC/FS/GS ( x pL pH parameters...: the parameters kept with the command when few, else bulk.
    auto withParameters = [&]() -> size_t {
        if (have < 5) return 0;
        const size_t p = rx_[3] + rx_[4] * 256u;
        if (p > kKeptParameters) {
            bulk = p;
            return 5;
        }
        return fixed(5 + p);
    };

    const uint8_t b = rx_[0];
    if (b >= 0x20) return 1;  // print text
    switch (b) {
        case 0x09:
        case kLf:
        case 0x0C:
        case 0x0D:
        case 0x18:
        case kAck:
            return 1;
        case kDle: {
            const int c = at(1);
            if (c < 0) return 0;
            if (c == kEot || c == kEnq) return fixed(3);
            if (c == kDc4) {
                const int fn = at(2);
                if (fn < 0) return 0;
                if (fn == 0x08) return fixed(sizeof kClearBuffers);
            }
            known = false;
            return 2;
        }
        case kEsc: {
            const int c = at(1);
            if (c < 0) return 0;
            switch (c) {
                case 0x0C:
                case '2':
                case '<':
                case '@':
                case 'L':
                case 'S':
                case 'i':
                case 'm':
                    return 2;
                case ' ':
                case '!':
                case '%':
                case '-':
                case '3':
                case '=':
                case '?':
                case 'E':
                case 'G':
                case 'J':
                case 'M':
                case 'R':
                case 'T':
                case 'U':
                case 'V':
                case 'a':
                case 'd':
                case 'e':
                case 'r':
                case 't':
                case 'u':
                case '{':
                    return fixed(3);
                case '$':
                case '\\':
                    return fixed(4);
                case 'c':
                    return fixed(4);
                case 'p':
                    return fixed(5);
                case 'W':
                    return fixed(10);
                case 'D':
                    return terminated(2);
                case '*': {
                    if (have < 5) return 0;
                    const size_t n = rx_[3] + rx_[4] * 256u;
                    bulk = rx_[2] >= 32 ? 3 * n : n;
                    return 5;
                }
                case '(':
                    return withParameters();
                default:
                    known = false;
                    return 2;
            }
        }
        case kFs: {
            const int c = at(1);
            if (c < 0) return 0;
            switch (c) {
                case '&':
                case '.':
                    return 2;
                case '!':
                case '-':
                case 'C':
                case 'W':
                    return fixed(3);
                case 'S':
                case 'p':
                    return fixed(4);
                case '2':
                    if (have < 4) return 0;
                    bulk = 72;
                    return 4;
                case 'q':
                    return fixed(3);
                case '(':
                    return withParameters();
                default:
                    known = false;
                    return 2;
            }
        }
        case kGs: {
            const int c = at(1);
            if (c < 0) return 0;
            switch (c) {
                case ':':
                    return 2;
                case '!':
                case '/':
                case 'B':
                case 'H':
                case 'I':
                case 'a':
                case 'b':
                case 'f':
                case 'h':
                case 'r':
                case 'w':
                case 'V':
                    if (c == 'V' && (at(2) == 65 || at(2) == 66)) return fixed(4);
                    return fixed(3);
                case '$':
                case 'L':
                case 'P':
                case 'W':
                case '\\':
                    return fixed(4);
                case '^':
                    return fixed(5);
                case '*':
                    if (have < 4) return 0;
                    bulk = rx_[2] * rx_[3] * 8u;
                    return 4;
                case '(':
                    return withParameters();
                case '8':
                    // GS 8 L p1 p2 p3 p4 ...: a 32-bit parameter count.
                    if (have < 7) return 0;
                    if (rx_[2] != 'L') {
                        known = false;
                        return 3;
                    }
                    bulk = rx_[3] | (rx_[4] << 8) | (rx_[5] << 16) | (static_cast<size_t>(rx_[6]) << 24);
                    return 7;
                case 'v':
                    if (have < 8) return 0;
                    if (rx_[2] != '0') {
                        known = false;
                        return 3;
                    }
                    bulk = (rx_[4] + rx_[5] * 256u) * (rx_[6] + rx_[7] * 256u);
                    return 8;
                case 'k': {
                    const int m = at(2);
                    if (m < 0) return 0;
                    if (m <= 6) return terminated(3);
                    if (m >= 65 && m <= 79) {
                        if (have < 4) return 0;
                        return fixed(4 + rx_[3]);
                    }
                    known = false;
                    return 3;
                }
                default:
                    known = false;
                    return 2;
            }
        }
        default:
            known = false;
            return 1;
    }
}

void EscPosPrinter::Execute(const std::vector<uint8_t>& command, uint32_t now) {
    const uint8_t b = command[0];
    if (b >= 0x20) {
        Print(b, now);
        return;
    }
    commands_.push_back(TakenCommand{now, command});
    auto bad = [&] { Refuse(Refusal::kBadParameter, command, now); };
    switch (b) {
        case kLf:
            Print(b, now);
            return;
        case 0x09:
            printed_ += '\t';
            return;
        case kAck:
            ++acks_;
            if (acksAwaited_ > 0) {
                --acksAwaited_;
            } else {
                Refuse(Refusal::kUnexpectedAck, command, now);
            }
            return;
        case kDle:
            // DLE EOT n was answered on arrival; DLE ENQ needs no answer here.
            if (command[1] == kEot && (command[2] < 1 || command[2] > 4)) bad();
            if (command[1] == kDc4) {
                if (!std::equal(command.begin(), command.end(), std::begin(kClearBuffers),
                                std::end(kClearBuffers))) {
                    bad();
                } else {
                    Emit({0x37, 0x25, 0x00}, now);
                }
            }
            return;
        default:
            break;
    }
    if (b == kEsc) {
        switch (command[1]) {
            case '=':
                selected_ = (command[2] & 0x01) != 0;
                return;
            case 'c':
                if (command[2] == '4') {
                    stopSensors_ = command[3];
                } else if (command[2] != '3' && command[2] != '5') {
                    bad();
                }
                return;
            case 'd':
                for (uint8_t i = 0; i < command[2]; ++i) Print(kLf, now);
                return;
            case 'p':
                Kick(command, now);
                return;
            default:
                return;
        }
    }
    if (b == kGs) {
        switch (command[1]) {
            case 'a':
                asbKinds_ = command[2] & 0x0F;
                // Enabling automatic status back sends the first block at once.
                if (asbKinds_ != 0) SendStatus(now);
                return;
            case 'r':
                if (command[2] == 1 || command[2] == '1') {
                    // The paper sensor byte, once what came before it has printed.
                    const Condition& c = condition_;
                    const uint8_t paper =
                        static_cast<uint8_t>((c.paperNearEnd ? 0x03 : 0) | (c.paperEnd ? 0x0C : 0));
                    const uint32_t due = now + printDelayMs_;
                    held_ = true;
                    heldUntil_ = due;
                    if (!statusRequestsSilent_) Emit({paper}, due);
                } else if (command[2] == 2 || command[2] == '2') {
                    const Condition& c = condition_;
                    const uint8_t drawers =
                        static_cast<uint8_t>((c.drawerOpen[0] ? 0x01 : 0) | (c.drawerOpen[1] ? 0x04 : 0));
                    if (!statusRequestsSilent_) Emit({drawers}, now);
                } else {
                    bad();
                }
                return;
            case 'V': {
                const uint8_t m = command[2];
                if (m == 0 || m == 1 || m == '0' || m == '1' || m == 65 || m == 66) {
                    ++cuts_;
                } else {
                    bad();
                }
                return;
            }
            case '(':
                if (command[2] == 'E') UserSetup(command, now);
                return;
            default:
                return;
        }
    }
    if (b == kFs && command[1] == 'q') nvImagesLeft_ = command[2];
}

void EscPosPrinter::UserSetup(const std::vector<uint8_t>& command, uint32_t now) {
    // GS ( E pL pH fn a: only the two requests this printer answers.
    if (command.size() != 7 || command[3] != 2 || command[4] != 0) {
        Refuse(Refusal::kBadParameter, command, now);
        return;
    }
    const uint8_t fn = command[5];
    const uint8_t a = command[6];
    std::vector<uint8_t> frame;
    if (fn == 4) {
        frame = {0x37, 0x21};
        std::string digits = memorySwitches_;
        digits.resize(8, '0');
        frame.insert(frame.end(), digits.begin(), digits.end());
    } else if (fn == 6) {
        uint32_t value = 0;
        for (const auto& setting : customSettings_) {
            if (setting.first == a) value = setting.second;
        }
        frame = {0x37, 0x27};
        const std::string number = std::to_string(a);
        frame.insert(frame.end(), number.begin(), number.end());
        frame.push_back(0x1F);
        const std::string digits = std::to_string(value);
        frame.insert(frame.end(), digits.begin(), digits.end());
    } else {
        Refuse(Refusal::kBadParameter, command, now);
        return;
    }
    frame.push_back(0x00);
    Emit(std::move(frame), now);
}

void EscPosPrinter::Print(uint8_t byte, uint32_t now) {
    if (byte != kLf) {
        printed_ += static_cast<char>(byte);
        return;
    }
    printed_ += '\n';
    if (lineMs_ == 0) return;
    heldUntil_ = (held_ ? heldUntil_ : now) + lineMs_;
    held_ = true;
}

void EscPosPrinter::Kick(const std::vector<uint8_t>& command, uint32_t now) {
    const uint8_t m = command[2];
    if (m != 0 && m != 1 && m != '0' && m != '1') {
        Refuse(Refusal::kBadParameter, command, now);
        return;
    }
    const int drawer = (m & 0x01) != 0 ? 2 : 1;
    kicks_.push_back(DrawerKick{now, drawer, command[3], command[4], command});
    Condition next = condition_;
    next.drawerOpen[drawer - 1] = true;
    ApplyCondition(next, now);
}

void EscPosPrinter::ScanRealTime(uint8_t byte, uint32_t now) {
    if (realTime_ == 2) {
        realTime_ = 0;
        AnswerDleEot(byte, now);
        return;
    }
    if (realTime_ == 1 && byte == kEot) {
        realTime_ = 2;
        return;
    }
    realTime_ = byte == kDle ? 1 : 0;
}

void EscPosPrinter::AnswerDleEot(uint8_t n, uint32_t now) {
    if (n < 1 || n > 4) return;  // refused when the command is worked on
    if (dleEotLeft_ == 0) return;
    if (dleEotLeft_ > 0) --dleEotLeft_;
    const Condition& c = condition_;
    uint8_t answer = 0x12;
    switch (n) {
        case 1:  // printer status
            if (c.drawerOpen[0]) answer |= 0x04;
            if (Offline()) answer |= 0x08;
            if (c.feeding) answer |= 0x40;
            break;
        case 2:  // offline cause
            if (c.coverOpen) answer |= 0x04;
            if (c.feeding) answer |= 0x08;
            if (c.paperEnd) answer |= 0x20;
            if (c.unrecoverableError || c.recoverableError) answer |= 0x40;
            break;
        case 3:  // error cause
            if (c.unrecoverableError) answer |= 0x20;
            if (c.recoverableError) answer |= 0x40;
            break;
        default:  // paper sensors
            if (c.paperNearEnd) answer |= 0x0C;
            if (c.paperEnd) answer |= 0x60;
            break;
    }
    Emit({answer}, now);
}

// ---- Status and flow control ----

void EscPosPrinter::ChangeCondition(Condition next, uint32_t now) {
    Settle(now);
    ApplyCondition(next, now);
    // Back online the printer goes on with what it holds.
    Work(now);
}

void EscPosPrinter::ApplyCondition(Condition next, uint32_t now) {
    const uint32_t before = StatusBlock();
    condition_ = next;
    const uint32_t after = StatusBlock();
    const uint32_t changed = before ^ after;
    uint8_t kinds = 0;
    if (changed & 0x04) kinds |= kAsbDrawer;
    if (changed & 0x68) kinds |= kAsbOnline;
    if (changed & 0xFF00) kinds |= kAsbErrors;
    if (changed & 0xFF0000) kinds |= kAsbPaper;
    if (Live() && (kinds & asbKinds_) != 0) SendStatus(now);
}

void EscPosPrinter::SendStatus(uint32_t now) {
    const uint32_t block = StatusBlock();
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(block >> (8 * i)));
        if (xoffAfter_ == i + 1) bytes.push_back(kXoff);
    }
    xoffAfter_ = 0;
    Emit(std::move(bytes), now);
}

void EscPosPrinter::UpdateFlow(uint32_t now) {
    if (!Live()) return;
    const size_t free = bufferSize_ - rx_.size();
    if (!busy_ && free < busyMargin_) {
        busy_ = true;
        Emit({kXoff}, now);
        SetModem(static_cast<uint8_t>(modem_ & ~kDsr), now);
    } else if (busy_ && free >= std::min(2 * busyMargin_, bufferSize_)) {
        busy_ = false;
        Emit({kXon}, now);
        SetModem(static_cast<uint8_t>(modem_ | kDsr), now);
    }
}

void EscPosPrinter::EnterReset(uint32_t now) {
    resetting_ = true;
    resetDue_ = false;
    DropSettings();
    // What had not left yet is lost with the printer's state.
    out_.erase(
        std::remove_if(out_.begin(), out_.end(), [&](const Pending& p) { return !NotLater(p.due, now); }),
        out_.end());
    SetModem(0, now);
}

void EscPosPrinter::DropSettings() {
    rx_.clear();
    skip_ = 0;
    nvImagesLeft_ = 0;
    realTime_ = 0;
    held_ = false;
    busy_ = false;
    asbKinds_ = 0;
    stopSensors_ = 0;
    selected_ = true;
    acksAwaited_ = 0;
}

void EscPosPrinter::Refuse(Refusal reason, std::vector<uint8_t> bytes, uint32_t now) {
    refused_.push_back(Refused{now, reason, std::move(bytes)});
}

// ---- The output line ----

void EscPosPrinter::SetModem(uint8_t modem, uint32_t due) {
    if (modem == modem_) return;
    modem_ = modem;
    LineOutput out;
    out.isModem = true;
    out.modem = modem;
    Queue(std::move(out), due);
}

void EscPosPrinter::Emit(std::vector<uint8_t> bytes, uint32_t due) {
    if (silent_ || bytes.empty()) return;
    if (splitBytes_ == 0 || bytes.size() <= splitBytes_) {
        LineOutput out;
        out.bytes = std::move(bytes);
        Queue(std::move(out), due);
        return;
    }
    for (size_t at = 0; at < bytes.size(); at += splitBytes_) {
        LineOutput out;
        const size_t n = std::min(splitBytes_, bytes.size() - at);
        out.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        Queue(std::move(out), due);
        due += splitGapMs_;
    }
}

void EscPosPrinter::Queue(LineOutput out, uint32_t due) {
    // Behind everything due no later, so that what was queued first leaves first.
    auto at = out_.end();
    while (at != out_.begin() && !NotLater(std::prev(at)->due, due)) --at;
    out_.insert(at, Pending{due, std::move(out)});
}

}  // namespace escsim
