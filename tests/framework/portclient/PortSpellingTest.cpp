// Every spelling that Windows opens as one port gives one name: the port server's line and each
// service object meet at the same line, the same objects and the same trace name whichever profile
// opened the line first; spellings of different ports stay apart.
#include <gtest/gtest.h>

#include "framework/portclient/core/BindingRules.h"
#include "framework/portclient/core/PortSpelling.h"

namespace {

TEST(PortSpelling, EachSpellingWindowsOpensAsOnePortIsOneName) {
    const struct {
        const char* port;
        const char* device;     // as Windows opens it, case kept
        const char* canonical;  // the line's key
    } cases[] = {
        {"COM7", "COM7", "COM7"},
        {"com7", "com7", "COM7"},
        // A DOS device name ignores the spaces around it and a ':' or an extension after it.
        {"COM7:", "COM7", "COM7"},
        {" COM7", "COM7", "COM7"},
        {"COM7 ", "COM7", "COM7"},
        {"com7 :", "com7", "COM7"},
        {"COM7.txt", "COM7", "COM7"},
        {"LPT1:", "LPT1", "LPT1"},
        // ... only a DOS device name does: COM10 and COM0 are names of files.
        {"COM10:", "COM10:", "COM10:"},
        {"COM0:", "COM0:", "COM0:"},
        {"COMX:", "COMX:", "COMX:"},
        // The device namespace, with either slash, and the literal one.
        {"\\\\.\\COM7", "COM7", "COM7"},
        {"//./COM7", "COM7", "COM7"},
        {"\\\\./com7", "com7", "COM7"},
        {"\\\\?\\COM7", "COM7", "COM7"},
        {"\\\\.\\com10", "com10", "COM10"},
        {"\\\\.\\COM7 ", "COM7", "COM7"},  // the path's last part loses trailing spaces and dots
        {"\\\\.\\COM7.", "COM7", "COM7"},
        {"\\\\.\\COM7:", "\\\\.\\COM7:", "\\\\.\\COM7:"},  // no device of that name
        // A pipe keeps its namespace; its path is normalised the same way.
        {"\\\\.\\pipe\\Unit", "\\\\.\\pipe\\Unit", "\\\\.\\PIPE\\UNIT"},
        {"//./pipe/Unit", "\\\\.\\pipe\\Unit", "\\\\.\\PIPE\\UNIT"},
        {"\\\\.\\pipe\\Unit ", "\\\\.\\pipe\\Unit", "\\\\.\\PIPE\\UNIT"},
        {"\\\\?\\pipe\\Unit", "\\\\.\\pipe\\Unit", "\\\\.\\PIPE\\UNIT"},
        // A literal path's '/', and a space at its end, are characters of the name.
        {"\\\\?\\pipe/Unit", "\\\\?\\pipe/Unit", "\\\\?\\PIPE/UNIT"},
        {"\\\\?\\COM7 ", "\\\\?\\COM7 ", "\\\\?\\COM7 "},
        {"\\\\.\\", "\\\\.\\", "\\\\.\\"},
        {"", "", ""},
        {"   ", "   ", "   "},
        // A double-byte character stays as it is, also when its trail byte is a letter or a '\'.
        {"\x82\x61-com", "\x82\x61-com", "\x82\x61-COM"},
        {"\\\\.\\\x95\x5C", "\x95\x5C", "\x95\x5C"},
        {"com\x82", "com\x82", "COM\x82"},  // a lead byte cut off at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(portclient::PortDeviceSpelling(c.port), c.device);
        EXPECT_EQ(portclient::CanonicalPortName(c.port), c.canonical);
        EXPECT_EQ(portclient::CanonicalPortName(c.canonical), c.canonical) << "one spelling, one name";
        EXPECT_EQ(portclient::PortObjectName("KeyLock", c.port),
                  portclient::PortObjectName("KeyLock", c.canonical));
    }
}

TEST(PortSpelling, DifferentPortsStayApart) {
    const char* const ports[] = {"COM7", "COM8",         "COM70", "COM10", "\\\\.\\pipe\\COM7",
                                 "LPT7", "\\\\.\\QLNPTR"};
    for (const char* a : ports) {
        for (const char* b : ports) {
            if (a != b)
                EXPECT_NE(portclient::CanonicalPortName(a), portclient::CanonicalPortName(b))
                    << a << " " << b;
        }
    }
}

}  // namespace
