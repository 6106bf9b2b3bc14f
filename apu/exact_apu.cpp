// The exact sound unit. The machine calls exact_apu_cpu_cycle() once per CPU
// cycle, but the channels are not stepped cycle by cycle: they run, from the
// cycle they last ran to, whenever something could change what they do (a
// register access, a frame-sequencer step, a DMC clock) and when samples are
// taken. A channel's timer expiries are computed, not counted, and only those
// that change the mixer's output reach the resampler, so the cost follows
// the number of level changes rather than the number of cycles.
#include "apu/exact_apu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// x86-64 machines with AVX2 add the output's steps with it (a build can turn
// that off with -DCORVANE_X86_DISPATCH=0, to check the plain form).
#ifndef CORVANE_X86_DISPATCH
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_X86_DISPATCH 1
#else
#define CORVANE_X86_DISPATCH 0
#endif
#endif
#if CORVANE_X86_DISPATCH
#include <immintrin.h>
#endif

#include "apu/exact_apu_state.h"
#include "core/cart.h"

ExactApuState exact_apu_state;

namespace {

ExactApuState& S = exact_apu_state;

constexpr uint64_t NEVER = ~uint64_t{0};

const uint8_t LENGTH_TABLE[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                  12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
const uint8_t DUTY_TABLE[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 1, 1, 1, 1}};
const uint8_t TRIANGLE_TABLE[32] = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
                                    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15};
const uint16_t NOISE_NTSC[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
const uint16_t NOISE_PAL[16] = {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778};
const uint16_t DMC_NTSC[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
const uint16_t DMC_PAL[16] = {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50};

// Frame sequencer steps, in CPU cycles from the sequence's start.
enum : uint8_t { FS_QUARTER = 1, FS_HALF = 2, FS_IRQ = 4, FS_WRAP = 8 };
struct FrameStep {
    uint32_t at;
    uint8_t what;
};
const FrameStep FOUR_NTSC[6] = {{7457, FS_QUARTER},          {14913, FS_QUARTER | FS_HALF}, {22371, FS_QUARTER},
                                {29828, FS_IRQ},             {29829, FS_QUARTER | FS_HALF | FS_IRQ},
                                {29830, FS_IRQ | FS_WRAP}};
const FrameStep FIVE_NTSC[6] = {{7457, FS_QUARTER}, {14913, FS_QUARTER | FS_HALF}, {22371, FS_QUARTER},
                                {29829, 0},         {37281, FS_QUARTER | FS_HALF}, {37282, FS_WRAP}};
const FrameStep FOUR_PAL[6] = {{8313, FS_QUARTER},  {16627, FS_QUARTER | FS_HALF}, {24939, FS_QUARTER},
                               {33252, FS_IRQ},     {33253, FS_QUARTER | FS_HALF | FS_IRQ},
                               {33254, FS_IRQ | FS_WRAP}};
const FrameStep FIVE_PAL[6] = {{8313, FS_QUARTER}, {16627, FS_QUARTER | FS_HALF}, {24939, FS_QUARTER},
                               {33253, 0},         {41565, FS_QUARTER | FS_HALF}, {41566, FS_WRAP}};

// The mixer's two non-linear stages as tables in mixer units. The
// triangle's index counts half steps: a triangle run at an ultrasonic
// period (below 2) is heard by nobody but its average, 7.5, since the
// console's own filters leave only that; holding it there avoids stepping
// the resampler every cycle.
int32_t pulse_mix[31];
int32_t tnd_mix[2 * 202 + 1];
bool tables_ready;

const FrameStep* frame_table() {
    const bool pal = S.region == REGION_PAL;
    if (S.frame.five_step) return pal ? FIVE_PAL : FIVE_NTSC;
    return pal ? FOUR_PAL : FOUR_NTSC;
}

// The current step; a step index from a snapshot is kept inside the table.
const FrameStep& frame_step() { return frame_table()[S.frame.step < 6 ? S.frame.step : 5]; }
const FrameStep& frame_step_after() {
    S.frame.step = static_cast<uint8_t>(S.frame.step < 5 ? S.frame.step + 1 : 5);
    return frame_step();
}

// ---- The output stage: band-limited steps, then the console's filters ----

constexpr int BLIP_TAPS = 16;
constexpr int BLIP_PHASES = 64;
constexpr int BLIP_SIZE = 8192;
constexpr int KERNEL_SHIFT = 15;

struct OutputStage {
    int32_t kernel[BLIP_PHASES][BLIP_TAPS];
    // The kernel again, moved on by 0-3 samples inside whole groups of four,
    // for the vector form: it then sums and writes the buffer in aligned
    // groups of four only.
    alignas(32) int32_t grouped[4][BLIP_PHASES][BLIP_TAPS + 4];
    alignas(32) int64_t buf[BLIP_SIZE + BLIP_TAPS];
    int extent;           // buf holds zeros from here on
    uint64_t step;        // output samples per CPU cycle, 32.32 fixed point
    uint64_t base_cycle;  // the cycle at position base_pos
    uint64_t base_pos;    // 32.32 position of base_cycle in buf
    int64_t integrator;
    int rate;
    double hp1_a, hp2_a, lp_b;
    double hp1_prev_x, hp1_y, hp2_prev_x, hp2_y, lp_y;
} out;

double sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// A windowed-sinc step, cut off a little below the output's Nyquist rate,
// tabulated as per-sample differences for 64 sub-sample phases.
void build_kernel() {
    constexpr double cutoff = 0.45;  // of the output rate
    constexpr int fine = 64;          // integration points per sample
    const double half = BLIP_TAPS / 2.0;
    auto impulse = [&](double x) {
        if (x <= -half || x >= half) return 0.0;
        const double w = 0.42 + 0.5 * std::cos(M_PI * x / half) + 0.08 * std::cos(2 * M_PI * x / half);
        return 2 * cutoff * sinc(2 * cutoff * x) * w;
    };
    for (int p = 0; p < BLIP_PHASES; ++p) {
        const double frac = static_cast<double>(p) / BLIP_PHASES;
        double taps[BLIP_TAPS];
        double total = 0;
        for (int i = 0; i < BLIP_TAPS; ++i) {
            // The step's rise between sample i and i + 1, centred on half.
            double sum = 0;
            for (int k = 0; k < fine; ++k) {
                const double x = i - half + frac + (k + 0.5) / fine;
                sum += impulse(x - 2 * frac) / fine;
            }
            taps[i] = sum;
            total += sum;
        }
        int32_t isum = 0;
        int biggest = 0;
        for (int i = 0; i < BLIP_TAPS; ++i) {
            out.kernel[p][i] = static_cast<int32_t>(std::lround(taps[i] / total * (1 << KERNEL_SHIFT)));
            isum += out.kernel[p][i];
            if (out.kernel[p][i] > out.kernel[p][biggest]) biggest = i;
        }
        // Every phase adds exactly one step, so the level never drifts.
        out.kernel[p][biggest] += (1 << KERNEL_SHIFT) - isum;
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < BLIP_TAPS + 4; ++i)
                out.grouped[r][p][i] = i >= r && i - r < BLIP_TAPS ? out.kernel[p][i - r] : 0;
    }
}

double cpu_clock(uint8_t region) {
    switch (region) {
        case REGION_PAL: return 26601712.0 / 16;
        case REGION_DENDY: return 26601712.0 / 15;
        default: return 21477272.0 / 12;
    }
}

void output_setup(int rate) {
    if (rate != 44100 && rate != 48000) rate = 48000;
    out.rate = rate;
    out.step = static_cast<uint64_t>(std::llround(rate / cpu_clock(S.region) * 4294967296.0));
    const double dt = 1.0 / rate;
    auto rc = [](double hz) { return 1.0 / (2 * M_PI * hz); };
    out.hp1_a = rc(90) / (rc(90) + dt);
    out.hp2_a = rc(440) / (rc(440) + dt);
    out.lp_b = dt / (rc(14000) + dt);
}

// Moves the buffer down by count samples once they are used; only what the
// steps have reached needs moving.
void output_shift(int count) {
    const int kept = out.extent > count ? out.extent - count : 0;
    std::memmove(out.buf, out.buf + count, kept * sizeof out.buf[0]);
    std::memset(out.buf + kept, 0, (out.extent - kept) * sizeof out.buf[0]);
    out.extent = kept;
    out.base_pos -= static_cast<uint64_t>(count) << 32;
}

// Drops finished samples the front end has not taken, keeping the level.
void output_drain(int count) {
    for (int i = 0; i < count; ++i) out.integrator += out.buf[i];
    output_shift(count);
}

inline uint64_t position(uint64_t time) { return (time - out.base_cycle) * out.step + out.base_pos; }

}  // namespace

