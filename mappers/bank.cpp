#include "mappers/bank.h"

#include <cstring>

#include "core/cart.h"
#include "core/machine.h"
#include "core/state.h"
#include "cpu/cpu.h"

namespace {

constexpr uint32_t PRG_BANK_SIZE = 0x2000;
constexpr uint32_t CHR_BANK_SIZE = 0x400;
constexpr uint32_t PPU_RAM_PAGES = sizeof ppu_ram / CHR_BANK_SIZE;


bool inside(const uint8_t* p, uint32_t length, const uint8_t* start, size_t size) {
    if (!start || !p || size < length) return false;
    // Compare as integers: pointers into different arrays are not ordered.
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto s = reinterpret_cast<uintptr_t>(start);
    return a >= s && a - s <= size - length;
}

bool inside_own_memory(const uint8_t* p, uint32_t length) {
    for (const BoardMemory& m : board_memory)
        if (inside(p, length, m.start, m.size)) return true;
    return false;
}

}  // namespace

BoardMemory board_memory[3];
BoardState board_state;

namespace {
// Every state block a board has declared since program start.
BoardState declared_states[256];
int declared_count;
}  // namespace

void board_forget_all_states() {
    for (int i = 0; i < declared_count; ++i) std::memset(declared_states[i].start, 0, declared_states[i].size);
}

// ---- PRG --------------------------------------------------------------------

uint32_t prg_bank_count() { return 2u * prg_count; }

uint32_t prg_reduce(uint32_t bank8) {
    const uint32_t n = prg_bank_count();
    return n ? bank8 % n : 0;
}

uint32_t prg_reduce_16k(uint32_t bank16) { return prg_count ? bank16 % prg_count : 0; }

uint32_t prg_last_bank() { return prg_reduce(prg_bank_count() - 1); }

uint32_t prg_second_last_bank() { return prg_reduce(prg_bank_count() - 2); }

uint8_t* prg_bank_ptr(uint32_t bank8) { return prg_rom + prg_reduce(bank8) * PRG_BANK_SIZE; }

void prg_map_8k(int window, uint32_t bank8) { prg_bank[window & 3] = prg_bank_ptr(bank8); }

void prg_map_run(int first_window, int windows, uint32_t bank8) {
    const uint32_t base = prg_reduce(bank8);
    for (int k = 0; k < windows; ++k) prg_map_8k(first_window + k, base + k);
}

void prg_map_16k(int first_window, uint32_t bank16) {
    prg_map_run(first_window, 2, 2 * prg_reduce_16k(bank16));
}

void prg_map_32k(uint32_t bank32) { prg_map_run(0, 4, 4 * bank32); }

void prg_map_last_16k() {
    prg_map_8k(2, prg_second_last_bank());
    prg_map_8k(3, prg_last_bank());
}

void prg_start_first_last() {
    prg_map_run(0, 2, 0);
    prg_map_last_16k();
}

void prg_start_first_32k() { prg_map_run(0, 4, 0); }

// ---- Pattern windows -----------------------------------------------------------

bool chr_has_rom() { return chr_count != 0 && chr_rom != nullptr; }

uint32_t chr_bank_count() { return chr_has_rom() ? 8u * chr_count : 0; }

uint32_t chr_reduce(uint32_t bank1k) {
    const uint32_t n = chr_bank_count();
    return n ? bank1k % n : 0;
}

uint8_t* chr_bank_ptr(uint32_t bank1k) {
    if (!chr_has_rom()) return nullptr;
    return chr_rom + chr_reduce(bank1k) * CHR_BANK_SIZE;
}

void chr_point(int window, uint32_t bank1k) {
    if (uint8_t* p = chr_bank_ptr(bank1k)) ppu_bank[window & 7] = p;
}

void chr_ram_point(int window, uint32_t page) {
    ppu_bank[window & 7] = ppu_ram + (page % PPU_RAM_PAGES) * CHR_BANK_SIZE;
}

void chr_map_run(int first_window, int windows, uint32_t bank1k) {
    if (!chr_has_rom()) return;
    const uint32_t base = chr_reduce(bank1k);
    for (int k = 0; k < windows; ++k) chr_point(first_window + k, base + k);
    chr_cache_refresh();
}

void chr_map_1k(int window, uint32_t bank1k) { chr_map_run(window, 1, bank1k); }
void chr_map_2k(int first_window, uint32_t bank2k) { chr_map_run(first_window, 2, 2 * bank2k); }
void chr_map_4k(int first_window, uint32_t bank4k) { chr_map_run(first_window, 4, 4 * bank4k); }
void chr_map_8k(uint32_t bank8k) { chr_map_run(0, 8, 8 * bank8k); }

void chr_map_banks(const uint32_t banks1k[8]) {
    if (!chr_has_rom()) return;
    for (int i = 0; i < 8; ++i) chr_point(i, banks1k[i]);
    chr_cache_refresh();
}

