// The exact machine's sound unit driven cycle by cycle, as the exact CPU
// drives it: the register timing the console's test programs look at, and
// the output measured on the sample stream (pitch, decay, sweep, the
// resampler's band limit, no clicks) for the console's channels and the
// cartridges' sound chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "apu/exact_apu.h"
#include "apu/exact_apu_state.h"
#include "core/state.h"
#include "support/tone.h"

namespace {

constexpr double NTSC_CPU = 21477272.0 / 12;
constexpr int RATE = 48000;

// Drives the unit as the CPU does, serving DMC fetches from a 32 KB ROM.
struct Rig {
    uint8_t rom[0x8000]{};
    std::vector<int16_t> samples;
    uint64_t fetches = 0;

    explicit Rig(int mapper = 0, RegionKind region = REGION_NTSC, int rate = RATE) { power(mapper, region, rate); }
    void power(int mapper = 0, RegionKind region = REGION_NTSC, int rate = RATE) {
        std::memset(&cart_header, 0, sizeof cart_header);
        mapper_number = static_cast<uint8_t>(mapper);
        exact_apu_power(region, rate);
    }
    void cycle() {
        exact_apu_cpu_cycle();
        if (exact_apu_dmc_pending()) {
            ++fetches;
            exact_apu_dmc_fill(rom[exact_apu_dmc_address() & 0x7FFF]);
        }
    }
    void run(uint64_t cycles) {
        for (uint64_t i = 0; i < cycles; ++i) {
            cycle();
            if ((exact_apu_state.now & 0x3FFF) == 0) take();
        }
        take();
    }
    void seconds(double s) { run(static_cast<uint64_t>(s * NTSC_CPU)); }
    void take() {
        int16_t block[4096];
        for (int n; (n = exact_apu_take_samples(block, 4096)) > 0;) samples.insert(samples.end(), block, block + n);
    }
    static void w(uint16_t address, uint8_t value) { exact_apu_write(address, value); }
    static void cart(uint16_t address, uint8_t value) { exact_apu_cartridge_write(address, value); }
    // Cycles until the interrupt line rises (or limit).
    static uint64_t cycles_to_irq(uint64_t limit) {
        for (uint64_t i = 1; i <= limit; ++i) {
            exact_apu_cpu_cycle();
            if (exact_apu_irq()) return i;
        }
        return 0;
    }
    // Cycles until the frame flag a $4015 read would see is set.
    static uint64_t cycles_to_flag(uint64_t limit) {
        for (uint64_t i = 1; i <= limit; ++i) {
            exact_apu_cpu_cycle();
            if (exact_apu_state.frame.irq_flag) return i;
        }
        return 0;
    }
};

double frequency(const std::vector<int16_t>& s, size_t from, size_t to, int rate = RATE) {
    return fixtures::tone_frequency(s, from, to, rate);
}

int peak_to_peak(const std::vector<int16_t>& s, size_t from, size_t to) {
    const auto [lo, hi] = std::minmax_element(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to));
    return *hi - *lo;
}

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0, mean = 0;
    for (size_t i = from; i < to; ++i) mean += s[i];
    mean /= static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) sum += (s[i] - mean) * (s[i] - mean);
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The magnitude of one frequency in a window (a single DFT bin, Hann window).
double magnitude(const std::vector<int16_t>& s, size_t from, size_t n, double hz, int rate = RATE) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        const double ph = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * s[from + i] * std::cos(ph);
        im += w * s[from + i] * std::sin(ph);
    }
    return std::hypot(re, im) / static_cast<double>(n);
}

int largest_step(const std::vector<int16_t>& s) {
    int big = 0;
    for (size_t i = 1; i < s.size(); ++i) big = std::max(big, std::abs(s[i] - s[i - 1]));
    return big;
}

// ---- Frame sequencer ----

TEST(ExactApuFrame, FourStepInterruptComesAfterTheWriteDelayAndTheSequenceByParity) {
    // A $4017 write lands 3 or 4 cycles later depending on the cycle's
    // parity; the flag then rises at 29828 cycles into the sequence.
    for (int parity = 0; parity < 2; ++parity) {
        Rig rig;
        rig.run(100 + parity);
        const bool odd = exact_apu_state.now & 1;
        Rig::w(0x4017, 0x00);
        // The interrupt output leads the readable flag by a cycle.
        EXPECT_EQ(Rig::cycles_to_irq(40000), (odd ? 4u : 3u) + 29827u) << "parity " << parity;
        EXPECT_EQ(Rig::cycles_to_flag(10), 1u);
        EXPECT_EQ(exact_apu_read_status() & 0x40, 0x40);
        EXPECT_EQ(exact_apu_read_status() & 0x40, 0) << "the read clears the flag";
    }
}