namespace {

// Steps are added into the buffer a batch at a time: the channel loop only
// records them, and one tight loop adds their taps. The sums are integers,
// so neither the batching nor the vector form (with AVX2, where the machine
// has it) changes the buffer.
struct StepBatch {
    static constexpr int SIZE = 128;
    uint64_t pos[SIZE];  // 32.32 positions, all inside the buffer
    int32_t delta[SIZE];
    int count = 0;
};

void add_steps_plain(const StepBatch& batch) {
    int top = out.extent;
    for (int j = 0; j < batch.count; ++j) {
        const uint64_t pos = batch.pos[j];
        const int index = static_cast<int>(pos >> 32);
        int64_t* b = out.buf + index;
        const int32_t* k = out.kernel[(pos >> (32 - 6)) & (BLIP_PHASES - 1)];
        const int32_t delta = batch.delta[j];
        for (int i = 0; i < BLIP_TAPS; ++i) b[i] += static_cast<int64_t>(k[i]) * delta;
        top = std::max(top, index + BLIP_TAPS);
    }
    out.extent = top;
}

#if CORVANE_X86_DISPATCH
// Steps close in time land on the same few groups of four samples, so the
// groups are summed in registers, five at a time (a step's sixteen taps
// start anywhere in the first), and added to the buffer once the steps move
// past them.
[[gnu::target("avx2")]] void add_steps_avx2(const StepBatch& batch) {
    int top = out.extent;
    const __m256i zero = _mm256_setzero_si256();
    __m256i w0 = zero, w1 = zero, w2 = zero, w3 = zero, w4 = zero;
    int64_t* first = nullptr;  // the buffer's group w0 sums into
#define CORVANE_SPILL(w, g)                                        \
    {                                                              \
        __m256i* at_ = reinterpret_cast<__m256i*>(first + 4 * (g)); \
        _mm256_store_si256(at_, _mm256_add_epi64(_mm256_load_si256(at_), w)); \
    }
    for (int j = 0; j < batch.count; ++j) {
        const uint64_t pos = batch.pos[j];
        const int index = static_cast<int>(pos >> 32);
        int64_t* const group = out.buf + (index & ~3);
        if (group != first) {
            if (first && group == first + 4) {
                CORVANE_SPILL(w0, 0);
                w0 = w1;
                w1 = w2;
                w2 = w3;
                w3 = w4;
                w4 = zero;
            } else if (first) {
                CORVANE_SPILL(w0, 0);
                CORVANE_SPILL(w1, 1);
                CORVANE_SPILL(w2, 2);
                CORVANE_SPILL(w3, 3);
                CORVANE_SPILL(w4, 4);
                w0 = w1 = w2 = w3 = w4 = zero;
            }
            first = group;
        }
        const int32_t* k = out.grouped[index & 3][(pos >> (32 - 6)) & (BLIP_PHASES - 1)];
        const __m256i delta = _mm256_set1_epi64x(batch.delta[j]);
        auto taps = [k](int i) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(k + i));
        };
        w0 = _mm256_add_epi64(w0, _mm256_mul_epi32(_mm256_cvtepi32_epi64(taps(0)), delta));
        w1 = _mm256_add_epi64(w1, _mm256_mul_epi32(_mm256_cvtepi32_epi64(taps(4)), delta));
        w2 = _mm256_add_epi64(w2, _mm256_mul_epi32(_mm256_cvtepi32_epi64(taps(8)), delta));
        w3 = _mm256_add_epi64(w3, _mm256_mul_epi32(_mm256_cvtepi32_epi64(taps(12)), delta));
        w4 = _mm256_add_epi64(w4, _mm256_mul_epi32(_mm256_cvtepi32_epi64(taps(16)), delta));
        top = std::max(top, index + BLIP_TAPS);
    }
    if (first) {
        CORVANE_SPILL(w0, 0);
        CORVANE_SPILL(w1, 1);
        CORVANE_SPILL(w2, 2);
        CORVANE_SPILL(w3, 3);
        CORVANE_SPILL(w4, 4);
    }
