/*
 * Connect creates a Connection, keeps it in waiting_ for Accept and in current_ to refuse a second
 * open, and returns the host LineEnd. Accept gives the device LineEnd the same Connection. Each
 * end writes into the peer's queue and reads its own, under the Connection's mutex. Closing either
 * side stops writes both ways.
 */
#include "platform/serial/InProcessLine.h"

#include <algorithm>
#include <deque>

namespace platform {

struct InProcessLine::Connection {
    std::mutex mutex;
    std::condition_variable changed;
    // queue[kHostSide] therefore holds the bytes travelling from the device to the host.
    std::deque<uint8_t> queue[2];  // indexed by the receiving side
    bool closed[2] = {false, false};
};

namespace {

constexpr int kHostSide = 0;
constexpr int kDeviceSide = 1;

// One side of a connection; closing it (Shutdown or destruction) ends the connection for both.
class LineEnd final : public ByteChannel {
  public:
    LineEnd(std::shared_ptr<InProcessLine::Connection> connection, int side)
        : connection_(std::move(connection)), side_(side) {}
    ~LineEnd() override { Shutdown(); }

    size_t Read(uint8_t* buffer, size_t size) override {
        auto& c = *connection_;
        std::unique_lock<std::mutex> lock(c.mutex);
        auto& in = c.queue[side_];
        // After the peer closes, queued bytes still arrive, and an empty queue then yields 0. Once
        // this side is closed, Read returns 0 at once even with bytes queued.
        c.changed.wait(lock, [&] { return !in.empty() || c.closed[0] || c.closed[1]; });
        if (c.closed[side_]) return 0;
        // For example, a 10-byte buffer with 3 bytes queued returns 3 and empties the queue.
        const size_t count = std::min(size, in.size());
        std::copy_n(in.begin(), count, buffer);
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    bool Write(const uint8_t* data, size_t size) override {
        auto& c = *connection_;
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.closed[0] || c.closed[1]) return false;
        c.queue[1 - side_].insert(c.queue[1 - side_].end(), data, data + size);
        c.changed.notify_all();
        return true;
    }

    void Shutdown() override {
        auto& c = *connection_;
        std::lock_guard<std::mutex> lock(c.mutex);
        c.closed[side_] = true;
        c.changed.notify_all();
    }

  private:
    std::shared_ptr<InProcessLine::Connection> connection_;
    int side_;
};

}  // namespace

void InProcessLine::Listen() {
    std::lock_guard<std::mutex> lock(mutex_);
    listening_ = true;
}

void InProcessLine::StopListening() {
    std::lock_guard<std::mutex> lock(mutex_);
    listening_ = false;
    waiting_.reset();
    changed_.notify_all();
}

std::unique_ptr<ByteChannel> InProcessLine::Accept() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ != nullptr || !listening_; });
    if (!listening_) return nullptr;
    // Moving out of waiting_ leaves it null, so the next Accept waits for a new Connect.
    return std::make_unique<LineEnd>(std::move(waiting_), kDeviceSide);
}

std::unique_ptr<ByteChannel> InProcessLine::Connect(DWORD* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!listening_) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // current_ is weak, so once both ends of the last connection are destroyed the lock fails and
    // a new open is allowed. While those ends live, only a closed host end frees the port.
    if (auto current = current_.lock()) {
        std::lock_guard<std::mutex> connectionLock(current->mutex);
        if (!current->closed[kHostSide]) {
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
    }
    auto connection = std::make_shared<Connection>();
    waiting_ = connection;
    current_ = connection;
    changed_.notify_all();
    return std::make_unique<LineEnd>(std::move(connection), kHostSide);
}

}  // namespace platform
