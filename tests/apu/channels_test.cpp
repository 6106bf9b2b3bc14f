// The sound unit driven through the bus, as the CPU drives it: writes are
// captured during a "frame", then one render turns them into blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "apu/apu.h"
#include "cli/headless_host.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"

namespace {

constexpr int N = APU_BLOCK_SIZE;
// Phases are 29-bit accumulators that wrap. Masking an unsigned difference with this gives the
// distance moved even when the phase wrapped in between.
constexpr uint32_t MASK29 = 0x1FFFFFFF;

// 32 KB of program ROM behind $8000-$FFFF for the DMC's fetches.
uint8_t test_rom[0x8000];

// Fixture for every test here. Writes made with w() only queue events, so register effects show in
// the channel state, in apu_blocks and in the status bits after the next apu_render_frame().
class Sound : public ::testing::Test {
protected:
    // Tests that loop over cases also call this directly, to start each case from a freshly reset
    // unit.
    void SetUp() override {
        headless_reset_callbacks();
        std::memset(test_rom, 0, sizeof test_rom);
        // Four 8 KB banks laid end to end, so CPU address A reads test_rom[A - 0x8000]; $C000 is
        // offset 0x4000.
        for (int i = 0; i < 4; ++i) prg_bank[i] = test_rom + i * 0x2000;
        // Must come before apu_reset(), which takes its clock mark from cpu_clock; later writes
        // are stamped against that mark.
        cpu_clock = 0;
        apu_dmc.accumulator = 0;  // as at power-on; otherwise it carries over resets
        apu_reset();
    }
    // A test may install a callback that captures its own locals by reference, so it must not
    // outlive the test body.
    void TearDown() override { headless_reset_callbacks(); }

