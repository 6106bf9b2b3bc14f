// Capture of sound-register writes. A write costs one append and no
// decoding, so the CPU's store path stays cheap; the channels decode the
// queue once per frame when they render.
#include "apu/apu.h"

#include "cpu/cpu.h"

SoundEvent apu_events[APU_EVENT_CAPACITY];
uint32_t apu_event_count;
uint16_t apu_clock_mark;

// Row 0 (half rate) is kept for reference; the reset always takes row 1.
const ApuRate APU_RATES[2] = {
    {2723573760u, 1361786880u, 1361786880u, 367, 82, 22050, 531329},
    // triangle_rate is deliberately not half of pulse_rate: these are the
    // steps the channels have always run with.
    {1361786880u, 681417728u, 681417728u, 735, 41, 44100, 265664},
};
ApuRate apu_rate;

namespace {

void append(uint8_t code, uint8_t value) {
    // A frame holds at most about 7400 writes; the guard only keeps a misuse
    // (a caller that never renders) from running off the end of the array.
    if (apu_event_count >= APU_EVENT_CAPACITY) return;
    int32_t stamp = static_cast<int32_t>(apu_clock_mark) - static_cast<int32_t>(cpu_clock);
    apu_events[apu_event_count++] = SoundEvent{stamp, code, value};
}

template <uint8_t Code>
void capture(uint16_t, uint8_t value) {
    append(Code, value);
}

void ignore_write(uint16_t, uint8_t) {}

}  // namespace

ApuWriteFn apu_write_handlers[32] = {
    capture<0>,   capture<1>,   capture<2>,   capture<3>,     // $4000-$4003 pulse 1
    capture<4>,   capture<5>,   capture<6>,   capture<7>,     // $4004-$4007 pulse 2
    capture<8>,   capture<9>,   capture<10>,  capture<11>,    // $4008-$400B triangle
    capture<12>,  capture<13>,  capture<14>,  capture<15>,    // $400C-$400F noise
    capture<16>,  capture<17>,  capture<18>,  capture<19>,    // $4010-$4013 DMC
    ignore_write, ignore_write, ignore_write, ignore_write,    // $4014-$4017 are not sound
    ignore_write, ignore_write, ignore_write, ignore_write,
    ignore_write, ignore_write, ignore_write, ignore_write,
};

void apu_write_status(uint16_t, uint8_t value) { append(APU_STATUS_CODE, value); }

void apu_queue_reset() {
    apu_event_count = 0;
    apu_clock_mark = cpu_clock;
}
