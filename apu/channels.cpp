// The five sound channels, the frame render and the mix.
//
// Everything is integer arithmetic sized for a handheld without a divide
// instruction: each tone channel keeps a 29-bit phase accumulator whose step
// is divided out once, when a period register is replayed, and each sample
// is an add, a mask, a shift and a table read. Length counters count blocks
// (pulse, noise) or samples (triangle) rather than frame-sequencer steps;
// there is no envelope and no period sweep, only the sweep unit's mute limit.
#include "apu/apu.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/seam.h"
#include "cpu/bus.h"

// Waveform k is high for 8, 16, 24, 28 of its 32 steps; duty d picks 3 - d.
const uint8_t DUTY_TABLES[4][32] = {
    {17, 17, 17, 17, 17, 17, 17, 17, 0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,
     17, 17, 17, 17, 17, 17, 17, 17, 0,  0,  0,  0,  0,  0,  0,  0},
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,
     17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0,  0,  0,  0},
};

const uint8_t TRIANGLE_TABLE[32] = {
    0,   16,  32,  48,  64,  80,  96,  112, 128, 144, 160, 176, 192, 208, 224, 240,
    255, 239, 223, 207, 191, 175, 159, 143, 127, 111, 95,  79,  63,  47,  31,  15,
};

// Entry 4 is 19, not 20: that is the value the channels have always used.
const uint8_t LENGTH_TABLE[32] = {
    5, 127, 10, 1, 19, 2, 40, 3, 80, 4, 30, 5, 7, 6, 13, 7,
    6, 8,   12, 9, 24, 10, 48, 11, 96, 12, 36, 13, 8, 14, 16, 15,
};

const uint16_t SWEEP_LIMITS[8] = {0x3FF, 0x555, 0x666, 0x71C, 0x787, 0x7C1, 0x7E0, 0x7F0};

uint32_t NOISE_PERIODS[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};

const uint32_t DMC_PERIODS[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 85, 72, 54};

PulseChannel apu_pulse[2];
TriangleChannel apu_triangle;
NoiseChannel apu_noise;
DmcChannel apu_dmc;

uint8_t apu_status;
uint8_t apu_status_latch;
uint8_t apu_blocks[5][APU_BLOCK_SIZE];