    static void w(uint16_t address, uint8_t value) { cpu_write(address, value); }
    static const uint8_t* block(int ch) { return apu_blocks[ch]; }
    // Counts the samples that are not 0 in the block of the latest render only; earlier frames
    // have been overwritten.
    static int nonzero(int ch) {
        int n = 0;
        for (int i = 0; i < N; ++i) n += block(ch)[i] != 0;
        return n;
    }
    // Starts pulse 1 with hold set so the length counter does not stop it.
    static void pulse1(uint8_t ctrl, uint16_t period, uint8_t sweep = 0) {
        // The caller has to put the hold bit, 0x20, into ctrl. A period up to 0x7FF leaves the top
        // five bits of the $4003 value clear, which selects length index 0, only 5 blocks, so
        // without hold a longer test would fall silent.
        w(0x4015, 0x01);
        w(0x4000, ctrl);
        w(0x4001, sweep);
        w(0x4002, period & 0xFF);
        w(0x4003, static_cast<uint8_t>(period >> 8));
    }
};

TEST_F(Sound, DutyWaveformsAndVolume) {
    struct Case {
        uint8_t duty;
        uint8_t volume;
        int high_of_32;
    };
    // The last field is the number of high steps out of 32: duty 0 is high for 28/32 = 87.5% of
    // the time and duty 3 for 8/32 = 25%. The two low-volume cases show that volume changes the
    // level but not the ratio.
    const Case cases[] = {{0, 15, 28}, {1, 15, 24}, {2, 15, 16}, {3, 15, 8}, {2, 1, 16}, {1, 7, 24}};
    for (const Case& c : cases) {
        SetUp();
        // Duty sits in bits 6-7, hold in bit 5 and volume in bits 0-3, so duty 2 at volume 15
        // gives 0xAF. Period 0x3FF is the longest that still sounds with a zero sweep register;
        // 0x400 would be muted.
        pulse1(static_cast<uint8_t>(c.duty << 6 | 0x20 | c.volume), 0x3FF);
        int high = 0, total = 0;
        for (int f = 0; f < 20; ++f) {
            apu_render_frame();
            for (int i = 0; i < N; ++i) {
                uint8_t s = block(0)[i];
                // Volume scales by 17 so that 15 reaches the full byte: 15 gives 255, 7 gives 119
                // and 1 gives 17.
                ASSERT_TRUE(s == 0 || s == 17 * c.volume) << "duty " << int{c.duty} << " sample " << int{s};
                high += s != 0;
                ++total;
            }
        }
        // 20 frames hold about 36 cycles of period $3FF.
        EXPECT_NEAR(double(high) / total, c.high_of_32 / 32.0, 0.01) << "duty " << int{c.duty};
    }
}

TEST_F(Sound, FullVolumeHalfDutyGivesEqualRunsOf255And0) {
    pulse1(0xBF, 0x100);
    apu_render_frame();
    int high = 0;
    for (int i = 0; i < N; ++i) {
        ASSERT_TRUE(block(0)[i] == 0 || block(0)[i] == 255);
        high += block(0)[i] == 255;
    }
    // A block need not hold a whole number of cycles, so the split may be off by part of one; the
    // margin of 60 samples covers that.
    EXPECT_NEAR(high, N / 2, 60);
}

TEST_F(Sound, SweepMuteLimit) {
    struct Case {
        uint16_t period;
        uint8_t sweep;
        bool sounds;
    };
    // A period below 8 is mute. Otherwise, unless bit 3 of the sweep value is set, period +
    // (period >> shift) must stay within 0x7FF. With shift 1, 0x555 + 0x2AA = 0x7FF sounds and
    // 0x556 + 0x2AB = 0x801 does not; with shift 7, 0x7F0 + 0xF = 0x7FF sounds and 0x7F1 + 0xF =
    // 0x800 does not.
    const Case cases[] = {
        {7, 0x00, false},     {8, 0x00, true},      {0x3FF, 0x00, true}, {0x400, 0x00, false},
        {0x400, 0x08, true},  {0x7FF, 0x08, true},  {0x555, 0x01, true}, {0x556, 0x01, false},
        {0x7F0, 0x07, true},  {0x7F1, 0x07, false}, {0, 0x08, false},
    };
    for (const Case& c : cases) {
        SetUp();
        pulse1(0xBF, c.period, c.sweep);
        uint32_t phase_before = apu_pulse[0].phase;
        apu_render_frame();
        EXPECT_EQ(nonzero(0) > 0, c.sounds) << "period " << c.period << " sweep " << int{c.sweep};
        if (!c.sounds) {
            EXPECT_EQ(apu_pulse[0].phase, phase_before) << "a muted channel keeps its phase";
        }
    }
}

TEST_F(Sound, PulseLengthCountsBlocksAndLowByteReloadsIt) {
    w(0x4015, 0x01);
    w(0x4000, 0x8F);                // no hold
    w(0x4002, 0x80);
    w(0x4003, 2 << 3);              // LENGTH_TABLE[2] = 10 blocks
    for (int f = 0; f < 10; ++f) {
        apu_render_frame();
        EXPECT_GT(nonzero(0), 0) << "frame " << f;
    }
    // The counter reaches 0 during the tenth render, yet that block still sounded in full. Silence
    // starts with the eleventh.
    EXPECT_EQ(apu_channel_status() & 1, 0);
    apu_render_frame();
    EXPECT_EQ(nonzero(0), 0);

    w(0x4002, 0x90);                // the low byte alone reloads from index 2
    apu_render_frame();
    EXPECT_GT(nonzero(0), 0);
    // Reloaded to 10, then counted down once by the render above.
    EXPECT_EQ(apu_pulse[0].length, 9);

    // Hold keeps it sounding after the counter ran out; the counter still falls.
    w(0x4000, 0xAF);
    // Nine blocks were left, so twelve renders go three past the end and also show that the
    // counter stops at 0 instead of wrapping.
    for (int f = 0; f < 12; ++f) apu_render_frame();
    EXPECT_EQ(apu_pulse[0].length, 0);
    EXPECT_GT(nonzero(0), 0);
}

TEST_F(Sound, LengthTableEntries) {
    // Entry 4 is 19 here, one short of the console's 20: the channels have
    // always counted it so.
    const struct {
        uint8_t index, blocks;
    } cases[] = {{0, 5}, {1, 127}, {4, 19}, {6, 40}, {23, 11}, {31, 15}};
    for (const auto& c : cases) {
        w(0x4015, 0x01);
        w(0x4000, 0x8F);  // no hold
        w(0x4002, 0x80);
        w(0x4003, static_cast<uint8_t>(c.index << 3));
        apu_render_frame();
        // One render has already taken one block off the loaded value.
        EXPECT_EQ(apu_pulse[0].length, c.blocks - 1) << "index " << int{c.index};
        // Queued only; it replays ahead of the next case's writes, so the channel is switched off
        // and on again before each new load.
        w(0x4015, 0x00);
    }
}

TEST_F(Sound, TriangleCountersStartOnlyAfterThreeCountedSamples) {
    w(0x4015, 0x04);
    w(0x4008, 0x81);
    w(0x400A, 0x40);
    w(0x400B, 0x00);
    for (int f = 0; f < 5; ++f) apu_render_frame();
    // The step is known only now, because the period writes took effect in the first render.
    const uint32_t step = apu_triangle.step;
    // Only bit-7 writes so far: nothing counts, the note goes on.
    EXPECT_EQ(apu_triangle.counting, 0);
    EXPECT_EQ(apu_triangle.linear, 64u);
    EXPECT_GT(nonzero(2), 0);

    // Three samples count down the startup, then length 5 runs out after
    // four more: seven samples sound.
    w(0x4008, 0x01);
    // $4008 with bit 7 clear is what starts the counting. The total of seven is 3 startup samples
    // plus 5 - 1 of length, since a counter loaded with n lets n - 1 samples sound.
    uint32_t before = apu_triangle.phase;
    apu_render_frame();
    EXPECT_EQ(apu_triangle.counting, 1);
    EXPECT_EQ((apu_triangle.phase - before) & MASK29, (7 * step) & MASK29);

    struct Case {
        uint8_t ctrl;
        uint8_t length_reg;
        uint32_t sounding_samples;
    };
    // The low seven bits of ctrl times 64 load the linear counter: 0x81 gives 64, 0xFF gives 127 x
    // 64 = 8128. Counting has already started, so no startup samples are added. Each length_reg
    // has its low three bits clear, which keeps the period, and so the saved step, unchanged.
    const Case cases[] = {
        {0x81, 0x00, 63},       // linear 64, control set: the linear counter ends it
        {0xFF, 0x00, 8127},     // linear 8128 spans eleven blocks
        {0x7F, 0x08, 126},      // control clear: LENGTH_TABLE[1] = 127 samples at most
        {0x02, 0xF8, 14},       // control clear: length 15 ends it before linear 128
    };
    for (const Case& c : cases) {
        w(0x400B, c.length_reg);
        w(0x4008, c.ctrl);
        before = apu_triangle.phase;
        // Thirteen frames outlast the longest case, so the block checked for silence below lies
        // wholly after the end of the note.
        for (int f = 0; f < 13; ++f) apu_render_frame();
        uint32_t moved = (apu_triangle.phase - before) & MASK29;
        EXPECT_EQ(moved, (c.sounding_samples * step) & MASK29) << "ctrl " << int{c.ctrl};
        EXPECT_EQ(nonzero(2), 0) << "silent after the counters ran out";
    }
}

TEST_F(Sound, TriangleBelowPeriod8IsSilentAndFrozen) {
    w(0x4015, 0x04);
    // Bit 7 is clear, which would start the startup count at a playable period; only the period of
    // 7 holds it back.
    w(0x4008, 0x01);
    w(0x400A, 0x07);
    w(0x400B, 0x08);
    apu_render_frame();
    EXPECT_EQ(nonzero(2), 0);
    EXPECT_EQ(apu_triangle.counting, 0) << "no startup counting while the period is below 8";
}

// Bit 0 of the register after each shift, read back from the channel's output.
std::vector<int> noise_bits(int shifts_wanted) {
    // Rebuilds the moments of the shifts from the step alone, so it must be called right after a
    // reset and the register writes, with the phase at 0 and no frame rendered yet. The period
    // index must not be 0: a step of 0 never shifts and the loop would not end. The volume must
    // not be 0 either, or every bit would read as 0.
    std::vector<int> bits;
    uint64_t step = 0;
    uint64_t sample_index = 0;
    while (static_cast<int>(bits.size()) < shifts_wanted) {
        apu_render_frame();
        step = apu_noise.step;  // known once the first render replayed $400E
        for (int i = 0; i < N; ++i, ++sample_index) {
            // A shift falls on each sample where the running total of steps crosses a multiple of
            // 2^29. With a step of 2^28 that is every second sample: index 0 goes from 0 to 2^28
            // without crossing, index 1 reaches 2^29 and shifts. The 64-bit type keeps the total
            // from wrapping over many frames.
            bool shifted = (((sample_index + 1) * step) >> 29) != ((sample_index * step) >> 29);
            if (shifted) bits.push_back(apu_blocks[3][i] != 0);
        }
    }
    return bits;
}

bool periodic(const std::vector<int>& bits, size_t period) {
    // Holds trivially when there are no more bits than one period, so callers must collect several
    // periods.
    for (size_t i = period; i < bits.size(); ++i)
        if (bits[i] != bits[i - period]) return false;
    return true;
}

TEST_F(Sound, NoiseSeedsAndSequenceLengths) {
    struct Case {
        uint8_t mode_period;
        uint32_t seed;
        size_t period;
        std::vector<size_t> not_periods;
    };
    // The two modes run through 2^5 - 1 = 31 and 2^9 - 1 = 511 states. The rejected periods
    // include every proper divisor (1 for the prime 31; 1, 7 and 73 for 511), so the sequence
    // cannot be a shorter one repeated.
    const Case cases[] = {{0x81, 0x1F, 31, {1, 3, 5, 15}}, {0x01, 0x1FF, 511, {1, 7, 73, 255}}};
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(apu_noise.shift_register, 0u);
        w(0x4015, 0x08);
        w(0x400C, 0x3F);            // hold, full volume
        w(0x400E, c.mode_period);
        w(0x400F, 0x00);
        // Three periods let every position be compared with its neighbour one period back twice
        // over.
        std::vector<int> bits = noise_bits(3 * static_cast<int>(c.period));
        EXPECT_TRUE(periodic(bits, c.period)) << "mode " << int{c.mode_period};
        for (size_t p : c.not_periods) EXPECT_FALSE(periodic(bits, p)) << "period " << p;
    }
}

