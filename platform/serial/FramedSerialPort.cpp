/*
 * Connects a named byte channel and runs it as the transport of an EmulatedSerialPort, framing
 * outgoing data, line and settings changes and decoding incoming frames. A reader thread owns the
 * decoding loop and passes data and modem status to the base through a FrameSink. Open waits for
 * the first modem-status frame before it reports success and sends the initial lines. Shut marks
 * the port as closing, stops the emulation, shuts down and drops the channel, and joins the
 * reader. mutex_ and changed_ here guard only the channel and the handshake flags, apart from the
 * base's own locks.
 */
#include "platform/serial/FramedSerialPort.h"

#include "platform/core/PipeFrames.h"

namespace platform {

FramedSerialPort::~FramedSerialPort() {
    // Joins the reader before the members it uses are destroyed.
    Shut();
}

BOOL FramedSerialPort::Open(const std::string& name) {
    if (IsOpen()) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Also resets closing_ handling: a reader thread still joinable from the previous session must
    // be joined before reader_ is assigned again.
    Shut();  // a reader left from a link that was lost
    DWORD error = ERROR_FILE_NOT_FOUND;
    // A null channel means the connect failed; error holds its code, or ERROR_FILE_NOT_FOUND if it
    // was left untouched.
    std::shared_ptr<ByteChannel> channel = Connect(name, &error);
    if (!channel) {
        ::SetLastError(error);
        return FALSE;
    }
    // Started before the reader exists, so the first frames it decodes find the emulation open.
    Start();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel_ = channel;
        closing_ = modemKnown_ = readerEnded_ = false;
    }
    // The reader holds its own shared_ptr, so the channel stays alive while the thread uses it,
    // even after Shut drops channel_.
    reader_ = std::thread([this, channel] { Reader(channel); });
    bool known = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Success needs a modem-status frame within kFirstModemWaitMs while the reader is still
        // running.
        changed_.wait_for(lock, std::chrono::milliseconds(kFirstModemWaitMs),
                          [&] { return modemKnown_ || readerEnded_; });
        known = modemKnown_ && !readerEnded_;
    }
    if (known && SendInitialLines()) return TRUE;
    // A device end that hangs up at once is as good as absent; one that stays silent did not answer.
    error = known || readerEnded_ ? ERROR_FILE_NOT_FOUND : ERROR_SEM_TIMEOUT;
    Shut();
    ::SetLastError(error);
    return FALSE;
}

BOOL FramedSerialPort::Close() {
    if (!IsOpen()) {
        // A closed port may still have a reader from a lost link, and Shut joins it.
        Shut();
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Shut();
    return TRUE;
}

void FramedSerialPort::Shut() {
    std::shared_ptr<ByteChannel> channel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the channel closes, so the reader's exit is treated as a shutdown and does
        // not report a lost link.
        closing_ = true;
        channel = std::move(channel_);
    }
    // Pending operations complete with ERROR_OPERATION_ABORTED before the channel goes down, so
    // they never see kRemovedPortError.
    Stop(ERROR_OPERATION_ABORTED);
    if (channel) channel->Shutdown();
    // Joined last, after the channel is shut down, so a reader blocked in Read can return.
    if (reader_.joinable()) reader_.join();
}

void FramedSerialPort::Reader(std::shared_ptr<ByteChannel> channel) {
    struct Sink : FrameSink {
        explicit Sink(FramedSerialPort& port) : port(port) {}
        void OnData(const uint8_t* data, size_t size) override { port.DeliverData(data, size); }
        void OnModemStatus(uint8_t status) override {
            port.DeliverModemStatus(status);
            // The flag is set after DeliverModemStatus, so by the time Open sees modemKnown_ the
            // modem lines are already in the base.
            std::lock_guard<std::mutex> lock(port.mutex_);
            port.modemKnown_ = true;
            port.changed_.notify_all();
        }
        FramedSerialPort& port;
    } sink(*this);
    FrameDecoder decoder;
    uint8_t buffer[4096];
    for (;;) {
        const size_t got = channel->Read(buffer, sizeof(buffer));
        // A read of zero ends the session.
        if (got == 0) break;
        decoder.Feed(buffer, got, sink);
    }
    bool closing = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readerEnded_ = true;
        closing = closing_;
        changed_.notify_all();
    }
    // An end not caused by Shut is reported as a lost link.
    if (!closing) LinkLost();
}

bool FramedSerialPort::SendBytes(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<ByteChannel> channel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy is taken under the lock, so Shut can drop channel_ while a send is in progress;
        // after Shut the send fails.
        channel = channel_;
    }
    return channel && channel->Write(bytes.data(), bytes.size());
}

bool FramedSerialPort::SendData(const uint8_t* data, size_t size) {
    std::vector<uint8_t> frames;
    // The data is split into data frames of at most kMaxDataFrame each and written in one call.
    AppendDataFrames(frames, data, size, kMaxDataFrame);
    return SendBytes(frames);
}

bool FramedSerialPort::SendLines(uint8_t lines) {
    std::vector<uint8_t> frame;
    AppendFrame(frame, kFrameLines, &lines, 1);
    return SendBytes(frame);
}

bool FramedSerialPort::SendSettings(const std::string& text) {
    std::vector<uint8_t> frame;
    AppendFrame(frame, kFrameSettings, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return SendBytes(frame);
}

}  // namespace platform