namespace {

constexpr uint32_t PHASE_MASK = 0x1FFFFFFF;

// The one walk every channel shares; `handle` decodes what concerns it.
template <typename Handle>
uint32_t walk(int32_t limit, uint32_t cursor, Handle handle) {
    while (cursor < apu_event_count) {
        const SoundEvent& event = apu_events[cursor];
        if (event.stamp >= limit) break;
        handle(event);
        ++cursor;
    }
    return cursor;
}

uint32_t samples_this_frame() {
    uint32_t n = apu_rate.samples_per_frame;
    return n > uint32_t{APU_BLOCK_SIZE} ? uint32_t{APU_BLOCK_SIZE} : n;
}

// One channel's block: before each sample, the events stamped below that
// sample's clock sum are replayed. `sample` computes one sample from the
// channel and the $4015 value in force; pass it as a lambda so that it is
// inlined into the loop rather than called through a pointer.
template <typename Channel, typename Sample>
void render(Channel& ch, uint8_t* block, Sample sample) {
    const uint32_t count = samples_this_frame();
    const int32_t clocks = static_cast<int32_t>(apu_rate.clocks_per_sample);
    apu_status = apu_status_latch;
    uint32_t cursor = 0;
    int32_t limit = 0;
    uint32_t i = 0;
    for (; i < count && cursor < apu_event_count; ++i) {
        limit += clocks;
        cursor = apu_replay(ch, limit, cursor);
        block[i] = sample(ch, apu_status);
    }
    // No events are left for the rest of the block. A local copy lets the
    // compiler keep the channel in registers although the block is written
    // byte by byte (which may alias anything).
    Channel local = ch;
    const uint8_t status = apu_status;
    for (; i < count; ++i) block[i] = sample(local, status);
    ch = local;
}

// --- pulse ----------------------------------------------------------------

void pulse_set_period(PulseChannel& ch) {
    ch.period = (ch.period_high & 7u) << 8 | ch.period_low;
    ch.length = LENGTH_TABLE[ch.period_high >> 3];
    ch.step = ch.period ? apu_rate.pulse_rate / ch.period : 0;
}

template <uint8_t Enable>
uint8_t pulse_sample(PulseChannel& ch, uint8_t status) {
    bool muted = ch.period < 8 || (!(ch.sweep & 8) && ch.period > SWEEP_LIMITS[ch.sweep & 7]);
    if (muted || !(status & Enable) || (ch.length == 0 && !(ch.ctrl & 0x20))) return 0;
    ch.phase = (ch.phase + ch.step) & PHASE_MASK;
    return static_cast<uint8_t>(ch.duty_table[ch.phase >> 24] * (ch.ctrl & 15));
}

void render_pulse(int n, uint8_t* block) {
    PulseChannel& ch = apu_pulse[n];
    if (n == 0) {
        render(ch, block, [](PulseChannel& c, uint8_t status) { return pulse_sample<1>(c, status); });
    } else {
        render(ch, block, [](PulseChannel& c, uint8_t status) { return pulse_sample<2>(c, status); });
    }
    if (ch.length != 0) --ch.length;
}

// --- triangle -------------------------------------------------------------

uint32_t triangle_period(const TriangleChannel& ch) { return (ch.period_high & 7u) << 8 | ch.period_low; }

void triangle_set_step(TriangleChannel& ch) {
    uint32_t period = triangle_period(ch);
    ch.step = period ? apu_rate.triangle_rate / period : 0;
}

__attribute__((always_inline)) inline uint8_t triangle_sample(TriangleChannel& ch, uint8_t status) {
    if (triangle_period(ch) < 8) return 0;
    if (ch.counting) {
        if (ch.length > 0 && !(ch.ctrl & 0x80)) --ch.length;
        if (ch.linear > 0) --ch.linear;
    } else if (!(ch.ctrl & 0x80) && ch.startup_count > 0) {
        if (--ch.startup_count == 0) ch.counting = 1;
    }
    if (!(status & 4) || (ch.length == 0 && !(ch.ctrl & 0x80)) || ch.linear == 0) return 0;
    ch.phase = (ch.phase + ch.step) & PHASE_MASK;
    return TRIANGLE_TABLE[ch.phase >> 24];
}

// --- noise ----------------------------------------------------------------

void noise_set_step(NoiseChannel& ch) {
    uint32_t p = NOISE_PERIODS[ch.mode_period & 15];
    ch.step = p ? apu_rate.noise_rate / p : 0;
    ch.length = static_cast<uint8_t>(2 * LENGTH_TABLE[ch.length_reg >> 3]);
}

__attribute__((always_inline)) inline uint8_t noise_sample(NoiseChannel& ch, uint8_t status) {
    if (!(status & 8)) return 0;
    uint32_t t = ch.phase + ch.step;
    if (t > PHASE_MASK) {
        uint32_t r = ch.shift_register;
        if (ch.mode_period & 0x80) {
            r = (r | ((r ^ (r >> 2)) & 1) << 5) >> 1;  // 5 bits, taps 0 and 2
        } else {
            r = (r | ((r ^ (r >> 4)) & 1) << 9) >> 1;  // 9 bits, taps 0 and 4
        }
        ch.shift_register = r;
    }
    ch.phase = t & PHASE_MASK;
    if (ch.length == 0 || !(ch.shift_register & 1)) return 0;
    return (ch.ctrl & 0x10) ? 15 : (ch.ctrl & 15);
}

void render_noise(uint8_t* block) {
    NoiseChannel& ch = apu_noise;
    render(ch, block, [](NoiseChannel& c, uint8_t status) { return noise_sample(c, status); });
    if (ch.length != 0 && !(ch.ctrl & 0x20)) --ch.length;
}

// --- DMC ------------------------------------------------------------------

void dmc_play(DmcChannel& ch) {
    ch.accumulator -= static_cast<int32_t>(apu_rate.dmc_step);
    while (ch.accumulator < 0) {
        ch.accumulator += ch.reload;
        if ((ch.remaining & 7) == 0) {
            ch.shift_byte = cpu_read(ch.address);
            ch.address = ch.address == 0xFFFF ? 0x8000 : static_cast<uint16_t>(ch.address + 1);
        }
        if (--ch.remaining == 0) {
            if (!ch.loop) {
                // A bit period that never became positive (no $4010 write
                // since power-on) would otherwise drive the accumulator
                // further below zero with every sample played.
                if (ch.accumulator < 0) ch.accumulator = 0;
                return;
            }
            ch.address = ch.start;
            ch.remaining = ch.length_bits;
        }
        if ((ch.shift_byte >> (7 - (ch.remaining & 7))) & 1) {
            if (ch.counter < 63) ++ch.counter;
        } else {
            if (ch.counter > 1) --ch.counter;
        }
    }
}

// A disabled channel holds its output level rather than leaving last frame's
// samples in the block: replaying a stale block every frame would be heard as
// a buzz at the frame rate.
uint8_t dmc_sample(DmcChannel& ch, uint8_t) {
    if (ch.remaining != 0) dmc_play(ch);
    return static_cast<uint8_t>(ch.level_low_bit + 2 * ch.counter);
}

}  // namespace