TEST_F(Sound, NoiseVolumeAndSilentStart) {
    // Nothing sounds before $400E seeds the register.
    w(0x4015, 0x08);
    w(0x400C, 0x3F);
    w(0x400F, 0x00);
    apu_render_frame();
    EXPECT_EQ(nonzero(3), 0);

    struct Case {
        uint8_t ctrl;
        uint8_t level;
    };
    // With bit 4 set the level is 15 whatever the low bits say, as 0x30 shows; with it clear the
    // low four bits are the level. Unlike the pulses, noise is not scaled by 17.
    const Case cases[] = {{0x3F, 15}, {0x30, 15}, {0x27, 7}, {0x20, 0}};
    for (const Case& c : cases) {
        w(0x400C, c.ctrl);
        w(0x400E, 0x03);
        apu_render_frame();
        int loud = 0;
        for (int i = 0; i < N; ++i) {
            ASSERT_TRUE(block(3)[i] == 0 || block(3)[i] == c.level) << "ctrl " << int{c.ctrl};
            loud += block(3)[i] != 0;
        }
        if (c.level) {
            EXPECT_GT(loud, 0);
        }
    }
}

TEST_F(Sound, NoisePeriodIndexZeroNeverShifts) {
    w(0x4015, 0x08);
    w(0x400C, 0x3F);
    w(0x400E, 0x00);
    w(0x400F, 0x00);
    EXPECT_EQ(NOISE_PERIODS[0], 0u);
    for (int f = 0; f < 3; ++f) apu_render_frame();
    // The register still holds its seed after three frames, because a period of 0 gives a step of
    // 0.
    EXPECT_EQ(apu_noise.shift_register, 0x1FFu);
    EXPECT_EQ(apu_noise.step, 0u);
}

