// The exact machine's CPU: the classic CPU log cycle for cycle, the cycle
// counts of the addressing forms that have dummy accesses, interrupt
// latency, the sprite DMA's length, KIL, and power-up and soft reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apu/exact_apu_state.h"
#include "cli/commands.h"
#include "cli/headless_host.h"
#include "core/cart.h"
#include "core/exact_emu.h"
#include "core/machine.h"
#include "core/state.h"
#include "cpu/cpu.h"
#include "cpu/exact_cpu.h"
#include "mappers/bank.h"
#include "mappers/mapper.h"
#include "ppu/exact_ppu.h"
#include "support/nrom_image.h"

namespace {

namespace fs = std::filesystem;

// Loads a program at $8000 on the exact machine and runs its reset sequence.
class ExactCpu : public ::testing::Test {
protected:
    void SetUp() override { machine_kind = MACHINE_EXACT; }
    void TearDown() override {
        emu_finish();
        machine_kind = MACHINE_HANDHELD;
        machine_region_choice = REGION_AUTO;
    }
    void load(std::initializer_list<uint8_t> code, uint16_t irq = 0x9000, uint16_t nmi = 0x9100) {
        NromImage image;
        nrom_put(image, 0x8000, code);
        nrom_vectors(image, nmi, 0x8000, irq);
        ASSERT_TRUE(nrom_load(image, "exact_cpu.nes"));
        exact_cpu_step();
        ASSERT_EQ(exact_cpu.pc, 0x8000);
    }
    // A board pulling the IRQ line low between two instructions (a board
    // does it from within an access or the picture unit's run, which tell
    // the CPU to look).
    static void raise_irq() {
        irq_line = static_cast<uint8_t>(irq_idle ^ 1);
        exact_cpu_attention = 1;
    }
    // The cycles of the next step.
    uint64_t step() {
        const uint64_t before = exact_cpu.cycles;
        exact_cpu_step();
        return exact_cpu.cycles - before;
    }
};

TEST_F(ExactCpu, PowerUpStateAndResetSequence) {
    load({0xEA});
    EXPECT_EQ(exact_cpu.cycles, 7u);
    EXPECT_EQ(exact_cpu.s, 0xFD);
    EXPECT_EQ(exact_cpu.p, 0x24);  // $34 as PHP pushes it
    EXPECT_EQ(exact_cpu.a | exact_cpu.x | exact_cpu.y, 0);
}

TEST_F(ExactCpu, SoftResetKeepsRegistersAndRamAndDropsTheStackByThree) {
    // LDA #$5A; STA $0300; LDX #$11; CLI
    load({0xA9, 0x5A, 0x8D, 0x00, 0x03, 0xA2, 0x11, 0x58});
    for (int i = 0; i < 4; ++i) step();
    ASSERT_EQ(exact_cpu.p & 0x04, 0);
    machine_soft_reset();
    EXPECT_EQ(step(), 7u);
    EXPECT_EQ(exact_cpu.pc, 0x8000);
    EXPECT_EQ(exact_cpu.s, 0xFA);
    EXPECT_EQ(exact_cpu.p & 0x04, 0x04);
    EXPECT_EQ(exact_cpu.a, 0x5A);
    EXPECT_EQ(exact_cpu.x, 0x11);
    EXPECT_EQ(ram[0x300], 0x5A);
}

// Each row: the setup that leaves X = $FF, Y = $01 and $10/$11 pointing at
// $02FF, then one instruction and its cycles.
struct CycleCase {
    const char* name;
    std::vector<uint8_t> code;
    uint64_t cycles;
};

TEST_F(ExactCpu, CycleCountsOfTheFormsWithDummyAccesses) {
    const CycleCase cases[] = {
        {"LDA abs,X crossing", {0xBD, 0x01, 0x02}, 5},
        {"LDA abs,X same page", {0xBD, 0x00, 0x02}, 4},  // $0200 + $FF
        {"STA abs,X always 5", {0x9D, 0x00, 0x02}, 5},
        {"INC abs,X", {0xFE, 0x00, 0x02}, 7},
        {"LDA (zp),Y crossing", {0xB1, 0x10}, 6},
        {"SLO (zp),Y", {0x13, 0x10}, 8},
        {"ISB (zp,X)", {0xE3, 0x11}, 8},
        {"NOP abs,X crossing", {0x1C, 0x01, 0x02}, 5},
        {"LAX zp,Y", {0xB7, 0x10}, 4},
        {"SHY abs,X", {0x9C, 0x00, 0x02}, 5},
        {"JSR", {0x20, 0x00, 0x90}, 6},
        {"JMP (ind)", {0x6C, 0x10, 0x00}, 5},
        {"BRK", {0x00, 0x00}, 7},
        {"BNE not taken", {0xF0, 0x10}, 2},  // Z is clear: BEQ falls through
        {"BNE taken, same page", {0xD0, 0x10}, 3},
        {"BNE taken, crossing", {0xD0, 0x80}, 4},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        NromImage image;
        // LDX #$FF; LDY #$01; LDA #$FF; STA $10; LDA #$02; STA $11; then the case.
        const uint8_t setup[] = {0xA2, 0xFF, 0xA0, 0x01, 0xA9, 0xFF, 0x85, 0x10, 0xA9, 0x02, 0x85, 0x11};
        size_t at = 0;
        for (uint8_t b : setup) image.prg[at++] = b;
        for (uint8_t b : c.code) image.prg[at++] = b;
        nrom_vectors(image, 0x9100, 0x8000, 0x9000);
        ASSERT_TRUE(nrom_load(image, "exact_cpu.nes"));
        exact_cpu_step();
        for (int i = 0; i < 6; ++i) step();
        EXPECT_EQ(step(), c.cycles);
        emu_finish();
    }
}

TEST_F(ExactCpu, IrqWaitsOneInstructionAfterCliAndIsTakenAtOnceAfterRti) {
    // SEI; CLI; NOP; NOP. The board's request is there all along.
    load({0x78, 0x58, 0xEA, 0xEA});
    step();
    raise_irq();
    step();  // CLI: the poll before its last cycle still saw I set
    EXPECT_EQ(exact_cpu.pc, 0x8002);
    step();  // NOP, then the IRQ
    EXPECT_EQ(exact_cpu.pc, 0x9000);
    EXPECT_EQ(irq_line, irq_idle) << "taking the IRQ serves the board's request";
    EXPECT_EQ(ram[0x1FB] & 0x10, 0) << "an IRQ pushes B clear";
}

TEST_F(ExactCpu, SeiLetsAPendingIrqThroughWithIOnTheStack) {
    load({0x58, 0xEA, 0x78, 0xEA});  // CLI; NOP; SEI; NOP
    step();
    step();
    raise_irq();  // low from SEI's first cycle on
    step();  // SEI polled with I clear
    EXPECT_EQ(exact_cpu.pc, 0x9000);
    EXPECT_EQ(ram[0x1FB] & 0x04, 0x04);
}

TEST_F(ExactCpu, BoardIrqCountsWhenLowAtTheEndOfTheSecondToLastCycle) {
    // CLI; NOP; NOP. A board lowers its line in one cycle of the first NOP.
    struct Case {
        int cycle;         // 0 its opcode fetch (the second-to-last), 1 its last
        uint16_t pc;       // after that NOP's step
    };
    const Case cases[] = {{0, 0x9000}, {1, 0x8002}};
    static uint64_t lower_at;
    for (const Case& k : cases) {
        load({0x58, 0xEA, 0xEA});
        step();
        lower_at = exact_cpu.cycles + static_cast<uint64_t>(k.cycle);
        mapper_cpu_cycle = [] {
            if (exact_cpu.cycles == lower_at) irq_line = static_cast<uint8_t>(irq_idle ^ 1);
        };
        step();
        EXPECT_EQ(exact_cpu.pc, k.pc) << "lowered in cycle " << k.cycle;
        emu_finish();
    }
}

TEST_F(ExactCpu, OamDmaTakes513Or514CyclesByParity) {
    // LDA #$02; STA $4014; NOP; then the same from the other parity.
    load({0xA9, 0x02, 0x8D, 0x14, 0x40, 0xEA, 0xEA, 0x8D, 0x14, 0x40, 0xEA});
    step();
    step();
    const bool odd_write = ((exact_cpu.cycles - 1) & 1) != 0;
    const uint64_t first = step() - 2;
    step();
    step();
    const uint64_t second = step() - 2;
    EXPECT_EQ(first, odd_write ? 514u : 513u);
    EXPECT_EQ(first + second, 513u + 514u) << "one NOP between shifts the parity";
}

// A sample fetch asked for near the end of a sprite copy still takes its own
// halt and dummy cycles before its get: asked for on the copy's last put it
// costs three cycles past the copy, two cycles earlier one (its get comes
// just after the copy), earlier still two (its get displaces one of the
// copy's). The console's sprdma_and_dmc_dma_512 table shows the same.
TEST_F(ExactCpu, ASampleFetchLateInASpriteCopyTakesItsHaltAndDummyCycles) {
    // LDA #$02; STA $4014; NOP
    const auto copy = [this](int ask_at) {
        load({0xA9, 0x02, 0x8D, 0x14, 0x40, 0xEA});
        step();
        if (ask_at >= 0) {
            // A fetch of one byte, asked for ask_at cycles after the copy's
            // halt (the cycle after STA's write).
            ExactApuState& a = exact_apu_state;
            a.dmc.remaining = 1;
            a.dmc.address = 0xC000;
            a.dmc.buffer_full = false;
            a.dmc.dma_start = a.now + 5 + static_cast<uint64_t>(ask_at);
            a.next_event = std::min(a.next_event, a.dmc.dma_start);
        }
        step();
        const uint64_t length = step() - 2;
        emu_finish();
        return length;
    };
    const uint64_t alone = copy(-1);
    ASSERT_TRUE(alone == 513 || alone == 514);
    const int last_put = static_cast<int>(alone) - 1;
    const struct {
        int before_last_put;
        uint64_t cost;
    } cases[] = {{4, 2}, {3, 1}, {2, 1}, {1, 3}, {0, 3}};
    for (const auto& k : cases)
        EXPECT_EQ(copy(last_put - k.before_last_put), alone + k.cost) << k.before_last_put << " cycles before the last put";
}

TEST_F(ExactCpu, KilStopsTheCoreUntilReset) {
    load({0xEA, 0x02, 0xEA});
    step();
    step();
    const uint16_t pc = exact_cpu.pc;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(step(), 1u);
    EXPECT_EQ(exact_cpu.pc, pc);
    machine_soft_reset();
    step();
    EXPECT_EQ(exact_cpu.pc, 0x8000);
    EXPECT_EQ(step(), 2u);
}

TEST_F(ExactCpu, ControllerShiftsEightButtonsThenOnesAndBackToBackReadsShiftOnce) {
    // LDA #1; STA $4016; LDA #0; STA $4016
    load({0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40});
    pad1_bits = 0x85;  // A, Select and Right
    for (int i = 0; i < 4; ++i) step();
    // One access a cycle, as the CPU makes them.
    const auto access = [](uint16_t address) {
        const uint8_t v = exact_bus_read(address);
        ++exact_cpu.cycles;
        return v;
    };
    std::string bits;
    for (int i = 0; i < 10; ++i) {
        access(0x0000);  // the next opcode fetch, as between two LDA $4016
        bits += static_cast<char>('0' + (access(0x4016) & 1));
        // A DMA's repeated read of the port on the next cycle does not shift.
        if (i == 1) bits += static_cast<char>('0' + (access(0x4016) & 1));
    }
    EXPECT_EQ(bits, "10010000111");
}

// A board's own register in $4020-$5FFF may report what the picture unit
// did, so the unit has run up to the read when the board answers it.
TEST_F(ExactCpu, ABoardRegisterReadSeesThePictureUnitCaughtUp) {
    load({0xEA, 0xEA, 0xAD, 0x00, 0x50});  // NOP; NOP; LDA $5000
    static int32_t owed_at_read;
    owed_at_read = -1;
    mapper_exp_read = [](uint16_t) -> uint8_t {
        owed_at_read = exact_ppu_state.owed;
        return 0;
    };
    step();
    step();
    step();
    EXPECT_EQ(owed_at_read, 0);
}

// A picture-unit register access lands before the last dot of its cycle on
// every board, those that watch every CPU cycle (MMC5) too.
TEST_F(ExactCpu, APictureRegisterReadLeavesTheCyclesLastDotOnEveryBoard) {
    for (const uint8_t flags6 : {0x00, 0x50}) {
        SCOPED_TRACE(flags6 >> 4);
        // Code at $E000: the MMC5 shows the image's last 8 KB there at power.
        NromImage image;
        image.flags6 = flags6;
        nrom_put(image, 0xE000, {0xEA, 0xEA, 0xAD, 0x07, 0x20});  // NOP; NOP; LDA $2007
        nrom_vectors(image, 0xE100, 0xE000, 0xE100);
        ASSERT_TRUE(nrom_load(image, "exact_cpu_board.nes"));
        exact_cpu_step();
        ASSERT_EQ(exact_cpu.pc, 0xE000);
        step();
        step();
        step();
        EXPECT_EQ(exact_ppu_state.owed, 1);
        emu_finish();
    }
}

// The classic CPU log from $C000 with its cycle column; the picture unit's
// beam column is compared once the picture unit reports one.
TEST(ExactCpuLog, NestestMatchesEveryLine) {
    const fs::path dir = fs::path(CORVANE_SHARED_ROMS) / "nestest";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no ROM folder at " << dir;
    machine_kind = MACHINE_EXACT;
    headless_quiet = true;
    TraceOptions options;
    options.start_pc = 0xC000;
    options.count = 8991;
    std::ostringstream out;
    const int status = cli_trace((dir / "nestest.nes").string(), options, out);
    machine_kind = MACHINE_HANDHELD;
    headless_quiet = false;
    ASSERT_EQ(status, 0);

    std::ifstream log(dir / "nestest.log");
    std::istringstream mine(out.str());
    std::vector<std::string> expected, actual;
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        expected.push_back(line);
    }
    for (std::string line; std::getline(mine, line);) actual.push_back(line);
    ASSERT_EQ(expected.size(), 8991u);
    ASSERT_EQ(actual.size(), expected.size());
    const std::regex beam("PPU:...,... ");
    bool beam_moves = false;
    for (const std::string& line : actual)
        if (line.find("PPU:  0,  0 ") == std::string::npos) beam_moves = true;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string want = beam_moves ? expected[i] : std::regex_replace(expected[i], beam, "");
        const std::string got = beam_moves ? actual[i] : std::regex_replace(actual[i], beam, "");
        ASSERT_EQ(got, want) << "line " << i + 1;
    }
}

}  // namespace