uint32_t apu_replay(PulseChannel& ch, int32_t limit, uint32_t cursor) {
    const unsigned n = &ch == &apu_pulse[1] ? 1 : 0;
    const uint8_t base = static_cast<uint8_t>(4 * n);
    const uint8_t enable = static_cast<uint8_t>(1 << n);
    return walk(limit, cursor, [&](const SoundEvent& e) {
        if (e.code == APU_STATUS_CODE) {
            apu_status = e.value;
            if (!(e.value & enable)) ch.length = 0;
            return;
        }
        if (e.code < base || e.code > base + 3) return;
        switch (e.code & 3) {
            case 0:
                ch.ctrl = e.value;
                ch.duty_table = DUTY_TABLES[3 - (e.value >> 6)];
                break;
            case 1: ch.sweep = e.value; break;
            case 2:
                // The low byte reloads the length from the last index written.
                ch.period_low = e.value;
                pulse_set_period(ch);
                break;
            case 3:
                ch.period_high = e.value;
                pulse_set_period(ch);
                break;
        }
    });
}

uint32_t apu_replay(TriangleChannel& ch, int32_t limit, uint32_t cursor) {
    return walk(limit, cursor, [&](const SoundEvent& e) {
        switch (e.code) {
            case 8:
                ch.ctrl = e.value;
                ch.linear = (e.value & 0x7Fu) << 6;
                break;
            case 10:
                ch.period_low = e.value;
                triangle_set_step(ch);
                break;
            case 11:
                ch.period_high = e.value;
                ch.length = LENGTH_TABLE[e.value >> 3];
                triangle_set_step(ch);
                break;
            case APU_STATUS_CODE:
                apu_status = e.value;
                if (!(e.value & 4)) {
                    ch.length = 0;
                    ch.linear = 0;
                }
                break;
            default: break;
        }
    });
}

uint32_t apu_replay(NoiseChannel& ch, int32_t limit, uint32_t cursor) {
    return walk(limit, cursor, [&](const SoundEvent& e) {
        switch (e.code) {
            case 12: ch.ctrl = e.value; break;
            case 14:
                ch.mode_period = e.value;
                ch.shift_register = (e.value & 0x80) ? 0x1F : 0x1FF;
                noise_set_step(ch);
                break;
            case 15:
                ch.length_reg = e.value;
                noise_set_step(ch);
                break;
            case APU_STATUS_CODE:
                apu_status = e.value;
                if (!(e.value & 8)) ch.length = 0;
                break;
            default: break;
        }
    });
}

