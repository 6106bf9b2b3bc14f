// Sound unit: register writes captured as stamped events, rendered per frame.
#pragma once

#include <cstdint>

using ApuWriteFn = void (*)(uint16_t address, uint8_t value);

// Indexed by address & $1F for $4000-$4013.
extern ApuWriteFn apu_write_handlers[32];
void apu_write_status(uint16_t address, uint8_t value);
uint8_t apu_channel_status();

void apu_reset();
void apu_render_frame();
uint8_t apu_mix(int i);