TEST(ExactApuFrame, FlagIsSetThreeCyclesInARowSoAReadInBetweenSeesItAgain) {
    Rig rig;
    Rig::w(0x4017, 0x00);
    ASSERT_NE(Rig::cycles_to_flag(40000), 0u);
    EXPECT_EQ(exact_apu_read_status() & 0x40, 0x40);
    exact_apu_cpu_cycle();
    EXPECT_EQ(exact_apu_read_status() & 0x40, 0x40);
    exact_apu_cpu_cycle();
    EXPECT_EQ(exact_apu_read_status() & 0x40, 0x40);
    exact_apu_cpu_cycle();
    EXPECT_EQ(exact_apu_read_status() & 0x40, 0);
}

TEST(ExactApuFrame, InhibitAndFiveStepModeRaiseNoInterrupt) {
    for (uint8_t mode : {0x40, 0x80, 0xC0}) {
        Rig rig;
        Rig::w(0x4017, mode);
        EXPECT_EQ(Rig::cycles_to_irq(120000), 0u) << int(mode);
    }
    // Setting the inhibit clears a raised flag at once.
    Rig rig;
    Rig::w(0x4017, 0x00);
    ASSERT_NE(Rig::cycles_to_irq(40000), 0u);
    Rig::w(0x4017, 0x40);
    EXPECT_FALSE(exact_apu_irq());
}

TEST(ExactApuFrame, PalSequenceIsLonger) {
    Rig rig(0, REGION_PAL);
    rig.run(10);
    const bool odd = exact_apu_state.now & 1;
    Rig::w(0x4017, 0x00);
    EXPECT_EQ(Rig::cycles_to_flag(40000), (odd ? 4u : 3u) + 33252u);
}

// ---- Length counters ----

TEST(ExactApuLength, TableEntriesCountDownOneStepPerHalfFrame) {
    struct Case {
        uint8_t index, length;
    } cases[] = {{0, 10}, {1, 254}, {3, 2}, {15, 14}, {16, 12}, {31, 30}};
    for (const Case& c : cases) {
        Rig rig;
        Rig::w(0x4017, 0x80);  // 5-step: clocks at once, then 2 half frames per 37282 cycles
        rig.run(10);
        Rig::w(0x4015, 0x01);
        Rig::w(0x4003, static_cast<uint8_t>(c.index << 3));
        EXPECT_EQ(exact_apu_state.pulse[0].length, c.length);
        int halves = 0;
        while (exact_apu_read_status() & 1) {
            rig.run(18641);
            ++halves;
            ASSERT_LT(halves, 400);
        }
        EXPECT_NEAR(halves, c.length, 1) << int(c.index);
    }
}

TEST(ExactApuLength, HaltStopsTheCountAndDisablingClearsIt) {
    Rig rig;
    Rig::w(0x4015, 0x0F);
    Rig::w(0x4000, 0x20);
    Rig::w(0x4003, 0x08);  // 254
    Rig::w(0x4004, 0x20);
    Rig::w(0x4007, 0x08);
    Rig::w(0x4008, 0x80);
    Rig::w(0x400B, 0x08);
    Rig::w(0x400C, 0x20);
    Rig::w(0x400F, 0x08);
    rig.run(200000);
    EXPECT_EQ(exact_apu_read_status() & 0x0F, 0x0F);
    EXPECT_EQ(exact_apu_state.pulse[0].length, 254);
    Rig::w(0x4015, 0x00);
    EXPECT_EQ(exact_apu_read_status() & 0x0F, 0);
    Rig::w(0x4003, 0x08);
    EXPECT_EQ(exact_apu_state.pulse[0].length, 0) << "a disabled channel takes no length";
}

