/*
 * Checks that LabelText keeps a message's bytes up to the first NUL and never more than
 * kMaxLabelBytes of them, passing high bytes through unchanged.
 */
#include "services/scalescanner/core/ScanLabel.h"

#include <gtest/gtest.h>

#include <string>

namespace scalesvc {
namespace {

using namespace std::string_literals;

TEST(LabelTextTest, KeepsTheBytesBeforeTheFirstNulUpToTheRecordsSize) {
    // The longest text LabelText keeps; the "longer cut" and "NUL past the limit" cases append to
    // it, so the size cut applies before any NUL beyond it is seen.
    const std::string longest(kMaxLabelBytes, 'Q');
    const struct {
        const char* name;
        std::string message;
        std::string text;
    } cases[] = {
        {"whole", "F4901234567894", "F4901234567894"},
        {"empty", "", ""},
        {"cut at a NUL", "FF12345670\0junk"s, "FF12345670"},
        {"NUL first", "\0F49"s, ""},
        {"longest kept", longest, longest},
        {"longer cut", longest + "XYZ", longest},
        {"NUL past the limit", longest + "\0X"s, longest},
        {"high bytes kept", "Q\xFF\x80\x1C", "Q\xFF\x80\x1C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "s" literals keep their embedded NULs, so LabelText itself, not the string
        // constructor, does the cutting.
        EXPECT_EQ(LabelText(c.message), c.text);
    }
}

}  // namespace
}  // namespace scalesvc
