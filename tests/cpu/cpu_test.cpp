#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "cli/headless_host.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"
#include "support/fixtures.h"

namespace {

class CpuTest : public ::testing::Test {
protected:
    fixtures::TempDir dir;

    // Loads code at $8000 and resets; vectors: NMI $9000, IRQ $A000.
    void load(const std::vector<uint8_t>& code) {
        ASSERT_EQ(fixtures::load_image(dir, fixtures::program_image(code, 0x9000, 0xA000)), 0);
    }
};

struct ClockCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t x, y;
    int clocks;
    uint16_t next_pc;
};

TEST_F(CpuTest, InstructionClocksAndLengths) {
    const ClockCase cases[] = {
        {"LDA #", {0xA9, 0x01}, 0, 0, 2, 0x8002},
        {"LDA zp", {0xA5, 0x10}, 0, 0, 3, 0x8002},
        {"LDA zp,X", {0xB5, 0xFF}, 2, 0, 4, 0x8002},
        {"LDA abs", {0xAD, 0x00, 0x02}, 0, 0, 4, 0x8003},
        {"LDA abs,X no carry", {0xBD, 0x00, 0x01}, 1, 0, 4, 0x8003},
        {"LDA abs,X carry", {0xBD, 0xFF, 0x01}, 1, 0, 5, 0x8003},
        {"LDA abs,X low + X = $FF", {0xBD, 0x80, 0x01}, 0x7F, 0, 4, 0x8003},
        {"LDA abs,Y low + Y = $FF", {0xB9, 0x00, 0x01}, 0, 0xFF, 4, 0x8003},
        {"LDA abs,Y carry", {0xB9, 0xFF, 0x01}, 0, 1, 5, 0x8003},
        {"STA abs,X no carry", {0x9D, 0x00, 0x01}, 1, 0, 5, 0x8003},
        {"STA abs,X carry", {0x9D, 0xFF, 0x01}, 1, 0, 5, 0x8003},
        {"LDA (zp,X)", {0xA1, 0x10}, 0, 0, 6, 0x8002},
        {"LDA (zp),Y no carry", {0xB1, 0x10}, 0, 0, 5, 0x8002},
        {"LDA (zp),Y low + Y = $FF", {0xB1, 0x10}, 0, 0xFF, 5, 0x8002},  // pointer $0000
        {"STA (zp),Y", {0x91, 0x10}, 0, 0, 6, 0x8002},
        {"INC abs,X", {0xFE, 0x00, 0x02}, 0, 0, 7, 0x8003},
        {"ASL zp", {0x06, 0x10}, 0, 0, 5, 0x8002},
        {"ROR zp,X", {0x76, 0x10}, 0, 0, 6, 0x8002},
        {"JMP abs", {0x4C, 0x34, 0x12}, 0, 0, 3, 0x1234},
        {"JSR", {0x20, 0x34, 0x12}, 0, 0, 6, 0x1234},
        {"BRK", {0x00, 0x00}, 0, 0, 7, 0xA000},
        {"PHA", {0x48}, 0, 0, 3, 0x8001},
        {"PLA", {0x68}, 0, 0, 4, 0x8001},
        {"branch not taken", {0xD0, 0x10}, 0, 0, 2, 0x8002},  // Z is set after reset
        {"branch taken", {0xF0, 0x10}, 0, 0, 3, 0x8012},
        {"branch taken backwards across a page", {0xF0, 0x80}, 0, 0, 4, 0x7F82},
        {"NOP", {0xEA}, 0, 0, 2, 0x8001},
        {"$02 halts on real parts: 1 byte", {0x02}, 0, 0, 2, 0x8001},
        {"$80 skips one byte", {0x80, 0xFF}, 0, 0, 2, 0x8002},
        {"$04 skips one byte", {0x04, 0xFF}, 0, 0, 3, 0x8002},
        {"$14 skips one byte", {0x14, 0xFF}, 0, 0, 4, 0x8002},
        {"$0C skips two bytes", {0x0C, 0x00, 0x20}, 0, 0, 4, 0x8003},
        {"$EB is no SBC here", {0xEB, 0x01}, 0, 0, 2, 0x8001},
    };
    for (const auto& c : cases) {
        load(c.code);
        cpu_x = c.x;
        cpu_y = c.y;
        EXPECT_EQ(cpu_step(), c.clocks) << c.name;
        EXPECT_EQ(cpu_pc, c.next_pc) << c.name;
    }
}