#undef CORVANE_SPILL
    out.extent = top;
}
const bool machine_has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
bool have_avx2 = machine_has_avx2;
#endif

void flush(StepBatch& batch) {
#if CORVANE_X86_DISPATCH
    if (have_avx2) add_steps_avx2(batch);
    else
#endif
        add_steps_plain(batch);
    batch.count = 0;
}

}  // namespace

void exact_apu_emit(uint64_t time, int32_t delta) {
    if (delta == 0) return;
    uint64_t pos = position(time);
    if ((pos >> 32) >= BLIP_SIZE - BLIP_TAPS) {
        output_drain(static_cast<int>((pos >> 32) - (BLIP_SIZE / 2)));
        pos = position(time);
    }
    StepBatch one;
    one.pos[0] = pos;
    one.delta[0] = delta;
    one.count = 1;
    flush(one);
}

namespace {

// ---- Channels ----

uint8_t envelope_volume(bool constant, uint8_t volume, uint8_t decay) { return (constant ? volume : decay) & 15; }

void pulse_update_mute(ExactPulse& p) {
    const uint16_t change = p.period >> p.sweep_shift;
    const uint32_t target = p.sweep_negate ? 0 : p.period + change;
    p.muted = p.period < 8 || target > 0x7FF;
}

uint16_t pulse_target(const ExactPulse& p, int index) {
    const uint16_t change = p.period >> p.sweep_shift;
    if (!p.sweep_negate) return static_cast<uint16_t>(p.period + change);
    // Pulse 1 negates by ones' complement, pulse 2 by two's.
    const int t = p.period - change - (index == 0 ? 1 : 0);
    return static_cast<uint16_t>(t < 0 ? 0 : t);
}

inline uint8_t pulse_out(const ExactPulse& p) {
    if (p.length == 0 || p.muted) return 0;
    return DUTY_TABLE[p.duty & 3][p.seq & 7] ? envelope_volume(p.constant, p.volume, p.env_decay) : 0;
}
inline bool pulse_active(const ExactPulse& p) {
    return p.length != 0 && !p.muted && envelope_volume(p.constant, p.volume, p.env_decay) != 0;
}
inline uint64_t pulse_interval(const ExactPulse& p) { return 2 * (static_cast<uint64_t>(p.period) + 1); }

inline bool triangle_steps(const ExactTriangle& t) { return t.length != 0 && t.linear != 0; }
inline bool triangle_ultrasonic(const ExactTriangle& t) { return t.period < 2; }
// In half steps.
inline int triangle_out2(const ExactTriangle& t) {
    if (triangle_ultrasonic(t) && triangle_steps(t)) return 15;
    return 2 * TRIANGLE_TABLE[t.seq & 31];
}

inline uint8_t noise_out(const ExactNoise& n) {
    if (n.length == 0 || (n.lfsr & 1)) return 0;
    return envelope_volume(n.constant, n.volume, n.env_decay);
}
inline bool noise_active(const ExactNoise& n) {
    return n.length != 0 && envelope_volume(n.constant, n.volume, n.env_decay) != 0;
}
// The shift register's next state; tap is 6 in the short mode, else 1.
inline unsigned lfsr_next(unsigned lfsr, unsigned tap) { return (lfsr >> 1) | (((lfsr ^ (lfsr >> tap)) & 1) << 14); }
inline void noise_shift(ExactNoise& n) { n.lfsr = static_cast<uint16_t>(lfsr_next(n.lfsr, n.mode ? 6 : 1)); }

inline int32_t current_pulse_level() { return pulse_mix[pulse_out(S.pulse[0]) + pulse_out(S.pulse[1])]; }
inline int32_t current_tnd_level() {
    return tnd_mix[3 * triangle_out2(S.triangle) + 4 * noise_out(S.noise) + 2 * (S.dmc.level & 0x7F)];
}

// While set, level changes move the reference, not the speaker: Reset and
// power-on jump every channel at once, which the console's speaker would
// click on; the output's high-pass then takes the offset away.
bool declick;

// Hands the mixer's change at time t to the resampler.
void mix_changed(uint64_t t) {
    const int32_t p = current_pulse_level();
    const int32_t tnd = current_tnd_level();
    const int32_t delta = (p - S.pulse_level) + (tnd - S.tnd_level);
    S.pulse_level = p;
    S.tnd_level = tnd;
    if (!declick) exact_apu_emit(t, delta);
}

// Expiries of a silent timer change nothing heard; they are skipped in one
// step, keeping the sequencer's phase.
uint64_t expiries_through(uint64_t& next, uint64_t interval, uint64_t t) {
    if (next > t) return 0;
    const uint64_t k = (t - next) / interval + 1;
    next += k * interval;
    return k;
}

// The reader has no byte and is due to ask for one at the next clock.
inline bool dmc_reader_due() {
    const ExactDmc& d = S.dmc;
    return !d.buffer_full && d.remaining && !d.dma_wanted;
}

// One clock's move of the output counter by the shift register's low bit;
// whether it moved.
inline bool dmc_output_step(ExactDmc& d) {
    if (d.silence) return false;
    const uint8_t before = d.level;
    if (d.shift & 1) {
        if (d.level <= 125) d.level += 2;
    } else if (d.level >= 2) {
        d.level -= 2;
    }
    return d.level != before;
}

// The sample unit's next clock that the rest of the machine can see.
uint64_t dmc_event() {
    const ExactDmc& d = S.dmc;
    if (dmc_reader_due() || d.bits <= 1) return d.next;
    return d.next + static_cast<uint64_t>(d.bits - 1) * d.period;
}

// The channels' expiries from the last run up to t, in time order. The
// loop keeps what it moves in locals, which the emitter's stores cannot
// reach, and writes them back at the end; a channel that is not stepped here
// keeps one output throughout.
void run_channels(uint64_t t, bool a0, bool a1, bool at, bool an) {
    ExactPulse& p0 = S.pulse[0];
    ExactPulse& p1 = S.pulse[1];
    ExactTriangle& tri = S.triangle;
    ExactNoise& nz = S.noise;
    ExactDmc& dm = S.dmc;
    // The pulses and the triangle step a few hundred times a frame, the
    // noise and the sample unit up to thousands: the loop's common path
    // carries only the latter two, without a branch on what they change, as
    // their outputs follow bits no predictor can learn and a zero step costs
    // less than a mispredicted skip. Locals are word-sized: a byte spilled
    // and read back as a word stalls every pass.
    uint64_t n0 = a0 ? p0.next : NEVER, n1 = a1 ? p1.next : NEVER, nt = at ? tri.next : NEVER;
    const uint64_t i0 = pulse_interval(p0), i1 = pulse_interval(p1), it = tri.period + 1u;
    const uint8_t* const duty0 = DUTY_TABLE[p0.duty & 3];
    const uint8_t* const duty1 = DUTY_TABLE[p1.duty & 3];
    const int v0 = a0 ? envelope_volume(p0.constant, p0.volume, p0.env_decay) : 0;
    const int v1 = a1 ? envelope_volume(p1.constant, p1.volume, p1.env_decay) : 0;
    unsigned s0 = p0.seq & 7, s1 = p1.seq & 7, st = tri.seq & 31;
    int tri3 = at ? 6 * TRIANGLE_TABLE[st] : 3 * triangle_out2(tri);
    uint64_t n_other = std::min(std::min(n0, n1), nt);

    uint64_t nn = an ? nz.next : NEVER;
    const uint64_t in = nz.period;
    const int vn4 = an ? 4 * envelope_volume(nz.constant, nz.volume, nz.env_decay) : 0;
    const unsigned tap = nz.mode ? 6 : 1;
    unsigned lfsr = nz.lfsr;

    // The sample unit's clocks run here while it has bits left beyond the
    // one that empties it.
    const bool dmc_free = !dmc_reader_due();
    const unsigned bits_before = dm.bits;
    uint64_t nd = dmc_free && dm.bits > 1 ? dm.next : NEVER;
    const uint64_t id = dm.period;
    unsigned bits = dm.bits, shift = dm.shift;
    int level = dm.level;
    const int up = dm.silence ? 0 : 2;

    int32_t pulse_level = S.pulse_level, tnd_level = S.tnd_level;
    // The batch's count stays in a register: kept in the batch, which the
    // flush reads, it would go through memory on every pass.
    StepBatch batch;
    int count = 0;
    auto flush_batch = [&] {
        batch.count = count;
        flush(batch);
        count = 0;
    };
    // Written always, kept only when it steps.
    auto record = [&](uint64_t pos, int32_t delta) {
        batch.pos[count] = pos;
        batch.delta[count] = delta;
        count += delta != 0;
        if (count == StepBatch::SIZE) flush_batch();
    };
    uint64_t base_cycle = out.base_cycle, base_pos = out.base_pos;
    const uint64_t step = out.step;
    const uint64_t noise_pos_step = in * step;
    for (;;) {
        // The noise's expiries before anything else's: at its shortest
        // periods most of the loop's passes, and with everything else still
        // the mixer moves between two levels only.
        if (nn < nd && nn < n_other && nn <= t) {
            const uint64_t last = std::min(std::min(nd, n_other) - 1, t);
            const int rest = tri3 + 2 * (level & 0x7F);
            const int32_t off = tnd_mix[rest], on = tnd_mix[rest + vn4];
            uint64_t pos = (nn - base_cycle) * step + base_pos;
            while (nn <= last && (pos >> 32) < BLIP_SIZE - BLIP_TAPS) {
                lfsr = lfsr_next(lfsr, tap);
                const int32_t new_tnd = (lfsr & 1) ? off : on;
                record(pos, new_tnd - tnd_level);
                tnd_level = new_tnd;
                nn += in;
                pos += noise_pos_step;
            }
        }
        const uint64_t when = std::min(std::min(nn, nd), n_other);
        if (when > t) break;
        int32_t dp = 0;
        if (when == n_other) [[unlikely]] {
            if (n0 == when) {
                s0 = (s0 - 1) & 7;
                n0 += i0;
            }
            if (n1 == when) {
                s1 = (s1 - 1) & 7;
                n1 += i1;
            }
            if (nt == when) {
                st = (st + 1) & 31;
                nt += it;
                tri3 = 6 * TRIANGLE_TABLE[st];
            }
            n_other = std::min(std::min(n0, n1), nt);
            const int32_t new_pulse = pulse_mix[duty0[s0] * v0 + duty1[s1] * v1];
            dp = new_pulse - pulse_level;
            pulse_level = new_pulse;
        }
        const bool hn = nn == when, hd = nd == when;
        lfsr = hn ? lfsr_next(lfsr, tap) : lfsr;
        nn += hn ? in : 0;
        const int move = (shift & 1) ? (level <= 125 ? up : 0) : (level >= 2 ? -up : 0);
        level += hd ? move : 0;
        shift = hd ? shift >> 1 : shift;
        bits -= hd;
        nd = hd ? (bits > 1 ? nd + id : NEVER) : nd;
        const int32_t new_tnd = tnd_mix[tri3 + ((lfsr & 1) ? 0 : vn4) + 2 * (level & 0x7F)];
        const int32_t dt = new_tnd - tnd_level;
        tnd_level = new_tnd;
        const uint64_t pos = (when - base_cycle) * step + base_pos;
        if ((pos >> 32) < BLIP_SIZE - BLIP_TAPS) [[likely]] {
            record(pos, dp + dt);
        } else {
            flush_batch();
            exact_apu_emit(when, dp);
            exact_apu_emit(when, dt);
            base_cycle = out.base_cycle;
            base_pos = out.base_pos;
        }
    }
    flush_batch();
    S.pulse_level = pulse_level;
    S.tnd_level = tnd_level;
    if (a0) p0.next = n0;
    if (a1) p1.next = n1;
    if (at) tri.next = nt;
    if (an) nz.next = nn;
    p0.seq = static_cast<uint8_t>(s0);
    p1.seq = static_cast<uint8_t>(s1);
    tri.seq = static_cast<uint8_t>(st);
    nz.lfsr = static_cast<uint16_t>(lfsr);
    if (dmc_free) dm.next += (bits_before - bits) * id;
    dm.bits = static_cast<uint8_t>(bits);
    dm.shift = static_cast<uint8_t>(shift);
    dm.level = static_cast<uint8_t>(level);
}


// Runs the four timed channels, the sample unit's plain clocks and the
// cartridge's chip up to time t.
void run_to(uint64_t t) {
    if (t <= S.synced) return;
    ExactPulse& p0 = S.pulse[0];
    ExactPulse& p1 = S.pulse[1];
    ExactTriangle& tri = S.triangle;
    ExactNoise& nz = S.noise;
    const bool a0 = pulse_active(p0), a1 = pulse_active(p1);
    const bool at = triangle_steps(tri) && !triangle_ultrasonic(tri);
    const bool an = noise_active(nz);
    if (!a0) p0.seq = static_cast<uint8_t>((p0.seq - expiries_through(p0.next, pulse_interval(p0), t)) & 7);
    if (!a1) p1.seq = static_cast<uint8_t>((p1.seq - expiries_through(p1.next, pulse_interval(p1), t)) & 7);
    if (!at) {
        const uint64_t k = expiries_through(tri.next, tri.period + 1u, t);
        if (triangle_steps(tri)) tri.seq = static_cast<uint8_t>((tri.seq + k) & 31);
    }
    if (!an)
        for (uint64_t k = expiries_through(nz.next, nz.period, t); k; --k) noise_shift(nz);
    // The sample unit's clocks that only shift its output run here; the one
    // that empties the shift register and any while the reader is due to ask
    // for a byte are events (dmc_event), as the CPU sees their effects.
    if (a0 || a1 || at || an || !dmc_reader_due()) {
        run_channels(t, a0, a1, at, an);
    }
    if (S.expansion.chip != EXPANSION_NONE) exact_expansion_run(S.expansion, t);
    S.synced = t;
}

// ---- Frame sequencer clocks ----

template <typename Ch>
void envelope_clock(Ch& c) {
    if (c.env_start) {
        c.env_start = false;
        c.env_decay = 15;
        c.env_divider = c.volume;
    } else if (c.env_divider == 0) {
        c.env_divider = c.volume;
        if (c.env_decay) --c.env_decay;
        else if (c.halt) c.env_decay = 15;
    } else {
        --c.env_divider;
    }
}

template <typename Ch>
void length_clock(Ch& c, bool halt) {
    const bool was_zero = c.length == 0;
    if (!halt && c.length) --c.length;
    if (c.pending_length_set) {
        if (was_zero && c.enabled) c.length = c.pending_length;
        c.pending_length_set = false;
    }
}

void quarter_clock() {
    envelope_clock(S.pulse[0]);
    envelope_clock(S.pulse[1]);
    envelope_clock(S.noise);
    ExactTriangle& t = S.triangle;
    if (t.linear_reload_flag) t.linear = t.linear_reload;
    else if (t.linear) --t.linear;
    if (!t.control) t.linear_reload_flag = false;
}

void half_clock() {
    for (int i = 0; i < 2; ++i) {
        ExactPulse& p = S.pulse[i];
        length_clock(p, p.halt);
        if (p.sweep_divider == 0 && p.sweep_enabled && p.sweep_shift && !p.muted) {
            p.period = pulse_target(p, i);
            pulse_update_mute(p);
        }
        if (p.sweep_divider == 0 || p.sweep_reload) {
            p.sweep_divider = p.sweep_period;
            p.sweep_reload = false;
        } else {
            --p.sweep_divider;
        }
    }
    length_clock(S.triangle, S.triangle.control);
    length_clock(S.noise, S.noise.halt);
}

// The halt flags written on the cycle of a length clock.
template <typename Ch>
void settle_halt(Ch& c, bool& flag) {
    if (c.pending_halt_set) {
        flag = c.pending_halt;
        c.pending_halt_set = false;
    }
}

void frame_clock(uint8_t what) {
    if (what & FS_QUARTER) quarter_clock();
    if (what & FS_HALF) half_clock();
    settle_halt(S.pulse[0], S.pulse[0].halt);
    settle_halt(S.pulse[1], S.pulse[1].halt);
    settle_halt(S.triangle, S.triangle.control);
    settle_halt(S.noise, S.noise.halt);
}

bool frame_irq_step() {
    return !S.frame.irq_inhibit && !S.frame.reset_at && (frame_step().what & FS_IRQ);
}

void schedule() {
    uint64_t e = S.frame.next;
    if (S.frame.reset_at) e = std::min(e, S.frame.reset_at);
    if (S.dmc.dma_start) e = std::min(e, S.dmc.dma_start);
    e = std::min(e, dmc_event());
    S.next_event = e;
}

void frame_start(uint64_t t) {
    S.frame.start = t;
    S.frame.step = 0;
    S.frame.next = t + frame_table()[0].at;
}

// ---- DMC ----

void dmc_restart() {
    S.dmc.address = S.dmc.start;
    S.dmc.remaining = S.dmc.length;
}

void dmc_clock(uint64_t t) {
    ExactDmc& d = S.dmc;
    if (dmc_output_step(d)) mix_changed(t);
    d.shift >>= 1;
    if (--d.bits == 0) {
        d.bits = 8;
        if (d.buffer_full) {
            d.silence = false;
            d.shift = d.buffer;
            d.buffer_full = false;
        } else {
            d.silence = true;
        }
    }
    if (!d.buffer_full && d.remaining) d.dma_wanted = true;
    d.next = t + d.period;
}

// Kept out of line so that the per-cycle call stays a counter and a compare.
[[gnu::noinline]] void process_events() {
    while (S.next_event <= S.now) {
        const uint64_t t = S.next_event;
        run_to(t);
        if (S.frame.reset_at && S.frame.reset_at <= t) {
            S.frame.reset_at = 0;
            S.frame.five_step = S.frame.reset_value & 0x80;
            frame_start(t);
            if (S.frame.five_step) {
                frame_clock(FS_QUARTER | FS_HALF);
                mix_changed(t);
            }
        } else if (S.frame.next <= t) {
            const FrameStep& st = frame_step();
            if ((st.what & FS_IRQ) && !S.frame.irq_inhibit) S.frame.irq_flag = true;
            frame_clock(st.what);
            if (st.what & (FS_QUARTER | FS_HALF)) mix_changed(t);
            if (st.what & FS_WRAP) frame_start(S.frame.start + st.at);
            else S.frame.next = S.frame.start + frame_step_after().at;
        } else if (S.dmc.dma_start && S.dmc.dma_start <= t) {
            S.dmc.dma_start = 0;
            if (!S.dmc.buffer_full && S.dmc.remaining) S.dmc.dma_wanted = true;
        } else if (S.dmc.next <= t) {
            dmc_clock(t);
        }
        schedule();
    }
}

// Whether a half-frame clock falls on the cycle after the current one's
// access, i.e. on the cycle a write now lands in.
bool half_clock_now() {
    if (S.frame.reset_at == S.now + 1) return S.frame.reset_value & 0x80;
    if (S.frame.next != S.now + 1) return false;
    return frame_step().what & FS_HALF;
}

template <typename Ch>
void write_halt(Ch& c, bool& flag, bool value) {
    if (half_clock_now()) {
        c.pending_halt_set = true;
        c.pending_halt = value;
    } else {
        flag = value;
    }
}

template <typename Ch>
void write_length(Ch& c, uint8_t value) {
    if (!c.enabled) return;
    const uint8_t length = LENGTH_TABLE[value >> 3];
    if (half_clock_now()) {
        c.pending_length_set = true;
        c.pending_length = length;
    } else {
        c.length = length;
    }
}

void build_tables() {
    if (tables_ready) return;
    pulse_mix[0] = 0;
    for (int n = 1; n < 31; ++n) pulse_mix[n] = static_cast<int32_t>(std::lround(95.52 / (8128.0 / n + 100) * EXACT_MIX_SCALE));
    tnd_mix[0] = 0;
    for (int n = 1; n <= 2 * 202; ++n)
        tnd_mix[n] = static_cast<int32_t>(std::lround(163.67 / (24329.0 / (n / 2.0) + 100) * EXACT_MIX_SCALE));
    build_kernel();
    tables_ready = true;
}

void write_4017(uint8_t value) {
    S.frame.last_write = value;
    S.frame.irq_inhibit = value & 0x40;
    if (S.frame.irq_inhibit) S.frame.irq_flag = false;
    // The new mode begins on the next APU cycle boundary: 3 or 4 CPU cycles on.
    S.frame.reset_value = value;
    S.frame.reset_at = S.now + ((S.now & 1) ? 4 : 3);
    schedule();
}

void channels_clear() {
    std::memset(S.pulse, 0, sizeof S.pulse);
    std::memset(&S.triangle, 0, sizeof S.triangle);
    std::memset(&S.noise, 0, sizeof S.noise);
    std::memset(&S.dmc, 0, sizeof S.dmc);
    for (ExactPulse& p : S.pulse) {
        p.next = S.now + 2;
        p.muted = true;
    }
    S.triangle.next = S.now + 1;
    S.noise.lfsr = 1;
    S.noise.period = S.region == REGION_PAL ? NOISE_PAL[0] : NOISE_NTSC[0];
    S.noise.next = S.now + S.noise.period;
    S.dmc.period = S.region == REGION_PAL ? DMC_PAL[0] : DMC_NTSC[0];
    // The output unit's clock falls on the other half of the APU cycle from
    // the CPU's sample reads, so a fetch it asks for stalls the CPU for four
    // cycles (halt, dummy, alignment, read).
    S.dmc.next = S.now + S.dmc.period + 1;
    S.dmc.bits = 8;
    S.dmc.silence = true;
}

}  // namespace

