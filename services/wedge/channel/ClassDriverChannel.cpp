// The NT family's path: the keyboard class driver turns each typematic request into F3 and the
// typematic byte, so a command goes as the mark's request, then the command's.
#include <windows.h>

#include <array>

#include "services/wedge/channel/KeyboardPaths.h"
#include "services/wedge/channel/core/DosDeviceList.h"
#include "services/wedge/channel/core/TypematicCode.h"

namespace wedge {
namespace {

constexpr char kDosName[] = "KBD";
constexpr char kClassDevice[] = "\\Device\\KeyboardClass0";
constexpr char kDevicePath[] = "\\\\.\\KBD";
constexpr DWORD kSetTypematicControl = 0x000B0004;  // IOCTL_KEYBOARD_SET_TYPEMATIC

// KEYBOARD_TYPEMATIC_PARAMETERS, as the driver takes it.
struct TypematicParameters {
    uint16_t unitId;
    uint16_t rate;
    uint16_t delay;
};
static_assert(sizeof(TypematicParameters) == 6, "three 16-bit fields");

// The "KBD" definition when this channel made it; removed again with the channel.
class OwnDosDefinition {
  public:
    OwnDosDefinition() = default;
    ~OwnDosDefinition() { Remove(); }
    OwnDosDefinition(const OwnDosDefinition&) = delete;
    OwnDosDefinition& operator=(const OwnDosDefinition&) = delete;

    // Points "KBD" at the class device unless it points there already.
    void Ensure() {
        std::array<char, 256> targets{};
        const DWORD length = ::QueryDosDeviceA(kDosName, targets.data(), static_cast<DWORD>(targets.size()));
        if (length != 0 && DosTargetListHas(targets.data(), length, kClassDevice)) return;
        made_ = ::DefineDosDeviceA(DDD_RAW_TARGET_PATH, kDosName, kClassDevice) != FALSE;
    }

  private:
    void Remove() {
        if (!made_) return;
        ::DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, kDosName,
                           kClassDevice);
        made_ = false;
    }

    bool made_ = false;
};

class ClassDriverChannel final : public KeyboardChannel {
  public:
    explicit ClassDriverChannel(const ChannelSettings& settings) : KeyboardChannel(settings.trace) {}

    // False when "\\.\KBD" cannot be opened; the definition made for it goes with the channel.
    bool Open() {
        definition_.Ensure();
        device_.Reset(::CreateFileA(kDevicePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return device_.Valid();
    }

  private:
    SendResult Deliver(uint8_t command) override {
        // Without the command's pair the mark alone would leave the firmware waiting for a command.
        const auto requests = TypematicRequests(command);
        if (!requests) return {SendStatus::kNoPair, 0};
        for (const TypematicPair& pair : *requests) {
            TypematicParameters parameters{0, pair.rate, pair.delayMs};
            DWORD returned = 0;
            // After a refused mark the command's request would set a real typematic rate: stop.
            if (!::DeviceIoControl(device_.Get(), kSetTypematicControl, &parameters, sizeof parameters,
                                   nullptr, 0, &returned, nullptr)) {
                return {SendStatus::kDeviceError, ::GetLastError()};
            }
        }
        return {SendStatus::kSent, 0};
    }

    OwnDosDefinition definition_;  // declared before the device: removed after it is closed
    platform::UniqueHandle device_;
};

}  // namespace

std::unique_ptr<KeyboardChannel> OpenClassDriverChannel(const ChannelSettings& settings) {
    auto channel = std::make_unique<ClassDriverChannel>(settings);
    if (!channel->Open()) return nullptr;
    return channel;
}

}  // namespace wedge
