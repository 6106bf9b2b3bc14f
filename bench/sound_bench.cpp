// The exact sound unit's share of an exact machine frame on music-heavy
// programs: every channel sounding (the DMC looping a sample at its fastest
// rate, noise, triangle, both pulses), a driver rewriting the pulses',
// triangle's and noise's periods and volumes every frame and retriggering
// the notes every eighth, the noise swept through all sixteen periods.
// BM_ExactMachineMusicFrame plays it with nothing else: the screen off and
// the CPU waiting in a loop the machine skips, the worst case for the share.
// BM_ExactMachineGameFrame plays the same music in a program shaped like a
// game: a full screen of tiles and 64 sprites drawn, a sprite copy every
// frame, and logic that keeps the CPU busy for about half of it.
// BM_ExactSoundMusicFrame times the sound unit alone, fed the same writes at
// the same cycles; its time over a machine frame's is the unit's share.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "apu/exact_apu.h"
#include "apu/exact_apu_state.h"
#include "cli/headless_host.h"
#include "core/cart.h"
#include "core/machine.h"

namespace {

// The music driver, run from the NMI.
const uint8_t MUSIC_DRIVER[] = {
    0xE6, 0x00, 0xA5, 0x00,              // INC $00, LDA $00
    0x8D, 0x02, 0x40, 0x49, 0x55,        // pulse 1 period, EOR #$55
    0x8D, 0x06, 0x40, 0x4A,              // pulse 2 period, LSR
    0x8D, 0x0A, 0x40, 0x29, 0x0F,        // triangle period, AND #$0F
    0x8D, 0x0E, 0x40,                    // noise period
    0xA9, 0xBF, 0x8D, 0x00, 0x40,        // volumes and duties
    0xA9, 0x7F, 0x8D, 0x04, 0x40,
    0xA9, 0xFF, 0x8D, 0x08, 0x40,
    0xA9, 0x3A, 0x8D, 0x0C, 0x40,
    0xA5, 0x00, 0x29, 0x07, 0xD0, 0x0E,  // every eighth frame:
    0xA9, 0x09, 0x8D, 0x03, 0x40,        //   retrigger all four
    0x8D, 0x07, 0x40, 0x8D, 0x0B, 0x40, 0x8D, 0x0F, 0x40,
};

// A 32 KB NROM image from code at $8000 with its NMI handler at nmi; the
// DMC's sample at $C000 and the tiles are noise.
std::vector<uint8_t> nrom_image(const uint8_t* code, size_t size, uint16_t nmi) {
    std::vector<uint8_t> prg(0x8000, 0xEA);
    std::memcpy(&prg[0], code, size);
    std::mt19937 rng(7);
    for (int i = 0x4000; i < 0x7FFA; ++i) prg[i] = static_cast<uint8_t>(rng());
    const uint8_t vectors[] = {static_cast<uint8_t>(nmi), static_cast<uint8_t>(nmi >> 8), 0x00, 0x80, 0x00, 0x80};
    std::memcpy(&prg[0x7FFA], vectors, sizeof vectors);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1};
    std::vector<uint8_t> image(16 + prg.size() + 0x2000);
    std::memcpy(image.data(), header, sizeof header);
    std::memcpy(image.data() + 16, prg.data(), prg.size());
    for (size_t i = 16 + prg.size(); i < image.size(); ++i) image[i] = static_cast<uint8_t>(rng());
    return image;
}

// The reset code starts the DMC and the NMI and waits; the NMI handler is
// the music driver.
std::vector<uint8_t> music_image() {
    std::vector<uint8_t> code(0x100, 0xEA);
    const uint8_t reset[] = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,        // SEI CLD LDX #$FF TXS
        0xA9, 0x4F, 0x8D, 0x10, 0x40,        // DMC: loop, rate 15
        0xA9, 0x00, 0x8D, 0x12, 0x40,        // sample at $C000
        0xA9, 0xFF, 0x8D, 0x13, 0x40,        // 4081 bytes
        0xA9, 0x1F, 0x8D, 0x15, 0x40,        // every channel on
        0xA9, 0x80, 0x8D, 0x00, 0x20,        // NMI on
        0x4C, 0x1E, 0x80,                    // JMP *
    };
    std::memcpy(&code[0], reset, sizeof reset);
    code.insert(code.end(), std::begin(MUSIC_DRIVER), std::end(MUSIC_DRIVER));
    code.push_back(0x40);                    // RTI
    return nrom_image(code.data(), code.size(), 0x8100);
}

