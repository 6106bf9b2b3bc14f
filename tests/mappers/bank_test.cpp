// The shared bank arithmetic and its policy: windows never leave their memory.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "core/state.h"
#include "mappers/bank.h"
#include "mappers/mapper.h"

namespace {

struct PrgCase {
    const char* what;
    int prg16;
    void (*action)();
    int banks[4];
};

TEST(BankHelpers, PrgSelectionsAreReducedAndFoldedInsideTheImage) {
    const PrgCase cases[] = {
        {"8 KB reduced modulo the count", 3, [] { prg_map_8k(1, 7); }, {0, 1, 2, 3}},
        {"16 KB reduced modulo prg_count", 3, [] { prg_map_16k(0, 5); }, {4, 5, 2, 3}},
        {"32 KB run past the end of a 48 KB image folds", 3, [] { prg_map_32k(1); }, {4, 5, 0, 1}},
        {"run from a reduced base", 8, [] { prg_map_run(0, 4, 4 * 5); }, {4, 5, 6, 7}},
        {"first and last on 16 KB", 1, [] { prg_start_first_last(); }, {0, 1, 0, 1}},
        {"first 32 KB on 16 KB", 1, [] { prg_start_first_32k(); }, {0, 1, 0, 1}},
        {"fixed bank beyond a small image", 2, [] { prg_map_8k(3, 46); }, {0, 1, 2, 2}},
        {"bank counted back past the start", 1, [] { prg_map_8k(1, 2u * prg_count - 3); }, {0, 1, 0, 1}},
    };
    for (const PrgCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board_load({0, c.prg16, 1}));
        c.action();
        for (int w = 0; w < 4; ++w) EXPECT_EQ(prg_window(w), c.banks[w]) << "window " << w;
    }
    ASSERT_TRUE(board_load({0, 1, 0}));
    EXPECT_EQ(prg_last_bank(), 1u);
    EXPECT_EQ(prg_second_last_bank(), 0u);
    board_release();
}

TEST(BankHelpers, ChrSelectionsFoldAndRefreshOnce) {
    ASSERT_TRUE(board_load({0, 2, 1}));  // 8 KB of CHR: eight 1 KB banks
    chr_map_run(6, 2, 7);
    EXPECT_EQ(chr_window(6), 7);
    EXPECT_EQ(chr_window(7), 0);
    chr_map_2k(0, 5);  // 1 KB banks 10, 11 -> 2, 3
    EXPECT_EQ(chr_window(0), 2);
    EXPECT_EQ(chr_window(1), 3);
    chr_map_4k(4, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chr_window(4 + i), 4 + i);
    // The cache has seen every window.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
    chr_point(0, 5);
    EXPECT_NE(chr_cache_source[0], ppu_bank[0]);  // the caller refreshes
    board_release();
}

TEST(BankHelpers, ChrRomSelectionsWithoutChrRomAreIgnored) {
    ASSERT_TRUE(board_load({0, 2, 0}));
    EXPECT_EQ(chr_bank_ptr(3), nullptr);
    EXPECT_EQ(chr_reduce(12), 0u);
    chr_map_8k(3);
    chr_map_1k(2, 9);
    uint32_t banks[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    chr_map_banks(banks);
    nt_map_chr(0, 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ppu_ram_window(i), i);
    EXPECT_EQ(ppu_ram_window(8), 8);
    board_release();
}

TEST(BankHelpers, PatternRamAndNameTablePagesWrapInsidePpuRam) {
    ASSERT_TRUE(board_load({0, 2, 0}));
    chr_ram_map(4, 4, 14);
    EXPECT_EQ(ppu_ram_window(4), 14);
    EXPECT_EQ(ppu_ram_window(5), 15);
    EXPECT_EQ(ppu_ram_window(6), 0);
    EXPECT_EQ(ppu_ram_window(7), 1);
    nt_map_page(1, 17);
    EXPECT_EQ(ppu_ram_window(9), 1);
    board_release();
}

TEST(BankHelpers, MirroringHonoursFourScreenWhenAsked) {
    ASSERT_TRUE(board_load({0, 2, 1, 0x08}));
    set_mirroring(MIRROR_FOUR_SCREEN);
    nt_mirroring_unless_four_screen(MIRROR_SINGLE_LOW);
    EXPECT_EQ(ppu_ram_window(11), 11);
    ASSERT_TRUE(board_load({0, 2, 1}));
    nt_mirroring_unless_four_screen(MIRROR_SINGLE_LOW);
    EXPECT_EQ(ppu_ram_window(11), 8);
    nt_map_chr(2, 9);
    EXPECT_EQ(chr_window(10), 1);
    board_release();
}

void test_write(uint16_t, uint8_t value) { sram[0] = value; }

TEST(BankHelpers, InitEpilogueInstallsEverySlotAndWiresTheLines) {
    ASSERT_TRUE(board_load({0, 2, 1}));
    static uint8_t own[0x2000];
    board_finish_init(mapper000_init, {.write = test_write,
                                       .sram_view = prg_bank_ptr(1),
                                       .irq_idle = 0,
                                       .own_memory = {{own, sizeof own}}});
    EXPECT_EQ(mapper_write, test_write);
    EXPECT_EQ(mapper_sram_write, mapper_default_sram_write);
    EXPECT_EQ(mapper_hsync, mapper_default_hsync);
    EXPECT_EQ(mapper_exp_read, mapper_default_exp_read);
    EXPECT_EQ(sram_window, prg_rom + 0x2000);
    EXPECT_TRUE(bank_prg_window_valid(own));
    EXPECT_TRUE(bank_prg_window_valid(prg_rom + 0x6000));
    EXPECT_FALSE(bank_prg_window_valid(prg_rom + 0x6001));
    EXPECT_FALSE(bank_ppu_window_valid(chr_rom + 0x1C01));
    EXPECT_TRUE(bank_ppu_window_valid(ppu_ram + 0x3C00));
    board_finish_init(mapper000_init, {});
    EXPECT_EQ(mapper_write, mapper_default_write);
    EXPECT_EQ(sram_window, sram);
    EXPECT_FALSE(bank_prg_window_valid(own));
    board_release();
}

}  // namespace
