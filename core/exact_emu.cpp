// The exact machine's bus and frame loop.
//
//   $0000-$1FFF  work RAM, 2 KB mirrored four times
//   $2000-$3FFF  picture unit, mirrored every 8 bytes
//   $4000-$4013  sound   $4014 sprite DMA   $4015 sound status
//   $4016-$4017  controllers (writes: $4016 strobe, $4017 frame counter)
//   $4018-$401F  nothing (open bus)
//   $4020-$FFFF  the cartridge, decoded as on the handheld machine
#include "core/exact_emu.h"

#include <cstring>

#include "apu/exact_apu.h"
#include "core/cart.h"
#include "core/machine.h"
#include "core/seam.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "cpu/exact_cpu.h"
#include "mappers/mapper.h"
#include "ppu/exact_ppu.h"

ExactBusState exact_bus;

namespace {

// The controllers: while the strobe is high the shift registers reload from
// the buttons; the end of a read shifts one bit out and a 1 in. Reads on
// consecutive cycles (a DMA's repeated read) are one read to the port, whose
// output enable stays low across them: they see the same bit and shift once.
uint8_t read_pad(int port) {
    uint8_t& shift = exact_bus.pad_shift[port];
    uint8_t& due = exact_bus.pad_shift_due[port];
    // Every cycle makes one access, so the port's last read was in the cycle
    // before exactly when it ended at this cycle's number.
    const bool repeated = exact_bus.pad_read_next[port] == exact_cpu.cycles;
    exact_bus.pad_read_next[port] = exact_cpu.cycles + 1;
    if (exact_bus.pad_strobe) {
        shift = static_cast<uint8_t>(port == 0 ? pad1_bits : pad2_bits);
        due = 0;
    } else {
        if (due && !repeated) shift = static_cast<uint8_t>((shift >> 1) | 0x80);
        due = 1;
    }
    return static_cast<uint8_t>((exact_bus.open_bus & 0xE0) | (shift & 1));
}

uint8_t read_io(uint16_t address) {
    switch (address) {
        case 0x4015:
            // An internal register: the external data bus keeps its value.
            return static_cast<uint8_t>((exact_apu_read_status() & ~0x20) | (exact_bus.open_bus & 0x20));
        case 0x4016: return read_pad(0);
        case 0x4017: return read_pad(1);
        default: return exact_bus.open_bus;
    }
}

void write_io(uint16_t address, uint8_t value) {
    if (address == 0x4014) {
        exact_cpu_start_oam_dma(value);
    } else if (address == 0x4016) {
        exact_bus.pad_strobe = value & 1;
        if (exact_bus.pad_strobe) {
            exact_bus.pad_shift[0] = static_cast<uint8_t>(pad1_bits);
            exact_bus.pad_shift[1] = static_cast<uint8_t>(pad2_bits);
            exact_bus.pad_shift_due[0] = exact_bus.pad_shift_due[1] = 0;
        }
    } else if (address <= 0x4017) {
        exact_apu_write(address, value);
    }
}

}  // namespace

uint8_t exact_bus_read_other(uint16_t address) {
    exact_cpu_attention = 1;
    uint8_t v;
    if (address < 0x4000) {
        v = exact_ppu_read(address);
        ExactLoopWatch& w = exact_loop_watch;
        if ((address & 7) == 2 && exact_ppu_status_read_idle) {
            if (w.status_reads < 2) ++w.status_reads;
            w.status_value = v;
            w.status_cycle = exact_cpu.cycles;
        } else {
            w.effect = 1;
        }
    } else if (address < 0x4020) {
        exact_loop_watch.effect = 1;
        v = read_io(address);
        // $4015 is inside the CPU: the external data bus keeps its value.
        if (address == 0x4015) return v;
    } else if (address < 0x6000) {
        exact_loop_watch.effect = 1;
        if (exact_apu_cartridge_read(address, v)) {
        } else if (mapper_exp_read != mapper_default_exp_read) {
            // A board's own registers may report what the picture unit did,
            // or its cycle counter.
            exact_ppu_sync();
            exact_cpu_board_catch_up();
            v = bus_cartridge_read(address);
        } else {
            v = exact_bus.open_bus;
        }
    } else {
        exact_loop_watch.effect = 1;
        exact_cpu_board_catch_up();
        v = bus_cartridge_read(address);
    }
    exact_bus.open_bus = v;
    return v;
}

void exact_bus_write_other(uint16_t address, uint8_t value) {
    exact_cpu_attention = 1;
    if (address < 0x4000) {
        exact_ppu_write(address, value);
    } else if (address < 0x4020) {
        write_io(address, value);
    } else {
        // The picture unit runs behind the CPU: the dots already due must
        // see the board as it was before this write (bank switches land on
        // the right dot, board counters see the fetches in order).
        if (address >= 0x8000 || address < 0x6000 || !has_battery) exact_ppu_sync();
        exact_cpu_board_catch_up();
        bus_cartridge_write(address, value);
        exact_apu_cartridge_write(address, value);
    }
}

void exact_bus_irq_taken() {
    if (!mapper_irq_held) irq_line = irq_idle;
}

namespace {

RegionKind region_of_image() {
    if (machine_region_choice != REGION_AUTO) return machine_region_choice;
    if (!cart_is_nes2()) return REGION_NTSC;
    // NES 2.0 byte 12: 0 NTSC, 1 PAL, 2 either (NTSC here), 3 Dendy.
    switch (cart_header.reserved[4] & 3) {
        case 1: return REGION_PAL;
        case 3: return REGION_DENDY;
        default: return REGION_NTSC;
    }
}

}  // namespace

void exact_power_on() {
    machine_region = region_of_image();
    exact_bus = ExactBusState{};
    exact_ppu_power(machine_region);
    exact_apu_power(machine_region, machine_sample_rate);
    exact_cpu_power();
    irq_line = irq_idle;
    nmi_line = nmi_idle;
    exact_ppu_frame_done = false;
}

void exact_soft_reset() {
    exact_ppu_reset();
    exact_apu_reset();
    exact_cpu_reset();
}

int exact_run_frame() {
    exact_cpu_forget_loop();
    exact_cpu_run_frame(exact_bus.frame_start);
    exact_ppu_frame_done = false;
    exact_bus.frame_start = exact_cpu.cycles;

    if (frame_skip_count == 0) host_blit_frame();
    frame_skip_count = frame_skip_count < frame_skip ? static_cast<uint16_t>(frame_skip_count + 1) : 0;
    mapper_vsync();
    static int16_t samples[8192];
    const int count = exact_apu_take_samples(samples, static_cast<int>(sizeof samples / sizeof samples[0]));
    host_sound_output_pcm(count, samples);
    host_poll_input(&pad1_bits, &pad2_bits, &system_bits);
    return (system_bits & 1) || host_quit ? -1 : 0;
}