void chr_ram_map(int first_window, int windows, uint32_t first_page) {
    for (int k = 0; k < windows; ++k) chr_ram_point(first_window + k, first_page + k);
    chr_cache_refresh();
}

void chr_start_rom() { chr_map_run(0, 8, 0); }

// ---- Name tables ------------------------------------------------------------------

void nt_mirroring_unless_four_screen(int mode) {
    if (!four_screen) set_mirroring(mode);
}

void nt_map_page(int table, uint32_t page) {
    ppu_bank[8 + (table & 3)] = ppu_ram + (page % PPU_RAM_PAGES) * CHR_BANK_SIZE;
}

void nt_map_chr(int table, uint32_t bank1k) {
    if (uint8_t* p = chr_bank_ptr(bank1k)) ppu_bank[8 + (table & 3)] = p;
}

// ---- Init epilogue ------------------------------------------------------------------

bool board_on_exact_machine() { return machine_kind == MACHINE_EXACT; }


int board_submapper() { return cart_is_nes2() ? cart_header.reserved[0] >> 4 : -1; }

uint8_t board_rom_byte(uint16_t address) { return prg_bank[(address >> 13) & 3][address & 0x1FFF]; }

void board_finish_init(MapperInitFn init, const BoardSetup& setup) {
    mapper_install_defaults(init);
    if (setup.write) mapper_write = setup.write;
    if (setup.sram_write) mapper_sram_write = setup.sram_write;
    if (setup.exp_write) mapper_exp_write = setup.exp_write;
    if (setup.exp_read) mapper_exp_read = setup.exp_read;
    if (setup.vsync) mapper_vsync = setup.vsync;
    if (setup.hsync) mapper_hsync = setup.hsync;
    if (setup.ppu_latch) mapper_ppu_latch = setup.ppu_latch;
    if (setup.render_hook) mapper_render_hook = setup.render_hook;
    if (setup.ppu_address) mapper_ppu_address = setup.ppu_address;
    if (setup.ppu_a12_steady) mapper_ppu_a12_steady = setup.ppu_a12_steady;
    if (setup.cpu_cycle) mapper_cpu_cycle = setup.cpu_cycle;
    if (setup.cpu_cycle && setup.cpu_quiet && setup.cpu_cycles) {
        mapper_cpu_quiet = setup.cpu_quiet;
        mapper_cpu_cycles = setup.cpu_cycles;
    }
    mapper_irq_held = setup.irq_held;
    if (setup.ppu_fetch) mapper_ppu_fetch = setup.ppu_fetch;
    sram_window = setup.sram_view ? setup.sram_view : sram;
    if (setup.four_screen_header && four_screen) set_mirroring(MIRROR_FOUR_SCREEN);
    for (int i = 0; i < 3; ++i) board_memory[i] = setup.own_memory[i];
    board_state = setup.state;
    bool known = !board_state.start;
    for (int i = 0; i < declared_count && !known; ++i) known = declared_states[i].start == board_state.start;
    if (!known && declared_count < 256) declared_states[declared_count++] = board_state;
    // Boards that start on pattern RAM map nothing from a CHR ROM image, and
    // the line loop need not refresh for such an image: without this the
    // previous image's tiles would show until the game's first CHR write.
    chr_cache_refresh();
    cpu_wire_interrupts(1, setup.irq_idle);
}

bool bank_prg_window_valid(const uint8_t* p) {
    return inside(p, PRG_BANK_SIZE, prg_rom, size_t{prg_count} * 2 * PRG_BANK_SIZE) ||
           inside(p, PRG_BANK_SIZE, sram, sizeof sram) || inside_own_memory(p, PRG_BANK_SIZE);
}

bool bank_ppu_window_valid(const uint8_t* p) {
    return inside(p, CHR_BANK_SIZE, chr_rom, size_t{chr_count} * 8 * CHR_BANK_SIZE) ||
           inside(p, CHR_BANK_SIZE, ppu_ram, sizeof ppu_ram) ||
           inside_own_memory(p, CHR_BANK_SIZE);
}

std::string bank_windows_fault() {
    std::string fault;
    for (int i = 0; i < 4; ++i)
        if (!bank_prg_window_valid(prg_bank[i])) fault += " CPU window " + std::to_string(i);
    for (int i = 0; i < 16; ++i)
        if (!bank_ppu_window_valid(ppu_bank[i])) fault += " PPU window " + std::to_string(i);
    if (!bank_prg_window_valid(sram_window)) fault += " sram_window";
    if (!mapper_write || !mapper_sram_write || !mapper_exp_write || !mapper_exp_read || !mapper_vsync ||
        !mapper_hsync || !mapper_ppu_latch || !mapper_render_hook || !mapper_ppu_address || !mapper_cpu_cycle ||
        !mapper_ppu_fetch || !mapper_ppu_a12_steady)
        fault += " a null hook";
    return fault;
}
