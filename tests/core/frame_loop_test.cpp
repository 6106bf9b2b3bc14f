#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/headless_host.h"
#include "core/emu.h"
#include "core/seam.h"
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"
#include "ppu/ppu.h"
#include "support/nrom_image.h"

namespace {

// Board hooks routed to whatever the test wants to watch.
std::function<void()> watch_hsync;
std::function<void()> watch_vsync;
std::function<void(int)> watch_render;
std::function<void(uint16_t, uint8_t)> watch_sram_write;
void hsync_trampoline() { watch_hsync(); }
void vsync_trampoline() { watch_vsync(); }
void render_trampoline(int phase) { watch_render(phase); }
void sram_write_trampoline(uint16_t a, uint8_t v) { watch_sram_write(a, v); }

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        headless_quiet = true;
        watch_hsync = [] {};
        watch_vsync = [] {};
        watch_render = [](int) {};
        watch_sram_write = [](uint16_t, uint8_t) {};
    }
    void TearDown() override {
        headless_reset_callbacks();
        host_quit = 0;
        headless_quiet = false;
    }

    // Main program at $8000, NMI handler at $8100 (counts in $10), IRQ
    // handler at $8200 (counts in $11).
    [[nodiscard]] static bool load(std::initializer_list<uint8_t> main_program) {
        NromImage image;
        nrom_put(image, 0x8000, main_program);
        nrom_put(image, 0x8100, {0xE6, 0x10, 0x40});  // INC $10; RTI
        nrom_put(image, 0x8200, {0xE6, 0x11, 0x40});  // INC $11; RTI
        nrom_vectors(image, 0x8100, 0x8000, 0x8200);
        if (!nrom_load(image, "frame_loop.nes")) return false;
        mapper_hsync = hsync_trampoline;
        mapper_vsync = vsync_trampoline;
        mapper_render_hook = render_trampoline;
        mapper_sram_write = sram_write_trampoline;
        return true;
    }
    [[nodiscard]] static bool load_idle() { return load({0x4C, 0x00, 0x80}); }  // JMP $8000

    // Runs the thread body until n vertical blanks have been polled.
    static int run_frames(int n, std::function<void()> on_poll = [] {}) {
        int polls = 0;
        host_quit = 0;
        headless_callbacks.on_poll = [&](uint32_t*, uint32_t*, uint32_t* system) {
            on_poll();
            if (++polls >= n) {
                *system |= 1;
                host_quit = 1;
            }
        };
        emu_run();
        headless_reset_callbacks();
        host_quit = 0;
        return polls;
    }
};

TEST_F(FrameLoop, FrameInterruptComesAfter267ThenEvery266LineEnds) {
    ASSERT_TRUE(load_idle());
    // As a $00 write to $4017 leaves it, during the first line.
    frame_irq_count = 0;
    frame_irq_enabled = 1;
    int line_ends = 0;
    std::vector<std::pair<int, uint16_t>> requests;
    watch_hsync = [&] {
        ++line_ends;
        if (frame_irq_flag) {
            requests.push_back({line_ends, frame_irq_count});
            frame_irq_flag = 0;
            EXPECT_EQ(irq_line, 0);  // pending: the program runs with I set
        }
    };
    run_frames(3);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], (std::pair<int, uint16_t>{267, 76}));
    EXPECT_EQ(requests[1], (std::pair<int, uint16_t>{267 + 266, 40}));
    EXPECT_EQ(ram[0x11], 0);
}

TEST_F(FrameLoop, DisabledFrameCounterKeepsCountingAndWraps) {
    ASSERT_TRUE(load_idle());
    frame_irq_count = 0;
    frame_irq_enabled = 0;
    run_frames(3);  // stops at line 243 of the third frame
    const int lines = 2 * 263 + 243;
    EXPECT_EQ(frame_irq_count, static_cast<uint16_t>(lines * 112));
    EXPECT_EQ(frame_irq_flag, 0);
}

TEST_F(FrameLoop, FrameSkipDrawsOneFrameInThreeAndRunsEverythingElse) {
    ASSERT_TRUE(load_idle());
    frame_skip = 2;
    int blits = 0, rendered_lines = 0, hsyncs = 0;
    std::string order;
    headless_callbacks.on_blit = [&] { ++blits; };
    watch_render = [&](int phase) { rendered_lines += phase; };
    watch_hsync = [&] { ++hsyncs; };
    watch_vsync = [&] { order += 'v'; };
    int polls = 0;
    host_quit = 0;
    headless_callbacks.on_poll = [&](uint32_t*, uint32_t*, uint32_t* system) {
        order += 'p';
        if (++polls >= 9) {
            *system |= 1;
            host_quit = 1;
        }
    };
    emu_run();
    EXPECT_EQ(blits, 3);
    EXPECT_EQ(rendered_lines, 3 * 240);
    EXPECT_EQ(hsyncs, 8 * 263 + 243);
    EXPECT_EQ(order, "vpvpvpvpvpvpvpvpvp");  // the board's frame hook comes before the poll
}

TEST_F(FrameLoop, VerticalBlankStatusAndNmi) {
    for (uint8_t ctrl : {0x80, 0x00}) {
        ASSERT_TRUE(load_idle());
        ppu_write_register(0, ctrl);
        std::vector<uint8_t> status_at_poll;
        watch_hsync = [] {
            if (scanline == 242) ppu_status = 0x60;  // stale hit and overflow bits
            if (scanline == 0) {
                EXPECT_EQ(ppu_status & 0xE0, 0);
            }
        };
        run_frames(5, [&] { status_at_poll.push_back(ppu_status); });
        EXPECT_EQ(status_at_poll, std::vector<uint8_t>(5, 0x80)) << "ctrl " << int{ctrl};
        // The fifth frame's request is still pending when the loop stops.
        EXPECT_EQ(ram[0x10], ctrl ? 4 : 0);
    }
}