TEST(ExactApuLength, WritesOnTheClockCycleFollowTheConsolesOrder) {
    // Reload on the clock's cycle: ignored while the counter runs, taken
    // when it is at zero. Halt on the clock's cycle: the clock sees the old
    // flag.
    auto at_clock = [](Rig& rig) {
        Rig::w(0x4017, 0x00);
        rig.run(4);
        while (exact_apu_state.frame.next != exact_apu_state.now + 1 ||
               exact_apu_state.frame.step != 1)
            rig.cycle();
    };
    {
        Rig rig;
        Rig::w(0x4015, 0x01);
        Rig::w(0x4003, 0x18);  // 2
        at_clock(rig);
        Rig::w(0x4003, 0x08);  // 254, ignored
        rig.cycle();
        EXPECT_EQ(exact_apu_state.pulse[0].length, 1);
    }
    {
        Rig rig;
        Rig::w(0x4015, 0x01);
        at_clock(rig);
        Rig::w(0x4003, 0x08);
        rig.cycle();
        EXPECT_EQ(exact_apu_state.pulse[0].length, 254);
    }
    {
        Rig rig;
        Rig::w(0x4015, 0x01);
        Rig::w(0x4003, 0x08);
        at_clock(rig);
        Rig::w(0x4000, 0x20);  // halt, too late for this clock
        rig.cycle();
        EXPECT_EQ(exact_apu_state.pulse[0].length, 253);
        EXPECT_TRUE(exact_apu_state.pulse[0].halt);
    }
}

// ---- DMC ----

TEST(ExactApuDmc, FetchesWrapToTheStartOfRomAndEndWithTheInterrupt) {
    Rig rig;
    Rig::w(0x4010, 0x8F);   // IRQ, fastest rate
    Rig::w(0x4012, 0xFF);   // $FFC0
    Rig::w(0x4013, 0x04);   // 65 bytes: $FFC0-$FFFF, then $8000
    Rig::w(0x4015, 0x10);
    EXPECT_EQ(exact_apu_read_status() & 0x10, 0x10);
    rig.run(8);
    EXPECT_EQ(rig.fetches, 1u) << "the first fetch follows the enabling write";
    rig.run(64 * 8 * 54 + 900);
    EXPECT_EQ(rig.fetches, 65u);
    EXPECT_EQ(exact_apu_dmc_address(), 0x8001) << "$FFFF wraps to $8000";
    EXPECT_EQ(exact_apu_read_status() & 0x90, 0x80);
    EXPECT_TRUE(exact_apu_irq());
    Rig::w(0x4015, 0x00);
    EXPECT_FALSE(exact_apu_irq()) << "a $4015 write acknowledges it";
}

TEST(ExactApuDmc, LoopRestartsWithoutAnInterrupt) {
    Rig rig;
    Rig::w(0x4010, 0xCF);
    Rig::w(0x4012, 0x00);
    Rig::w(0x4013, 0x00);  // 1 byte
    Rig::w(0x4015, 0x10);
    rig.run(20000);
    EXPECT_GT(rig.fetches, 40u);
    EXPECT_FALSE(exact_apu_irq());
    EXPECT_EQ(exact_apu_read_status() & 0x10, 0x10);
}

TEST(ExactApuDmc, DirectLoadAndOutputCounterLimits) {
    Rig rig;
    Rig::w(0x4011, 0xFF);
    EXPECT_EQ(exact_apu_state.dmc.level, 0x7F);
    // All-ones samples cannot push the counter past 127, all zeros stop at 0 or 1.
    std::memset(rig.rom, 0xFF, sizeof rig.rom);
    Rig::w(0x4010, 0x0F);
    Rig::w(0x4013, 0x02);
    Rig::w(0x4015, 0x10);
    rig.run(40 * 8 * 54);
    EXPECT_EQ(exact_apu_state.dmc.level, 0x7F);
    std::memset(rig.rom, 0x00, sizeof rig.rom);
    Rig::w(0x4015, 0x10);
    rig.run(80 * 8 * 54);
    EXPECT_LE(exact_apu_state.dmc.level, 1);
}

// ---- Tone probes on the output ----

struct ToneCase {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    double hz;
};

