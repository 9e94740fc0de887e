// CKvTrace under Wine: a program traces through the binding when TraceWriter.DLL is beside it, and
// runs silently without it. The program is trace_test_client, copied into folders of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "tests/framework/events/EventTestDevice.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/trace/support/TraceTestSupport.h"

namespace {

using tracetest::TraceAreaView;

constexpr uint32_t kEntry = 16;
constexpr uint32_t kRingBytes = 256 * 16;

// Index of the ring that bears name, or -1.
int FindRing(const TraceAreaView& area, const std::string& name) {
    for (uint32_t i = 0; i < kEntry; ++i) {
        if (area.Text(48 + 32 * i + 4, 16) == name) return static_cast<int>(i);
    }
    return -1;
}

std::vector<uint8_t> Slot(const TraceAreaView& area, int ring, uint32_t slot) {
    const uint8_t* at = area.Bytes() + 48 + 32 * kEntry + ring * kRingBytes + slot * 16;
    return std::vector<uint8_t>(at, at + 16);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

class KvTraceBindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tracetest::TraceAreaExists()) << "another process holds the trace area DUMPDLLFILEMAP";
        // Keeps the area alive (with the default geometry) after the client has ended.
        library_.Reset(::LoadLibraryW(tracetest::TraceWriterPath().c_str()));
        ASSERT_TRUE(library_.Valid());
        tracetest::MapTraceArea(library_.Get());
    }

    // Copies the client, and TraceWriter.dll when asked, into folder; runs it there.
    DWORD RunClient(const tracetest::TempFolder& folder, bool withLibrary, const std::wstring& deviceName) {
        const std::wstring client = folder.File(L"client.exe");
        if (!::CopyFileW(tracetest::ClientPath().c_str(), client.c_str(), FALSE)) return 0xFFFFFFFEu;
        if (withLibrary && !::CopyFileW(tracetest::TraceWriterPath().c_str(),
                                        folder.File(L"TraceWriter.dll").c_str(), FALSE)) {
            return 0xFFFFFFFEu;
        }
        return tracetest::RunProgram(client, L"bind " + deviceName, folder.Path());
    }

    tracetest::DumpSettingsKey settings_;
    platform::UniqueModule library_;
};

TEST_F(KvTraceBindingTest, TracesWhenTheLibraryIsBesideTheProgram) {
    tracetest::TempFolder folder;
    ASSERT_EQ(RunClient(folder, true, L"KorvaneBindingDevice"), 20u);

    TraceAreaView area;
    ASSERT_TRUE(area.Valid());
    // The last 14 characters of the device name, counting character '0', channel letter.
    const int main = FindRing(area, "eBindingDevice0M");
    const int event = FindRing(area, "eBindingDevice0E");
    ASSERT_GE(main, 0);
    ASSERT_GE(event, 0);
    EXPECT_EQ(area.Bytes()[48 + 32 * main + 22], 0) << "closed again";
    EXPECT_EQ(area.U16(48 + 32 * main + 27), 5u);
    EXPECT_EQ(area.U16(48 + 32 * event + 27), 1u);

    const auto tag = [](const char* t, std::vector<uint8_t> rest) {
        std::vector<uint8_t> out(t, t + 4);
        out.insert(out.end(), rest.begin(), rest.end());
        out.resize(16, 0);
        return out;
    };
    EXPECT_EQ(Slot(area, main, 0), tag("MOpn", Bytes({42, 0, 0, 0})));
    EXPECT_EQ(Slot(area, main, 1), tag("PSnd", Bytes({3, 0, 0, 0, 0x1B, 0x40, 0x0A, 0})));
    EXPECT_EQ(Slot(area, main, 2), tag("MDio", Bytes({9, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f'})));
    const char* block = "0123456789abcdefXYZ";
    EXPECT_EQ(Slot(area, main, 3), std::vector<uint8_t>(block, block + 16));
    EXPECT_EQ(Slot(area, main, 4), tag("XYZ", {}));
    EXPECT_EQ(Slot(area, event, 0), tag("EDat", Bytes({7, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'})));
}

// Whether a record with `tag` is among the records written to `ring`.
bool RingHolds(const TraceAreaView& area, int ring, const char* tag) {
    const uint32_t written = area.U16(48 + 32 * ring + 27);
    for (uint32_t slot = 0; slot < written && slot < kRingBytes / 16; ++slot) {
        const std::vector<uint8_t> record = Slot(area, ring, slot);
        if (std::memcmp(record.data(), tag, 4) == 0) return true;
    }
    return false;
}

// A service object with Trace_Separate writes what its event thread records, the thread's end
// among it, on the event channel, and its methods on the method channel.
TEST_F(KvTraceBindingTest, AServiceObjectWritesItsEventThreadsEndOnTheEventChannel) {
    // This process has loaded TraceWriter (SetUp): the service object's binding finds it by name.
    harness::DeviceProfile profile(CEventTestDevice::kProfileClass, "KorvaneSeparate", "x");
    profile.SetString("Trace_Separate", "TRUE");
    platform::ComPtr<IDispatch> device;
    ASSERT_EQ(CEventTestDevice::CreateInstance(IID_IDispatch, device.ReceiveVoid()), S_OK);
    harness::StandInControlObject co;
    ASSERT_EQ(co.OpenWith(device.Get(), "Output", "KorvaneSeparate"), 0);
    ASSERT_EQ(co.Close(), 0);

    TraceAreaView area;
    ASSERT_TRUE(area.Valid());
    const int methods = FindRing(area, "orvaneSeparate0M");
    const int events = FindRing(area, "orvaneSeparate0E");
    ASSERT_GE(methods, 0);
    ASSERT_GE(events, 0);
    EXPECT_TRUE(RingHolds(area, methods, "MCls"));
    EXPECT_TRUE(RingHolds(area, events, "EEnd"));
    EXPECT_FALSE(RingHolds(area, methods, "EEnd"));
}

TEST_F(KvTraceBindingTest, SilentWithoutTheLibrary) {
    tracetest::TempFolder folder;
    ASSERT_EQ(RunClient(folder, false, L"SilentDevice"), 10u);
    TraceAreaView area;
    ASSERT_TRUE(area.Valid());
    EXPECT_EQ(FindRing(area, "SilentDevice0M"), -1);
    EXPECT_EQ(FindRing(area, "SilentDevice0E"), -1);
}

}  // namespace
