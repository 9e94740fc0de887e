// The line settings a profile gives a port server's port: what each form of the text sets, and the
// texts the line refuses to open on (the system could not read them, or a port could not take them,
// and the line would run on settings nobody asked for).
#include <gtest/gtest.h>

#include "portservers/line/core/LineSettingsText.h"

namespace portline {
namespace {

constexpr auto k1 = StopBits::kOne;
constexpr auto k15 = StopBits::kOnePointFive;
constexpr auto k2 = StopBits::kTwo;

struct Readable {
    const char* text;
    uint32_t baud;
    char parity;       // 0: left to the port
    uint8_t dataBits;  // 0: left to the port
    StopBits stopBits;
    bool stopBitsSet;
};

TEST(LineSettingsText, ReadsBothFormsOfTheText) {
    const Readable cases[] = {
        {"9600,N,8,1", 9600, 'N', 8, k1, true},
        {"19200,e,7,2", 19200, 'E', 7, k2, true},
        {"  1200 , o , 5 , 1.5  ", 1200, 'O', 5, k15, true},
        {"96,n,8,1", 9600, 'N', 8, k1, true},  // the short rates
        {"19,M,8,1", 19200, 'M', 8, k1, true},
        {"11,S,6,1", 110, 'S', 6, k1, true},
        {"9600,N,8,1,x", 9600, 'N', 8, k1, true},  // flow control
        {"9600,N,8,1,P", 9600, 'N', 8, k1, true},
        {"9600,N,8,1,", 9600, 'N', 8, k1, true},
        {"COM7:9600,N,8,1", 9600, 'N', 8, k1, true},  // the port it names first
        {"com1: 115200,N,8,1", 115200, 'N', 8, k1, true},
        {"baud=9600 parity=N data=8 stop=1", 9600, 'N', 8, k1, true},
        {"COM1: BAUD=57600 PARITY=e DATA=7 STOP=1 TO=ON XON=off ODSR=on OCTS=on DTR=hs RTS=tg IDSR=off",
         57600, 'E', 7, k1, true},
        {"stop=2 baud=38400", 38400, 0, 0, k2, true},
        {"baud=4800", 4800, 0, 0, k1, false},
        {"baud=300 baud=2400", 2400, 0, 0, k1, false},  // the last one counts
    };
    for (const Readable& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<LineSettingsValues> read = ReadLineSettings(c.text);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->baud, c.baud);
        EXPECT_EQ(read->parity.value_or(0), c.parity);
        EXPECT_EQ(read->dataBits.value_or(0), c.dataBits);
        ASSERT_EQ(read->stopBits.has_value(), c.stopBitsSet);
        if (c.stopBitsSet) EXPECT_EQ(*read->stopBits, c.stopBits);
    }
}

TEST(LineSettingsText, RefusesWhatNoPortCanTake) {
    const char* const cases[] = {
        "",
        "   ",
        "COM7",
        "COM7:",
        // Not the system's syntax.
        "9600",
        "9600,N,8",
        "9600,N,8,1,1",
        "9600,N,8,1,q",
        "9600;N;8;1",
        "9600,X,8,1",
        "9600,NO,8,1",
        "9600,N,8,3",
        "9600,N,8,1.0",
        "-9600,N,8,1",
        "9600,N,8,1 extra",
        "baud = 9600",
        "baud=9600,parity=N",
        "speed=9600",
        "baud=9600 xon=yes",
        "baud=9600 dtr=tg",
        "baud=",
        "baud=9600x",
        "9600 N 8 1",
        "COM10:9600,N,8,1",
        // No rate, or one a port does not run at.
        "parity=N data=8 stop=1",
        "0,N,8,1",
        "9601,N,8,1",
        "15,N,8,1",
        "baud=96",
        "99999999999,N,8,1",
        // Data bits outside 5..8, stop bits that do not go with them.
        "9600,N,4,1",
        "9600,N,9,1",
        "9600,N,8,1.5",
        "9600,N,5,2",
        "baud=9600 data=6 stop=1.5",
        // Bytes of other texts.
        "9600,N,8,1\n",
        "9600,\x82\x6D,8,1",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(ReadLineSettings(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace portline
