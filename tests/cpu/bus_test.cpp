#include <gtest/gtest.h>

#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"
#include "support/fixtures.h"

namespace {

class BusTest : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    void SetUp() override { ASSERT_EQ(fixtures::load_image(dir, fixtures::ines_image(2, 1)), 0); }
};

TEST_F(BusTest, RamMirrorsAndOpenBus) {
    ram[0] = 0x42;
    for (uint16_t a : {0x0800, 0x1000, 0x1800}) EXPECT_EQ(cpu_read(a), 0x42) << a;
    cpu_write(0x1801, 0x17);
    EXPECT_EQ(ram[1], 0x17);
    EXPECT_EQ(cpu_read(0x2001), 0x20);  // write-only picture register
    EXPECT_EQ(cpu_read(0x3FF8 + 5), 0x3F);
    EXPECT_EQ(cpu_read(0x4000), 0x40);  // default expansion hook
    EXPECT_EQ(cpu_read(0x5000), 0x50);
}

TEST_F(BusTest, ControllerShiftsTwentyFourBitsThenRepeats) {
    pad1_bits = 0xA5;  // A, Select, Down, Right
    cpu_write(0x4016, 1);
    cpu_write(0x4016, 0);
    std::vector<uint8_t> got;
    for (int i = 0; i < 25; ++i) got.push_back(cpu_read(0x4016));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], 0x40 | ((0xA5 >> i) & 1)) << i;
    for (int i = 8; i < 24; ++i) EXPECT_EQ(got[i], 0x40) << i;
    EXPECT_EQ(got[24], 0x41);  // A again
}

TEST_F(BusTest, OnlyARisingStrobeRestartsTheShift) {
    pad1_bits = 0x01;
    cpu_write(0x4016, 1);
    EXPECT_EQ(cpu_read(0x4016), 0x41);
    cpu_write(0x4016, 1);  // still high: no restart
    EXPECT_EQ(cpu_read(0x4016), 0x40);
    cpu_write(0x4016, 0);
    cpu_write(0x4016, 1);
    EXPECT_EQ(cpu_read(0x4016), 0x41);
}

TEST_F(BusTest, SpriteDmaSources) {
    for (int i = 0; i < 256; ++i) ram[0x200 + i] = static_cast<uint8_t>(i);
    cpu_write(0x4014, 0x02);
    EXPECT_EQ(sprite_ram[0], 0);
    EXPECT_EQ(sprite_ram[255], 255);

    std::fill(std::begin(sprite_ram), std::end(sprite_ram), 0);
    cpu_write(0x4014, 0x0A);  // a mirror of page $02
    EXPECT_EQ(sprite_ram[1], 1);
    EXPECT_EQ(sprite_ram[255], 255);

    std::fill(std::begin(sprite_ram), std::end(sprite_ram), 0xEE);
    cpu_write(0x4014, 0x23);  // register area: nothing copied
    EXPECT_EQ(sprite_ram[0], 0xEE);

    prg_bank[2][0x300] = 0x99;
    cpu_write(0x4014, 0xC3);  // $C300 in the third window
    EXPECT_EQ(sprite_ram[0], 0x99);
    EXPECT_EQ(apu_regs[0x14], 0xC3);
}

uint16_t last_exp_write_address;
uint8_t last_exp_write_value;
void record_exp_write(uint16_t a, uint8_t v) {
    last_exp_write_address = a;
    last_exp_write_value = v;
}
uint8_t rom_byte_window[0x2000];

TEST_F(BusTest, ExpansionWritesReachOnlyTheBoard) {
    mapper_exp_write = record_exp_write;
    uint8_t before = sprite_ram[0];
    cpu_write(0x5114, 0x33);
    EXPECT_EQ(last_exp_write_address, 0x5114);
    EXPECT_EQ(last_exp_write_value, 0x33);
    EXPECT_EQ(sprite_ram[0], before);
    for (uint8_t r : apu_regs) EXPECT_EQ(r, 0);
}

TEST_F(BusTest, CartridgeRamReadsThroughWindowWithoutBattery) {
    rom_byte_window[0] = 0xAB;
    sram_window = rom_byte_window;
    cpu_write(0x6000, 0x12);
    EXPECT_EQ(sram[0], 0x12);
    EXPECT_EQ(cpu_read(0x6000), 0xAB);
    has_battery = 2;
    EXPECT_EQ(cpu_read(0x6000), 0x12);
    has_battery = 0;
    sram_window = sram;
}

TEST_F(BusTest, FrameCounterRegisterAndStatusFlag) {
    cpu_write(0x4017, 0x40);
    EXPECT_EQ(frame_irq_enabled, 0);
    frame_irq_count = 500;
    cpu_write(0x4017, 0x00);
    EXPECT_EQ(frame_irq_enabled, 1);
    EXPECT_EQ(frame_irq_count, 0);
    frame_irq_flag = 1;
    EXPECT_EQ(cpu_read(0x4015) & 0x40, 0x40);
    EXPECT_EQ(cpu_read(0x4015) & 0x40, 0);
}

TEST_F(BusTest, ProgramWindowsAndCartridgeWrites) {
    EXPECT_EQ(cpu_read(0x8000), 0);
    EXPECT_EQ(cpu_read(0xA000), 1);
    EXPECT_EQ(cpu_read(0xC000), 2);
    EXPECT_EQ(cpu_read(0xE000), 3);
    cpu_write(0x8000, 0x55);  // mapper 0 ignores it
    EXPECT_EQ(cpu_read(0x8000), 0);
}

}  // namespace