uint32_t apu_replay(DmcChannel& ch, int32_t limit, uint32_t cursor) {
    return walk(limit, cursor, [&](const SoundEvent& e) {
        switch (e.code) {
            case 16:
                ch.reload = static_cast<int32_t>(DMC_PERIODS[e.value & 15] << 16);
                ch.loop = (e.value >> 6) & 1;
                break;
            case 17:
                ch.counter = (e.value >> 1) & 0x3F;
                ch.level_low_bit = e.value & 1;
                break;
            case 18: ch.start = static_cast<uint16_t>(0xC000 + e.value * 64); break;
            case 19: ch.length_bits = e.value * 128u + 8; break;
            case APU_STATUS_CODE:
                apu_status = e.value;
                if (!(e.value & 0x10)) {
                    ch.remaining = 0;
                } else if (ch.remaining == 0) {
                    ch.address = ch.start;
                    ch.remaining = ch.length_bits;
                }
                break;
            default: break;
        }
    });
}

uint8_t apu_channel_status() {
    uint8_t v = 0;
    if (apu_pulse[0].length != 0) v |= 1;
    if (apu_pulse[1].length != 0) v |= 2;
    if ((apu_triangle.ctrl & 0x80) ? apu_triangle.linear != 0 : apu_triangle.length != 0) v |= 4;
    if (apu_noise.length != 0) v |= 8;
    return v;
}

void apu_reset() {
    apu_rate = APU_RATES[1];
    host_sound_open(static_cast<int>(apu_rate.samples_per_frame), static_cast<int>(apu_rate.sample_rate));
    apu_status = 0;
    apu_status_latch = 0;

    for (PulseChannel& ch : apu_pulse) {
        ch = PulseChannel{};
        ch.duty_table = DUTY_TABLES[1];
    }

    // step and phase carry over a reset.
    apu_triangle.ctrl = 0;
    apu_triangle.period_low = 0;
    apu_triangle.period_high = 0;
    apu_triangle.length = 0;
    apu_triangle.linear = 0;
    apu_triangle.startup_count = 3;
    apu_triangle.counting = 0;

    apu_noise = NoiseChannel{};
    // Period index 0 never shifts the register from here on.
    NOISE_PERIODS[0] = 0;

    int32_t accumulator = apu_dmc.accumulator;
    apu_dmc = DmcChannel{};
    apu_dmc.accumulator = accumulator;
    apu_dmc.reload = accumulator;

    for (auto& block : apu_blocks) {
        for (uint8_t& s : block) s = 0;
    }
    apu_queue_reset();
}

void apu_render_frame() {
    render_pulse(0, apu_blocks[0]);
    render_pulse(1, apu_blocks[1]);
    render(apu_triangle, apu_blocks[2], [](TriangleChannel& c, uint8_t status) { return triangle_sample(c, status); });
    render_noise(apu_blocks[3]);
    render(apu_dmc, apu_blocks[4], [](DmcChannel& c, uint8_t status) { return dmc_sample(c, status); });
    apu_status_latch = apu_status;
    host_sound_output(static_cast<int>(samples_this_frame()), apu_blocks[0], apu_blocks[1], apu_blocks[2],
                      apu_blocks[3], apu_blocks[4]);
    apu_queue_reset();
}

void apu_mix_block(uint8_t* out, int count) {
    if (count > APU_BLOCK_SIZE) count = APU_BLOCK_SIZE;
    int i = 0;
#ifdef __SSE2__
    // The channels' sum fits 16 bits; its high half times 52429, shifted two
    // more, is the same divide apu_mix_sample does.
    const __m128i zero = _mm_setzero_si128();
    const __m128i fifth = _mm_set1_epi16(static_cast<short>(52429));
    for (; i + 16 <= count; i += 16) {
        __m128i low = zero, high = zero;
        for (const auto& block : apu_blocks) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
        low = _mm_srli_epi16(_mm_mulhi_epu16(low, fifth), 2);
        high = _mm_srli_epi16(_mm_mulhi_epu16(high, fifth), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i) out[i] = apu_mix(i);
}