TEST(ExactApuTone, EachChannelPlaysTheConsolesFrequency) {
    const ToneCase cases[] = {
        {"pulse 1", {{0x4015, 0x01}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}}, NTSC_CPU / (16 * 254.0)},
        {"pulse 2", {{0x4015, 0x02}, {0x4004, 0x7F}, {0x4006, 0x7F}, {0x4007, 0x08}}, NTSC_CPU / (16 * 128.0)},
        {"triangle", {{0x4015, 0x04}, {0x4008, 0xFF}, {0x400A, 0xFD}, {0x400B, 0x08}}, NTSC_CPU / (32 * 254.0)},
        // 0x55 bytes toggle the counter every bit: a square at rate / 2 bits.
        {"dmc", {{0x4010, 0x40}, {0x4011, 0x40}, {0x4013, 0x10}, {0x4015, 0x10}}, NTSC_CPU / (2 * 428.0)},
    };
    for (const ToneCase& c : cases) {
        Rig rig;
        std::memset(rig.rom, 0x55, sizeof rig.rom);
        for (auto [a, v] : c.writes) Rig::w(a, v);
        rig.seconds(0.5);
        ASSERT_GT(rig.samples.size(), 20000u);
        const double f = frequency(rig.samples, 4800, 23000);
        EXPECT_NEAR(f / c.hz, 1.0, 0.01) << c.name << ": " << f << " Hz";
    }
}

TEST(ExactApuTone, NoiseModesDifferAndPalPeriodsAreShorter) {
    // Short mode repeats every 93 steps: a strong line at clock / (93 * period).
    Rig rig;
    Rig::w(0x4015, 0x08);
    Rig::w(0x400C, 0x3F);
    Rig::w(0x400E, 0x88);  // short mode, period 202
    Rig::w(0x400F, 0x08);
    rig.seconds(0.5);
    const double line = NTSC_CPU / (93 * 202.0);
    const double on = magnitude(rig.samples, 4800, 16384, line * 10);
    const double off = magnitude(rig.samples, 4800, 16384, line * 10.5);
    EXPECT_GT(on, 4 * off);
    EXPECT_EQ(exact_apu_state.noise.period, 202);
    Rig pal(0, REGION_PAL);
    Rig::w(0x400E, 0x08);
    EXPECT_EQ(exact_apu_state.noise.period, 188);
}

TEST(ExactApuTone, EnvelopeDecaysInFifteenStepsOfItsPeriod) {
    // Period 7: 15 steps of 8 quarter frames, 120 / 240 Hz = 0.5 s.
    Rig rig;
    Rig::w(0x4015, 0x01);
    Rig::w(0x4000, 0x87);
    Rig::w(0x4002, 0x7F);
    Rig::w(0x4003, 0x08);
    rig.seconds(0.8);
    const size_t window = 480;  // 10 ms
    size_t silent = 0;
    for (size_t i = 0; i + window < rig.samples.size(); i += window / 4)
        if (peak_to_peak(rig.samples, i, i + window) < 200) {
            silent = i;
            break;
        }
    const double decay = static_cast<double>(silent) / RATE;
    // The start flag takes the first quarter frame, then 15 x 8 more.
    EXPECT_NEAR(decay, (1 + 15 * 8) * 7457.5 / NTSC_CPU, 0.01) << decay;
}

TEST(ExactApuTone, SweepEndsWhereTheTargetPassesTheTop) {
    // Up by period >> 1 every other half frame from 0x100: 0x180, 0x240,
    // 0x360, 0x510, then the target 0x798 ... 0x798 + 0x3CC passes $7FF
    // and mutes the channel at 0x798.
    Rig rig;
    Rig::w(0x4015, 0x01);
    Rig::w(0x4000, 0xBF);
    Rig::w(0x4001, 0x91);  // enabled, period 1, shift 1
    Rig::w(0x4002, 0x00);
    Rig::w(0x4003, 0x09);
    rig.seconds(0.3);
    EXPECT_EQ(exact_apu_state.pulse[0].period, 0x798);
    EXPECT_TRUE(exact_apu_state.pulse[0].muted);
    EXPECT_LT(peak_to_peak(rig.samples, rig.samples.size() - 2400, rig.samples.size()), 200);
    // Pulse 1's ones'-complement negate ends one below pulse 2's.
    for (int ch = 0; ch < 2; ++ch) {
        Rig r;
        const uint16_t base = static_cast<uint16_t>(0x4000 + 4 * ch);
        Rig::w(0x4015, 0x03);
        Rig::w(base, 0xBF);
        Rig::w(base + 1, 0x8F);  // down, period 0, shift 7
        Rig::w(base + 2, 0x80);
        Rig::w(base + 3, 0x08);
        r.run(14913 + 200);  // one half frame
        EXPECT_EQ(exact_apu_state.pulse[ch].period, ch == 0 ? 0x7E : 0x7F) << ch;
    }
}