// Counting an idle loop's passes instead of running them must not show:
// pictures, sound, registers and RAM at every vertical blank stay those of
// running every pass, whatever ends the wait (an NMI handler's write, the
// frame or sample interrupt, a sprite DMA in the handler) and on PAL too.
TEST(ExactIdleLoop, SkippingPassesLeavesTheRunUnchanged) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> main;  // at $8000
        std::initializer_list<uint8_t> nmi;   // at $9100
        std::initializer_list<uint8_t> irq;   // at $9000
        RegionKind region;
    };
    // LDA #$80 / STA $2000 / LDA #$1E / STA $2001; then LDA $10 / BEQ -4 /
    // LDA #0 / STA $10 / INC $11 / JMP $800A.
#define WAIT_FOR_NMI_FLAG                                                                                   \
    {0xA9, 0x80, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D, 0x01, 0x20, 0xA5, 0x10, 0xF0, 0xFC, 0xA9, 0x00, 0x85, \
     0x10, 0xE6, 0x11, 0x4C, 0x0A, 0x80}
    const Case cases[] = {
        {"NMI sets a flag in RAM", WAIT_FOR_NMI_FLAG, {0xE6, 0x10, 0x40}, {0x40}, REGION_NTSC},
        {"the same on PAL", WAIT_FOR_NMI_FLAG, {0xE6, 0x10, 0x40}, {0x40}, REGION_PAL},
        // The handler copies page 2 to the sprites: LDA #2 / STA $4014.
        {"sprite DMA in the handler", WAIT_FOR_NMI_FLAG, {0xA9, 0x02, 0x8D, 0x14, 0x40, 0xE6, 0x10, 0x40}, {0x40},
         REGION_NTSC},
        // Rendering on, NMI off: BIT $2002 / BPL -5 / INC $10 / JMP to the BIT.
        {"vertical blank seen in $2002",
         {0xA9, 0x1E, 0x8D, 0x01, 0x20, 0x2C, 0x02, 0x20, 0x10, 0xFB, 0xE6, 0x10, 0x4C, 0x05, 0x80},
         {0x40},
         {0x40},
         REGION_NTSC},
        // Every sprite at Y = 0 (a DMA of zeroed RAM) overflows lines 1-8: with
        // A = $20, BIT $2002 / BEQ -5 waits for the flag to rise, BIT $2002 /
        // BNE -5 for the pre-render line to clear it, then INC $10 / JMP back.
        {"sprite overflow seen in $2002",
         {0xA9, 0x02, 0x8D, 0x14, 0x40, 0xA9, 0x1E, 0x8D, 0x01, 0x20, 0xA9, 0x20, 0x2C, 0x02, 0x20, 0xF0, 0xFB,
          0x2C, 0x02, 0x20, 0xD0, 0xFB, 0xE6, 0x10, 0x4C, 0x0C, 0x80},
         {0x40},
         {0x40},
         REGION_PAL},
        // Delay loops under the NMI: LDX #$FF / DEX / BNE -3, then A = $F0 /
        // SEC / SBC #7 / CMP #7 / BCS -6, then DEY / BNE -3, and again.
        {"delay loops",
         {0xA9, 0x80, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D, 0x01, 0x20, 0xA2, 0xFF, 0xCA, 0xD0, 0xFD, 0xE6, 0x10,
          0xA9, 0xF0, 0x38, 0xE9, 0x07, 0xC9, 0x07, 0xB0, 0xFA, 0xE6, 0x11, 0x88, 0xD0, 0xFD, 0x4C, 0x0A, 0x80},
         {0xE6, 0x12, 0x40},
         {0x40},
         REGION_NTSC},
        // STA $4017 with A = 0 (4-step, interrupt on) / CLI / JMP *; the
        // handler acknowledges with LDA $4015.
        {"frame interrupt, JMP to itself",
         {0xA9, 0x00, 0x8D, 0x17, 0x40, 0x58, 0x4C, 0x06, 0x80},
         {0x40},
         {0xAD, 0x15, 0x40, 0xE6, 0x12, 0x40},
         REGION_NTSC},
        // DMC with its interrupt at the fastest rate, restarted by the
        // handler: $4010 = $8F, $4013 = 1, $4015 = $10 / CLI / JMP *.
        {"sample interrupt, JMP to itself",
         {0xA9, 0x8F, 0x8D, 0x10, 0x40, 0xA9, 0x01, 0x8D, 0x13, 0x40, 0xA9, 0x10, 0x8D, 0x15, 0x40, 0x58, 0x4C,
          0x10, 0x80},
         {0x40},
         {0xA9, 0x10, 0x8D, 0x15, 0x40, 0xE6, 0x13, 0x40},
         REGION_NTSC},
    };
