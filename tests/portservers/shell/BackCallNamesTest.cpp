#include "portservers/shell/core/BackCallNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace portshell {
namespace {

// A callee that knows every name but those it is told to lack; the identifiers are 10 + position,
// except POData, which it numbers 0 (a valid identifier).
class Callee {
  public:
    explicit Callee(std::set<std::wstring> missing = {}) : missing_(std::move(missing)) {}
    std::optional<int32_t> operator()(const wchar_t* name) {
        asked.insert(name);
        if (missing_.count(name)) return std::nullopt;
        for (int32_t i = 0; i < kBackCallNameCount; ++i) {
            if (std::wstring(kBackCallNames[i]) == name) return i == kPOData ? 0 : 10 + i;
        }
        return std::nullopt;
    }
    std::set<std::wstring> asked;

  private:
    std::set<std::wstring> missing_;
};

struct BindCase {
    const char* what;
    int32_t mask;
    std::set<std::wstring> missing;
    bool bound;
    int32_t keptMask;
};

class BindBackCallNamesTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindBackCallNamesTest, FollowsTheNameRule) {
    const BindCase& c = GetParam();
    Callee callee(c.missing);
    const BackCallNameBinding binding = BindBackCallNames(c.mask, std::ref(callee));
    EXPECT_EQ(binding.bound, c.bound) << c.what;
    if (c.bound) {
        EXPECT_EQ(binding.mask, c.keptMask) << c.what;
    }
    // ServiceObjectVersion is never looked up, whatever the mask.
    EXPECT_EQ(callee.asked.count(L"ServiceObjectVersion"), 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindBackCallNamesTest,
    ::testing::Values(
        BindCase{"data mask, all names", kDataDocumentMask, {}, true, 0x6F},
        BindCase{"output mask, all names", kOutputDocumentMask, {}, true, 0x7D},
        BindCase{"POProcessID is optional", kDataDocumentMask, {L"POProcessID"}, true, 0x2F},
        BindCase{"POData is required", kDataDocumentMask, {L"POData"}, false, 0},
        BindCase{"POStatusUpdate is required", kOutputDocumentMask, {L"POStatusUpdate"}, false, 0},
        BindCase{"an unselected name may be missing", kDataDocumentMask, {L"POOutputComplete"}, true, 0x6F},
        BindCase{"bit 0 alone looks nothing up", 1, {L"ServiceObjectVersion"}, true, 1},
        BindCase{"a callee without version binds", 0x7F, {L"ServiceObjectVersion"}, true, 0x7F}));

TEST(BackCallNamesTest, IdentifiersOfTheSelectedNamesOnly) {
    Callee callee;
    const BackCallNameBinding binding = BindBackCallNames(kDataDocumentMask, std::ref(callee));
    ASSERT_TRUE(binding.bound);
    EXPECT_FALSE(binding.ids[kServiceObjectVersion].has_value());
    ASSERT_TRUE(binding.ids[kPOData].has_value());
    EXPECT_EQ(*binding.ids[kPOData], 0);  // a callee's identifier 0 still counts as resolved
    EXPECT_EQ(binding.ids[kPODirectIO], 12);
    EXPECT_FALSE(binding.ids[kPOOutputComplete].has_value());
    EXPECT_EQ(binding.ids[kPOProcessID], 16);
}

TEST(BackCallNamesTest, FailedBindingKeepsNoIdentifier) {
    Callee callee({L"POError"});
    const BackCallNameBinding binding = BindBackCallNames(kDataDocumentMask, std::ref(callee));
    EXPECT_FALSE(binding.bound);
    for (const auto& id : binding.ids) EXPECT_FALSE(id.has_value());
}

TEST(BackCallNamesTest, KindSelectedByTheKeptMask) {
    EXPECT_TRUE(KindSelected(0x6F, 1));
    EXPECT_FALSE(KindSelected(0x6F, 4));
    EXPECT_TRUE(KindSelected(0x7D, 4));
    EXPECT_FALSE(KindSelected(0x7D, 1));
    EXPECT_TRUE(KindSelected(0x6F, 33));  // the kind's low five bits pick the bit
    EXPECT_FALSE(KindSelected(0x7FFFFFFF, 31));
    EXPECT_FALSE(KindSelected(0x6F, -1));
}

// A dead service object's documents go at once: only failures of the call itself that say its
// process or its object is gone count, never a failure raised inside a live callee.
TEST(BackCallNamesTest, ClientGoneOnlyForTransportFailures) {
    const struct {
        int32_t errorClass;
        uint32_t code;
        bool gone;
    } cases[] = {
        {kBackCallCallFailed, 0x800706BA, true},   // server unavailable
        {kBackCallCallFailed, 0x800706BE, true},   // the call failed
        {kBackCallCallFailed, 0x800706BF, true},   // the call failed, not executed
        {kBackCallCallFailed, 0x80010108, true},   // disconnected
        {kBackCallCallFailed, 0x800401FD, true},   // object not connected
        {kBackCallCallFailed, 0x80010007, true},   // server died
        {kBackCallCallFailed, 0x80010012, true},   // server died, not executed
        {kBackCallCallFailed, 0x80070057, false},  // E_INVALIDARG: alive
        {kBackCallCallFailed, 0x80020009, false},  // an exception: alive
        {kBackCallCallFailed, 0, false},
        {2, 0x800706BA, false},  // raised inside the callee
        {3, 0x80010108, false},  // memory
        {0, 0x80010108, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsClientGone(c.errorClass, static_cast<int32_t>(c.code)), c.gone)
            << c.errorClass << " " << std::hex << c.code;
    }
}

}  // namespace
}  // namespace portshell
