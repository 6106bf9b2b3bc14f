// Command-register boards whose commands name their windows outright.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/fixed_command.h"
#include "mappers/command_cases.h"

namespace {

using namespace command_cases;

constexpr int PRG16 = 64;  // 1 MB: 128 PRG banks
constexpr int CHR8 = 64;   // 512 KB: 512 CHR banks

TEST(FixedCommandBoard, StartLayout) {
    for (int mapper : {88, 100, 182, 189, 249}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, PRG16, CHR8), 0);
        EXPECT_EQ(layout(), (Layout{0, 1, 126, 127, 0, 1, 2, 3, 4, 5, 6, 7}));
    }
    // 187 starts on the last 32 KB and leaves the pattern windows on pattern
    // RAM until its first pattern write.
    ASSERT_EQ(marked::load(187, PRG16, CHR8), 0);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(marked::prg(w), 124 + w);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
}

TEST(FixedCommandBoard, Mapper88) {
    expect_cases({88, PRG16, CHR8}, {
        {"command 2: CHR bank value + 64", {{0x8000, 2}, {0x8001, 3}}, {{CHR0 + 4, 67}}},
        {"command 5, reduced", {{0x8000, 5}, {0x8001, 0xFF}}, {{CHR0 + 7, 319}}},
        {"command 0: a 2 KB pair", {{0x8000, 0}, {0x8001, 9}}, {{CHR0, 8}, {CHR0 + 1, 9}}},
        {"command 1, upper bits ignored", {{0x8000, 0x81}, {0x8001, 0x21}}, {{CHR0 + 2, 0x20}, {CHR0 + 3, 0x21}}},
        {"command 6: $8000", {{0x8000, 6}, {0x8001, 9}}, {{0, 9}}},
        {"command 7: $A000", {{0x8000, 0x47}, {0x8001, 9}}, {{1, 9}}},
        {"exact addresses only", {{0x8000, 6}, {0x8003, 9}, {0x9001, 9}, {0x8002, 7}, {0x8001, 10}}, {{0, 10}}},
        {"$C000 0: low screen", {{0xC000, 0}}, {}, 0x8888},
        {"$C000 non-zero: high screen", {{0xC000, 5}}, {}, 0x9999},
        {"$C001 is not decoded", {{0xC001, 0}}, {}, 0x8899},
    });
}

TEST(FixedCommandBoard, CommandBytesSurviveAReset) {
    struct SurviveCase {
        int mapper;
        uint8_t command;
        int window;
    };
    for (const SurviveCase& c : {SurviveCase{88, 6, 0}, SurviveCase{189, 0x46, 2}}) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        cpu_write(0x8000, c.command);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        cpu_write(0x8001, 9);
        EXPECT_EQ(marked::prg(c.window), 9);
    }
}

TEST(FixedCommandBoard, Mapper100) {
    // Each case on a freshly loaded image, not a reset of the previous one.
    const Image other_image{100, 1, 1};
    expect_cases({100, PRG16, CHR8}, {
        {"$46: $C000, the rest from Q0, Q1, Q3", {{0x8000, 0x46}, {0x8001, 5}}, {{2, 5}}},
        {"$06: Q0", {{0x8000, 0x06}, {0x8001, 9}}, {{0, 9}}},
        {"$07: Q1", {{0x8000, 0x07}, {0x8001, 9}}, {{1, 9}}},
        {"$47: Q3", {{0x8000, 0x47}, {0x8001, 9}}, {{3, 9}}},
        {"bits 3-5 ignored", {{0x8000, 0x3E}, {0x8001, 9}}, {{0, 9}}},
        {"$00: P0, P1", {{0x8000, 0x00}, {0x8001, 9}}, {{CHR0, 8}, {CHR0 + 1, 9}}},
        {"$01: P2, P3", {{0x8000, 0x01}, {0x8001, 9}}, {{CHR0 + 2, 8}, {CHR0 + 3, 9}}},
        {"$05: P7", {{0x8000, 0x05}, {0x8001, 9}}, {{CHR0 + 7, 9}}},
        {"$80: P4, P5", {{0x8000, 0x80}, {0x8001, 9}}, {{CHR0 + 4, 8}, {CHR0 + 5, 9}}},
        {"$81: P6, P7", {{0x8000, 0x81}, {0x8001, 9}}, {{CHR0 + 6, 8}, {CHR0 + 7, 9}}},
        {"$82: P0", {{0x8000, 0x82}, {0x8001, 9}}, {{CHR0, 9}}},
        {"$85: P3", {{0x8000, 0x85}, {0x8001, 9}}, {{CHR0 + 3, 9}}},
        {"$40 and $C6 do nothing", {{0x8000, 0x40}, {0x8001, 9}, {0x8000, 0xC6}, {0x8001, 9}}, {}},
        {"a command write moves nothing", {{0x8000, 0x80}}, {}},
        {"mirroring", {{0xA000, 0}}, {}, 0x8989},
    }, &other_image);
}