TEST_F(Sound, NoiseLengthIsTwiceTheTableAndHoldStopsIt) {
    w(0x4015, 0x08);
    w(0x400C, 0x0F);
    w(0x400E, 0x03);
    w(0x400F, 3 << 3);              // 2 x LENGTH_TABLE[3] = 2 blocks
    apu_render_frame();
    EXPECT_EQ(apu_channel_status() & 8, 8);
    apu_render_frame();
    EXPECT_EQ(apu_channel_status() & 8, 0);
}

TEST_F(Sound, DmcFetchesInOrderAndWrapsFromFFFFTo8000) {
    // Distinct values, 0x40 to 0x7F, at $FFC0-$FFFF make each fetched byte tell its own address.
    for (int k = 0; k < 64; ++k) test_rom[0x7FC0 + k] = static_cast<uint8_t>(0x40 + k);
    test_rom[0x0000] = 0xAA;        // $8000
    w(0x4010, 0x0F);                // fastest rate, no loop
    w(0x4012, 0xFF);                // start $FFC0
    // The length is 4 x 16 + 1 = 65 bytes, one more than fits between $FFC0 and $FFFF, which
    // forces the wrap.
    w(0x4013, 0x04);                // 520 bits = 65 bytes
    w(0x4015, 0x10);
    for (int f = 0; f < 40; ++f) {
        apu_render_frame();
        if (apu_dmc.remaining == 0) break;
        uint32_t played = apu_dmc.length_bits - apu_dmc.remaining;
        // A byte is fetched when its first bit is due, hence the rounding up: 8 bits played means
        // 1 fetch, 9 bits means 2. The address already points to the next byte.
        uint32_t fetched = (played + 7) / 8;
        uint32_t expected_address = 0xFFC0 + fetched;
        // After 64 fetches the sum is 0xFFC0 + 64 = 0x10000, which becomes 0x8000.
        if (expected_address > 0xFFFF) expected_address = expected_address - 0x10000 + 0x8000;
        ASSERT_EQ(apu_dmc.address, expected_address) << "frame " << f;
        if (fetched > 0 && fetched <= 64) {
            // The byte stays whole while its bits are played, so it can be compared in the middle
            // of playback.
            ASSERT_EQ(apu_dmc.shift_byte, 0x40 + fetched - 1);
        }
    }
    EXPECT_EQ(apu_dmc.remaining, 0u);
    EXPECT_EQ(apu_dmc.address, 0x8001) << "the 65th byte comes from $8000";
    EXPECT_EQ(apu_dmc.shift_byte, 0xAA);
}

