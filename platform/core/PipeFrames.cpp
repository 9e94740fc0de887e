/*
 * Encodes pipe frames, and decodes them from a byte stream that may be split anywhere. The decoder
 * gathers the three header bytes across Feed calls, then streams data payloads straight to the
 * sink. For M, L and S frames it collects the payload in a bounded buffer, which FinishFrame hands
 * over when the frame ends.
 */
#include "platform/core/PipeFrames.h"

#include <algorithm>

namespace platform {

void AppendFrame(std::vector<uint8_t>& out, uint8_t type, const uint8_t* payload, size_t size) {
    size = std::min(size, kMaxFramePayload);
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(size & 0xFF));
    // The length goes low byte first: 300 becomes 2C 01.
    out.push_back(static_cast<uint8_t>(size >> 8));
    if (size > 0) out.insert(out.end(), payload, payload + size);
}

void AppendDataFrames(std::vector<uint8_t>& out, const uint8_t* data, size_t size, size_t perFrame) {
    perFrame = std::clamp<size_t>(perFrame, 1, kMaxFramePayload);
    // Ten bytes with a perFrame of 4 become frames of 4, 4 and 2. Zero bytes append no frame.
    for (size_t offset = 0; offset < size; offset += perFrame) {
        AppendFrame(out, kFrameData, data + offset, std::min(perFrame, size - offset));
    }
}

void FrameDecoder::Feed(const uint8_t* bytes, size_t size, FrameSink& sink) {
    size_t at = 0;
    while (at < size) {
        if (!inPayload_) {
            header_[headerFill_++] = bytes[at++];
            if (headerFill_ < kFrameHeaderSize) continue;
            headerFill_ = 0;
            remaining_ = static_cast<size_t>(header_[1]) | (static_cast<size_t>(header_[2]) << 8);
            inPayload_ = true;
            small_.clear();
            smallOverflow_ = false;
            // A frame without payload is finished at once, because no further byte would reach the
            // payload branch for it.
            if (remaining_ == 0) FinishFrame(sink);
            continue;
        }
        const size_t take = std::min(remaining_, size - at);
        if (header_[0] == kFrameData) {
            sink.OnData(bytes + at, take);
        } else if (header_[0] == kFrameModem || header_[0] == kFrameLines || header_[0] == kFrameSettings) {
            const size_t room = kMaxSettingsText - small_.size();
            // Bytes beyond kMaxSettingsText are dropped, and the flag makes FinishFrame ignore the
            // whole frame.
            if (take > room) smallOverflow_ = true;
            small_.append(reinterpret_cast<const char*>(bytes + at), std::min(take, room));
        }
        at += take;
        remaining_ -= take;
        if (remaining_ == 0) FinishFrame(sink);
    }
}

void FrameDecoder::FinishFrame(FrameSink& sink) {
    inPayload_ = false;
    const uint8_t type = header_[0];
    if (smallOverflow_) return;
    // An M frame whose one payload byte is 05 gives OnModemStatus(5); an M frame of any other
    // length is ignored.
    if (type == kFrameModem && small_.size() == 1) {
        sink.OnModemStatus(static_cast<uint8_t>(small_[0]));
    } else if (type == kFrameLines && small_.size() == 1) {
        sink.OnLines(static_cast<uint8_t>(small_[0]));
    } else if (type == kFrameSettings) {
        sink.OnSettings(small_);
    }
}

}  // namespace platform