// ---- Interface ----

void exact_apu_power(RegionKind region, int sample_rate) {
    build_tables();
    std::memset(&S, 0, sizeof S);
    S.region = region == REGION_AUTO ? REGION_NTSC : region;
    S.powered = true;
    channels_clear();
    // The output starts as in a fresh process, its filters settled at the
    // power-on level: a game sounds the same however many were played
    // before it, and it starts from silence, without a step at the speaker.
    std::memset(out.buf, 0, sizeof out.buf);
    out.extent = 0;
    out.base_cycle = 0;
    out.base_pos = 0;
    output_setup(sample_rate);
    S.pulse_level = current_pulse_level();
    S.tnd_level = current_tnd_level();
    out.integrator = static_cast<int64_t>(S.pulse_level + S.tnd_level) << KERNEL_SHIFT;
    out.hp1_prev_x = S.pulse_level + S.tnd_level;
    out.hp1_y = out.hp2_prev_x = out.hp2_y = out.lp_y = 0;
    // As if $00 were written to $4017 a few cycles before the reset vector.
    S.frame.last_write = 0;
    frame_start(0);
    exact_expansion_power(S.expansion, cart_mapper_wide(), 0);
    schedule();
}

void exact_apu_reset() {
    if (!S.powered) return;
    run_to(S.now);
    declick = true;
    exact_apu_write(0x4015, 0);
    // Reset leaves the registers but stops the length counters' halts and
    // the envelopes; the triangle is untouched.
    for (ExactPulse& p : S.pulse) {
        p.halt = false;
        p.env_decay = 0;
    }
    S.noise.halt = false;
    S.noise.env_decay = 0;
    S.dmc.level = 0;
    S.frame.irq_flag = false;
    S.frame.irq_inhibit = S.frame.last_write & 0x40;
    S.frame.five_step = S.frame.last_write & 0x80;
    S.frame.reset_at = 0;
    frame_start(S.now);
    mix_changed(S.now);
    declick = false;
    schedule();
}