TEST_F(Sound, DmcPlaysBit0FirstAndHoldsItsLevelWhenDisabled) {
    test_rom[0x4000] = 0x0F;        // $C000: four ones, then zeros
    w(0x4011, 64);                  // counter 32, level 64
    w(0x4010, 0x0F);
    w(0x4012, 0x00);
    w(0x4013, 0x00);                // 8 bits: seven of them applied
    w(0x4015, 0x10);
    apu_render_frame();
    // Keeps only the changes of level, so the result does not depend on how many samples each bit
    // lasts.
    std::vector<int> levels{64};
    for (int i = 0; i < N; ++i)
        if (block(4)[i] != levels.back()) levels.push_back(block(4)[i]);
    // Each one bit adds 2 to the level and each zero takes 2 away. Four ups and three downs end at
    // 64 + 8 - 6 = 66. Playing bit 7 first would have gone down from 64 at once.
    const std::vector<int> expected{64, 66, 68, 70, 72, 70, 68, 66};
    EXPECT_EQ(levels, expected);

    // Once disabled it neither replays the old block nor drops to another level.
    w(0x4015, 0x00);
    for (int f = 0; f < 2; ++f) {
        apu_render_frame();
        for (int i = 0; i < N; ++i) ASSERT_EQ(block(4)[i], 66);
    }
    w(0x4011, 0x13);                // a direct level write: counter 9, low bit 1
    apu_render_frame();
    for (int i = 0; i < N; ++i) ASSERT_EQ(block(4)[i], 19);
}