TEST_F(CpuTest, IndirectYPenaltyAndPointerWrap) {
    load({0xB1, 0xFF});  // LDA ($FF),Y
    ram[0xFF] = 0xF0;
    ram[0x00] = 0x02;  // pointer $02F0, high byte from $0000
    ram[0x300] = 0x5A;
    cpu_y = 0x10;
    EXPECT_EQ(cpu_step(), 6);
    EXPECT_EQ(cpu_a, 0x5A);
}

// The branch rule compares the offset byte's page with that of target - 1.
TEST_F(CpuTest, BranchPageRuleUsesOffsetByteAddress) {
    struct {
        uint16_t offset_at;
        uint8_t offset;
        int clocks;
    } cases[] = {
        {0x10FF, 0x02, 4},
        {0x1100, 0x02, 3},
        // Target $1100: its own page differs from the offset byte's, the
        // byte before it does not.
        {0x10F0, 0x0F, 3},
    };
    for (auto c : cases) {
        load({});
        cpu_pc = static_cast<uint16_t>(c.offset_at - 1);
        ram[(c.offset_at - 1) & 0x7FF] = 0xF0;  // BEQ, Z set after reset
        ram[c.offset_at & 0x7FF] = c.offset;
        EXPECT_EQ(cpu_step(), c.clocks) << std::hex << c.offset_at;
        EXPECT_EQ(cpu_pc, c.offset_at + c.offset + 1);
    }
}

TEST_F(CpuTest, JmpIndirectWrapsWithinPage) {
    load({0x6C, 0xFF, 0x10});
    ram[0x10FF & 0x7FF] = 0x34;
    ram[0x1000 & 0x7FF] = 0x12;
    ram[0x1100 & 0x7FF] = 0x99;
    EXPECT_EQ(cpu_step(), 5);
    EXPECT_EQ(cpu_pc, 0x1234);
}

struct ArithCase {
    const char* name;
    uint8_t opcode;  // immediate form
    uint8_t a, operand, p_in;
    uint8_t a_out, p_out;
};

TEST_F(CpuTest, ArithmeticFlags) {
    const ArithCase cases[] = {
        {"ADC simple", 0x69, 0x10, 0x20, 0x24, 0x30, 0x24},
        {"ADC carry in", 0x69, 0x10, 0x20, 0x25, 0x31, 0x24},
        {"ADC overflow", 0x69, 0x7F, 0x01, 0x24, 0x80, 0xE4},
        {"ADC carry out and zero", 0x69, 0xFF, 0x01, 0x24, 0x00, 0x27},
        {"ADC ignores decimal", 0x69, 0x09, 0x01, 0x2C, 0x0A, 0x2C},
        {"SBC no borrow", 0xE9, 0x50, 0x10, 0x25, 0x40, 0x25},
        {"SBC borrow", 0xE9, 0x10, 0x20, 0x25, 0xF0, 0xA4},
        {"SBC overflow", 0xE9, 0x80, 0x01, 0x25, 0x7F, 0x65},
        {"SBC carry clear takes one more", 0xE9, 0x10, 0x0F, 0x24, 0x00, 0x27},
        {"CMP equal", 0xC9, 0x40, 0x40, 0x24, 0x40, 0x27},
        {"CMP less", 0xC9, 0x10, 0x20, 0x25, 0x10, 0xA4},
        {"AND zero", 0x29, 0xF0, 0x0F, 0x24, 0x00, 0x26},
    };
    for (const auto& c : cases) {
        load({c.opcode, c.operand});
        cpu_a = c.a;
        cpu_p = c.p_in;
        cpu_step();
        EXPECT_EQ(cpu_a, c.a_out) << c.name;
        EXPECT_EQ(cpu_p, c.p_out) << c.name;
    }
}