void exact_apu_cpu_cycle() {
    if (++S.now >= S.next_event) process_events();
}

void exact_apu_events_due() { process_events(); }

void exact_apu_write(uint16_t address, uint8_t value) {
    if (!S.powered) return;
    run_to(S.now);
    if (address < 0x4008) {
        const int i = (address >> 2) & 1;
        ExactPulse& p = S.pulse[i];
        switch (address & 3) {
            case 0:
                p.duty = value >> 6;
                write_halt(p, p.halt, value & 0x20);
                p.constant = value & 0x10;
                p.volume = value & 15;
                break;
            case 1:
                p.sweep_enabled = value & 0x80;
                p.sweep_period = (value >> 4) & 7;
                p.sweep_negate = value & 0x08;
                p.sweep_shift = value & 7;
                p.sweep_reload = true;
                pulse_update_mute(p);
                break;
            case 2:
                p.period = static_cast<uint16_t>((p.period & 0x700) | value);
                pulse_update_mute(p);
                break;
            case 3:
                p.period = static_cast<uint16_t>((p.period & 0xFF) | ((value & 7) << 8));
                pulse_update_mute(p);
                write_length(p, value);
                p.seq = 0;
                p.env_start = true;
                break;
        }
    } else if (address < 0x400C) {
        ExactTriangle& t = S.triangle;
        switch (address & 3) {
            case 0:
                write_halt(t, t.control, value & 0x80);
                t.linear_reload = value & 0x7F;
                break;
            case 2: t.period = static_cast<uint16_t>((t.period & 0x700) | value); break;
            case 3:
                t.period = static_cast<uint16_t>((t.period & 0xFF) | ((value & 7) << 8));
                write_length(t, value);
                t.linear_reload_flag = true;
                break;
            default: break;
        }
    } else if (address < 0x4010) {
        ExactNoise& n = S.noise;
        switch (address & 3) {
            case 0:
                write_halt(n, n.halt, value & 0x20);
                n.constant = value & 0x10;
                n.volume = value & 15;
                break;
            case 2:
                n.mode = value & 0x80;
                n.period = (S.region == REGION_PAL ? NOISE_PAL : NOISE_NTSC)[value & 15];
                break;
            case 3:
                write_length(n, value);
                n.env_start = true;
                break;
            default: break;
        }
    } else if (address < 0x4014) {
        ExactDmc& d = S.dmc;
        switch (address & 3) {
            case 0:
                d.irq_enabled = value & 0x80;
                d.loop = value & 0x40;
                d.period = (S.region == REGION_PAL ? DMC_PAL : DMC_NTSC)[value & 15];
                if (!d.irq_enabled) d.irq_flag = false;
                break;
            case 1: d.level = value & 0x7F; break;
            case 2: d.start = static_cast<uint16_t>(0xC000 | (value << 6)); break;
            case 3: d.length = static_cast<uint16_t>((value << 4) | 1); break;
        }
    } else if (address == 0x4015) {
        ExactPulse* ps = S.pulse;
        for (int i = 0; i < 2; ++i) {
            ps[i].enabled = value & (1 << i);
            if (!ps[i].enabled) ps[i].length = 0;
        }
        S.triangle.enabled = value & 4;
        if (!S.triangle.enabled) S.triangle.length = 0;
        S.noise.enabled = value & 8;
        if (!S.noise.enabled) S.noise.length = 0;
        ExactDmc& d = S.dmc;
        d.irq_flag = false;
        if (!(value & 0x10)) {
            d.remaining = 0;
            d.dma_wanted = false;
            d.dma_start = 0;
        } else if (d.remaining == 0) {
            dmc_restart();
            // The reader fetches on its own a couple of cycles later.
            if (!d.buffer_full) d.dma_start = S.now + ((S.now & 1) ? 3 : 2);
        }
    } else if (address == 0x4017) {
        write_4017(value);
    }
    mix_changed(S.now);
    schedule();
}

