#include <gtest/gtest.h>

#include "core/state.h"
#include "cpu/bus.h"
#include "mappers/mapper.h"
#include "support/fixtures.h"

namespace {

TEST(Mapper000, PrgLayoutBySize) {
    struct {
        int prg16;
        uint8_t banks[4];
    } cases[] = {
        {1, {0, 1, 0, 1}},  // 16 KB seen at $8000 and $C000
        {2, {0, 1, 2, 3}},
        {3, {0, 1, 2, 3}},  // 48 KB: only the first 32 KB is reachable
    };
    for (auto c : cases) {
        fixtures::TempDir dir;
        ASSERT_EQ(fixtures::load_image(dir, fixtures::ines_image(c.prg16, 1)), 0);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(cpu_read(static_cast<uint16_t>(0x8000 + w * 0x2000 + 0x100)), c.banks[w]) << c.prg16 << "/" << w;
    }
}

TEST(Mapper000, PatternWindowsAndDefaults) {
    fixtures::TempDir dir;
    ASSERT_EQ(fixtures::load_image(dir, fixtures::ines_image(1, 1)), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ppu_bank[i], chr_rom + i * 1024);
    EXPECT_EQ(chr_ram_enabled, 0);
    EXPECT_EQ(mapper_exp_read(0x5000), 0x50);
    EXPECT_EQ(mapper_write, mapper_default_write);

    ASSERT_EQ(fixtures::load_image(dir, fixtures::ines_image(1, 0)), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ppu_bank[i], ppu_ram + i * 1024);
    EXPECT_EQ(chr_ram_enabled, 1);
}

TEST(MapperTable, SortedAndEndedAndLookupStopsAtEnd) {
    const MapperRow* row = mapper_table;
    int last = -1;
    for (; row->number != -1; ++row) {
        EXPECT_GT(row->number, last);
        EXPECT_NE(row->init, nullptr);
        EXPECT_NE(row->family, nullptr);
        last = row->number;
    }
    EXPECT_EQ(mapper_find(0)->init, mapper000_init);
    EXPECT_EQ(mapper_find(20)->number, -1);
}

}  // namespace