TEST_F(CpuTest, ShiftsAndBitUseTheirFlags) {
    load({0x0A, 0x6A, 0x24, 0x10});  // ASL A; ROR A; BIT $10
    cpu_a = 0x81;
    cpu_p = 0x24;
    cpu_step();
    EXPECT_EQ(cpu_a, 0x02);
    EXPECT_EQ(cpu_p, 0x25);  // C from bit 7
    cpu_step();
    EXPECT_EQ(cpu_a, 0x81);  // carry rotated into bit 7
    EXPECT_EQ(cpu_p, 0xA4);
    ram[0x10] = 0xC0;
    cpu_a = 0x01;
    cpu_step();
    EXPECT_EQ(cpu_p & 0xC2, 0xC2);  // N, V from memory, Z from A & M
}

// A pulled status with N and Z both set, as no result can leave them, is seen
// whole by the branches and pushed back unchanged, stepped and in a slice.
TEST_F(CpuTest, APulledStatusWithNAndZBothSetIsKeptWhole) {
    // PLP; BEQ +1; NOP; BMI +1; NOP; PHP
    const std::vector<uint8_t> code = {0x28, 0xF0, 0x01, 0xEA, 0x30, 0x01, 0xEA, 0x08};
    for (bool stepped : {true, false}) {
        load(code);
        cpu_sp = 0xFE;
        ram[0x1FF] = 0xC3;  // N V Z C
        if (stepped) {
            for (int i = 0; i < 4; ++i) cpu_step();
        } else {
            cpu_run(4 + 3 + 3 + 3);
        }
        EXPECT_EQ(cpu_pc, 0x8008) << stepped;
        EXPECT_EQ(ram[0x1FF], 0xF3) << stepped;  // with U and B
        EXPECT_EQ(cpu_p, 0xF3) << stepped;
    }
}

TEST_F(CpuTest, NmiWithZeroBudgetCarriesItsClocks) {
    load({});
    nmi_line = 0;
    cpu_run(0);
    EXPECT_EQ(cpu_pc, 0x9000);
    EXPECT_EQ(cpu_clock, 7);
    EXPECT_EQ(nmi_line, nmi_idle);
    EXPECT_EQ(ram[0x1FF], 0x80);  // pushed PC $8000
    EXPECT_EQ(ram[0x1FE], 0x00);
    EXPECT_EQ(ram[0x1FD] & FLAG_B, 0);
}

TEST_F(CpuTest, MaskedIrqWaitsForCliButNotForRti) {
    // $8000: NOP; CLI   IRQ handler at $A000: RTI
    load({0xEA, 0x58});
    prg_bank[1][0] = 0x40;  // RTI at $A000 (the test image's PRG is writable memory)
    irq_line = 0;
    cpu_run(2);  // I set after reset: runs the NOP, request stays
    EXPECT_EQ(cpu_pc, 0x8001);
    EXPECT_EQ(irq_line, 0);
    cpu_clock = 0;
    int clocks = cpu_step();  // CLI takes it at once
    EXPECT_EQ(clocks, 9);
    EXPECT_EQ(cpu_pc, 0xA000);
    EXPECT_EQ(irq_line, irq_idle);

    // RTI that pulls I clear with a request pending does not take it until the
    // next slice starts.
    irq_line = 0;
    cpu_step();
    EXPECT_EQ(cpu_pc, 0x8002);
    EXPECT_EQ(cpu_p & FLAG_I, 0);
    EXPECT_EQ(irq_line, 0);
    cpu_clock = 0;
    cpu_run(1);  // the interrupt alone uses up the budget
    EXPECT_EQ(cpu_pc, 0xA000);
    EXPECT_EQ(cpu_clock, 6);
}