TEST_F(Sound, DmcWithoutARateWriteDoesNotRunAwayAcrossRestarts) {
    // Power-on leaves the bit period at 0: every start plays out in one
    // sample. Repeated starts must leave the accumulator where it was.
    w(0x4013, 0x01);
    for (int f = 0; f < 5; ++f) {
        w(0x4015, 0x10);
        apu_render_frame();
        EXPECT_EQ(apu_dmc.remaining, 0u);
        EXPECT_GE(apu_dmc.accumulator, 0);
    }
    apu_reset();
    // Reset copies the accumulator into reload, so a negative value would have been carried into
    // later starts.
    EXPECT_GE(apu_dmc.reload, 0);
}

TEST_F(Sound, Pulse2AnswersOnlyToItsOwnCodesAndEnableBit) {
    w(0x4015, 0x02);
    // Hold is set, so the silence after the next enable write comes from the enable bit and not
    // from a spent counter.
    w(0x4004, 0xBF);
    w(0x4006, 0x00);
    w(0x4007, 0x01);
    apu_render_frame();
    EXPECT_GT(nonzero(1), 0);
    EXPECT_EQ(nonzero(0), 0);
    EXPECT_EQ(apu_pulse[0].ctrl, 0);

    // Enabling pulse 1 alone silences pulse 2 and clears its counter.
    w(0x4015, 0x01);
    apu_render_frame();
    EXPECT_EQ(nonzero(1), 0);
    EXPECT_EQ(apu_pulse[1].length, 0);
}

TEST_F(Sound, DmcEnableWhilePlayingDoesNotRestartAndLoopReplays) {
    w(0x4010, 0x0F);
    w(0x4012, 0x00);
    // The longest sample, 255 x 16 + 1 = 4081 bytes, so it is still playing after the renders
    // below.
    w(0x4013, 0xFF);
    w(0x4015, 0x10);
    apu_render_frame();
    const uint32_t left = apu_dmc.remaining;
    ASSERT_GT(left, 0u);
    ASSERT_LT(left, apu_dmc.length_bits);
    w(0x4015, 0x10);
    apu_render_frame();
    EXPECT_LT(apu_dmc.remaining, left) << "a second enable must not restart the sample";
    w(0x4015, 0x00);
    apu_render_frame();
    EXPECT_EQ(apu_dmc.remaining, 0u);

    // A one-byte looping sample keeps replaying from $C000.
    w(0x4010, 0x4F);
    w(0x4013, 0x00);
    w(0x4015, 0x10);
    for (int f = 0; f < 4; ++f) {
        apu_render_frame();
        EXPECT_NE(apu_dmc.remaining, 0u);
        // $C000 when the loop has rewound but not fetched yet, $C001 once the single byte is
        // taken.
        EXPECT_TRUE(apu_dmc.address == 0xC000 || apu_dmc.address == 0xC001) << apu_dmc.address;
    }
}

TEST_F(Sound, ResetKeepsTheTriangleStepAndTheDmcClock) {
    w(0x4015, 0x04);
    w(0x4008, 0x81);
    w(0x400A, 0x40);
    w(0x400B, 0x00);
    w(0x4001, 0x08);
    // Duty bits 0 and a sweep of 0x08 differ from what reset sets, so the checks below cannot pass
    // on leftover values.
    w(0x4000, 0x3F);
    apu_render_frame();
    const uint32_t step = apu_triangle.step, phase = apu_triangle.phase;
    ASSERT_NE(phase, 0u);
    // Set by hand after the render, so that nothing but the reset can touch it before the
    // comparison.
    apu_dmc.accumulator = 12345;
    apu_reset();
    EXPECT_EQ(apu_triangle.step, step);
    EXPECT_EQ(apu_triangle.phase, phase);
    EXPECT_EQ(apu_triangle.startup_count, 3);
    EXPECT_EQ(apu_dmc.accumulator, 12345);
    EXPECT_EQ(apu_dmc.reload, 12345);
    EXPECT_EQ(apu_pulse[0].duty_table, DUTY_TABLES[1]);
    EXPECT_EQ(apu_pulse[0].sweep, 0);
    // Reset clears the output blocks itself; no render has run since.
    EXPECT_EQ(nonzero(2), 0);
}