uint8_t exact_apu_read_status() {
    if (!S.powered) return 0;
    uint8_t v = 0;
    if (S.pulse[0].length) v |= 1;
    if (S.pulse[1].length) v |= 2;
    if (S.triangle.length) v |= 4;
    if (S.noise.length) v |= 8;
    if (S.dmc.remaining) v |= 0x10;
    if (S.frame.irq_flag) v |= 0x40;
    if (S.dmc.irq_flag) v |= 0x80;
    S.frame.irq_flag = false;
    return v;
}

bool exact_apu_irq() {
    if (S.frame.irq_flag || S.dmc.irq_flag) return true;
    // The interrupt output leads the flag a $4015 read sees by one cycle.
    return S.frame.next == S.now + 1 && frame_irq_step();
}

bool exact_apu_dmc_pending() { return S.dmc.dma_wanted; }

uint16_t exact_apu_dmc_address() { return S.dmc.address; }

void exact_apu_dmc_fill(uint8_t value) {
    ExactDmc& d = S.dmc;
    if (!d.dma_wanted) return;
    d.dma_wanted = false;
    d.buffer = value;
    d.buffer_full = true;
    d.address = d.address == 0xFFFF ? 0x8000 : static_cast<uint16_t>(d.address + 1);
    if (d.remaining) --d.remaining;
    if (d.remaining == 0) {
        if (d.loop) dmc_restart();
        else if (d.irq_enabled) d.irq_flag = true;
    }
}