TEST(FixedCommandBoard, Mapper100PrgRegistersSurviveOnlyAResetOfTheSameImage) {
    const std::vector<Write> set_q = {{0x8000, 0x06}, {0x8001, 5}, {0x8000, 0x07}, {0x8001, 6},
                                      {0x8000, 0x46}, {0x8001, 7}, {0x8000, 0x47}, {0x8001, 8}};
    const std::vector<Write> write_q0 = {{0x8000, 0x06}, {0x8001, 9}};
    ASSERT_EQ(marked::load(100, PRG16, CHR8), 0);
    write_all(set_q);
    ASSERT_EQ(marked::load(100, PRG16, CHR8), 0);
    EXPECT_EQ(layout()[2], 126) << "the reset still maps the start layout";
    write_all(write_q0);
    EXPECT_EQ(layout(), (Layout{9, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7}));
    // Another image, or another board in between: the previous game's banks
    // do not carry over.
    write_all(set_q);
    ASSERT_EQ(marked::load(100, 32, CHR8), 0);
    write_all(write_q0);
    EXPECT_EQ(layout(), (Layout{9, 1, 62, 63, 0, 1, 2, 3, 4, 5, 6, 7}));
    write_all(set_q);
    ASSERT_EQ(marked::load(88, 32, CHR8), 0);
    write_all({{0x8000, 7}, {0x8001, 20}});
    ASSERT_EQ(marked::load(100, 32, CHR8), 0);
    write_all(write_q0);
    EXPECT_EQ(layout(), (Layout{9, 1, 62, 63, 0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(FixedCommandBoard, Mapper182) {
    struct CommandCase {
        uint8_t command;
        std::vector<std::pair<int, int>> changed;  // after data 9
    };
    const CommandCase commands[] = {
        {0, {{CHR0, 8}, {CHR0 + 1, 9}}}, {1, {{CHR0 + 5, 9}}}, {2, {{CHR0 + 2, 8}, {CHR0 + 3, 9}}},
        {3, {{CHR0 + 7, 9}}},             {4, {{0, 9}}},        {5, {{1, 9}}},
        {6, {{CHR0 + 4, 9}}},             {7, {{CHR0 + 6, 9}}}, {0xFC, {{0, 9}}},  // & 7
    };
    std::vector<Case> cases;
    for (const CommandCase& c : commands) cases.push_back({"command", {{0xA000, c.command}, {0xC000, 9}}, c.changed});
    cases.push_back({"decoded by & $F003", {{0xA0FC, 4}, {0xC0F0, 9}}, {{0, 9}}});
    cases.push_back({"$A001 is not the command", {{0xA001, 4}, {0xC000, 9}}, {{CHR0, 8}, {CHR0 + 1, 9}}});
    cases.push_back({"$8001 bit 0 set: horizontal", {{0x8001, 0}, {0x8001, 1}}, {}, 0x8899});
    cases.push_back({"$8001 bit 0 clear: vertical", {{0x8001, 0}}, {}, 0x8989});
    expect_cases({182, PRG16, CHR8}, cases);
    expect_cases({182, PRG16, CHR8, 0x08}, {{"mirroring over four screens", {{0x8001, 0}}, {}, 0x8989}});
}

TEST(FixedCommandBoard, Mapper187) {
    std::vector<std::pair<int, int>> pair_high{{CHR0 + 4, 264}, {CHR0 + 5, 265}};
    for (int i : {0, 1, 2, 3, 6, 7}) pair_high.emplace_back(CHR0 + i, 0);
    // Its init maps no pattern bank; the refresh of the windows it leaves on
    // pattern RAM belongs to the shared init path.
    const Image image{187, PRG16, CHR8, 0, false};
    expect_cases(image, {
        {"$5000 = $A2: 32 KB from bank 4", {{0x5000, 0xA2}}, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {"then command 6 changes K6 only",
         {{0x5000, 0xA2}, {0x8000, 6}, {0x8001, 9}}, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {"$5000 with bit 7 clear copies K6 and K7",
         {{0x5000, 0xA2}, {0x8000, 6}, {0x8001, 9}, {0x5000, 0x00}}, {{0, 9}, {1, 0}, {2, 126}, {3, 127}}},
        {"$5000 = $85: 16 KB at $C000", {{0x5000, 0x85}}, {{2, 10}, {3, 11}}},
        {"only $5000 itself", {{0x5001, 0xA2}}, {}},
        {"command 7: $A000", {{0x8000, 7}, {0x8001, 9}}, {{1, 9}}},
        {"$8003 = $28, then data: $C000 = $17", {{0x8003, 0x28}, {0x8001, 0}}, {{2, 0x17}}},
        {"$8003 = $05 restores $C000", {{0x8003, 0x28}, {0x8001, 0}, {0x8003, 0x05}}, {{2, 126}}},
        {"$8003 = $2A, then data: $A000 = $0F", {{0x8003, 0x2A}, {0x8001, 0}}, {{1, 0x0F}}},
        {"command 0: a pair from the second 256 KB", {{0x8000, 0}, {0x8001, 9}}, pair_high},
        {"mirroring", {{0xA000, 1}, {0xA000, 0}}, {}, 0x8989},
    });
    ASSERT_EQ(marked::load(187, PRG16, CHR8), 0);
    write_all({{0x8000, 2}, {0x8001, 9}});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::chr(i), i == 0 ? 9 : 0) << i;
    expect_cases({187, PRG16, CHR8, 0x08, false}, {{"mirroring over four screens", {{0xA000, 1}}, {}, 0x8899}});
}

TEST(FixedCommandBoard, Mapper187ProtectionRead) {
    struct ReadCase {
        uint16_t address;
        uint8_t value;
        uint8_t read;
    };
    const ReadCase cases[] = {
        {0x4020, 2, 0x42}, {0x4020, 0, 0x83}, {0x5000, 0x81, 0x83}, {0x9000, 3, 0x00}, {0x8000, 0x16, 0x42},
    };
    for (const ReadCase& c : cases) {
        ASSERT_EQ(marked::load(187, PRG16, CHR8), 0);
        cpu_write(c.address, c.value);
        EXPECT_EQ(cpu_read(0x4020), c.read) << std::hex << c.address;
        EXPECT_EQ(cpu_read(0x5FFF), c.read);
    }
}

TEST(FixedCommandBoard, Mapper189) {
    expect_cases({189, PRG16, CHR8}, {
        {"$4100: 32 KB", {{0x4100, 0x20}}, {{0, 8}, {1, 9}, {2, 10}, {3, 11}}},
        {"$41FF", {{0x41FF, 0x30}}, {{0, 12}, {1, 13}, {2, 14}, {3, 15}}},
        {"outside $4100-$41FF", {{0x4200, 0x30}, {0x40FF, 0x30}}, {}},
        {"$46: $C000", {{0x8000, 0x46}, {0x8001, 9}}, {{2, 9}}},
        {"$47: $A000", {{0x8000, 0x47}, {0x8001, 9}}, {{1, 9}}},
        {"the whole command byte: $06 does nothing", {{0x8000, 0x06}, {0x8001, 9}}, {}},
        {"$40: a pair, not masked", {{0x8000, 0x40}, {0x8001, 9}}, {{CHR0, 9}, {CHR0 + 1, 10}}},
        {"$41", {{0x8000, 0x41}, {0x8001, 9}}, {{CHR0 + 2, 9}, {CHR0 + 3, 10}}},
        {"$45: window 7", {{0x8000, 0x45}, {0x8001, 9}}, {{CHR0 + 7, 9}}},
    });
}

TEST(FixedCommandBoard, Mapper249Permutations) {
    struct PermCase {
        uint8_t in, pattern, prg;
    };
    const PermCase cases[] = {
        {0x01, 0x01, 0x01}, {0x02, 0x02, 0x08}, {0x04, 0x20, 0x10}, {0x08, 0x04, 0x04},
        {0x10, 0x40, 0x02}, {0x20, 0x80, 0x00}, {0x40, 0x10, 0x80}, {0x80, 0x08, 0x90},
        {0x22, 0x82, 0x02}, {0x3F, 0xE7, 0x67},
    };
    for (const PermCase& c : cases) {
        EXPECT_EQ(mapper249_pattern_permutation(c.in), c.pattern) << std::hex << int{c.in};
        EXPECT_EQ(mapper249_prg_permutation(c.in), c.prg) << std::hex << int{c.in};
    }
    expect_cases({249, PRG16, CHR8}, {
        {"permutation off", {{0x8000, 2}, {0x8001, 0x10}}, {{CHR0 + 4, 0x10}}},
        {"pattern value $10 maps $40", {{0x5000, 2}, {0x8000, 2}, {0x8001, 0x10}}, {{CHR0 + 4, 0x40}}},
        {"PRG value $02 maps $08", {{0x5000, 2}, {0x8000, 6}, {0x8001, 2}}, {{0, 8}}},
        {"other $5000 values keep the flag", {{0x5000, 2}, {0x5000, 1}, {0x8000, 7}, {0x8001, 0x10}}, {{1, 2}}},
        {"$5000 = 0 clears it", {{0x5000, 2}, {0x5000, 0}, {0x8000, 7}, {0x8001, 0x10}}, {{1, 0x10}}},
        {"pair: even and odd", {{0x8000, 1}, {0x8001, 0x20}}, {{CHR0 + 2, 0x20}, {CHR0 + 3, 0x21}}},
        {"$8800 acts as $8000", {{0x8800, 6}, {0x8801, 9}}, {{0, 9}}},
        {"$8101 is not decoded", {{0x8000, 6}, {0x8101, 9}}, {}},
        {"mirroring", {{0xA000, 0}}, {}, 0x8989},
    });
}

TEST(FixedCommandBoard, Counters) {
    struct CounterCase {
        int mapper;
        std::vector<Write> writes;
        std::vector<int> lines;  // within 300 lines at line 10
    };
    const CounterCase cases[] = {
        {100, {{0xC000, 2}, {0xC001, 5}, {0xE001, 0}}, {3, 9, 15}},
        {189, {{0xC000, 2}, {0xC001, 5}, {0xE001, 0}}, {2, 7, 12}},
        {182, {{0xE003, 1}}, {1}},      // one shot: then counting stops
        {182, {{0xE003, 3}}, {3}},
        {182, {{0xE003, 0}}, {}},       // the same write clears the enable
        {187, {{0xC000, 2}, {0xE001, 0}}, {3, 4, 5}},  // held until acknowledged
        {187, {{0xC000, 2}, {0xE003, 0}}, {3, 4, 5}},
        {249, {{0xC001, 3}, {0xC000, 2}, {0xE001, 0}}, {3, 4, 5}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, 2, 1), 0);
        write_all(c.writes);
        std::vector<int> lines = requests(300);
        if (lines.size() > c.lines.size()) lines.resize(c.lines.size());
        EXPECT_EQ(lines, c.lines);
    }
    // 182 counts line 240 as well; the others stop at 239.
    ASSERT_EQ(marked::load(182, 2, 1), 0);
    cpu_write(0xE003, 1);
    EXPECT_EQ(requests(1, 240), (std::vector<int>{1}));
    cpu_write(0xE003, 1);
    EXPECT_TRUE(requests(1, 241).empty());
    // A held request goes once an interrupt register is written.
    for (int mapper : {187, 249}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, 2, 1), 0);
        write_all({{0xC000, 0}, {0xE001, 0}});
        EXPECT_FALSE(requests(3).empty());
        cpu_write(0xE000, 0);
        EXPECT_TRUE(requests(10).empty());
    }
}

}  // namespace