TEST_F(FrameLoop, SpriteZeroHitAndItsInterrupt) {
    struct Case {
        uint8_t mask, ctrl;
        bool hit;
        int nmis;  // over frames 2-4 (the first frame runs with the reset line)
    };
    const Case cases[] = {
        {0x18, 0x00, true, 0},
        {0x18, 0x40, true, 3},
        {0x10, 0x40, false, 3},  // sprites without background: interrupt, no flag
        {0x08, 0x40, false, 0},  // sprites off: nothing
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load_idle());
        ppu_ram[0x1000 + 5 * 16 + 2] = 0x80;  // sprite tile 5, row 2: one pixel
        chr_dirty = 0xFF;
        sprite_ram[0] = 100;
        sprite_ram[1] = 5;
        sprite_ram[3] = 40;
        ppu_mask = c.mask;
        ppu_write_register(0, c.ctrl | 0x08);
        int frame = 0;
        int first_hit_line = -1;
        watch_hsync = [&] {
            if (frame == 1 && first_hit_line < 0 && (ppu_status & 0x40)) first_hit_line = scanline;
            if (scanline == 262) ++frame;
            if (frame == 1 && scanline == 0) ram[0x10] = 0;
        };
        run_frames(4);
        SCOPED_TRACE(testing::Message() << "mask " << int{c.mask} << " ctrl " << int{c.ctrl});
        EXPECT_EQ(sprite0_line, 103);
        EXPECT_EQ(first_hit_line, c.hit ? 103 : -1);
        EXPECT_EQ(ram[0x10], c.nmis);
    }
}

TEST_F(FrameLoop, SpriteZeroFlagRisesInProportionToX) {
    // LDA $2002; STA $6000; JMP $8000: 11 clocks a round, each round reports
    // the flag through the cartridge-RAM write hook.
    struct Case {
        uint8_t x;
        // Reports on the hit line that read the flag still clear (one round
        // may straddle the line start or the split).
        int clear_min, clear_max;
    };
    const Case cases[] = {{0, 0, 1}, {128, 4, 6}, {255, 9, 11}};
    for (const Case& c : cases) {
        ASSERT_TRUE(load({0xAD, 0x02, 0x20, 0x8D, 0x00, 0x60, 0x4C, 0x00, 0x80}));
        ppu_ram[0x1000 + 5 * 16] = 0x01;
        chr_dirty = 0xFF;
        sprite_ram[0] = 50;
        sprite_ram[1] = 5;
        sprite_ram[3] = c.x;
        ppu_mask = 0x18;
        ppu_write_register(0, 0x08);
        int frame = 0, clear = 0, set = 0;
        watch_hsync = [&] {
            if (scanline == 262) ++frame;
        };
        watch_sram_write = [&](uint16_t, uint8_t v) {
            if (frame != 1 || scanline != 51) return;
            (v & 0x40) ? ++set : ++clear;
        };
        run_frames(3);
        EXPECT_GE(clear, c.clear_min) << "x " << int{c.x};
        EXPECT_LE(clear, c.clear_max) << "x " << int{c.x};
        EXPECT_GE(clear + set, 9) << "x " << int{c.x};
    }
}

TEST_F(FrameLoop, PatternRamWrittenInVblankShowsFromTheNextDrawnFrame) {
    ASSERT_TRUE(load_idle());
    std::memset(chr_cache, 0, sizeof chr_cache);
    int frame = 0;
    std::vector<uint8_t> seen;  // decoded pixel 0 of tile 0, row 0
    watch_hsync = [&] {
        if (scanline == 250 && frame == 0) {
            ppu_write_register(6, 0x00);
            ppu_write_register(6, 0x00);
            ppu_write_register(7, 0x80);
        }
        if (scanline == 251 || scanline == 0) seen.push_back(chr_cache[0]);
        if (scanline == 262) ++frame;
    };
    run_frames(2);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0, 0, 1}));
}

TEST_F(FrameLoop, LineEndCopiesScrollAndWrapsTheFrame) {
    ASSERT_TRUE(load_idle());
    emu_power_on();
    scroll_coarse_x = 3;
    scroll_fine_x = 4;
    scroll_coarse_y = 5;
    scroll_fine_y = 6;
    scanline = 262;
    ppu_status = 0xE0;
    EXPECT_EQ(emu_end_line(), 0);
    EXPECT_EQ(scanline, 0);
    EXPECT_EQ(ppu_status, 0);
    EXPECT_EQ(line_coarse_x, 3);
    EXPECT_EQ(line_fine_x, 4);
    EXPECT_EQ(line_coarse_y, 5);
    EXPECT_EQ(line_fine_y, 6);
}

TEST_F(FrameLoop, PowerOnBuildsLineKindsAndKeepsTheBoardsRestLevels) {
    ASSERT_TRUE(load_idle());
    cpu_wire_interrupts(1, 0);  // as a board that never wants the IRQ would
    emu_power_on();
    EXPECT_EQ(irq_idle, 0);
    EXPECT_EQ(irq_line, 0);
    EXPECT_EQ(nmi_idle, 1);
    const std::pair<int, uint8_t> kinds[] = {{0, LINE_RENDER},   {239, LINE_RENDER}, {240, LINE_POST},
                                             {242, LINE_POST},   {243, LINE_VBLANK}, {262, LINE_VBLANK}};
    for (auto [line, kind] : kinds) EXPECT_EQ(line_kind[line], kind) << "line " << line;
    EXPECT_EQ(emu_quit_requested(), 0);
    host_quit = 1;
    EXPECT_EQ(emu_quit_requested(), -1);
}

}  // namespace
