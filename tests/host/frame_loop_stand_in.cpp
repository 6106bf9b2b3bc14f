// A minimal frame loop for the host tests, built only while the core has no
// frame loop of its own: each frame draws, hands over silent sound and polls.
#include <cstdint>

#include "core/cart.h"
#include "core/emu.h"
#include "core/seam.h"
#include "core/state.h"

void emu_power_on() {}

int emu_quit_requested() { return host_quit ? -1 : 0; }

int emu_end_line() { return 0; }

int emu_run_lines() {
    static const uint8_t silence[735] = {};
    for (;;) {
        if (frame_skip_count == 0) host_blit_frame();
        frame_skip_count = frame_skip_count < frame_skip ? frame_skip_count + 1 : 0;
        host_sound_output(735, silence, silence, silence, silence, silence);
        host_poll_input(&pad1_bits, &pad2_bits, &system_bits);
        if (system_bits & 1) return -1;
    }
}

void emu_run() {
    emu_power_on();
    while (emu_quit_requested() == 0) emu_run_lines();
    emu_finish();
}
