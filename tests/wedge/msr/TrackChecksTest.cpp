#include "services/wedge/msr/core/TrackChecks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/wedge/msr/TrackWriter.h"

namespace msr {
namespace {

using test::Bytes;

// ";1234=5?" with its check character, as the reader stores ISO track 2.
const Bytes kIso2Card{0x0B, 0x01, 0x02, 0x13, 0x04, 0x0D, 0x15, 0x1F, 0x08};

Bytes With(Bytes track, size_t at, uint8_t value) {
    track.at(at) = value;
    return track;
}

struct CheckCase {
    std::string name;
    TrackForm form;
    Bytes track;
    int32_t result;
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) {
    return os << c.name;
}

class VerifyTrackTest : public testing::TestWithParam<CheckCase> {};

TEST_P(VerifyTrackTest, AnswersTheFirstFailedTest) {
    const CheckCase& c = GetParam();
    // The track sits in a buffer of its own size: a read past it is caught.
    const Bytes track = c.track;
    EXPECT_EQ(VerifyTrack(c.form, track.data(), track.size()), c.result);
}

const Bytes kIso1Card = test::Iso1("%B12345^DOE/JOHN Q.MR^2512101ABC?");
const Bytes kJis2Card = test::Jis2("JIS CARD 0123");

INSTANTIATE_TEST_SUITE_P(
    Tracks, VerifyTrackTest,
    testing::Values(
        CheckCase{"iso2_good", TrackForm::kIso23, kIso2Card, 0},
        CheckCase{"iso1_good", TrackForm::kIso1, kIso1Card, 0},
        CheckCase{"jis2_good", TrackForm::kJis2, kJis2Card, 0},
        CheckCase{"iso3_minimal", TrackForm::kIso23, test::Iso23(";?"), 0},
        // Start sentinel first, whatever else is wrong.
        CheckCase{"iso2_start", TrackForm::kIso23, With(kIso2Card, 0, 0x1F), OPOS_EMSR_START},
        CheckCase{"iso2_start_before_end", TrackForm::kIso23, With(With(kIso2Card, 0, 0x01), 7, 0x01),
                  OPOS_EMSR_START},
        CheckCase{"iso1_start", TrackForm::kIso1, With(kIso1Card, 0, 0x0B), OPOS_EMSR_START},
        CheckCase{"jis2_start", TrackForm::kJis2, With(kJis2Card, 0, 0x7F), OPOS_EMSR_START},
        // End sentinel: the byte before the check character, tested before parity.
        CheckCase{"iso2_end", TrackForm::kIso23, With(kIso2Card, 7, 0x08), OPOS_EMSR_END},
        CheckCase{"iso2_end_before_parity", TrackForm::kIso23, With(With(kIso2Card, 7, 0x08), 2, 0x12),
                  OPOS_EMSR_END},
        CheckCase{"iso1_end", TrackForm::kIso1, With(kIso1Card, kIso1Card.size() - 2, 0x45), OPOS_EMSR_END},
        CheckCase{"jis2_end", TrackForm::kJis2, With(kJis2Card, kJis2Card.size() - 2, 0x7F), OPOS_EMSR_END},
        // Parity: even ones, or bits outside the form, in any byte, the check character too.
        CheckCase{"iso2_parity_data", TrackForm::kIso23, With(kIso2Card, 3, 0x03), OPOS_EMSR_PARITY},
        CheckCase{"iso2_parity_check", TrackForm::kIso23, With(kIso2Card, 8, 0x18), OPOS_EMSR_PARITY},
        CheckCase{"iso2_bit5", TrackForm::kIso23, With(kIso2Card, 1, 0x31), OPOS_EMSR_PARITY},
        CheckCase{"iso1_bit7", TrackForm::kIso1, With(kIso1Card, 1, kIso1Card[1] | 0x80), OPOS_EMSR_PARITY},
        CheckCase{"jis2_parity", TrackForm::kJis2, With(kJis2Card, 1, kJis2Card[1] ^ 0x80), OPOS_EMSR_PARITY},
        // Check character: every parity right, the XOR wrong.
        CheckCase{"iso2_lrc", TrackForm::kIso23, With(kIso2Card, 8, 0x01), OPOS_EMSR_LRC},
        CheckCase{"iso1_lrc", TrackForm::kIso1, With(kIso1Card, kIso1Card.size() - 1, 0x01), OPOS_EMSR_LRC},
        // JIS-II: the start sentinel is outside parity and check character.
        CheckCase{"jis2_lrc", TrackForm::kJis2,
                  With(kJis2Card, kJis2Card.size() - 1, kJis2Card.back() ^ 0x03), OPOS_EMSR_LRC},
        // Too short for an end sentinel: nothing before the track is read.
        CheckCase{"empty", TrackForm::kIso23, Bytes{}, OPOS_EMSR_START},
        CheckCase{"iso2_one_byte", TrackForm::kIso23, Bytes{0x0B}, OPOS_EMSR_END},
        CheckCase{"iso1_one_byte", TrackForm::kIso1, Bytes{0x45}, OPOS_EMSR_END},
        CheckCase{"jis2_one_byte", TrackForm::kJis2, Bytes{0xFF}, OPOS_EMSR_END},
        CheckCase{"one_byte_not_start", TrackForm::kIso23, Bytes{0x1F}, OPOS_EMSR_START}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(VerifyTrackTest, TrackWriterMatchesTheHandWrittenCard) {
    EXPECT_EQ(test::Iso23(";1234=5?"), kIso2Card);
}

TEST(VerifyTrackTest, NamedChecksAreTheFormsChecks) {
    EXPECT_EQ(VerifyIso1Track(kIso1Card.data(), kIso1Card.size()), 0);
    EXPECT_EQ(VerifyIso23Track(kIso2Card.data(), kIso2Card.size()), 0);
    EXPECT_EQ(VerifyJis2Track(kJis2Card.data(), kJis2Card.size()), 0);
    // Each form refuses the others' tracks at their start sentinel.
    EXPECT_EQ(VerifyIso1Track(kIso2Card.data(), kIso2Card.size()), OPOS_EMSR_START);
    EXPECT_EQ(VerifyIso23Track(kJis2Card.data(), kJis2Card.size()), OPOS_EMSR_START);
    EXPECT_EQ(VerifyJis2Track(kIso1Card.data(), kIso1Card.size()), OPOS_EMSR_START);
}

}  // namespace
}  // namespace msr