#undef WAIT_FOR_NMI_FLAG
    for (const Case& c : cases) {
        NromImage image;
        nrom_put(image, 0x8000, c.main);
        nrom_put(image, 0x9100, c.nmi);
        nrom_put(image, 0x9000, c.irq);
        nrom_vectors(image, 0x9100, 0x8000, 0x9000);
        const std::string path = nrom_write(image, "exact_idle.nes");
        std::string digests[2];
        for (uint8_t skip = 0; skip < 2; ++skip) {
            machine_kind = MACHINE_EXACT;
            machine_region_choice = c.region;
            cpu_skip_idle = skip;
            headless_quiet = true;
            RunOptions options;
            options.frames = 40;
            options.digest = true;
            std::ostringstream out;
            EXPECT_EQ(cli_run(path, options, out), 0) << c.name;
            digests[skip] = out.str();
        }
        cpu_skip_idle = 1;
        headless_quiet = false;
        machine_kind = MACHINE_HANDHELD;
        machine_region_choice = REGION_AUTO;
        EXPECT_EQ(digests[1], digests[0]) << c.name;
    }
}

// Boards whose cycle counters are clocked lazily (the quiet cycles handed
// over as a count) run exactly as when they see every cycle: a counter IRQ
// every few hundred cycles, acknowledged by the handler, under a main loop
// that first waits in RAM (an idle loop the machine skips) for the
// handler's count, then counts passes the handler logs.
TEST(ExactLazyBoards, CountingBoardsRunAsIfClockedEveryCycle) {
    struct Case {
        const char* name;
        int mapper;
        std::vector<uint8_t> setup;  // at $E000: starts the counter
        std::vector<uint8_t> ack;    // in the IRQ handler
    };
    const Case cases[] = {
        // Commands $E/$F: counter $0800; $D = $81: count and interrupt. The
        // handler acknowledges ($D) and sets the counter's high byte to 3.
        {"FME-7 cycle counter",
         69,
         {0xA9, 0x0E, 0x8D, 0x00, 0x80, 0xA9, 0x00, 0x8D, 0x00, 0xA0, 0xA9, 0x0F, 0x8D, 0x00, 0x80,
          0xA9, 0x08, 0x8D, 0x00, 0xA0, 0xA9, 0x0D, 0x8D, 0x00, 0x80, 0xA9, 0x81, 0x8D, 0x00, 0xA0},
         {0xA9, 0x0D, 0x8D, 0x00, 0x80, 0xA9, 0x81, 0x8D, 0x00, 0xA0, 0xA9, 0x0F, 0x8D, 0x00, 0x80,
          0xA9, 0x03, 0x8D, 0x00, 0xA0}},
        // Latch $FC, line mode (the prescaler), enabled; STA $F006 acknowledges.
        {"VRC4 line counter",
         21,
         {0xA9, 0x0C, 0x8D, 0x00, 0xF0, 0xA9, 0x0F, 0x8D, 0x02, 0xF0, 0xA9, 0x03, 0x8D, 0x04, 0xF0},
         {0x8D, 0x06, 0xF0}},
        // Latch 0, cycle mode; the handler acknowledges and moves the latch.
        {"VRC6 cycle counter",
         24,
         {0xA9, 0x00, 0x8D, 0x00, 0xF0, 0xA9, 0x07, 0x8D, 0x01, 0xF0},
         {0x8D, 0x02, 0xF0, 0xA5, 0x20, 0x8D, 0x00, 0xF0}},
        // Counter $1000 and on; the handler reloads $08xx and turns it on again.
        {"Sunsoft-3 counter",
         67,
         {0xA9, 0x10, 0x8D, 0x00, 0xC8, 0xA9, 0x00, 0x8D, 0x00, 0xC8, 0xA9, 0x10, 0x8D, 0x00, 0xD8},
         {0xA9, 0x08, 0x8D, 0x00, 0xC8, 0xA5, 0x20, 0x8D, 0x00, 0xC8, 0xA9, 0x10, 0x8D, 0x00, 0xD8}},
        // Counter $7000 and on; the handler reloads $7Cxx.
        {"Namco 163 counter",
         19,
         {0xA9, 0x00, 0x8D, 0x00, 0x50, 0xA9, 0xF0, 0x8D, 0x00, 0x58},
         {0xA5, 0x20, 0x8D, 0x00, 0x50, 0xA9, 0xFC, 0x8D, 0x00, 0x58}},
        // Latch $0800, loaded and on at $800A; the handler reloads $03xx.
        {"Bandai counter",
         16,
         {0xA9, 0x00, 0x8D, 0x0B, 0x80, 0xA9, 0x08, 0x8D, 0x0C, 0x80, 0xA9, 0x01, 0x8D, 0x0A, 0x80},
         {0xA5, 0x20, 0x8D, 0x0B, 0x80, 0xA9, 0x03, 0x8D, 0x0C, 0x80, 0xA9, 0x01, 0x8D, 0x0A, 0x80}},
        // Latch $0800 by nibbles, reloaded at $F000 and on at $F001.
        {"Jaleco counter",
         18,
         {0xA9, 0x00, 0x8D, 0x00, 0xE0, 0x8D, 0x01, 0xE0, 0x8D, 0x03, 0xE0, 0xA9, 0x08, 0x8D, 0x02, 0xE0,
          0xA9, 0x01, 0x8D, 0x00, 0xF0, 0x8D, 0x01, 0xF0},
         {0xA9, 0x01, 0x8D, 0x00, 0xF0, 0x8D, 0x01, 0xF0}},
        // The MMC5 counts lines, not cycles, but catches the picture unit up
        // every cycle, lazily too: two vertical blanks, PRG mode 3, 1 KB
        // pattern pages, 8x16 sprites, the picture on, its IRQ at line 100.
        // The handler acknowledges ($5204), turns the picture off and on
        // mid-line and moves a pattern page.
        {"MMC5 line counter",
         5,
         {0x2C, 0x02, 0x20, 0x10, 0xFB, 0x2C, 0x02, 0x20, 0x10, 0xFB, 0xA9, 0x03, 0x8D, 0x00, 0x51, 0x8D, 0x01,
          0x51, 0xA9, 0xA0, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D, 0x01, 0x20, 0xA9, 0x64, 0x8D, 0x03, 0x52, 0xA9,
          0x80, 0x8D, 0x04, 0x52},
         {0xAD, 0x04, 0x52, 0xA9, 0x00, 0x8D, 0x01, 0x20, 0xA9, 0x1E, 0x8D, 0x01, 0x20, 0xA5, 0x20, 0x8D, 0x20,
          0x51}},
        // Latch $0800, reloaded at $9004, on at $9003; the handler $03xx.
        {"Irem H3001 counter",
         65,
         {0xA9, 0x08, 0x8D, 0x05, 0x90, 0xA9, 0x00, 0x8D, 0x06, 0x90, 0x8D, 0x04, 0x90, 0xA9, 0x80, 0x8D, 0x03, 0x90},
         {0xA9, 0x03, 0x8D, 0x05, 0x90, 0xA5, 0x20, 0x8D, 0x06, 0x90, 0x8D, 0x04, 0x90, 0xA9, 0x80, 0x8D, 0x03, 0x90}},
    };
    for (const Case& k : cases) {
        NromImage image;
        image.flags6 = static_cast<uint8_t>((k.mapper & 15) << 4);
        image.flags7 = static_cast<uint8_t>(k.mapper & 0xF0);
        image.chr.resize(0x2000);
        for (size_t i = 0; i < image.chr.size(); ++i) image.chr[i] = static_cast<uint8_t>(i * 73 + (i >> 9));
        const auto put = [&image](uint16_t address, const std::vector<uint8_t>& bytes) {
            std::copy(bytes.begin(), bytes.end(), image.prg.begin() + (address & 0x3FFF));
        };
        // $4017 = $40 / CLI; for the first half of the run LDA $20 / CMP $22 /
        // BEQ -6 / STA $22 / INC $31 / LDA $31 / BPL to the LDA $20 (an idle
        // wait for the handler's count), then INC $40 / JMP to itself (a
        // count the handler logs, so that an interrupt a cycle late shows).
        std::vector<uint8_t> main = k.setup;
        const uint16_t wait = static_cast<uint16_t>(0xE000 + main.size() + 6);
        const uint16_t busy = static_cast<uint16_t>(wait + 14);
        main.insert(main.end(), {0xA9, 0x40, 0x8D, 0x17, 0x40, 0x58, 0xA5, 0x20, 0xC5, 0x22, 0xF0, 0xFA, 0x85, 0x22,
                                 0xE6, 0x31, 0xA5, 0x31, 0x10, 0xF2, 0xE6, 0x40, 0x4C, static_cast<uint8_t>(busy),
                                 static_cast<uint8_t>(busy >> 8)});
        put(0xE000, main);
        // PHA / TXA / PHA, the acknowledge, LDX $20 / LDA $40 / STA $0300,X
        // (the log), INC $20 (the interrupts' count) / PLA / TAX / PLA / RTI.
        std::vector<uint8_t> handler = {0x48, 0x8A, 0x48};
        handler.insert(handler.end(), k.ack.begin(), k.ack.end());
        handler.insert(handler.end(), {0xA6, 0x20, 0xA5, 0x40, 0x9D, 0x00, 0x03, 0xE6, 0x20, 0x68, 0xAA, 0x68, 0x40});
        put(0xE100, handler);
        put(0xE200, {0x40});
        nrom_vectors(image, 0xE200, 0xE000, 0xE100);
        std::vector<uint8_t> after[2];
        for (int lazy = 0; lazy < 2; ++lazy) {
            machine_kind = MACHINE_EXACT;
            headless_quiet = true;
            exact_cpu_lazy_boards = lazy != 0;
            // Some boards keep their counters across a load: both runs start
            // from the same ones.
            board_forget_all_states();
            ASSERT_TRUE(nrom_load(image, "exact_lazy.nes")) << k.name;
            for (int f = 0; f < 40; ++f) machine_run_frame();
            after[lazy].assign(ram, ram + 0x800);
            const uint64_t cycles = exact_cpu.cycles;
            after[lazy].insert(after[lazy].end(), reinterpret_cast<const uint8_t*>(&cycles),
                               reinterpret_cast<const uint8_t*>(&cycles + 1));
            const auto* board = static_cast<const uint8_t*>(board_state.start);
            if (board) after[lazy].insert(after[lazy].end(), board, board + board_state.size);
            const auto* picture = reinterpret_cast<const uint8_t*>(frame_buffer);
            after[lazy].insert(after[lazy].end(), picture, picture + sizeof frame_buffer);
            emu_finish();
        }
        exact_cpu_lazy_boards = true;
        headless_quiet = false;
        machine_kind = MACHINE_HANDHELD;
        EXPECT_NE(after[0][0x20], 0) << k.name << ": the counter interrupts";
        EXPECT_EQ(after[1], after[0]) << k.name;
    }
}

