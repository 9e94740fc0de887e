#include "services/printer/core/DotCharacters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace printer;

std::string Hex(uint8_t b) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

TEST(DotCharacters, TableText) {
    const std::string text =
        "# a comment\n"
        "\n"
        "82a8 89 0b 2   # lower case, a comment behind\r\n"
        "\t8160\tFF\t0F\t1\n"
        "829F 66 0E 2#close comment";
    DbcsTableError error;
    const std::optional<DbcsTable> table = DbcsTable::Parse(text, error);
    ASSERT_TRUE(table) << error.line << ": " << error.reason;
    const std::vector<DbcsEntry> sorted = {{0x8160, 0xFF, 0x0F, 1}, {0x829F, 0x66, 0x0E, 2}, {0x82A8, 0x89, 0x0B, 2}};
    EXPECT_EQ(table->Entries(), sorted);
    EXPECT_EQ(table->FindDbcsEntry(0x829F), sorted[1]);
    EXPECT_EQ(table->FindDbcsEntry(0x8160), sorted[0]);
    EXPECT_EQ(table->FindDbcsEntry(0x82A8), sorted[2]);
    for (const uint16_t missing : {0x0000, 0x815F, 0x8161, 0x82A9, 0xFFFF}) {
        EXPECT_FALSE(table->FindDbcsEntry(missing)) << missing;
    }
    ASSERT_TRUE(DbcsTable::Parse("", error));
    EXPECT_TRUE(DbcsTable::Parse("# nothing\n\n", error)->Entries().empty());
}

TEST(DotCharacters, TableFormatErrors) {
    const struct {
        std::string text;
        size_t line;
        std::string reason;
    } cases[] = {
        {"8160 FF 0F", 1, "an entry has four fields: KEY CODE SET COLUMNS"},
        {"8160 FF 0F 1 2", 1, "an entry has four fields: KEY CODE SET COLUMNS"},
        {"# table\n816 FF 0F 1", 2, "KEY is not four hex digits"},
        {"81600 FF 0F 1", 1, "KEY is not four hex digits"},
        {"816G FF 0F 1", 1, "KEY is not four hex digits"},
        {"8160 F 0F 1", 1, "CODE is not two hex digits"},
        {"8160 -1 0F 1", 1, "CODE is not two hex digits"},
        {"8160 FF 0C 1", 1, "SET is not 0B, 0E or 0F"},
        {"8160 FF B 1", 1, "SET is not 0B, 0E or 0F"},
        {"8160 FF 0F 3", 1, "COLUMNS is not 1 or 2"},
        {"8160 FF 0F 01", 1, "COLUMNS is not 1 or 2"},
        {"8160 FF 0F 1\n\n8160 00 0B 2", 3, "KEY is on line 1 already"},
        {std::string("8160 FF 0F 1\0", 13), 1, "COLUMNS is not 1 or 2"},
    };
    for (const auto& c : cases) {
        DbcsTableError error;
        EXPECT_FALSE(DbcsTable::Parse(c.text, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.reason, c.reason) << c.text;
    }
}

TEST(DotCharacters, EmbeddedTables) {
    DbcsTableError error;
    const std::optional<DbcsTable> japanese = DbcsTable::Parse(JapaneseDotTableText(), error);
    ASSERT_TRUE(japanese) << error.line << ": " << error.reason;
    const std::optional<DbcsTable> hangul = DbcsTable::Parse(HangulDotTableText(), error);
    ASSERT_TRUE(hangul) << error.line << ": " << error.reason;
    // Exactly the entries the printers are known to have; the rest is for the integrator to add.
    EXPECT_EQ(japanese->Entries(), (std::vector<DbcsEntry>{
                                       {0x8160, 0xFF, 0x0F, 1},
                                       {0x829F, 0x66, 0x0E, 2},
                                       {0x82A2, 0xBF, 0x0F, 2},
                                       {0x82A8, 0x89, 0x0B, 2},
                                   }));
    EXPECT_EQ(hangul->Entries(), (std::vector<DbcsEntry>{
                                     {0xA1A3, 0x62, 0x0B, 1},
                                     {0xB0F6, 0x90, 0x0B, 2},
                                     {0xE0E0, 0x2F, 0x0E, 2},
                                 }));
    EXPECT_EQ(JapaneseDotTable().Entries(), japanese->Entries());
    EXPECT_EQ(HangulDotTable().Entries(), hangul->Entries());
}

TEST(DotCharacters, SingleByteCodes) {
    const struct {
        int32_t characterSet;
        uint8_t byte;
        uint8_t code;
    } cases[] = {
        {437, 0x18, 0x00}, {850, 0x18, 0x00}, {1252, 0x18, 0x18}, {437, 0x41, 0x41},  {437, 0x80, 0x08},
        {437, 0x9B, 0x20}, {850, 0x9B, 0x1F}, {437, 0xAF, 0x01},  {850, 0xCF, 0x04},  {437, 0xCF, 0x20},
        {437, 0xE1, 0x11}, {850, 0xEF, 0x10}, {1252, 0x80, 0x20}, {1252, 0xA3, 0x03}, {1252, 0xDF, 0x11},
        {1252, 0xE9, 0x17}, {1252, 0xFC, 0x1E}, {999, 0xE9, 0x17}, {932, 0xE9, 0x20},  {0, 0xFF, 0x20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DotSingleByteCode(c.byte, c.characterSet), c.code) << c.characterSet << " " << Hex(c.byte);
    }
}

}  // namespace
