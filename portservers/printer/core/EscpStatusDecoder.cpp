/*
 * Turns the bytes read from the printer into line state. Receive copies them into a fixed-capacity
 * ReceiveBuffer, and Decode walks it, sending each leading byte to the status-block, DLE EOT,
 * single-byte-answer or answer-frame handler. The handlers report through actions_ and update the
 * atomic statusBlock_ and printerState_. AnswerQueue keeps the written queries oldest first, so a
 * single-byte answer is matched to the oldest one. An incomplete block or frame stops decoding and
 * stays buffered for the next read, and Decode returns the printer-state bits that newly turned
 * on.
 */
#include "portservers/printer/core/EscpStatusDecoder.h"

#include <algorithm>
#include <cstring>

#include "portservers/printer/core/EscpDrawers.h"

namespace escp {

namespace {

constexpr size_t kBlockSize = 4;
constexpr size_t kMinFrame = 3;  // terminator included

// The answer-frame starts and the identifiers with a fixed length.
constexpr uint8_t kFrameAnswer = 0x37;
constexpr uint8_t kFramePower = 0x3B;
constexpr uint8_t kFrameOther = 0x5F;
constexpr uint8_t kFrameEnd = 0x00;

// A state bit is on while (block & mask) == equals.
struct StatePattern {
    uint32_t bit;
    uint32_t mask;
    uint32_t equals;
};

// Each state bit is set while the whole status block matches its pattern (the masks include the
// block's fixed bits, so a malformed block matches none).
constexpr StatePattern kPatterns[] = {
    {kStateUnrecoverable, 0x9090B39B, 0x00002018},  {kStateRecoverable, 0x9090D39B, 0x00004010},
    {kStateCoverOpen, 0x909093BB, 0x00000038},      {kStateReceiptEmpty, 0x909893BB, 0x00080018},
    {kStateReceiptNearEnd, 0x9092939B, 0x00020010},
};

bool IsBlockStart(uint8_t byte) {
    return (byte & 0x93) == 0x10;
}

bool IsFrameStart(uint8_t byte) {
    return byte == kFrameAnswer || byte == kFramePower || byte == kFrameOther;
}

// Size counts the terminator. Frames that begin with 0x5F and unknown identifiers always pass, and
// only the identifiers listed here have their lengths checked.
bool AnswerFrameValid(const uint8_t* frame, size_t size) {
    if (frame[0] == kFrameOther) return true;
    switch (frame[1]) {
        case 0x21:
            return size == 11;
        case 0x25:
            return size == 3;
        case 0x27:
            return size >= 6 && size <= 12;
        default:
            return true;
    }
}

bool AsksAcknowledge(const uint8_t* frame) {
    return frame[0] == kFrameAnswer && frame[1] >= 0x70 && frame[1] <= 0x72 && frame[2] == 0x41;
}

}  // namespace

// --- ReceiveBuffer

size_t ReceiveBuffer::PrepareRead(size_t waiting) {
    // A full buffer makes room by dropping its oldest bytes, up to `waiting` of them. Without
    // this, Append would take nothing and Receive would never finish. For example, a full buffer
    // with 10 bytes waiting drops 10 and returns 10.
    if (waiting == 0) return 0;
    if (size_ == kCapacity) {
        const size_t drop = std::min(waiting, kCapacity);
        Consume(drop);
        return drop;
    }
    return std::min(waiting, FreeSpace());
}

size_t ReceiveBuffer::Append(const uint8_t* bytes, size_t count) {
    // Takes at most the free space, and the caller loops for the rest.
    const size_t taken = std::min(count, FreeSpace());
    if (taken > 0) std::memcpy(bytes_.data() + size_, bytes, taken);
    size_ += taken;
    return taken;
}

void ReceiveBuffer::Consume(size_t count) {
    if (count >= size_) {
        size_ = 0;
        return;
    }
    // The source and destination overlap, hence memmove.
    std::memmove(bytes_.data(), bytes_.data() + count, size_ - count);
    size_ -= count;
}

// --- AnswerQueue

void AnswerQueue::Written(AnswerKind kind, uint64_t tag, uint32_t now, uint32_t timeoutMs) {
    // A printer that answers nothing: the oldest query is given up rather than the queue grown.
    if (queries_.size() >= kMaxQueries) queries_.pop_front();
    // The deadline is kept in 64 bits, so start + timeout does not wrap at 2^32. TickExpired later
    // widens `now` against this start.
    const uint64_t start = now;
    queries_.push_back(Query{kind, tag, start, start + timeoutMs});
}

// Every query with the tag gets a fresh window. If no query has the tag, nothing changes.
void AnswerQueue::Rearm(uint64_t tag, uint32_t now, uint32_t timeoutMs) {
    for (Query& query : queries_) {
        if (query.tag != tag) continue;
        query.start = now;
        query.deadline = uint64_t{now} + timeoutMs;
    }
}

void AnswerQueue::Withdraw(uint64_t tag) {
    queries_.erase(std::remove_if(queries_.begin(), queries_.end(),
                                  [tag](const Query& query) { return query.tag == tag; }),
                   queries_.end());
}

// Pops from the front until the oldest query is still inside its window, or until the queue is
// empty.
void AnswerQueue::Expire(uint32_t now) {
    while (!queries_.empty()) {
        const Query& oldest = queries_.front();
        if (!TickExpired(oldest.start, oldest.deadline, now)) return;
        queries_.pop_front();
    }
}

bool AnswerQueue::Waiting(AnswerKind kind) const {
    return std::any_of(queries_.begin(), queries_.end(),
                       [kind](const Query& query) { return query.kind == kind; });
}

// --- StatusDecoder

void StatusDecoder::Restart() {
    // The status block and the printer state are kept. Only the buffer, the queries and the
    // first-status flag start again.
    buffer_.Clear();
    statusSeen_ = false;
    queries_.Clear();
}

// Sets only the bits and calls no actions, so no busy or change notice follows.
void StatusDecoder::MarkOffline() {
    statusBlock_ |= kBlockOffline;
    printerState_ |= kStateOffline;
}

void StatusDecoder::AssumeDriverPortOnline() {
    statusBlock_ = kDriverPortStatusBlock;
    printerState_ = 0;
}

// Only an off-to-on change is added to `newBits`, and passing nullptr sets the bit without
// reporting it.
void StatusDecoder::UpdateStateBit(uint32_t bit, bool on, uint32_t* newBits) {
    const uint32_t old = printerState_.load();
    if (on && (old & bit) == 0 && newBits != nullptr) *newBits |= bit;
    printerState_ = on ? (old | bit) : (old & ~bit);
}

// Every state pattern is tested against each block. The drawer, offline and feed-button steps act
// only when their block bit differs from the previous block, and SetPrinterChanged is called every
// time.
uint32_t StatusDecoder::ApplyBlock(uint32_t block) {
    uint32_t newBits = 0;
    const uint32_t old = statusBlock_.load();
    if (((old ^ block) & kBlockDrawerPin) != 0) {
        actions_.SetDrawerStatus(kUnitDrawer1, DrawerLevel((block & kBlockDrawerPin) != 0, drawer1Normal_));
        actions_.PulseDrawerChange(kUnitDrawer1);
    }
    statusBlock_ = block;
    for (const StatePattern& pattern : kPatterns)
        UpdateStateBit(pattern.bit, (block & pattern.mask) == pattern.equals, &newBits);
    if (((old ^ block) & kBlockOffline) != 0) {
        const bool offline = (block & kBlockOffline) != 0;
        // The offline bit counts as new whenever the block's offline bit turns on, even if
        // MarkOffline had already set it in printerState_.
        if (offline) newBits |= kStateOffline;
        UpdateStateBit(kStateOffline, offline, nullptr);
        actions_.SetBusy(offline);
    }
    if (((old ^ block) & kBlockFeedButton) != 0)
        UpdateStateBit(kStateFeeding, (block & kBlockFeedButton) != 0, &newBits);
    actions_.SetPrinterChanged();
    return newBits;
}

// Gathers four bytes, first byte lowest, skipping XOFF after the first. It returns the bytes
// consumed including those skipped, or 0 while fewer than four have arrived. For example, 18 13 00
// 00 00 gives block 0x00000018 and consumes 5.
size_t StatusDecoder::TakeStatusBlock(size_t at, uint32_t* newBits) {
    const uint8_t* bytes = buffer_.Data();
    const size_t size = buffer_.Size();
    uint32_t block = 0;
    size_t got = 0;
    size_t i = at;
    for (; i < size && got < kBlockSize; ++i) {
        if (got > 0 && bytes[i] == kXoff) continue;
        block |= uint32_t{bytes[i]} << (8 * got);
        ++got;
    }
    if (got < kBlockSize) return 0;
    incomingBlock_ = block;
    actions_.DisarmReadyTimer();
    actions_.ResetNotExist();
    *newBits |= ApplyBlock(block);
    // This is the first block since Restart, or since a 198 frame cleared the flag. It sets the
    // drawer level even when the pin is unchanged, clears busy and resumes output.
    if (!statusSeen_) {
        statusSeen_ = true;
        actions_.SetDrawerStatus(kUnitDrawer1, DrawerLevel((block & kBlockDrawerPin) != 0, drawer1Normal_));
        actions_.SetBusy(false);
        actions_.Resume();
    }
    return i - at;
}

void StatusDecoder::TakeDleEotAnswer(uint8_t byte) {
    const auto answerBit = [byte](uint8_t bit) { return (byte & bit) != 0; };
    const auto setBlock = [this](uint32_t bit, bool on) {
        const uint32_t old = statusBlock_.load();
        statusBlock_ = on ? (old | bit) : (old & ~bit);
    };
    // answersAwaited_ counts down from 4, so it alone decides which DLE EOT reply this byte is,
    // and the replies must come in order. The bits set here are never reported as new.
    switch (answersAwaited_) {
        case 4:  // DLE EOT 1: printer status
            setBlock(kBlockDrawerPin, answerBit(0x04));
            setBlock(kBlockOffline, answerBit(0x08));
            UpdateStateBit(kStateOffline, answerBit(0x08), nullptr);
            break;
        case 3:  // DLE EOT 2: offline cause
            setBlock(0x20, answerBit(0x04));
            UpdateStateBit(kStateCoverOpen, answerBit(0x04), nullptr);
            setBlock(0x40, answerBit(0x08));
            UpdateStateBit(kStateFeeding, answerBit(0x08), nullptr);
            break;
        case 2:  // DLE EOT 3: error cause
            setBlock(0x2000, answerBit(0x20));
            UpdateStateBit(kStateUnrecoverable, answerBit(0x20), nullptr);
            setBlock(0x4000, answerBit(0x40));
            UpdateStateBit(kStateRecoverable, answerBit(0x40), nullptr);
            break;
        default:  // DLE EOT 4: paper sensors
            setBlock(0x20000, answerBit(0x08));
            UpdateStateBit(kStateReceiptNearEnd, answerBit(0x08), nullptr);
            setBlock(0x80000, answerBit(0x40));
            UpdateStateBit(kStateReceiptEmpty, answerBit(0x40), nullptr);
            break;
    }
    // Only after the last of the replies is the line confirmed online.
    if (--answersAwaited_ > 0) return;
    dleEotRunning_ = false;
    actions_.SetOnlineConfirmed();
    actions_.DisarmReadyTimer();
    actions_.ResetNotExist();
}

bool StatusDecoder::TakeSingleByteAnswer(uint8_t byte) {
    const AnswerQueue::Query* oldest = queries_.Oldest();
    if (oldest == nullptr) return false;
    const AnswerQueue::Query query = *oldest;
    if (query.kind == AnswerKind::Drawer2) {
        // A drawer-2 query refuses any byte with bits outside 0x05. The query stays queued, and
        // Decode tries the byte against its later branches.
        if ((byte & 0xFA) != 0) return false;
        queries_.PopOldest();
        actions_.Drawer2Answer(byte);
        return true;
    }
    // The answer to a confirmation request; one that reports paper end confirms nothing and
    // reaches the owner like any other byte.
    queries_.PopOldest();
    // The confirmation query is popped whatever the byte is, so the next answer is matched to the
    // query after it.
    const bool confirms = (byte & 0x0C) == 0;
    actions_.ConfirmationAnswer(query.tag, confirms);
    return confirms;
}

size_t StatusDecoder::TakeAnswerFrame(size_t at) {
    const uint8_t* bytes = buffer_.Data();
    const size_t size = buffer_.Size();
    // The frame array is as large as the buffer, and i stays below the buffer size, so `length`
    // cannot run past it.
    std::array<uint8_t, ReceiveBuffer::kCapacity> frame{};
    size_t length = 0;
    size_t i = at;
    bool ended = false;
    for (; i < size && !ended; ++i) {
        if (i > at && bytes[i] == kXoff) continue;
        frame[length++] = bytes[i];
        ended = i > at && bytes[i] == kFrameEnd;
    }
    // No terminator yet: 0 keeps the frame buffered.
    if (!ended) return 0;
    const size_t consumed = i - at;
    if (length < kMinFrame) return consumed;
    if (frame[0] == kFramePower) {
        if (length != kMinFrame || (frame[1] != 0x30 && frame[1] != 0x31)) return consumed;
        const bool on = frame[1] == 0x31;
        // After a 198 the next status block runs the first-status steps again.
        if (on) statusSeen_ = false;
        actions_.PowerNotice(on ? kPowerNoticeOn : kPowerNoticeOff);
        return consumed;
    }
    // The acknowledge is written before the validity check, so an invalid frame is still
    // acknowledged.
    if (AsksAcknowledge(frame.data())) actions_.WriteAcknowledge();
    if (!AnswerFrameValid(frame.data(), length)) return consumed;
    actions_.DisarmReadyTimer();
    actions_.ResetNotExist();
    actions_.AnswerFrame(frame.data(), length);
    return consumed;
}

uint32_t StatusDecoder::Decode() {
    uint32_t newBits = 0;
    size_t at = 0;
    while (at < buffer_.Size()) {
        const uint8_t byte = buffer_.Data()[at];
        size_t used = 1;
        // The order of tests matters. A block start wins over everything, and single-byte answers
        // are tried before DLE EOT replies and frames. DLE EOT bytes count only while a query
        // sequence is running, and stray bytes reach the owner only once a status block has been
        // seen.
        if (IsBlockStart(byte)) {
            used = TakeStatusBlock(at, &newBits);
        } else if (byte == kXon || byte == kXoff) {
            // flow control: skipped
        } else if ((byte & 0x90) == 0 && TakeSingleByteAnswer(byte)) {
            // a drawer-2 answer or a print confirmation
        } else if ((byte & 0x93) == 0x12 && dleEotRunning_ && answersAwaited_ > 0) {
            TakeDleEotAnswer(byte);
        } else if (IsFrameStart(byte)) {
            used = TakeAnswerFrame(at);
        } else if (statusSeen_) {
            actions_.StrayByte(byte);
        }
        // `at` still points at the incomplete start, so Consume removes only the decoded bytes.
        if (used == 0) break;  // incomplete: kept for the next read
        at += used;
    }
    buffer_.Consume(at);
    return newBits;
}

// Each round appends what fits and decodes, which frees space. When an unterminated frame fills
// the buffer, PrepareRead drops its oldest bytes, so the loop always ends.
uint32_t StatusDecoder::Receive(const uint8_t* bytes, size_t count) {
    uint32_t newBits = 0;
    while (count > 0) {
        const size_t room = buffer_.PrepareRead(count);
        const size_t taken = buffer_.Append(bytes, room);
        bytes += taken;
        count -= taken;
        newBits |= Decode();
    }
    return newBits;
}

}  // namespace escp
