// The back-call side under Wine: a delivery thread binds its window to a callback object (POIF) that
// lives on this test's thread, in another apartment, and hands it records while the test pumps.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "portservers/shell/BackCallBinding.h"
#include "tests/harness/MessagePump.h"

namespace {

constexpr DWORD kBoundMs = 10000;  // only reached when something hangs

// A service object's callback object that records what arrives. It can lack names and fail calls.
class PoifDouble : public platform::DispatchObject<PoifDouble> {
  public:
    // The table maps each POIF name to a member of this double: one property, given GetVersion and
    // nullptr, and six methods. GetIDsOfNames and Invoke below fall back to it for every name they
    // do not refuse and every call they do not fail.
    static const platform::DispatchTable<PoifDouble>& Dispatch() {
        using P = PoifDouble;
        static const platform::DispatchTable<P> table{
            platform::DispProperty<P>(L"ServiceObjectVersion", &P::GetVersion, nullptr),
            platform::DispMethod<P>(L"POData", &P::POData),
            platform::DispMethod<P>(L"PODirectIO", &P::PODirectIO),
            platform::DispMethod<P>(L"POError", &P::POError),
            platform::DispMethod<P>(L"POOutputComplete", &P::POOutputComplete),
            platform::DispMethod<P>(L"POStatusUpdate", &P::POStatusUpdate),
            platform::DispMethod<P>(L"POProcessID", &P::POProcessID)};
        return table;
    }

    // Refuses a single-name lookup for any name in `missing`, as an object lacking that member
    // would: DISP_E_UNKNOWNNAME with DISPID_UNKNOWN in ids[0]. Lookups of several names at once,
    // and all other names, go to the table.
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        if (count == 1 && missing.count(names[0])) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        return DispatchObject::GetIDsOfNames(iid, names, count, locale, ids);
    }
    // A call to POData fails as `failure` says: an HRESULT of the call itself, or an exception raised
    // inside with its 16-bit code.
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        // Only the DISPID is checked, so the call fails whatever flags arrive. Any HRESULT other
        // than DISP_E_EXCEPTION is returned as the call's own result, and BackCallFailureTest
        // expects class 1 with that HRESULT as the code. DISP_E_EXCEPTION fills a zeroed EXCEPINFO
        // whose only set field is wCode 1234, which the test expects as class 2, code 1234.
        if (id == 2 && failWith != S_OK) {
            if (failWith != DISP_E_EXCEPTION) return failWith;
            if (exception != nullptr) {
                *exception = EXCEPINFO{};
                exception->wCode = 1234;
            }
            return DISP_E_EXCEPTION;
        }
        return DispatchObject::Invoke(id, iid, locale, flags, params, result, exception, argError);
    }

    long GetVersion() { return 1003000; }
    // Keeps every argument it was given. The byte fields are filled only for a non-null SAFEARRAY
    // of VT_UI1, so any other type leaves dataDims 0, dataLower -1 and dataBytes empty. That lets
    // the tests tell a one-dimensional array from lower bound 0 apart from anything else.
    void POData(long first, long unit, long count, const VARIANT& bytes) {
        calls.push_back("POData");
        dataFirst = first;
        dataUnit = unit;
        dataCount = count;
        dataType = bytes.vt;
        if (bytes.vt == (VT_ARRAY | VT_UI1) && bytes.parray != nullptr) {
            dataDims = ::SafeArrayGetDim(bytes.parray);
            ::SafeArrayGetLBound(bytes.parray, 1, &dataLower);
            dataBytes = *platform::BytesFromVariant(bytes);
        }
    }
    // Reads the text in, then changes both by-reference arguments: data 41 becomes 42 and the BSTR
    // is replaced. DirectIOTextArrivesAndTheCalleesWriteStaysThere uses this to see which of the
    // two the delivery copies back.
    void PODirectIO(long number, long* data, BSTR* text) {
        calls.push_back("PODirectIO");
        directNumber = number;
        directText = platform::AnsiFromBstr(*text);
        *data += 1;
        ::SysReAllocString(text, L"written by the callee");
    }
    // Records the three values and the response as it arrived, then answers 11 through the
    // pointer. With error.response 12 the test expects {111, 0, 2, 12} here and 11 back in the
    // record.
    void POError(long result, long extended, long locus, long* response) {
        calls.push_back("POError");
        errorValues = {result, extended, locus, *response};
        *response = 11;
    }
    void POOutputComplete(long outputId) { calls.push_back("POOutputComplete " + std::to_string(outputId)); }
    void POStatusUpdate(long status) { calls.push_back("POStatusUpdate " + std::to_string(status)); }
    long POProcessID() {
        calls.push_back("POProcessID");
        return 1;
    }

    // Names that GetIDsOfNames refuses; the tests set them before Deliver so the binding sees
    // them.
    std::set<std::wstring> missing;
    // S_OK lets POData through; anything else makes Invoke fail it.
    HRESULT failWith = S_OK;
    // One entry per callback in arrival order, with POOutputComplete and POStatusUpdate adding
    // their number. An empty vector means nothing reached the object.
    std::vector<std::string> calls;
    // -1 marks that POData never ran.
    long dataFirst = -1, dataUnit = -1, dataCount = -1;
    VARTYPE dataType = VT_EMPTY;
    UINT dataDims = 0;
    LONG dataLower = -1;
    std::vector<uint8_t> dataBytes;
    long directNumber = 0;
    std::string directText;
    std::vector<long> errorValues;
};

