#include <gtest/gtest.h>

#include "cli/headless_host.h"
#include "core/cart.h"
#include "core/seam.h"
#include "core/state.h"
#include "cpu/cpu.h"
#include "support/fixtures.h"

namespace {

using fixtures::ines_image;
using fixtures::load_image;

TEST(CartHeader, MapperNumberDerivation) {
    struct {
        uint8_t flags6, flags7, byte15;
        int mapper;
    } cases[] = {
        {0x40, 0x10, 0, 20},  // both nibbles when bytes 12-15 are zero
        {0x40, 0x10, 1, 4},   // junk in the last bytes: low nibble only
        {0x10, 0x00, 0, 1},
        {0xF0, 0xF0, 0, 255},
    };
    for (auto c : cases) {
        cart_header = CartHeader{};
        cart_header.flags6 = c.flags6;
        cart_header.flags7 = c.flags7;
        cart_header.reserved[7] = c.byte15;
        cart_derive_header();
        EXPECT_EQ(mapper_number, c.mapper) << int{c.flags6} << "/" << int{c.flags7} << "/" << int{c.byte15};
    }
}

TEST(CartLoad, FlagsAndPatternRam) {
    fixtures::TempDir dir;
    ASSERT_EQ(load_image(dir, ines_image(1, 0, 0x0B)), 0);  // vertical, battery, four-screen
    EXPECT_EQ(prg_count, 1);
    EXPECT_EQ(chr_count, 0);
    EXPECT_EQ(chr_rom, nullptr);
    EXPECT_EQ(chr_ram_enabled, 1);
    EXPECT_NE(mirror_vertical, 0);
    EXPECT_NE(has_battery, 0);
    EXPECT_NE(four_screen, 0);
    EXPECT_EQ(has_trainer, 0);
    EXPECT_EQ(ppu_bank[9], ppu_ram + 9 * 1024);  // vertical layout, not four-screen
    EXPECT_EQ(ppu_bank[10], ppu_ram + 8 * 1024);
}

TEST(CartLoad, TrainerLandsAt7000AndRestOfSramIsClear) {
    fixtures::TempDir dir;
    std::fill(std::begin(sram), std::end(sram), 0xCC);
    ASSERT_EQ(load_image(dir, ines_image(1, 1, 0x04)), 0);
    for (int i = 0; i < 0x2000; ++i) {
        uint8_t expect = (i >= 0x1000 && i < 0x1200) ? 0x77 : 0;
        ASSERT_EQ(sram[i], expect) << i;
    }
    EXPECT_EQ(prg_bank[0][0], 0);  // PRG follows the trainer
}

TEST(CartLoad, ResetLeavesSramAsLoaded) {
    fixtures::TempDir dir;
    ASSERT_EQ(load_image(dir, ines_image(1, 1, 0x02)), 0);
    sram[5] = 0x99;
    ram[5] = 0x99;
    ASSERT_EQ(emu_reset(), 0);
    EXPECT_EQ(sram[5], 0x99);
    EXPECT_EQ(ram[5], 0);
}

TEST(CartLoad, BadImagesAreRefused) {
    fixtures::TempDir dir;
    auto truncated = ines_image(2, 1);
    truncated.resize(16 + 0x4000);
    auto short_chr = ines_image(1, 1);
    short_chr.pop_back();
    auto bad_magic = ines_image(1, 1);
    bad_magic[3] = 0x1B;
    auto no_prg = ines_image(0, 1);
    auto header_only = ines_image(1, 1);
    header_only.resize(10);
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", bad_magic},   {"short PRG", truncated}, {"short CHR", short_chr},
        {"no PRG units", no_prg},     {"short header", header_only}, {"empty file", {}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(load_image(dir, c.bytes), -1) << c.name;
        EXPECT_EQ(prg_rom, nullptr) << c.name;
        EXPECT_EQ(chr_rom, nullptr) << c.name;
    }
    host_image_path = dir.file("missing.nes");
    EXPECT_EQ(emu_load(host_image_path.c_str()), -1);
}

TEST(CartLoad, WrongMagicLeavesSramAndHeaderAlone) {
    fixtures::TempDir dir;
    ASSERT_EQ(load_image(dir, ines_image(1, 1, 0x02)), 0);
    sram[0] = 0x5A;
    auto bad = ines_image(4, 0);
    bad[0] = 'X';
    EXPECT_EQ(load_image(dir, bad, "bad.nes"), -1);
    EXPECT_EQ(sram[0], 0x5A);
    EXPECT_EQ(cart_header.prg_size, 1);
}

TEST(CartLoad, UnsupportedMapperIsReported) {
    fixtures::TempDir dir;
    EXPECT_EQ(load_image(dir, ines_image(1, 1, 0x40, 0x10)), -1);
    EXPECT_EQ(headless_last_error, "Mapper #20 is unsupported.\n");
    EXPECT_NE(prg_rom, nullptr);  // images stay until the next load
}

}  // namespace