void exact_apu_cartridge_write(uint16_t address, uint8_t value) {
    if (!S.powered || S.expansion.chip == EXPANSION_NONE) return;
    run_to(S.now);
    exact_expansion_write(S.expansion, S.now, address, value);
}

bool exact_apu_cartridge_read(uint16_t address, uint8_t& value) {
    if (!S.powered || S.expansion.chip == EXPANSION_NONE) return false;
    run_to(S.now);
    return exact_expansion_read(S.expansion, address, value);
}

int exact_apu_take_samples(int16_t* dest, int capacity) {
    if (!S.powered) return 0;
    run_to(S.now);
    const uint64_t ready = position(S.now) >> 32;
    int n = static_cast<int>(std::min<uint64_t>(ready, static_cast<uint64_t>(std::max(capacity, 0))));
    // On locals: the buffer's stores could otherwise reach the filters'
    // state, which would then go through memory on every sample.
    int64_t integrator = out.integrator;
    double hp1_y = out.hp1_y, hp1_prev_x = out.hp1_prev_x, hp2_y = out.hp2_y, hp2_prev_x = out.hp2_prev_x;
    double lp_y = out.lp_y;
    const double hp1_a = out.hp1_a, hp2_a = out.hp2_a, lp_b = out.lp_b;
    const int64_t* const buf = out.buf;
    for (int i = 0; i < n; ++i) {
        integrator += buf[i];
        const double x = static_cast<double>(integrator) / (1 << KERNEL_SHIFT);
        hp1_y = hp1_a * (hp1_y + x - hp1_prev_x);
        hp1_prev_x = x;
        hp2_y = hp2_a * (hp2_y + hp1_y - hp2_prev_x);
        hp2_prev_x = hp1_y;
        lp_y += lp_b * (hp2_y - lp_y);
        const double y = std::clamp(lp_y, -32768.0, 32767.0);
        dest[i] = static_cast<int16_t>(y < 0 ? y - 0.5 : y + 0.5);
    }
    out.integrator = integrator;
    out.hp1_y = hp1_y;
    out.hp1_prev_x = hp1_prev_x;
    out.hp2_y = hp2_y;
    out.hp2_prev_x = hp2_prev_x;
    out.lp_y = lp_y;
    if (n) output_shift(n);
    // Rebase so positions stay small however long the machine runs.
    out.base_pos = position(S.now);
    out.base_cycle = S.now;
    return n;
}

