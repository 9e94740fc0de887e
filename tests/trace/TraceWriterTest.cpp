// TraceWriter.dll under Wine: its exports, the area its first call makes from the configuration,
// the ring functions, two processes tracing into one area with a byte-exact dump, and the save paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/trace/support/TraceTestSupport.h"
#include "trace/TraceWriterApi.h"

namespace {

constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails

using tracetest::TraceAreaView;

// TraceWriter.dll loaded by path for one test; unloading it ends the area when no one else maps it.
class TraceWriterLibrary {
  public:
    // Each export is looked up by name. Any one missing leaves its pointer null and Loaded()
    // false.
    TraceWriterLibrary() : module_(::LoadLibraryW(tracetest::TraceWriterPath().c_str())) {
        if (!module_) return;
        open = Lookup<OPOSTraceOpenExFn>("OPOSTraceOpenEx");
        trace = Lookup<OPOSTraceExFn>("OPOSTraceEx");
        close = Lookup<OPOSTraceCloseExFn>("OPOSTraceCloseEx");
        fileSave = Lookup<OPOSTraceFileSaveExFn>("OPOSTraceFileSaveEx");
        saveCore = Lookup<OPOSTraceSaveCoreFn>("OPOSTraceSaveCore");
    }
    bool Loaded() const { return module_.Valid() && open && trace && close && fileSave && saveCore; }
    HMODULE Module() const { return module_.Get(); }

    OPOSTraceOpenExFn open = nullptr;
    OPOSTraceExFn trace = nullptr;
    OPOSTraceCloseExFn close = nullptr;
    OPOSTraceFileSaveExFn fileSave = nullptr;
    OPOSTraceSaveCoreFn saveCore = nullptr;

  private:
    template <class Function>
    Function Lookup(const char* name) {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_.Get(), name)));
    }
    // Frees the library when the wrapper goes, which ends the area if no other process maps it.
    platform::UniqueModule module_;
};

class TraceWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The area is machine-wide; these tests need to be the ones that create it.
        ASSERT_FALSE(tracetest::TraceAreaExists()) << "another process holds the trace area DUMPDLLFILEMAP";
    }

    // Tests write their registry values through this before loading the library, since the area is
    // shaped from the configuration when it is first made.
    tracetest::DumpSettingsKey settings_;
};

// Destroys each window of the enumerated thread and returns TRUE so that enumeration goes on.
BOOL CALLBACK DestroyThreadWindow(HWND window, LPARAM) {
    ::DestroyWindow(window);
    return TRUE;
}