// The same music in a program shaped like a game: the reset code starts the
// DMC, fills the palette and the name table (every tile, every attribute),
// lays out 64 sprites four to a line and turns the picture and the NMI on.
// Each frame the logic moves the sprites and runs three passes over a
// 256-byte table, then waits for the NMI, which copies the sprites, sets the
// scroll and runs the driver.
std::vector<uint8_t> game_image() {
    std::vector<uint8_t> code = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xE8,             // SEI CLD LDX #$FF TXS INX
        0x8E, 0x00, 0x20, 0x8E, 0x01, 0x20,             // STX $2000 STX $2001
        0xA9, 0x4F, 0x8D, 0x10, 0x40,                   // DMC: loop, rate 15
        0xA9, 0x00, 0x8D, 0x12, 0x40,                   // sample at $C000
        0xA9, 0xFF, 0x8D, 0x13, 0x40,                   // 4081 bytes
        0xA9, 0x1F, 0x8D, 0x15, 0x40,                   // every channel on
        0x2C, 0x02, 0x20, 0x10, 0xFB,                   // two vertical blanks
        0x2C, 0x02, 0x20, 0x10, 0xFB,
        0xA9, 0x3F, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20,
        0xA2, 0x00,                                     // palette: LDX #0
        0x8A, 0x29, 0x3F, 0x8D, 0x07, 0x20,             //   TXA AND #$3F STA $2007
        0xE8, 0xE0, 0x20, 0xD0, 0xF5,                   //   INX CPX #32 BNE
        0xA9, 0x20, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20,
        0xA0, 0x04, 0xA2, 0x00,                         // name table: LDY #4 LDX #0
        0x8E, 0x07, 0x20, 0xE8, 0xD0, 0xFA,             //   STX $2007 INX BNE
        0x88, 0xD0, 0xF5,                               //   DEY BNE
        0xA2, 0x00,                                     // sprites: LDX #0
        0x8A, 0x9D, 0x03, 0x02,                         //   TXA STA $0203,X (x 4i)
        0x4A, 0x4A, 0x9D, 0x01, 0x02,                   //   LSR LSR STA $0201,X (tile i)
        0x29, 0x03, 0x9D, 0x02, 0x02,                   //   AND #3 STA $0202,X
        0x8A, 0x4A, 0x69, 0x10, 0x9D, 0x00, 0x02,       //   TXA LSR ADC #16 STA $0200,X (y 2i+16)
        0xE8, 0xE8, 0xE8, 0xE8, 0xD0, 0xE5,             //   INX x4 BNE
        0xA9, 0x00, 0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20, // scroll 0, 0
        0xA9, 0x1E, 0x8D, 0x01, 0x20,                   // picture on
        0xA9, 0x80, 0x8D, 0x00, 0x20,                   // NMI on
        0xA2, 0x00,                                     // $8087 logic: LDX #0
        0xBD, 0x03, 0x02, 0x18, 0x69, 0x01, 0x9D, 0x03, 0x02,  // LDA $0203,X CLC ADC #1 STA $0203,X
        0xE8, 0xE8, 0xE8, 0xE8, 0xD0, 0xF1,             //   INX x4 BNE
        0xA0, 0x03, 0xA2, 0x00,                         // LDY #3 LDX #0
        0xBD, 0x00, 0x03, 0x7D, 0x00, 0x04, 0x9D, 0x00, 0x03,  // LDA $0300,X ADC $0400,X STA $0300,X
        0xE8, 0xD0, 0xF4, 0x88, 0xD0, 0xEF,             //   INX BNE DEY BNE
        0xA5, 0x10, 0xC5, 0x10, 0xF0, 0xFC,             // LDA $10, wait: CMP $10 BEQ wait
        0x4C, 0x87, 0x80,                               // JMP logic
        0x48,                                           // $80B4 NMI: PHA
        0xA9, 0x02, 0x8D, 0x14, 0x40,                   // sprite copy from $0200
        0xA9, 0x00, 0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20, // scroll 0, 0
        0xA9, 0x80, 0x8D, 0x00, 0x20,
        0xE6, 0x10,                                     // INC $10: the frame's flag
    };
    code.insert(code.end(), std::begin(MUSIC_DRIVER), std::end(MUSIC_DRIVER));
    code.push_back(0x68);                               // PLA
    code.push_back(0x40);                               // RTI
    return nrom_image(code.data(), code.size(), 0x80B4);
}