TEST(ExactApuTone, MutingBySweepTargetHoldsEvenWithTheSweepOff) {
    Rig rig;
    Rig::w(0x4015, 0x01);
    Rig::w(0x4000, 0xBF);
    Rig::w(0x4001, 0x00);  // disabled, shift 0: the target is twice the period
    Rig::w(0x4002, 0x00);
    Rig::w(0x4003, 0x0C);  // 0x400
    rig.seconds(0.1);
    EXPECT_LT(peak_to_peak(rig.samples, 1000, rig.samples.size()), 100);
}

TEST(ExactApuOutput, BandLimitedStepsKeepAliasesFarBelowTheTone) {
    // A 50% pulse near 4.5 kHz: its 5th harmonic (22.4 kHz) and the ones
    // above fold back into the audio band unless the steps are band-limited.
    Rig rig;
    Rig::w(0x4015, 0x01);
    Rig::w(0x4000, 0xBF);
    Rig::w(0x4002, 0x17);
    Rig::w(0x4003, 0x08);
    rig.seconds(0.5);
    const double f = NTSC_CPU / (16 * 24.0);
    const double tone = magnitude(rig.samples, 4800, 16384, f);
    const double alias = magnitude(rig.samples, 4800, 16384, 7 * f - RATE);  // 7th folded
    EXPECT_GT(tone, 300 * alias) << tone << " vs " << alias;
}

TEST(ExactApuOutput, BothRatesAndTheHighPassCentreTheSignal) {
    for (int rate : {44100, 48000}) {
        Rig rig(0, REGION_NTSC, rate);
        Rig::w(0x4015, 0x01);
        Rig::w(0x4000, 0xBF);
        Rig::w(0x4002, 0xFD);
        Rig::w(0x4003, 0x08);
        rig.seconds(1.0);
        EXPECT_NEAR(static_cast<double>(rig.samples.size()), rate, rate * 0.002);
        EXPECT_NEAR(frequency(rig.samples, rate / 10, rate, rate), NTSC_CPU / (16 * 254.0), 2.0);
        double mean = 0;
        for (size_t i = rate / 2; i < rig.samples.size(); ++i) mean += rig.samples[i];
        mean /= static_cast<double>(rig.samples.size() - rate / 2);
        EXPECT_LT(std::abs(mean), 50);
    }
}

// Loud steady music on every channel.
void play_loud() {
    Rig::w(0x4015, 0x1F);
    Rig::w(0x4000, 0xBF);
    Rig::w(0x4002, 0x40);
    Rig::w(0x4003, 0x09);
    Rig::w(0x4004, 0xBF);
    Rig::w(0x4006, 0x60);
    Rig::w(0x4007, 0x09);
    Rig::w(0x4008, 0xFF);
    Rig::w(0x400A, 0x80);
    Rig::w(0x400B, 0x08);
    Rig::w(0x400C, 0x3F);
    Rig::w(0x400E, 0x04);
    Rig::w(0x400F, 0x08);
    Rig::w(0x4011, 0x7F);
}

TEST(ExactApuOutput, ResetStateLoadPauseAndANewGameMakeNoFullScaleStep) {
    Rig rig;
    play_loud();
    rig.seconds(0.2);
    const ExactApuState saved = exact_apu_state;
    rig.seconds(0.1);
    exact_apu_reset();  // Reset
    rig.seconds(0.1);
    play_loud();
    rig.seconds(0.1);
    exact_apu_state = saved;  // a snapshot from before
    exact_apu_state_loaded();
    rig.seconds(0.1);
    // Pause: nothing runs, then the game goes on.
    rig.take();
    rig.seconds(0.1);
    rig.power();  // another game
    rig.seconds(0.1);
    ASSERT_GT(rig.samples.size(), 30000u);
    EXPECT_GT(peak_to_peak(rig.samples, 0, 9600), 8000) << "loud enough to click";
    EXPECT_LT(largest_step(rig.samples), 16384);
}

