// Speed of the renderer alone (one busy line) and of a whole frame with the
// frame loop around it. corvane-cli bench times real images; these isolate
// the picture unit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "cli/headless_host.h"
#include "core/cart.h"
#include "core/emu.h"
#include "core/seam.h"
#include "core/state.h"
#include "cpu/cpu.h"
#include "ppu/ppu.h"

namespace {

// A busy picture: random tiles, attributes and patterns, every sprite on
// screen and eight of them on line 100.
void busy_picture() {
    std::mt19937 rng(1);
    for (int page = 8; page < 12; ++page)
        for (int i = 0; i < 1024; ++i) ppu_bank[page][i] = static_cast<uint8_t>(rng());
    for (auto& px : chr_cache) px = static_cast<uint8_t>(rng() & 3);
    for (int i = 0; i < 32; ++i) palette_colors[i] = static_cast<uint16_t>((i % 4 == 0) ? 0x8000 : rng() & 0x7FFF);
    for (int i = 0; i < 64; ++i) {
        sprite_ram[i * 4] = static_cast<uint8_t>(i < 8 ? 95 : rng() % 232);
        sprite_ram[i * 4 + 1] = static_cast<uint8_t>(rng());
        sprite_ram[i * 4 + 2] = static_cast<uint8_t>(rng());
        sprite_ram[i * 4 + 3] = static_cast<uint8_t>(rng() % 249);
    }
    ppu_write_register(0, 0x10);
    ppu_mask = 0x1E;
    line_coarse_x = 7;
    line_fine_x = 3;
    line_coarse_y = 4;
    line_fine_y = 5;
}

void BM_RenderLine(benchmark::State& state) {
    ppu_reset();
    busy_picture();
    scanline = 100;
    for (auto _ : state) {
        ppu_render_line();
        benchmark::DoNotOptimize(frame_buffer[100 * 256]);
    }
}
BENCHMARK(BM_RenderLine);

void BM_RenderLineBackgroundOnly(benchmark::State& state) {
    ppu_reset();
    busy_picture();
    ppu_mask = 0x0A;
    scanline = 100;
    for (auto _ : state) {
        ppu_render_line();
        benchmark::DoNotOptimize(frame_buffer[100 * 256]);
    }
}
BENCHMARK(BM_RenderLineBackgroundOnly);

// 263 lines of a program that only loops, every line drawn.
void BM_Frame(benchmark::State& state) {
    char path[] = "/tmp/corvane-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    uint8_t image[16 + 0x4000] = {'N', 'E', 'S', 0x1A, 1, 0};
    uint8_t* prg = image + 16;
    prg[0] = 0x4C;  // JMP $8000
    prg[1] = 0x00;
    prg[2] = 0x80;
    prg[0x3FFD] = prg[0x3FFF] = prg[0x3FFB] = 0x80;  // every vector at $8000
    const bool written = write(fd, image, sizeof image) == static_cast<ssize_t>(sizeof image);
    close(fd);
    headless_quiet = true;
    cpu_init_tables();
    const bool loaded = written && emu_load(path) == 0;
    std::remove(path);
    if (!loaded) {
        state.SkipWithError("cannot load the image");
        return;
    }
    emu_power_on();
    busy_picture();
    headless_callbacks.on_poll = [](uint32_t*, uint32_t*, uint32_t* system) { *system |= 1; };
    for (auto _ : state) emu_run_lines();  // one frame: back at each vertical blank
    headless_reset_callbacks();
    emu_finish();
}
BENCHMARK(BM_Frame);

}  // namespace