bool load(benchmark::State& state, const std::vector<uint8_t>& image) {
    char path[] = "/tmp/corvane-sound-bench-XXXXXX";
    const int fd = mkstemp(path);
    const bool written = fd >= 0 && write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    if (fd >= 0) close(fd);
    headless_reset_callbacks();
    machine_kind = MACHINE_EXACT;
    const bool loaded = written && emu_load(path) == 0;
    unlink(path);
    if (!loaded) state.SkipWithError("cannot load the image");
    return loaded;
}

void run_frames(benchmark::State& state, const std::vector<uint8_t>& image) {
    if (!load(state, image)) return;
    for (int i = 0; i < 60; ++i) machine_run_frame();
    for (auto _ : state) machine_run_frame();
    emu_finish();
    machine_kind = MACHINE_HANDHELD;
}

void BM_ExactMachineMusicFrame(benchmark::State& state) { run_frames(state, music_image()); }
BENCHMARK(BM_ExactMachineMusicFrame);

void BM_ExactMachineGameFrame(benchmark::State& state) { run_frames(state, game_image()); }
BENCHMARK(BM_ExactMachineGameFrame);

// The driver's writes as the machine makes them, at their cycle in a frame.
struct TimedWrite {
    uint32_t cycle;
    uint16_t address;
    uint8_t value;
};

void BM_ExactSoundMusicFrame(benchmark::State& state) {
    constexpr uint32_t FRAME = 29781;
    exact_apu_power(REGION_NTSC, 48000);
    uint8_t sample[4096];
    std::mt19937 rng(7);
    for (uint8_t& b : sample) b = static_cast<uint8_t>(rng());
    exact_apu_write(0x4010, 0x4F);
    exact_apu_write(0x4012, 0x00);
    exact_apu_write(0x4013, 0xFF);
    exact_apu_write(0x4015, 0x1F);
    static int16_t out[4096];
    uint8_t frame = 0;
    ExactApuState& a = exact_apu_state;
    for (auto _ : state) {
        ++frame;
        const uint8_t p2 = frame ^ 0x55;
        TimedWrite writes[12] = {
            {30, 0x4002, frame},    {40, 0x4006, p2},       {48, 0x400A, uint8_t(p2 >> 1)},
            {56, 0x400E, uint8_t((p2 >> 1) & 15)}, {62, 0x4000, 0xBF}, {68, 0x4004, 0x7F},
            {74, 0x4008, 0xFF},     {80, 0x400C, 0x3A},
        };
        size_t count = 8;
        if ((frame & 7) == 0)
            for (uint16_t address : {0x4003, 0x4007, 0x400B, 0x400F}) writes[count++] = {100, address, 0x09};
        // Clocked as the CPU clocks it: cycles with nothing due only count,
        // so the unit is called for its events, the sample fetches and the
        // writes.
        const uint64_t start = a.now;
        size_t next = 0;
        for (;;) {
            uint64_t stop = start + FRAME;
            if (next < count) stop = std::min<uint64_t>(stop, start + writes[next].cycle);
            a.now = std::min(stop, a.next_event);
            if (a.now >= a.next_event) exact_apu_events_due();
            if (a.dmc.dma_wanted) exact_apu_dmc_fill(sample[exact_apu_dmc_address() & 4095]);
            for (; next < count && start + writes[next].cycle == a.now; ++next)
                exact_apu_write(writes[next].address, writes[next].value);
            if (a.now == start + FRAME) break;
        }
        benchmark::DoNotOptimize(a.frame.irq_flag | a.dmc.irq_flag);
        benchmark::DoNotOptimize(exact_apu_take_samples(out, 4096));
    }
}
BENCHMARK(BM_ExactSoundMusicFrame);

}  // namespace
