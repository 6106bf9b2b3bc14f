// Placeholder sound unit until the channels land.
#include "apu/apu.h"

#include "core/seam.h"

namespace {
void ignore_write(uint16_t, uint8_t) {}
}  // namespace

ApuWriteFn apu_write_handlers[32] = {
    ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write,
    ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write,
    ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write,
    ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write, ignore_write,
};
void apu_write_status(uint16_t, uint8_t) {}
uint8_t apu_channel_status() { return 0; }
void apu_reset() { host_sound_open(735, 44100); }
void apu_render_frame() {}
uint8_t apu_mix(int) { return 0; }
