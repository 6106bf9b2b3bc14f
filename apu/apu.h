// Sound unit: register writes captured as stamped events, rendered per frame.
//
// The CPU never touches a channel directly. Every write to $4000-$4013 and
// $4015 is appended to a per-frame queue (events.cpp); once per frame each
// channel walks the queue with its own cursor while it fills its block of
// samples (channels.cpp), and the host mixes the five blocks.
#pragma once

#include <cstdint>

// --- events.cpp -----------------------------------------------------------

struct SoundEvent {
    int32_t stamp;  // apu_clock_mark - cpu_clock at the write
    uint8_t code;   // 0-19: register $4000 + code; APU_STATUS_CODE: $4015
    uint8_t value;
};

enum : uint8_t { APU_STATUS_CODE = 32 };
enum : uint32_t { APU_EVENT_CAPACITY = 15000 };

extern SoundEvent apu_events[APU_EVENT_CAPACITY];
extern uint32_t apu_event_count;
extern uint16_t apu_clock_mark;  // cpu_clock when the queue was last emptied

// Phase steps are in units of 2^-29 of a waveform cycle per sample;
// dmc_step is in 1/65536 of the DMC's period units.
struct ApuRate {
    uint32_t pulse_rate;
    uint32_t triangle_rate;
    uint32_t noise_rate;
    uint32_t samples_per_frame;
    uint32_t clocks_per_sample;
    uint32_t sample_rate;
    uint32_t dmc_step;
};
extern const ApuRate APU_RATES[2];
extern ApuRate apu_rate;  // the working row; the sound reset copies row 1

using ApuWriteFn = void (*)(uint16_t address, uint8_t value);

// Indexed by address & $1F for $4000-$4013; the address is not looked at.
extern ApuWriteFn apu_write_handlers[32];
void apu_write_status(uint16_t address, uint8_t value);

void apu_queue_reset();

// --- channels.cpp ---------------------------------------------------------

enum : int { APU_BLOCK_SIZE = 735 };

extern const uint8_t DUTY_TABLES[4][32];
extern const uint8_t TRIANGLE_TABLE[32];
extern const uint8_t LENGTH_TABLE[32];
extern const uint16_t SWEEP_LIMITS[8];
extern uint32_t NOISE_PERIODS[16];  // writable: the sound reset silences entry 0
extern const uint32_t DMC_PERIODS[16];

struct PulseChannel {
    uint8_t ctrl;         // $4000: duty 7-6, hold 5, volume 3-0
    uint8_t sweep;        // $4001: negate 3, shift 2-0
    uint8_t period_low;   // $4002
    uint8_t period_high;  // $4003: length index 7-3, period 2-0
    uint32_t period;
    uint32_t step;
    uint32_t phase;       // 29 bits
    uint8_t length;       // in blocks
    const uint8_t* duty_table;
};

struct TriangleChannel {
    uint8_t ctrl;         // $4008: control 7, linear load 6-0
    uint8_t period_low;   // $400A
    uint8_t period_high;  // $400B
    uint32_t step;
    uint32_t phase;
    uint8_t length;       // in samples
    uint32_t linear;      // in samples
    uint8_t startup_count;
    uint8_t counting;
};

struct NoiseChannel {
    uint8_t ctrl;         // $400C: hold 5, constant 4, volume 3-0
    uint8_t mode_period;  // $400E: short 7, period index 3-0
    uint8_t length_reg;   // $400F
    uint32_t step;
    uint32_t phase;
    uint8_t length;       // in blocks
    uint32_t shift_register;
};

struct DmcChannel {
    int32_t reload;       // bit period << 16
    int32_t accumulator;
    uint8_t loop;         // $4010:6
    uint8_t counter;      // output level 0-63
    uint8_t level_low_bit;
    uint16_t start;
    uint16_t address;     // next byte to fetch
    uint32_t length_bits;
    uint32_t remaining;
    uint8_t shift_byte;
};

extern PulseChannel apu_pulse[2];
extern TriangleChannel apu_triangle;
extern NoiseChannel apu_noise;
extern DmcChannel apu_dmc;

extern uint8_t apu_status;        // $4015 as the channels see it during a render
extern uint8_t apu_status_latch;  // apu_status at the end of the last render
// Pulse 1, pulse 2, triangle, noise, DMC.
extern uint8_t apu_blocks[5][APU_BLOCK_SIZE];

// Each channel walks the queue from its cursor, handling every event stamped
// below the clock limit; returns the new cursor.
uint32_t apu_replay(PulseChannel& ch, int32_t limit, uint32_t cursor);
uint32_t apu_replay(TriangleChannel& ch, int32_t limit, uint32_t cursor);
uint32_t apu_replay(NoiseChannel& ch, int32_t limit, uint32_t cursor);
uint32_t apu_replay(DmcChannel& ch, int32_t limit, uint32_t cursor);

// Bits 0-3 of a $4015 read, from the counters the last render left.
uint8_t apu_channel_status();

void apu_reset();
void apu_render_frame();
// The mix of one sample of the five channels: their sum divided by five, the
// DMC included so drums and voices are heard. A multiply and a shift stand in
// for the divide (exact for every sum the channels can give).
inline uint8_t apu_mix_sample(unsigned pulse1, unsigned pulse2, unsigned triangle, unsigned noise, unsigned dmc) {
    return static_cast<uint8_t>(((pulse1 + pulse2 + triangle + noise + dmc) * 52429u) >> 18);
}

// Sample i of the last render, all five channels mixed: 0 is silence. Inline,
// as front ends call it once a sample.
inline uint8_t apu_mix(int i) {
    if (i < 0 || i >= APU_BLOCK_SIZE) return 0;
    return apu_mix_sample(apu_blocks[0][i], apu_blocks[1][i], apu_blocks[2][i], apu_blocks[3][i], apu_blocks[4][i]);
}

// Samples [0, count) of the last render mixed into out, as apu_mix gives
// them, sixteen at a time where the CPU can.
void apu_mix_block(uint8_t* out, int count);