// Turns each trace call into one comparable string. Write keeps v1 only when count is above 0 and
// v2 only when it is above 1, writing 0 otherwise. WriteBytes keeps at most the first 8 bytes
// after the value. For a 5-byte frame on unit 3, the first record is "EDat 327683 " followed by
// the 5 bytes, since 5 << 16 | 3 is 327683.
class RecordingWriter : public ITraceWriter {
  public:
    void Write(int32_t, const char* tag, int count, int32_t v1, int32_t v2, int32_t) override {
        records.push_back(std::string(tag) + " " + std::to_string(count > 0 ? v1 : 0) + " " +
                          std::to_string(count > 1 ? v2 : 0));
    }
    void WriteString(int32_t, const char* tag, const char*, int, int32_t, int32_t, int32_t) override {
        records.push_back(tag);
    }
    int32_t FileSave() override { return 0; }
    void WriteBytes(int32_t, const char* tag, int32_t value, const uint8_t* bytes, size_t length) override {
        records.push_back(std::string(tag) + " " + std::to_string(value) + " " +
                          std::string(reinterpret_cast<const char*>(bytes), length < 8 ? length : 8));
    }
    std::vector<std::string> records;
};

// Each test gets a fresh double. poif_ is for setting and reading its fields directly; holder_ is
// the IDispatch reference every binding is given.
class BackCallTest : public ::testing::Test {
  protected:
    BackCallTest() {
        PoifDouble* poif = nullptr;
        EXPECT_EQ(PoifDouble::CreateInstance(IID_IDispatch, reinterpret_cast<void**>(&poif)), S_OK);
        poif_ = poif;
        holder_ = platform::ComPtr<IDispatch>::Adopt(poif);
    }

    // Binds a delivery thread with `mask` and runs `body` there while this thread pumps the calls
    // that reach the callback object. Answers whether the binding stood.
    bool Deliver(long mask, const std::function<void(CExeToSO&)>& body) {
        // Prepare runs here, on the test thread where the double lives; only the binding's window
        // is used on the delivery thread.
        CBackCallBinding binding;
        EXPECT_EQ(binding.Prepare(holder_.Get(), mask, "COM7KBD"), S_OK);
        platform::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        bool bound = false;
        // Everything runs inside the scope, which ends before the event is set, so by the time
        // PumpUntilSignalled sees the event the scope's destructor has already run.
        std::thread thread([&] {
            {
                CBackCallBinding::ThreadScope scope(binding);
                bound = scope.Bound();
                body(binding.Window());
            }
            ::SetEvent(done.Get());
        });
        // Pumping rather than a plain wait is what lets the delivery thread's calls reach the
        // double on this thread.
        EXPECT_TRUE(harness::PumpUntilSignalled(done.Get(), kBoundMs));
        // join orders the delivery thread's writes to `bound` and to the test's captured locals
        // before they are read here.
        thread.join();
        return bound;
    }

    PoifDouble* poif_ = nullptr;
    platform::ComPtr<IDispatch> holder_;
};

// A fixed frame for tests where only the fact of delivery matters; every use sends its whole
// length.
const uint8_t kFrame[] = {0x02, 0x09, 0x01, 0x05, 0x30, 0x00, 0x41, 0x42, 0x7F};

// One bind scenario: the mask given to Prepare, the names the double hides, and whether the
// binding should stand. It also holds the mask the window should keep (checked only when bound)
// and whether any callback should arrive.
struct BindCase {
    const char* what;
    long mask;
    std::set<std::wstring> missing;
    bool bound;
    long keptMask;
    bool dataArrives;
};

class BackCallBindTest : public BackCallTest, public ::testing::WithParamInterface<BindCase> {};