// Appends the low bytes of value, least significant first.
void Append(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Pads the text with zeros to field bytes. field must be at least strlen(text), or the size_t
// subtraction wraps.
void AppendText(std::vector<uint8_t>& out, const char* text, size_t field) {
    const size_t length = std::strlen(text);
    out.insert(out.end(), text, text + length);
    out.resize(out.size() + field - length, 0);
}

// A 16-byte record: a 4-byte tag, then three little-endian 32-bit values.
std::vector<uint8_t> Record16(const char* tag, uint32_t a, uint32_t b, uint32_t c) {
    std::vector<uint8_t> record(tag, tag + 4);
    Append(record, a, 4);
    Append(record, b, 4);
    Append(record, c, 4);
    return record;
}

TEST_F(TraceWriterTest, ExportsExactlyTheFiveNamesInOrdinalOrder) {
    TraceWriterLibrary library;
    ASSERT_TRUE(library.Loaded());
    // Walks the loaded image's DOS and NT headers to reach its export directory.
    const auto* base = reinterpret_cast<const uint8_t*>(library.Module());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    ASSERT_EQ(exports->NumberOfNames, 5u);
    EXPECT_EQ(exports->Base, 1u);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    // The names are listed in sorted order. The loop below requires the n-th sorted name to have
    // ordinal n, counted from base 1.
    const char* expected[] = {"OPOSTraceCloseEx", "OPOSTraceEx", "OPOSTraceFileSaveEx", "OPOSTraceOpenEx",
                              "OPOSTraceSaveCore"};
    for (DWORD i = 0; i < 5; ++i) {
        EXPECT_STREQ(reinterpret_cast<const char*>(base + names[i]), expected[i]);
        EXPECT_EQ(ordinals[i] + exports->Base, i + 1);
    }
}

TEST_F(TraceWriterTest, DefaultAreaLayout) {
    TraceWriterLibrary library;
    ASSERT_TRUE(library.Loaded());
    tracetest::MapTraceArea(library.Module());
    TraceAreaView area;
    ASSERT_TRUE(area.Valid());
    // The mapping must be at least the 66096 bytes the default geometry needs.
    EXPECT_GE(area.Size(), 66096u);
    EXPECT_EQ(area.Text(0, 2), "DS");
    EXPECT_EQ(area.U32(2), 16u);
    EXPECT_EQ(area.U32(6), 256u);
    EXPECT_EQ(area.U32(10), 16u);
    EXPECT_EQ(area.Text(14, 32), "C:\\TraceWriter.DMP");
    EXPECT_EQ(area.U16(46), 16u);
    // The second record starts at 48 + 32 = 80. Its ring begins at 560 + 4096 = 4656 and is 256 *
    // 16 = 4096 bytes long.
    EXPECT_EQ(area.Text(48 + 32, 4), "FLSV");
    EXPECT_EQ(area.U32(48 + 32 + 23), 4656u);
    EXPECT_EQ(area.U16(48 + 32 + 20), 4096u);
}

TEST_F(TraceWriterTest, RegistryShapesTheArea) {
    struct Value {
        const wchar_t* name;
        DWORD number;
        const wchar_t* text = nullptr;  // set as REG_SZ when not null
    };
    struct Case {
        const char* what;
        std::vector<Value> values;
        uint32_t entry, maxTraceNum, traceLen;
        const char* dumpFile;
    };
    // The cases run 4, 100, 8 up to 16, 256, 16; then 200, 5000, 100 down to 128, 1024, 64. A
    // 31-character path and numbers or paths stored as text (including an empty one) fall back to
    // the defaults.
    const Case cases[] = {
        {"below the ranges",
         {{L"Entry", 4}, {L"MaxTraceNum", 100}, {L"TraceLen", 8}},
         16,
         256,
         16,
         "C:\\TraceWriter.DMP"},
        {"above the ranges",
         {{L"Entry", 200}, {L"MaxTraceNum", 5000}, {L"TraceLen", 100}, {L"DumpFile", 0, L"D:\\dumps\\t.dmp"}},
         128,
         1024,
         64,
         "D:\\dumps\\t.dmp"},
        {"-1 is above", {{L"Entry", 0xFFFFFFFF}}, 128, 256, 16, "C:\\TraceWriter.DMP"},
        {"in range; path of 31 characters",
         {{L"Entry", 10},
          {L"MaxTraceNum", 130},
          {L"TraceLen", 20},
          {L"DumpFile", 0, L"C:\\abcdefghijklmnopqrstuvwxyz.d"}},
         10,
         130,
         20,
         "C:\\TraceWriter.DMP"},
        {"a number stored as text counts as missing",
         {{L"Entry", 0, L"20"}, {L"DumpFile", 0, L""}},
         16,
         256,
         16,
         "C:\\TraceWriter.DMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracetest::DumpSettingsKey key;
        for (const Value& v : c.values) {
            if (v.text != nullptr) {
                key.SetString(v.name, v.text);
            } else {
                key.SetDword(v.name, v.number);
            }
        }
        {
            TraceWriterLibrary library;
            ASSERT_TRUE(library.Loaded());
            tracetest::MapTraceArea(library.Module());
            TraceAreaView area;
            ASSERT_TRUE(area.Valid());
            // The area reflects the clamped geometry, whatever raw values the registry held.
            EXPECT_EQ(area.U32(2), c.entry);
            EXPECT_EQ(area.U32(6), c.maxTraceNum);
            EXPECT_EQ(area.U32(10), c.traceLen);
            EXPECT_EQ(area.Text(14, 32), c.dumpFile);
            // The area must be at least entry * (slots * slot size + 32) + 48 bytes.
            EXPECT_GE(area.Size(), c.entry * (c.maxTraceNum * c.traceLen + 32) + 48);
        }
        // The library's scope ends first, so the next case has to create a fresh area from its own
        // values.
        ASSERT_FALSE(tracetest::TraceAreaExists());
    }
}

// Holds a named mutex on a thread of its own, as another process does while it writes a dump,
// until Release(); a test stuck behind it gets it back after a bounded time.
class HeldMutex {
  public:
    // Waits up to 10 seconds for the helper thread to own the mutex before the test goes on.
    explicit HeldMutex(const wchar_t* name)
        : name_(name),
          held_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_.Reset(::CreateThread(nullptr, 0, &HeldMutex::Run, this, 0, nullptr));
        ::WaitForSingleObject(held_.Get(), 10000);
    }
    ~HeldMutex() { Release(); }
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;

    // True when the mutex was still held until now, not given up by the time limit.
    bool Release() {
        ::SetEvent(release_.Get());
        ::WaitForSingleObject(thread_.Get(), INFINITE);
        // Returns false when the thread's 15-second limit ran out before Release() was called.
        return heldUntilAsked_;
    }

  private:
    static DWORD WINAPI Run(void* context) {
        auto* self = static_cast<HeldMutex*>(context);
        platform::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, self->name_));
        // The thread creates or opens the named mutex and blocks until it owns it. A failure here
        // ends the thread without ever signalling held_.
        if (!mutex || ::WaitForSingleObject(mutex.Get(), INFINITE) != WAIT_OBJECT_0) return 1;
        ::SetEvent(self->held_.Get());
        self->heldUntilAsked_ = ::WaitForSingleObject(self->release_.Get(), 15000) == WAIT_OBJECT_0;
        ::ReleaseMutex(mutex.Get());
        return 0;
    }

    const wchar_t* name_;
    platform::UniqueHandle held_;
    platform::UniqueHandle release_;
    platform::UniqueHandle thread_;
    bool heldUntilAsked_ = false;
};