int exact_apu_sample_rate() { return out.rate; }

bool exact_apu_vector_steps(bool on) {
#if CORVANE_X86_DISPATCH
    have_avx2 = on && machine_has_avx2;
    return machine_has_avx2;
#else
    (void)on;
    return false;
#endif
}

void exact_apu_state_loaded() {
    // The speaker stays where it is: the loaded levels become the new
    // reference instead of a step.
    // Samples already in the buffer are kept; the loaded machine's steps
    // land from the last sample taken on.
    S.synced = std::min(S.synced, S.now);
    out.base_cycle = S.now;
    // A damaged snapshot must not stall the machine: every timer is brought
    // within one period of now and every period to a value the registers
    // can make.
    const bool pal = S.region == REGION_PAL;
    auto within = [](uint64_t& next, uint64_t now, uint64_t span) {
        if (next < now || next > now + span) next = now + 1;
    };
    for (ExactPulse& p : S.pulse) {
        p.period &= 0x7FF;
        within(p.next, S.now, pulse_interval(p));
    }
    S.triangle.period &= 0x7FF;
    within(S.triangle.next, S.now, S.triangle.period + 1u);
    const uint16_t* noise = pal ? NOISE_PAL : NOISE_NTSC;
    if (S.noise.period < noise[0] || S.noise.period > noise[15]) S.noise.period = noise[0];
    within(S.noise.next, S.now, S.noise.period);
    const uint16_t* dmc = pal ? DMC_PAL : DMC_NTSC;
    if (S.dmc.period < dmc[15] || S.dmc.period > dmc[0]) S.dmc.period = dmc[0];
    within(S.dmc.next, S.now, S.dmc.period);
    if (S.dmc.bits == 0 || S.dmc.bits > 8) S.dmc.bits = 8;
    if (S.dmc.dma_start && (S.dmc.dma_start < S.now || S.dmc.dma_start > S.now + 4)) S.dmc.dma_start = S.now + 1;
    within(S.frame.next, S.now, 41566);
    if (S.frame.reset_at && (S.frame.reset_at < S.now || S.frame.reset_at > S.now + 4)) S.frame.reset_at = S.now + 1;
    exact_expansion_loaded(S.expansion, S.now);
    // The levels the loaded state makes become the speaker's reference.
    S.pulse_level = current_pulse_level();
    S.tnd_level = current_tnd_level();
    schedule();
}

bool exact_apu_state_flags_valid() {
    const ExactApuState& s = exact_apu_state;
    bool ok = true;
    auto flag = [&ok](const bool& b) {
        uint8_t v;
        std::memcpy(&v, &b, 1);
        ok = ok && v <= 1;
    };
    auto length_flags = [&flag](const auto& ch) {
        flag(ch.enabled);
        flag(ch.pending_halt_set);
        flag(ch.pending_halt);
        flag(ch.pending_length_set);
    };
    flag(s.powered);
    for (const ExactPulse& p : s.pulse) {
        flag(p.constant);
        flag(p.halt);
        flag(p.env_start);
        flag(p.sweep_enabled);
        flag(p.sweep_negate);
        flag(p.sweep_reload);
        flag(p.muted);
        length_flags(p);
    }
    flag(s.triangle.control);
    flag(s.triangle.linear_reload_flag);
    length_flags(s.triangle);
    flag(s.noise.mode);
    flag(s.noise.constant);
    flag(s.noise.halt);
    flag(s.noise.env_start);
    length_flags(s.noise);
    flag(s.dmc.irq_enabled);
    flag(s.dmc.loop);
    flag(s.dmc.buffer_full);
    flag(s.dmc.silence);
    flag(s.dmc.irq_flag);
    flag(s.dmc.dma_wanted);
    flag(s.frame.five_step);
    flag(s.frame.irq_inhibit);
    flag(s.frame.irq_flag);
    return ok && exact_expansion_flags_valid(s.expansion);
}
