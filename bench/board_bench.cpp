// The cost a board adds to a rendered line: mapper 5 switching all eight
// pattern windows between its background and sprite sets on every line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "cli/headless_host.h"
#include "core/cart.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "ppu/ppu.h"

namespace {

// An in-memory mapper-5 image: 32 KB PRG, 128 KB CHR of varied bytes.
bool load_mapper5() {
    cart_release();
    cpu_init_tables();
    headless_quiet = true;
    CartHeader h{};
    std::memcpy(h.magic, "NES\x1A", 4);
    h.prg_size = 2;
    h.chr_size = 16;
    h.flags6 = 0x50;
    cart_header = h;
    prg_rom = static_cast<uint8_t*>(std::calloc(2, 0x4000));
    chr_rom = static_cast<uint8_t*>(std::malloc(16 * 0x2000));
    if (!prg_rom || !chr_rom) return false;
    for (uint32_t i = 0; i < 16 * 0x2000; ++i) chr_rom[i] = static_cast<uint8_t>(i * 37 + (i >> 10));
    return emu_reset() == 0;
}

void BM_Mapper5SplitSetLine(benchmark::State& state) {
    if (!load_mapper5()) {
        state.SkipWithError("cannot load the image");
        return;
    }
    cpu_write(0x5101, 3);
    for (uint8_t i = 0; i < 8; ++i) cpu_write(static_cast<uint16_t>(0x5120 + i), i);
    for (uint8_t i = 0; i < 4; ++i) cpu_write(static_cast<uint16_t>(0x5128 + i), static_cast<uint8_t>(8 + i));
    for (int i = 0; i < 64; ++i) sprite_ram[i * 4] = static_cast<uint8_t>(95 + (i & 7));
    ppu_write_register(0, 0x10);
    ppu_mask = 0x1E;
    scanline = 100;
    for (auto _ : state) {
        ppu_render_line();
        benchmark::DoNotOptimize(frame_buffer[100 * 256]);
    }
    cart_release();
}
BENCHMARK(BM_Mapper5SplitSetLine);

}  // namespace