TEST(ExactApuOutput, VectorAndPlainStepsGiveTheSameSamples) {
    // Every channel at once, the noise swept down to its shortest periods
    // and a looping sample of noise: many steps a sample, on every phase.
    auto play = [] {
        Rig rig;
        for (size_t i = 0; i < sizeof rig.rom; ++i) rig.rom[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
        play_loud();
        Rig::w(0x4010, 0x4F);
        Rig::w(0x4013, 0xFF);
        Rig::w(0x4015, 0x1F);
        for (int period = 15; period >= 0; --period) {
            Rig::w(0x400E, static_cast<uint8_t>(period | (period & 1 ? 0x80 : 0)));
            rig.seconds(0.02);
        }
        return rig.samples;
    };
    if (!exact_apu_vector_steps(true)) GTEST_SKIP() << "no vector form on this machine";
    const std::vector<int16_t> vector = play();
    exact_apu_vector_steps(false);
    const std::vector<int16_t> plain = play();
    exact_apu_vector_steps(true);
    ASSERT_GT(plain.size(), 10000u);
    EXPECT_EQ(vector, plain);
}

TEST(ExactApuOutput, ADamagedSnapshotLoadsAndRunsWithinBounds) {
    // Timers, periods, indices and levels at random, for every chip: the
    // load brings them back into range, so the unit neither stalls nor
    // reads outside its tables.
    uint64_t seed = 1;
    auto junk = [&seed] { return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 11; };
    for (uint8_t chip = 0; chip <= EXPANSION_MMC5; ++chip) {
        Rig rig;
        ExactApuState& s = exact_apu_state;
        s.expansion.chip = chip;
        s.synced = junk();
        for (ExactPulse& p : s.pulse) {
            p.next = junk();
            p.period = static_cast<uint16_t>(junk());
            p.duty = static_cast<uint8_t>(junk());
            p.seq = static_cast<uint8_t>(junk());
            p.volume = static_cast<uint8_t>(junk());
            p.env_decay = static_cast<uint8_t>(junk());
            p.length = static_cast<uint8_t>(junk());
        }
        s.triangle.next = junk();
        s.triangle.seq = static_cast<uint8_t>(junk());
        s.triangle.period = static_cast<uint16_t>(junk());
        s.noise.next = junk();
        s.noise.period = static_cast<uint16_t>(junk() & 1);
        s.dmc.next = junk();
        s.dmc.period = 0;
        s.dmc.level = 0xFF;
        s.dmc.bits = 0;
        s.frame.step = static_cast<uint8_t>(junk() | 0x80);
        s.frame.next = junk();
        s.pulse_level = static_cast<int32_t>(junk());
        s.tnd_level = static_cast<int32_t>(junk());
        s.expansion.level = static_cast<int32_t>(junk());
        s.expansion.s5b.env_step = 0xFF;
        s.expansion.n163.channel = 0xFF;
        s.expansion.vrc6.pulse[0].next = junk();
        for (Vrc7Channel& ch : s.expansion.vrc7.channel) {
            ch.volume = 0xFF;
            ch.instrument = 0xFF;
            for (Vrc7Operator& op : ch.op) {
                op.env = static_cast<int32_t>(junk());
                op.stage = 0xFF;
            }
        }
        exact_apu_state_loaded();
        rig.seconds(0.05);
        Rig::w(0x4015, 0x1F);
        Rig::w(0x4003, 0x08);
        rig.seconds(0.05);
        EXPECT_GT(rig.samples.size(), 4000u) << int(chip);
    }
}

// ---- Cartridge sound chips ----

struct ChipCase {
    const char* name;
    int mapper;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    double hz;
    double level;  // expected peak to peak, in units of a full 2A03 pulse's
};

TEST(ExactExpansion, EachChipPlaysAKnownNoteAtItsLevel) {
    // Reference: a console pulse at volume 15.
    Rig ref;
    Rig::w(0x4015, 0x01);
    Rig::w(0x4000, 0xBF);
    Rig::w(0x4002, 0xFD);
    Rig::w(0x4003, 0x08);
    ref.seconds(0.3);
    const double pulse_pp = rms(ref.samples, 4800, 14000);
    // N163 wave: 16 samples, a square of 15/0 nibbles at $00.
    std::vector<std::pair<uint16_t, uint8_t>> n163 = {{0xF800, 0x80}};
    for (int i = 0; i < 8; ++i) n163.push_back({0x4800, static_cast<uint8_t>(i < 4 ? 0xFF : 0x00)});
    // Channel 7 at $78-$7F: frequency $01000, length 16, wave at 0,
    // volume 15, one channel enabled.
    n163.push_back({0xF800, 0x80 | 0x78});
    for (uint8_t v : {0x00, 0x00, 0x10, 0x00, 0xF0, 0x00, 0x00, 0x0F}) n163.push_back({0x4800, v});
    const ChipCase cases[] = {
        {"vrc6 pulse", 24, {{0x9000, 0x7F}, {0x9001, 0xFD}, {0x9002, 0x80}}, NTSC_CPU / (16 * 254.0), 1.0},
        {"vrc6 pulse, mapper 26", 26, {{0xA000, 0x7F}, {0xA002, 0xFD}, {0xA001, 0x80}}, NTSC_CPU / (16 * 254.0), 1.0},
        {"vrc6 saw", 24, {{0xB000, 0x2A}, {0xB001, 0xFD}, {0xB002, 0x80}}, NTSC_CPU / (14 * 254.0), 0.0},
        {"mmc5 pulse", 5, {{0x5015, 0x01}, {0x5000, 0xBF}, {0x5002, 0xFD}, {0x5003, 0x08}}, NTSC_CPU / (16 * 254.0), 1.0},
        {"sunsoft 5b", 69, {{0xC000, 0}, {0xE000, 0x7F}, {0xC000, 1}, {0xE000, 0}, {0xC000, 7}, {0xE000, 0x3E},
                            {0xC000, 8}, {0xE000, 0x0F}},
         NTSC_CPU / (32 * 127.0), 1.5},
        {"namco 163", 19, n163, NTSC_CPU * 0x1000 / (15.0 * 65536 * 16), 2.0},
        {"vrc7", 85, {{0x9010, 0x00}, {0x9030, 0x21}, {0x9010, 0x01}, {0x9030, 0x21}, {0x9010, 0x02}, {0x9030, 0x3F},
                      {0x9010, 0x03}, {0x9030, 0x00}, {0x9010, 0x04}, {0x9030, 0xF0}, {0x9010, 0x05}, {0x9030, 0xF0},
                      {0x9010, 0x06}, {0x9030, 0x0F}, {0x9010, 0x07}, {0x9030, 0x0F}, {0x9010, 0x30}, {0x9030, 0x00},
                      {0x9010, 0x10}, {0x9030, 0x20}, {0x9010, 0x20}, {0x9030, 0x19}},
         49716.0 * 0x120 * 16 / 524288.0, 0.0},
    };
    for (const ChipCase& c : cases) {
        Rig rig(c.mapper);
        for (auto [a, v] : c.writes) Rig::cart(a, v);
        rig.seconds(0.3);
        ASSERT_GT(rig.samples.size(), 14000u) << c.name;
        const double f = frequency(rig.samples, 4800, 14000);
        EXPECT_NEAR(f / c.hz, 1.0, 0.02) << c.name << ": " << f << " Hz, expected " << c.hz;
        const double level = rms(rig.samples, 4800, 14000) / pulse_pp;
        if (c.level > 0) EXPECT_NEAR(level, c.level, 0.15 * c.level) << c.name;
        else EXPECT_GT(level, 0.2) << c.name;
    }
    // The handheld's boards and the console alone carry no chip.
    Rig plain(4);
    Rig::cart(0x9000, 0x7F);
    Rig::cart(0x9002, 0x80);
    plain.seconds(0.1);
    EXPECT_LT(peak_to_peak(plain.samples, 2400, plain.samples.size()), 10);
}

TEST(ExactExpansion, Namco163SoundRamReadsBackWithAutoIncrement) {
    Rig rig(19);
    Rig::cart(0xF800, 0x80 | 0x10);
    Rig::cart(0x4800, 0x12);
    Rig::cart(0x4800, 0x34);
    Rig::cart(0xF800, 0x90);
    uint8_t a = 0, b = 0;
    ASSERT_TRUE(exact_apu_cartridge_read(0x4800, a));
    ASSERT_TRUE(exact_apu_cartridge_read(0x4800, b));
    EXPECT_EQ(a, 0x12);
    EXPECT_EQ(b, 0x34);
    Rig other(0);
    EXPECT_FALSE(exact_apu_cartridge_read(0x4800, a));
}

}  // namespace