// Switches delivery on and sends one port-data frame in every case, so dataArrives tells whether
// POData could be reached with the names given.
TEST_P(BackCallBindTest, BindsByTheNameRule) {
    const BindCase& c = GetParam();
    poif_->missing = c.missing;
    long keptMask = -1;
    BackCallError error{-1, -1};
    const bool bound = Deliver(c.mask, [&](CExeToSO& window) {
        keptMask = window.GetMask();
        window.SetDeliverySwitch(true);
        error = SendPortData(window, CTraceChannel(), 1, kFrame, sizeof kFrame);
    });
    EXPECT_EQ(bound, c.bound) << c.what;
    if (c.bound) {
        EXPECT_EQ(keptMask, c.keptMask) << c.what;
    }
    EXPECT_EQ(!poif_->calls.empty(), c.dataArrives) << c.what;
    // Even where the data is dropped because POData is missing, SendPortData reports error class
    // 0.
    EXPECT_EQ(error.errorClass, 0) << c.what;
    // Neither the version nor POProcessID is ever called.
    for (const auto& call : poif_->calls) EXPECT_NE(call, "POProcessID");
}

// Read across the cases. Hiding POProcessID takes 0x40 out of the kept mask (0x6F becomes 0x2F),
// and hiding the version changes nothing. Hiding POData stops a data-document binding but not an
// output-document one, whose kept mask is 0x7D.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackCallBindTest,
    ::testing::Values(
        BindCase{"every name", portshell::kDataDocumentMask, {}, true, 0x6F, true},
        BindCase{"without POProcessID", portshell::kDataDocumentMask, {L"POProcessID"}, true, 0x2F, true},
        BindCase{
            "without the version", portshell::kDataDocumentMask, {L"ServiceObjectVersion"}, true, 0x6F, true},
        BindCase{"without POData: a data document cannot bind and drops its data",
                 portshell::kDataDocumentMask,
                 {L"POData"},
                 false,
                 0,
                 false},
        BindCase{"without POData: an output document binds",
                 portshell::kOutputDocumentMask,
                 {L"POData"},
                 true,
                 0x7D,
                 false}));

// The delivery switch is never turned on here. Send answers FALSE, yet LastError keeps class 0,
// and neither the port-data nor the DirectIO record reaches the double.
TEST_F(BackCallTest, RecordsWhileTheSwitchIsOffReachNothing) {
    BOOL sent = TRUE;
    BackCallError error{-1, -1};
    ASSERT_TRUE(Deliver(portshell::kDataDocumentMask, [&](CExeToSO& window) {
        CPortDataRecord record(1, sizeof kFrame, kFrame);
        sent = window.Send(record);
        error = window.LastError();
        CDirectIOEventRecord directIO;
        window.Send(directIO);
    }));
    EXPECT_FALSE(sent);
    EXPECT_EQ(error.errorClass, 0);
    EXPECT_TRUE(poif_->calls.empty());
}

// Passes 5 as the count with a 7-byte buffer, to show that only count bytes form the array. The
// trace gets an EDat record with count and unit packed as 5 << 16 | 3, and an eDat record whose
// two numbers are 0 on success.
TEST_F(BackCallTest, PODataCarriesExactlyTheBytesFromLowerBoundZero) {
    RecordingWriter writer;
    ASSERT_TRUE(Deliver(portshell::kDataDocumentMask, [&](CExeToSO& window) {
        window.SetDeliverySwitch(true);
        // The sender's buffer is longer than the frame: only `count` bytes go.
        const uint8_t longer[] = {0x02, 0x05, 0x03, 0x01, 0x44, 0xEE, 0xEE};
        SendPortData(window, CTraceChannel(&writer, 3), 3, longer, 5);
    }));
    ASSERT_EQ(poif_->calls, std::vector<std::string>{"POData"});
    EXPECT_EQ(poif_->dataFirst, 0);
    EXPECT_EQ(poif_->dataUnit, 3);
    EXPECT_EQ(poif_->dataCount, 5);
    EXPECT_EQ(poif_->dataType, VT_ARRAY | VT_UI1);
    EXPECT_EQ(poif_->dataDims, 1u);
    EXPECT_EQ(poif_->dataLower, 0);
    EXPECT_EQ(poif_->dataBytes, (std::vector<uint8_t>{0x02, 0x05, 0x03, 0x01, 0x44}));
    ASSERT_EQ(writer.records.size(), 2u);
    EXPECT_EQ(writer.records[0],
              "EDat " + std::to_string(5 << 16 | 3) + " " + std::string("\x02\x05\x03\x01\x44", 5));
    EXPECT_EQ(writer.records[1], "eDat 0 0");
}