TEST_F(Sound, MixBounds) {
    apu_render_frame();
    for (int i = 0; i < N; ++i) ASSERT_EQ(apu_mix(i), 0);

    std::memset(apu_blocks[0], 255, N);
    std::memset(apu_blocks[1], 255, N);
    std::memset(apu_blocks[2], 255, N);
    std::memset(apu_blocks[3], 15, N);
    // (3 x 255 + 15) / 5 = 156. With the fifth channel at 127 the sum is 907, and 907 / 5 rounds
    // down to 181, the highest mix there is.
    EXPECT_EQ(apu_mix(0), 156);
    EXPECT_EQ(apu_mix(N - 1), 156);
    std::memset(apu_blocks[4], 127, N);
    EXPECT_EQ(apu_mix(0), 181);
    // An index outside the block gives 0 instead of reading beyond it.
    EXPECT_EQ(apu_mix(-1), 0);
    EXPECT_EQ(apu_mix(N), 0);

    // The divide-free mix rounds down like an integer division by five.
    for (int sum = 0; sum <= 255 * 3 + 15 + 127; ++sum) {
        // Fills the channels in order up to each one's maximum, so every reachable sum is tried
        // once: 300 becomes 255 + 45 + 0 + 0 + 0 and must mix to 60.
        int a = sum;
        for (int ch = 0; ch < 5; ++ch) {
            int cap = ch == 3 ? 15 : ch == 4 ? 127 : 255;
            int v = a < cap ? a : cap;
            apu_blocks[ch][7] = static_cast<uint8_t>(v);
            a -= v;
        }
        ASSERT_EQ(apu_mix(7), sum / 5) << sum;
    }
}

TEST_F(Sound, StatusBitsShowTheLastRender) {
    w(0x4015, 0x0F);
    w(0x4003, 0x08);
    w(0x4007, 0x08);
    w(0x400B, 0x08);                // triangle length 127; ctrl bit 7 clear
    w(0x400F, 0x08);
    EXPECT_EQ(cpu_read(0x4015) & 0x0F, 0) << "captured writes show only after a render";
    apu_render_frame();
    EXPECT_EQ(cpu_read(0x4015) & 0x0F, 0x0F);

    // With ctrl bit 7 set the triangle bit follows the linear counter.
    w(0x4008, 0x80);
    apu_render_frame();
    EXPECT_EQ(apu_channel_status() & 4, 0);
    w(0x4008, 0x81);
    apu_render_frame();
    EXPECT_EQ(apu_channel_status() & 4, 4);

    w(0x4015, 0x00);
    apu_render_frame();
    EXPECT_EQ(apu_channel_status(), 0);
}

TEST_F(Sound, EventsReplayInCaptureOrderBeforeTheFirstSample) {
    // Two length loads: the second wins.
    w(0x4015, 0x01);
    w(0x4000, 0x8F);
    w(0x4002, 0x80);
    w(0x4003, 0x08);                // 127
    // A stamp is the clock mark minus cpu_clock, here 0 - 100 = -100. That is below the limit of
    // the first sample, so the event is due at once.
    cpu_clock = 100;                // late in the frame
    w(0x4003, 0x28);                // 2
    cpu_clock = 0;
    apu_render_frame();
    EXPECT_EQ(apu_pulse[0].length, 1);
    // Three samples are added up because the waveform may begin on a low step.
    EXPECT_NE(block(0)[0] + block(0)[1] + block(0)[2], 0) << "both take effect at sample 0";

    // Disable, then load: the counter is loaded but the channel stays quiet.
    w(0x4015, 0x00);
    w(0x4003, 0x08);
    apu_render_frame();
    EXPECT_EQ(nonzero(0), 0);
    EXPECT_EQ(apu_channel_status() & 1, 1);
}

