// The simulated scale and scanner unit against records built here: its announcement, its answers and
// acknowledgements, its refusals of what a host must not send, and the faults it is scripted with.
#include "tests/sim/scalescanner/ScaleScannerUnit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace sssim;

class UnitTest : public testing::Test {
  protected:
    void Write(const std::string& bytes) {
        unit.OnWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
    }
    std::string Out() {
        const std::vector<uint8_t> bytes = unit.TakeBytes(now);
        return std::string(bytes.begin(), bytes.end());
    }
    void ExpectNoRefusal() { EXPECT_TRUE(unit.refused().empty()) << unit.DescribeRefusals(); }

    ScaleScannerUnit unit;
    uint32_t now = 1000;
};

TEST_F(UnitTest, AcknowledgesTheScannerSwitch) {
    Write("01\r");
    EXPECT_EQ(Out(), "00\r");
    EXPECT_TRUE(unit.ScannerOn());
    ExpectNoRefusal();
}

}  // namespace
