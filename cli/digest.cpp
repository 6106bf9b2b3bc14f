#include "cli/digest.h"

#include <cstring>

#include "core/state.h"
#include "cpu/cpu.h"

namespace {

uint64_t digest;

// Eight bytes at a time: a multiply mixes each word in, the shift spreads
// its high bits back down so that no input bit is lost to the top.
void mix(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = digest;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < size; ++i) {
        h = (h ^ bytes[i]) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    // The length too, so that a block moved from one frame to the next shows.
    digest = (h ^ size) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

void digest_reset() { digest = 0xCBF29CE484222325ull; }

void digest_add_picture() { mix(frame_buffer, sizeof frame_buffer); }

void digest_add_sound(int samples, const uint8_t* const blocks[5]) {
    for (int c = 0; c < 5; ++c) mix(blocks[c], static_cast<size_t>(samples > 0 ? samples : 0));
}

void digest_add_machine() {
    const uint8_t regs[] = {cpu_a,
                            cpu_x,
                            cpu_y,
                            cpu_p,
                            cpu_sp,
                            static_cast<uint8_t>(cpu_pc),
                            static_cast<uint8_t>(cpu_pc >> 8),
                            static_cast<uint8_t>(cpu_clock),
                            static_cast<uint8_t>(cpu_clock >> 8),
                            nmi_line,
                            irq_line};
    mix(regs, sizeof regs);
    mix(ram, 0x800);
    mix(sram, sizeof sram);
}

uint64_t digest_value() { return digest; }
