// Where the framework writes its trace records: method entry and exit of every OPOS method, and the
// events the window delivers. The trace binding implements ITraceWriter; without it (or with the
// trace library absent) every write is a no-op that costs one test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ITraceWriter {
  public:
    virtual ~ITraceWriter() = default;
    // A record of the four-character tag and `count` (0..3) values.
    virtual void Write(int32_t channel, const char* tag, int count, int32_t value1, int32_t value2,
                       int32_t value3) = 0;
    // The same, followed by as much of the text as fits.
    virtual void WriteString(int32_t channel, const char* tag, const char* text, int count, int32_t value1,
                             int32_t value2, int32_t value3) = 0;
    // Saves the trace and shows the result; the trace library's answer.
    virtual int32_t FileSave() = 0;
    // A record of the tag, one value and up to eight bytes (a frame's head). Writers that keep no
    // byte records ignore it.
    virtual void WriteBytes(int32_t channel, const char* tag, int32_t value, const uint8_t* bytes, size_t length) {}
};

constexpr int32_t kNoTraceChannel = -2;

// A writer and one of its channels; writes nothing unless both are there.
class CTraceChannel {
  public:
    CTraceChannel() = default;
    CTraceChannel(ITraceWriter* writer, int32_t channel) : writer_(writer), channel_(channel) {}

    bool Active() const { return writer_ != nullptr && channel_ >= 0; }
    ITraceWriter* Writer() const { return writer_; }
    int32_t Channel() const { return channel_; }

    void Write(const char* tag) const { Write(tag, 0, 0, 0, 0); }
    void Write(const char* tag, int32_t v1) const { Write(tag, 1, v1, 0, 0); }
    void Write(const char* tag, int32_t v1, int32_t v2) const { Write(tag, 2, v1, v2, 0); }
    void Write(const char* tag, int32_t v1, int32_t v2, int32_t v3) const { Write(tag, 3, v1, v2, v3); }
    void WriteString(const char* tag, const std::string& text, int count, int32_t v1 = 0, int32_t v2 = 0,
                     int32_t v3 = 0) const {
        if (Active()) writer_->WriteString(channel_, tag, text.c_str(), count, v1, v2, v3);
    }
    void WriteBytes(const char* tag, int32_t value, const uint8_t* bytes, size_t length) const {
        if (Active()) writer_->WriteBytes(channel_, tag, value, bytes, length);
    }

  private:
    void Write(const char* tag, int count, int32_t v1, int32_t v2, int32_t v3) const {
        if (Active()) writer_->Write(channel_, tag, count, v1, v2, v3);
    }

    ITraceWriter* writer_ = nullptr;  // owned by the device class, which outlives its channels
    int32_t channel_ = kNoTraceChannel;
};

// Entry and exit tags of an OPOS method: "M" plus three letters on entry, "m" on exit.
struct MethodTags {
    const char* entry;
    const char* exit;
};

namespace method_tags {
constexpr MethodTags kOpenService{"MOpn", "mOpn"};
constexpr MethodTags kClose{"MCls", "mCls"};
constexpr MethodTags kClaim{"MClm", "mClm"};
constexpr MethodTags kRelease{"MRls", "mRls"};
constexpr MethodTags kCheckHealth{"MChk", "mChk"};
constexpr MethodTags kDirectIO{"MDio", "mDio"};
constexpr MethodTags kGetPropertyNumber{"MGpN", "mGpN"};
constexpr MethodTags kSetPropertyNumber{"MSpN", "mSpN"};
constexpr MethodTags kGetPropertyString{"MGpS", "mGpS"};
constexpr MethodTags kClearOutput{"MCot", "mCot"};
constexpr MethodTags kCOFreezeEvents{"MCFz", "mCFz"};
constexpr MethodTags kClearInput{"MCIn", "mCIn"};
// The port servers' automation interface adds these.
constexpr MethodTags kLogicalReset{"MLRs", "mLRs"};
constexpr MethodTags kWritePort{"MWpt", "mWpt"};
constexpr MethodTags kReadPort{"MRpt", "mRpt"};
constexpr MethodTags kGetOutputResult{"MGOR", "mGOR"};
constexpr MethodTags kSOErrorResponse{"MERs", "mERs"};
constexpr MethodTags kSound{"MSnd", "mSnd"};
constexpr MethodTags kSoundImmediate{"MSnI", "mSnI"};
constexpr MethodTags kOpenDrawer{"MOpD", "mOpD"};
}  // namespace method_tags

// Tags of a delivered event of `kind` ("EDat"/"eDat" ...); empty tags for an unknown kind.
MethodTags EventTraceTags(int32_t kind);

// The trace of one OPOS method call: the entry record is written at construction, the exit record
// by Exit, which hands the result through so a method can end with `return trace.Exit(code);`.
//
//   long CScanner::Claim(long timeout) {
//       CMethodTrace trace(methodTrace_, method_tags::kClaim, timeout);
//       ...
//       return trace.Exit(SetResultCode(result, "Claim"));
//   }
class CMethodTrace {
  public:
    CMethodTrace(const CTraceChannel& channel, const MethodTags& tags) : channel_(channel), tags_(tags) {
        channel_.Write(tags_.entry);
    }
    CMethodTrace(const CTraceChannel& channel, const MethodTags& tags, int32_t v1)
        : channel_(channel), tags_(tags) {
        channel_.Write(tags_.entry, v1);
    }
    CMethodTrace(const CTraceChannel& channel, const MethodTags& tags, int32_t v1, int32_t v2)
        : channel_(channel), tags_(tags) {
        channel_.Write(tags_.entry, v1, v2);
    }
    // A text entry (OpenService: the device name; DirectIO: the text) with `count` values.
    CMethodTrace(const CTraceChannel& channel, const MethodTags& tags, const std::string& text, int count,
                 int32_t v1 = 0, int32_t v2 = 0)
        : channel_(channel), tags_(tags) {
        channel_.WriteString(tags_.entry, text, count, v1, v2);
    }
    CMethodTrace(const CMethodTrace&) = delete;
    CMethodTrace& operator=(const CMethodTrace&) = delete;

    int32_t Exit(int32_t result) const {
        channel_.Write(tags_.exit, result);
        return result;
    }
    int32_t Exit(int32_t result, int32_t resultCodeExtended) const {
        channel_.Write(tags_.exit, result, resultCodeExtended);
        return result;
    }

  private:
    // The owner's channel itself, not a copy: once Close has closed the channels the exit record is
    // dropped instead of going to a handle that the trace library may have given to another client.
    const CTraceChannel& channel_;
    MethodTags tags_;
};