TEST_F(TraceWriterTest, LoadingWaitsForNoDumpAndTheFirstCallMapsTheArea) {
    // The mutex is held as a dump writer holds it. Loading must neither wait for it nor create the
    // area.
    HeldMutex dump(L"OlePosDumpMutex");
    TraceWriterLibrary library;
    ASSERT_TRUE(library.Loaded());
    EXPECT_FALSE(tracetest::TraceAreaExists());
    // Release() returns true only if the load finished before the helper's 15-second limit.
    EXPECT_TRUE(dump.Release()) << "loading the library waited for the dump to end";

    ::SetLastError(0x4321);
    // Even with no channel opened, this first call maps the area and stores its record, so ring
    // 0's next slot becomes 1.
    EXPECT_EQ(library.trace(0, "MOpn", 4), 0);
    EXPECT_EQ(::GetLastError(), 0x4321u) << "the call that maps the area keeps the caller's last error";
    EXPECT_TRUE(tracetest::TraceAreaExists());
    TraceAreaView area;
    ASSERT_TRUE(area.Valid());
    EXPECT_EQ(area.U16(48 + 27), 1u) << "the first call's record is stored";
}

TEST_F(TraceWriterTest, FirstCallsFromManyThreadsShareOneArea) {
    TraceWriterLibrary library;
    ASSERT_TRUE(library.Loaded());
    constexpr int kThreads = 8;
    // A manual-reset event releases all eight threads together, so their first calls race to
    // create the area.
    platform::UniqueHandle start(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // -100 marks a thread whose open never stored a result.
    std::vector<LONG> rings(kThreads, -100);
    std::vector<std::thread> callers;
    for (int i = 0; i < kThreads; ++i) {
        callers.emplace_back([&, i] {
            ::WaitForSingleObject(start.Get(), INFINITE);
            rings[i] = library.open(("Thread" + std::to_string(i)).c_str());
        });
    }
    ::SetEvent(start.Get());
    for (std::thread& caller : callers) caller.join();
    std::sort(rings.begin(), rings.end());
    // After sorting, the results must be exactly 0 to 7: distinct rings in one shared directory.
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(rings[i], i) << "every thread has a ring of one area";
}

TEST_F(TraceWriterTest, RingFunctionsAndTheirErrors) {
    TraceWriterLibrary library;
    ASSERT_TRUE(library.Loaded());
    EXPECT_EQ(library.open("Printer0M"), 0);
    TraceAreaView area;  // mapped by the first call
    ASSERT_TRUE(area.Valid());
    // Ring r's next-slot field sits at byte 27 of its record, at 48 + 32 * r.
    const auto nextSlot = [&](int ring) { return area.U16(48 + 32 * ring + 27); };

    // These are in order: an open name, an empty name and a null name. A different suffix is a
    // different name and gets ring 1.
    EXPECT_EQ(library.open("Printer0M"), kTraceNameOpen);
    EXPECT_EQ(library.open(""), kTraceNoRing);
    EXPECT_EQ(library.open(nullptr), kTraceNoRing);
    EXPECT_EQ(library.open("Printer0E"), 1);

    const auto record = Record16("MOpn", 1, 2, 3);
    ::SetLastError(0x1234);
    EXPECT_EQ(library.trace(0, record.data(), 16), 0);
    EXPECT_EQ(::GetLastError(), 0x1234u) << "the caller's last error is kept";
    // The record lands in ring 0's first slot, bytes 560 to 575.
    EXPECT_EQ(std::vector<uint8_t>(area.Bytes() + 560, area.Bytes() + 576), record);
    EXPECT_EQ(nextSlot(0), 1);

    // Nothing is written for a bad index, no data or a negative length.
    EXPECT_EQ(library.trace(-1, record.data(), 16), 0);
    EXPECT_EQ(library.trace(16, record.data(), 16), 0);
    EXPECT_EQ(library.trace(1, nullptr, 16), 0);
    EXPECT_EQ(library.trace(1, record.data(), -1), 0);
    // None of the four rejected calls advanced ring 1.
    EXPECT_EQ(nextSlot(1), 0);

    EXPECT_EQ(library.close(-1), 0);
    EXPECT_EQ(library.close(16), 0);
    EXPECT_EQ(library.close(0), 0);
    // Closing clears the in-use byte at offset 22 of record 0.
    EXPECT_EQ(area.Bytes()[48 + 22], 0);
    EXPECT_EQ(library.open("Printer0M"), 0);

    // Rings 2 to 15 fill the directory. A further name is refused until ring 7 is closed and
    // reused.
    for (int i = 2; i < 16; ++i) ASSERT_EQ(library.open(("Dev" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(library.open("Late0M"), kTraceNoRing);
    library.close(7);
    EXPECT_EQ(library.open("Late0M"), 7);
}

// A record takes its slot by an atomic update of the area and waits for nothing: the library makes no
// mutex per ring, and one that a writer elsewhere holds by that name does not hold a record up.
TEST_F(TraceWriterTest, ARecordWaitsForNoRingMutex) {
    TraceWriterLibrary library;
    ASSERT_TRUE(library.Loaded());
    ASSERT_EQ(library.open("NoWait0M"), 0);
    library.trace(0, "MOpn", 4);
    // After one record, no mutex by the ring's name exists.
    EXPECT_FALSE(platform::UniqueHandle(::OpenMutexW(SYNCHRONIZE, FALSE, L"OlePosTraceMutex0")).Valid())
        << "a record made a ring mutex";

    // This thread owns the mutex from creation. The writer must still store its record within
    // kPatienceMs.
    const platform::UniqueHandle held(::CreateMutexW(nullptr, TRUE, L"OlePosTraceMutex0"));
    ASSERT_TRUE(held.Valid());
    const platform::UniqueHandle stored(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread writer([&] {
        library.trace(0, "MRec", 4);
        ::SetEvent(stored.Get());
    });
    const bool done = ::WaitForSingleObject(stored.Get(), kPatienceMs) == WAIT_OBJECT_0;
    ::ReleaseMutex(held.Get());
    writer.join();
    EXPECT_TRUE(done) << "the record waited for the ring mutex";
    TraceAreaView area;
    ASSERT_TRUE(area.Valid());
    // Both records are stored: the next slot is 2.
    EXPECT_EQ(area.U16(48 + 27), 2u);
}

TEST_F(TraceWriterTest, TwoProcessesTraceIntoOneAreaAndTheDumpIsByteExact) {
    TraceWriterLibrary library;  // this process creates the area with the defaults
    ASSERT_TRUE(library.Loaded());
    ASSERT_EQ(library.open("Parent0M"), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto record = Record16("Prnt", i, 0, ~i);
        library.trace(0, record.data(), static_cast<LONG>(record.size()));
    }
    library.trace(0, "MClm", 4);  // a short record is zero-filled to the slot

    // The second process's own configuration differs; it must follow the creator's geometry.
    settings_.SetDword(L"Entry", 40);
    settings_.SetDword(L"TraceLen", 64);
    tracetest::TempFolder folder;
    // The child writes 300 records on a new channel. Its exit code 101 is 100 + ring 1.
    ASSERT_EQ(
        tracetest::RunProgram(tracetest::ClientPath(),
                              L"raw \"" + tracetest::TraceWriterPath() + L"\" Child0M 300", folder.Path()),
        101u);

    const std::wstring dumpPath = folder.File(L"two.dmp");
    // The path is narrowed one UTF-16 unit per byte, which holds only while the folder path is
    // plain ASCII.
    ASSERT_EQ(library.saveCore(std::string(dumpPath.begin(), dumpPath.end()).c_str()), 0);
    const std::vector<uint8_t> file = tracetest::ReadFileBytes(dumpPath);

    // The fixture, from the layout: header, ring count, then per ring its record and its slots.
    std::vector<uint8_t> expected;
    // 66146 = 96 header bytes + 66050 data bytes, where 66050 = 2 + 16 * (32 + 4096).
    Append(expected, 66146, 4);
    Append(expected, 0, 2);
    Append(expected, 1, 1);
    Append(expected, 96, 4);
    Append(expected, 66050, 4);
    expected.resize(96, 0);
    Append(expected, 16, 2);
    for (uint32_t ring = 0; ring < 16; ++ring) {
        const char* name = ring == 0 ? "Parent0M" : ring == 1 ? "Child0M" : "";
        AppendText(expected, "FLSV", 4);
        AppendText(expected, name, 16);
        Append(expected, 4096, 2);
        Append(expected, ring == 0 ? 1 : 0, 1);  // the parent's channel is still open
        Append(expected, 560 + ring * 4096, 4);
        // The parent stored 4 records. The child's 300 records on 256 slots leave its next slot at
        // 300 - 256 = 44, with the wrapped flag set.
        Append(expected, ring == 0 ? 4 : ring == 1 ? 300 - 256 : 0, 2);
        Append(expected, ring == 1 ? 1 : 0, 1);
        Append(expected, 0, 2);
        const size_t ringStart = expected.size();
        if (ring == 0) {
            for (uint32_t i = 0; i < 3; ++i) {
                const auto record = Record16("Prnt", i, 0, ~i);
                expected.insert(expected.end(), record.begin(), record.end());
            }
            AppendText(expected, "MClm", 16);
        } else if (ring == 1) {
            // Wrapped: the oldest record (44) first, the newest (299) last.
            for (uint32_t i = 44; i < 300; ++i) {
                const auto record = Record16("Ctrl", i, 1, ~i);
                expected.insert(expected.end(), record.begin(), record.end());
            }
        }
        // Each ring's 4096 bytes are completed with zeros, for slots never written.
        expected.resize(ringStart + 4096, 0);
    }
    ASSERT_EQ(file.size(), expected.size());
    // Stops at the first differing byte and reports its offset.
    for (size_t i = 0; i < file.size(); ++i)
        ASSERT_EQ(file[i], expected[i]) << "first difference at byte " << i;
}

TEST_F(TraceWriterTest, SaveCoreTargetsAndFailures) {
    settings_.SetString(L"DumpFile", L"C:\\trwtest.dmp");
    TraceWriterLibrary library;
    ASSERT_TRUE(library.Loaded());
    const std::wstring configured = L"C:\\trwtest.dmp";

    // A null and an empty path both fall back to the configured DumpFile.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        ::DeleteFileW(configured.c_str());
        EXPECT_EQ(library.saveCore(path), 0);
        EXPECT_EQ(tracetest::ReadFileBytes(configured).size(), 66146u);
    }

    // A second dump replaces the first.
    ASSERT_EQ(library.open("Again0M"), 0);
    library.trace(0, "XXXX", 4);
    EXPECT_EQ(library.saveCore(nullptr), 0);
    const std::vector<uint8_t> replaced = tracetest::ReadFileBytes(configured);
    ASSERT_EQ(replaced.size(), 66146u);
    // Ring 0's first slot follows the 96-byte header, the 2-byte ring count and ring 0's 32-byte
    // record.
    EXPECT_EQ(std::memcmp(&replaced[96 + 2 + 32], "XXXX", 4), 0);
    ::DeleteFileW(configured.c_str());

    // A folder that does not exist gives kTraceSaveFailed, and no file is created.
    EXPECT_EQ(library.saveCore("C:\\no-such-folder\\x.dmp"), kTraceSaveFailed);
    EXPECT_EQ(::GetFileAttributesW(L"C:\\no-such-folder\\x.dmp"), INVALID_FILE_ATTRIBUTES);
}

// Without a display the dialogs cannot be shown; the dump is written all the same.
TEST_F(TraceWriterTest, FileSaveWritesTheDumpWithoutADisplay) {
    settings_.SetString(L"DumpFile", L"C:\\trwsave.dmp");
    {
        TraceWriterLibrary library;
        ASSERT_TRUE(library.Loaded());
        ::DeleteFileW(L"C:\\trwsave.dmp");
        EXPECT_EQ(library.fileSave(), 0);
        // The dump still has the full default size of 66146 bytes.
        EXPECT_EQ(tracetest::ReadFileBytes(L"C:\\trwsave.dmp").size(), 66146u);
        ::DeleteFileW(L"C:\\trwsave.dmp");
        // Should a dialog have come up after all, it goes with this thread's windows.
        ::EnumThreadWindows(::GetCurrentThreadId(), &DestroyThreadWindow, 0);
    }
    settings_.SetString(L"DumpFile", L"C:\\no-such-folder\\d.dmp");
    TraceWriterLibrary failing;
    ASSERT_TRUE(failing.Loaded());
    // The configured path lies in a folder that does not exist, so the save is reported as failed.
    EXPECT_EQ(failing.fileSave(), kTraceSaveFailed);
}

}  // namespace
