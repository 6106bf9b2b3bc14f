#include <gtest/gtest.h>

#include <cstring>

#include "core/state.h"

namespace {

TEST(Mirroring, ModesPointNameTablesAtPages) {
    const int pages[6][4] = {{8, 8, 9, 9}, {8, 9, 8, 9}, {9, 9, 9, 9}, {8, 8, 8, 8}, {8, 9, 10, 11}, {8, 8, 8, 9}};
    for (int mode = 0; mode < 6; ++mode) {
        for (int i = 0; i < 16; ++i) ppu_bank[i] = ppu_ram + i * 1024;
        set_mirroring(mode);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ppu_bank[8 + k], ppu_ram + pages[mode][k] * 1024) << mode << "/" << k;
        for (int k = 12; k < 16; ++k) EXPECT_EQ(ppu_bank[k], ppu_ram + k * 1024);  // untouched
    }
}

class PatternCache : public ::testing::Test {
protected:
    uint8_t source[2][1024] = {};
    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            ppu_bank[i] = ppu_ram + i * 1024;
            chr_cache_source[i] = nullptr;
        }
        std::memset(ppu_ram, 0, 0x2000);
        chr_dirty = 0xFF;
        chr_cache_refresh();
    }
};

TEST_F(PatternCache, DecodesBitPlanesLeftToRight) {
    source[0][0] = 0x80;  // tile 0 row 0, plane 0
    source[0][8] = 0x01;  // plane 1
    source[0][16 * 5 + 8 + 7] = 0xFF;  // tile 5 row 7, plane 1 only
    ppu_bank[3] = source[0];
    chr_cache_refresh();
    const uint8_t* row = chr_cache + 3 * 4096;
    const uint8_t expect[8] = {1, 0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(0, std::memcmp(row, expect, 8));
    for (int x = 0; x < 8; ++x) EXPECT_EQ(chr_cache[3 * 4096 + 5 * 64 + 7 * 8 + x], 2);
    EXPECT_EQ(chr_dirty, 0);
}

TEST_F(PatternCache, RedecodesOnlyChangedOrDirtyBanks) {
    ppu_bank[0] = source[0];
    chr_cache_refresh();
    source[0][0] = 0xFF;  // changed behind the cache's back
    chr_cache_refresh();
    EXPECT_EQ(chr_cache[0], 0) << "same pointer, clean: not decoded again";
    chr_dirty = 0x01;
    chr_cache_refresh();
    EXPECT_EQ(chr_cache[0], 1);
    EXPECT_EQ(chr_dirty, 0);

    source[1][0] = 0x80;
    source[1][8] = 0x80;
    ppu_bank[0] = source[1];
    chr_cache_refresh();
    EXPECT_EQ(chr_cache[0], 3);
}

}  // namespace