TEST_F(Sound, EventStampedLaterTakesEffectAtItsSample) {
    pulse1(0xB1, 0x100);            // volume 1, half duty
    apu_render_frame();
    // A stamp of 100 falls below the limit of sample 2 (3 x 41), not sample 1.
    apu_events[0] = SoundEvent{100, 0, 0xBF};
    apu_event_count = 1;
    apu_render_frame();
    EXPECT_LE(block(0)[0], 17);
    EXPECT_LE(block(0)[1], 17);
    bool loud_later = false;
    // Searches the rest of the block, since the wave may be in its low half when the new volume
    // arrives.
    for (int i = 2; i < N; ++i) loud_later |= block(0)[i] == 255;
    EXPECT_TRUE(loud_later);
}

TEST_F(Sound, QuietFrameKeepsEveryChannelGoing) {
    pulse1(0xBF, 0x200);
    apu_render_frame();
    uint32_t phase = apu_pulse[0].phase;
    apu_render_frame();
    EXPECT_NE(apu_pulse[0].phase, phase);
    EXPECT_GT(nonzero(0), 0);
}

TEST_F(Sound, ResetEmptiesTheQueueAndStampsAgainstItsMark) {
    w(0x4000, 0x3F);
    cpu_clock = 5;
    apu_reset();
    EXPECT_EQ(apu_event_count, 0u);
    EXPECT_EQ(apu_clock_mark, 5);
    cpu_clock = 30;
    w(0x4015, 0x01);
    ASSERT_EQ(apu_event_count, 1u);
    // The mark is 5 and the clock 30, so the stamp is 5 - 30 = -25.
    EXPECT_EQ(apu_events[0].stamp, -25);
    EXPECT_EQ(apu_events[0].code, APU_STATUS_CODE);
}

TEST_F(Sound, QueueNeverWritesPastItsCapacity) {
    // Writes beyond the capacity are dropped: the count stops at the limit, and the next render
    // empties the queue.
    for (uint32_t i = 0; i < APU_EVENT_CAPACITY + 100; ++i) w(0x4000, static_cast<uint8_t>(i));
    EXPECT_EQ(apu_event_count, uint32_t{APU_EVENT_CAPACITY});
    apu_render_frame();
    EXPECT_EQ(apu_event_count, 0u);
}

TEST_F(Sound, AnySequenceOfWritesIsHarmless) {
    // A fixed seed makes every run produce the same writes, so a failure can be repeated.
    std::mt19937 rng(4015);
    for (size_t i = 0; i < sizeof test_rom; ++i) test_rom[i] = static_cast<uint8_t>(rng());
    int frames_with_sound = 0;
    // The ASSERT macros return from this lambda, which must therefore return void. A failed one
    // also skips the increment, so the frame count at the end comes out short too.
    headless_callbacks.on_sound = [&](int samples, const uint8_t* const blocks[5]) {
        EXPECT_EQ(samples, N);
        for (int i = 0; i < samples; ++i) {
            ASSERT_LE(blocks[3][i], 15);
            ASSERT_LE(blocks[4][i], 127);
            ASSERT_LE(apu_mix(i), 181);
        }
        ++frames_with_sound;
    };
    for (int frame = 0; frame < 600; ++frame) {
        int writes = static_cast<int>(rng() % 40);
        for (int k = 0; k < writes; ++k) {
            uint16_t reg = static_cast<uint16_t>(0x4000 + rng() % 0x16);
            // $4014 is the sprite DMA port and not a sound register.
            if (reg == 0x4014) continue;
            cpu_clock = static_cast<uint16_t>(rng() % 120);
            w(reg, static_cast<uint8_t>(rng()));
        }
        // Runs after the writes and before the render, so on these frames the queued writes are
        // thrown away and the unit renders from its reset state.
        if (frame % 97 == 0) apu_reset();
        apu_render_frame();
    }
    EXPECT_EQ(frames_with_sound, 600);
}

}  // namespace
