// A device simulator served on a named pipe of its own, which a device profile names as its Port: a
// port server program started by COM opens the pipe for the device's service objects. It serves from
// construction to destruction.
//
//   harness::UnitOnPipe<sim::RemoteKeyboardDevice> unit("rkservice", config);
//   profile.SetString("Port", unit.Pipe());
//   unit->TurnKey(3);
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "tests/harness/UniqueName.h"

namespace harness {

// What a test keeps of a served simulator whatever its kind: the pipe's whole name.
class PipeUnit {
  public:
    virtual ~PipeUnit() = default;
    PipeUnit(const PipeUnit&) = delete;
    PipeUnit& operator=(const PipeUnit&) = delete;

    const std::string& Pipe() const { return pipe_; }
    // What the host sent so far that the simulator would not take (empty in a healthy run), and
    // forgotten: a simulator that serves one test after another answers for each on its own.
    virtual std::string TakeRefusals() = 0;

  protected:
    explicit PipeUnit(const char* tag) : pipe_("\\\\.\\pipe\\" + UniqueName(tag)) {}

  private:
    std::string pipe_;
};

// `Device` is a simulator that serves itself on a pipe (ServeOnPipe, sim::ServedDevice).
template <class Device>
class UnitOnPipe final : public PipeUnit {
  public:
    template <class... Args>
    explicit UnitOnPipe(const char* tag, Args&&... args)
        : PipeUnit(tag), device_(std::forward<Args>(args)...) {
        device_.ServeOnPipe(Pipe());
    }

    std::string TakeRefusals() override {
        return device_.With([](auto& simulator, uint32_t) {
            std::string text = simulator.DescribeRefusals();
            simulator.ClearRefusals();
            return text;
        });
    }

    Device& operator*() { return device_; }
    Device* operator->() { return &device_; }
    const Device* operator->() const { return &device_; }

  private:
    Device device_;
};

}  // namespace harness