// The trace prints every pass of an idle loop, and the NMI that ends the
// wait comes when the console's would, though the trace looks at the beam
// between instructions: LDA #$80 / STA $2000 / JMP to itself, NMI at $9100.
TEST(ExactCpuLog, AnIdleLoopIsTracedPassByPassUpToTheNmi) {
    NromImage image;
    nrom_put(image, 0x8000, {0xA9, 0x80, 0x8D, 0x00, 0x20, 0x4C, 0x05, 0x80});
    nrom_put(image, 0x9100, {0x40});
    nrom_vectors(image, 0x9100, 0x8000, 0x9000);
    const std::string path = nrom_write(image, "exact_trace.nes");
    machine_kind = MACHINE_EXACT;
    headless_quiet = true;
    TraceOptions options;
    options.count = 12000;
    std::ostringstream out;
    const int status = cli_trace(path, options, out);
    machine_kind = MACHINE_HANDHELD;
    headless_quiet = false;
    ASSERT_EQ(status, 0);
    std::istringstream lines(out.str());
    uint64_t last = 0, nmi_at = 0;
    int passes = 0;
    for (std::string line; std::getline(lines, line);) {
        const uint64_t cycle = std::stoull(line.substr(line.find("CYC:") + 4));
        if (line.rfind("8005", 0) == 0) {
            if (passes++ && !nmi_at) {
                EXPECT_EQ(cycle - last, 3u) << line;
            }
            last = cycle;
        }
        if (line.rfind("9100", 0) == 0 && !nmi_at) nmi_at = cycle;
    }
    EXPECT_GT(passes, 9000);
    // Vertical blank begins at line 241 dot 1, 82,182 dots after power-on's
    // first dot; the NMI's seven cycles end at most three cycles after that
    // plus the JMP it waits for.
    EXPECT_GE(nmi_at * 3, 82182u);
    EXPECT_LE(nmi_at * 3, 82182u + 3 * (7 + 3 + 3));
}