// The output-document mask lets the DirectIO, error, output-complete and status records through.
// They arrive in the order sent, and error.extended, never set, reaches the double as 0.
TEST_F(BackCallTest, DirectIOTextArrivesAndTheCalleesWriteStaysThere) {
    CDirectIOEventRecord record;
    record.value = 7;
    record.data = 41;
    record.text = "from the port";
    CErrorEventRecord error;
    error.value = 111;
    error.locus = 2;
    error.response = 12;
    COutputCompleteEventRecord complete;
    complete.value = 5;
    CStatusUpdateEventRecord status;
    status.value = 2001;
    ASSERT_TRUE(Deliver(portshell::kOutputDocumentMask, [&](CExeToSO& window) {
        window.SetDeliverySwitch(true);
        EXPECT_TRUE(window.Send(record));
        EXPECT_TRUE(window.Send(error));
        EXPECT_TRUE(window.Send(complete));
        EXPECT_TRUE(window.Send(status));
    }));
    EXPECT_EQ(poif_->directNumber, 7);
    EXPECT_EQ(poif_->directText, "from the port");
    EXPECT_EQ(record.text, "from the port");  // the callee's text is not copied back
    EXPECT_EQ(record.data, 42);               // its number is
    EXPECT_EQ(poif_->errorValues, (std::vector<long>{111, 0, 2, 12}));
    EXPECT_EQ(error.response, 11);
    EXPECT_EQ(poif_->calls, (std::vector<std::string>{"PODirectIO", "POError", "POOutputComplete 5",
                                                      "POStatusUpdate 2001"}));
}

// errorClass and code are what SendPortData and the closing eDat trace record must report when the
// callee fails with failWith.
struct FailureCase {
    const char* what;
    HRESULT failWith;
    int32_t errorClass;
    int32_t code;
};

class BackCallFailureTest : public BackCallTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BackCallFailureTest, FailingCalleeGivesItsClassAndCode) {
    const FailureCase& c = GetParam();
    poif_->failWith = c.failWith;
    RecordingWriter writer;
    BackCallError error;
    ASSERT_TRUE(Deliver(portshell::kDataDocumentMask, [&](CExeToSO& window) {
        window.SetDeliverySwitch(true);
        error = SendPortData(window, CTraceChannel(&writer, 3), 1, kFrame, sizeof kFrame);
    }));
    EXPECT_EQ(error.errorClass, c.errorClass) << c.what;
    EXPECT_EQ(error.code, c.code) << c.what;
    ASSERT_EQ(writer.records.size(), 2u);
    // eDat carries the class and code as its two numbers, e.g. "eDat 2 1234" for the raised
    // exception.
    EXPECT_EQ(writer.records[1], "eDat " + std::to_string(c.errorClass) + " " + std::to_string(c.code))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BackCallFailureTest,
                         ::testing::Values(FailureCase{"call fails", E_ACCESSDENIED, 1,
                                                       static_cast<int32_t>(E_ACCESSDENIED)},
                                           FailureCase{"callee raises", DISP_E_EXCEPTION, 2, 1234}));

// Checks four things on one bound window. A second Attach is refused, and Detach clears both the
// switch and the mask. Switching on again after Detach still delivers nothing, and a second Detach
// answers FALSE.
TEST_F(BackCallTest, DetachStopsDeliveryAndAttachesOnlyOnce) {
    BOOL second = TRUE, detached = FALSE, again = TRUE;
    ASSERT_TRUE(Deliver(portshell::kDataDocumentMask, [&](CExeToSO& window) {
        second = window.Attach(holder_.Get(), portshell::kDataDocumentMask, "again");
        window.SetDeliverySwitch(true);
        detached = window.Detach();
        EXPECT_FALSE(window.IsDeliverySwitchOn());
        EXPECT_EQ(window.GetMask(), 0);
        CPortDataRecord record(1, sizeof kFrame, kFrame);
        window.SetDeliverySwitch(true);
        again = window.Send(record);
        EXPECT_FALSE(window.Detach());
    }));
    EXPECT_FALSE(second);
    EXPECT_TRUE(detached);
    EXPECT_FALSE(again);
    EXPECT_TRUE(poif_->calls.empty());
}

// A thread body that returns at once without touching any binding.
DWORD WINAPI EndAtOnce(void*) {
    return 0;
}

// Prepare with no object answers E_POINTER and leaves nothing bound. WaitBound, given a thread
// that ends without binding, must then answer false.
TEST(BackCallBindingTest, DeliveryThreadThatEndsWithoutBindingFailsTheWait) {
    CBackCallBinding binding;
    ASSERT_EQ(binding.Prepare(nullptr, portshell::kDataDocumentMask, "x"), E_POINTER);
    platform::UniqueHandle thread(::CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr));
    ASSERT_TRUE(thread.Valid());
    EXPECT_FALSE(binding.WaitBound(thread.Get()));
    EXPECT_FALSE(binding.IsBound());
}

}  // namespace