TEST_F(CpuTest, PhpKeepsBreakFlagButInterruptsPushItClear) {
    // PHP; PHP; (NMI here); ...
    load({0x08, 0x08, 0xEA});
    prg_bank[0][0x1000] = 0x40;  // RTI at $9000
    cpu_p = 0x24;
    cpu_step();
    EXPECT_EQ(cpu_p & FLAG_B, FLAG_B);
    EXPECT_EQ(ram[0x1FF] & FLAG_B, FLAG_B);
    cpu_step();
    EXPECT_EQ(ram[0x1FE] & FLAG_B, FLAG_B);
    nmi_line = 0;
    cpu_clock = 0;
    cpu_run(1);
    EXPECT_EQ(cpu_pc, 0x9000);
    EXPECT_EQ(ram[0x1FB] & FLAG_B, 0);
    cpu_step();  // RTI
    EXPECT_EQ(cpu_pc, 0x8002);
    EXPECT_EQ(cpu_p & FLAG_B, 0);
}

TEST_F(CpuTest, JsrPushesLastOperandByteAndRtsReturnsAfterIt) {
    load({0x20, 0x10, 0x80, 0xEA});
    prg_bank[0][0x10] = 0x60;  // RTS at $8010
    cpu_step();
    EXPECT_EQ(ram[0x1FF], 0x80);
    EXPECT_EQ(ram[0x1FE], 0x02);
    cpu_step();
    EXPECT_EQ(cpu_pc, 0x8003);
}

TEST_F(CpuTest, SliceOvershootCarriesIntoNextSlice) {
    load({});  // all NOPs, 2 clocks each
    cpu_run(5);
    EXPECT_EQ(cpu_clock, 1);  // 6 spent against a budget of 5
    EXPECT_EQ(cpu_pc, 0x8003);
    cpu_run(5);
    EXPECT_EQ(cpu_clock, 0);  // 1 + 4
    EXPECT_EQ(cpu_pc, 0x8005);
}

// The nestest log, documented opcodes only: every field but the B flag, which
// this core keeps in P after PHP and BRK. The branch at $CFFE crosses a page
// by this core's rule and not by the log's, so from the line after it this
// core's clock count runs exactly one ahead.
TEST(Nestest, TraceMatchesLogForDocumentedOpcodes) {
    std::string roms = fixtures::shared_roms();
    if (roms.empty()) GTEST_SKIP() << "shared test ROMs not present";
    std::ostringstream out;
    headless_quiet = true;
    ASSERT_EQ(cli_trace(roms + "/nestest/nestest.nes", TraceOptions{0xC000, 5003}, out), 0);
    std::istringstream ours(out.str());
    std::ifstream log(roms + "/nestest/nestest.log");
    ASSERT_TRUE(log.good());

    auto fields = [](const std::string& line, long& cyc, unsigned& p) {
        auto at = [&](const char* key) { return line.substr(line.find(key) + std::string(key).size(), 2); };
        p = static_cast<unsigned>(std::stoul(at("P:"), nullptr, 16)) & ~0x10u;
        cyc = std::stol(line.substr(line.find("CYC:") + 4));
        return line.substr(0, 14) + at("A:") + at("X:") + at("Y:") + at("SP:");
    };
    std::string mine, theirs;
    long offset = 0;
    for (int n = 1; n <= 5003; ++n) {
        ASSERT_TRUE(std::getline(ours, mine)) << n;
        ASSERT_TRUE(std::getline(log, theirs)) << n;
        long c1, c2;
        unsigned p1, p2;
        ASSERT_EQ(fields(mine, c1, p1), fields(theirs, c2, p2)) << "line " << n;
        ASSERT_EQ(p1, p2) << "line " << n;
        ASSERT_EQ(c1, c2 + offset) << "line " << n << "\n" << mine << "\n" << theirs;
        if (theirs.rfind("CFFE", 0) == 0) offset = 1;
    }
}

}  // namespace

namespace {

std::vector<uint16_t> clocks_at_write;
void record_clock(uint16_t, uint8_t) { clocks_at_write.push_back(cpu_clock); }

// Register writes are stamped with the clocks the slice has spent so far.
TEST_F(CpuTest, SliceClockIsCurrentAtEachWrite) {
    load({0x8D, 0x00, 0x50, 0x8D, 0x00, 0x50, 0xEA, 0x8D, 0x00, 0x50});
    mapper_exp_write = record_clock;
    clocks_at_write.clear();
    cpu_run(14);
    EXPECT_EQ(clocks_at_write, (std::vector<uint16_t>{0, 4, 10}));
}

}  // namespace
