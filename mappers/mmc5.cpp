// Mapper 5. Registers sit at $5100-$5206 and extended RAM at $5C00-$5FFF.
// The renderer asks for the background set before a line's background and
// for the sprite set before its sprites; between rendered lines the pattern
// windows hold the sprite set of the last one.
#include "mappers/mmc5.h"

#include <cstring>

#include "core/state.h"
#include "cpu/cpu.h"
#include "cpu/exact_cpu.h"
#include "mappers/bank.h"
#include "mappers/mapper.h"
#include "ppu/exact_ppu.h"

namespace {

constexpr uint8_t ROM_PAGE = 0xFF;     // a CPU window that shows PRG ROM
constexpr uint32_t RAM_PAGE_SIZE = 0x2000;
constexpr uint32_t RAM_PAGES = 8;
constexpr uint32_t EXRAM_SIZE = 0x400;

struct Mapper005State {
    uint8_t prg_mode;
    uint8_t chr_mode;
    uint8_t ram_protect1;
    uint8_t ram_protect2;
    uint8_t exram_mode;
    uint8_t nt_select;            // last $5105
    uint8_t sram_page;            // PRG RAM page shown at $6000, or ROM_PAGE for sram
    uint8_t prg_reg[4];           // $5114-$5117
    uint8_t ram_page[4];          // per CPU window: PRG RAM page, or ROM_PAGE
    // Entries 0-3 of both sets are kept across a reset.
    uint8_t chr_sprite[8];        // $5120-$5127
    uint8_t chr_background[8];    // $5128-$512B, each write two entries
    uint8_t irq_line;             // $5203 compare line
    uint8_t irq_enable;
    uint8_t irq_status;           // 7 compare line reached, 6 past line 240
    uint32_t mul_a, mul_b;        // kept across a reset
    // The exact machine: the chip's own view of the picture unit's fetches.
    uint8_t last_set;             // pattern set written last: 0 the $5120 set, 1 the $5128 set
    uint8_t in_frame;             // status bit 6: the PPU is fetching a frame
    uint8_t line_count;           // lines seen since in_frame rose
    uint8_t quiet_cycles;         // CPU cycles without a PPU fetch, up to 255
    uint8_t same_fetches;         // consecutive fetches of last_fetch
    uint8_t irq_pending;          // status bit 7
    uint16_t last_fetch;
    uint8_t fetch_phase;          // 1 background, 0 sprites: the set the fetches use
    // The exact machine's substitutions in the background fetches.
    uint8_t split_ctrl;           // $5200: 7 on, 6 right side, 0-4 the tile it starts or ends at
    uint8_t split_scroll;         // $5201
    uint8_t split_bank;           // $5202, a 4 KB pattern page
    uint8_t chr_upper;            // $5130, bits 1-0 above the extended attribute's page
    uint8_t fetch_tile;           // background tiles fetched since the line's first
    uint8_t split_now;            // the tile being fetched comes from the split
    uint8_t split_column;
    uint8_t split_name;
    uint8_t split_y;              // the split's row of pixels on the line being fetched
    uint8_t ext_byte;             // extended RAM's byte for the tile being fetched
};

Mapper005State mapper005;
uint8_t mapper005_prg_ram[RAM_PAGES * RAM_PAGE_SIZE];
// The PPU's view of extended RAM, then the CPU's: in mode 0 the CPU writes
// the first and reads the second, in mode 2 it writes and reads the second.
uint8_t mapper005_exram[2][EXRAM_SIZE];
uint8_t mapper005_fill_table[EXRAM_SIZE];

uint8_t* ram_page_ptr(uint32_t page) { return mapper005_prg_ram + (page % RAM_PAGES) * RAM_PAGE_SIZE; }

void map_rom(int window, uint32_t bank8) {
    prg_map_8k(window, bank8 & 0x7F);
    mapper005.ram_page[window] = ROM_PAGE;
}

void map_ram(int window, uint32_t page) {
    prg_bank[window] = ram_page_ptr(page);
    mapper005.ram_page[window] = static_cast<uint8_t>(page % RAM_PAGES);
}

// Bit 7 of a register picks ROM; RAM pages take the low three bits.
void map_reg(int window, uint8_t reg) {
    if (reg & 0x80)
        map_rom(window, reg);
    else
        map_ram(window, reg);
}

// A 16 KB half at $8000 from P5, ROM or RAM as its bit 7 says.
void map_16k_low(uint8_t p5) {
    if (p5 & 0x80) {
        map_rom(0, p5 & 0x7E);
        map_rom(1, (p5 & 0x7E) + 1u);
    } else {
        map_ram(0, p5 & 6);
        map_ram(1, (p5 & 6) + 1u);
    }
}

void mapper005_apply_prg() {
    const uint8_t* p = mapper005.prg_reg;  // P4-P7
    switch (mapper005.prg_mode) {
    case 0:
        for (int w = 0; w < 4; ++w) map_rom(w, (p[3] & 0x7Cu) + w);
        break;
    case 1:
        map_16k_low(p[1]);
        map_rom(2, p[3] & 0x7E);
        map_rom(3, (p[3] & 0x7Eu) + 1);
        break;
    case 2:
        map_16k_low(p[1]);
        map_reg(2, p[2]);
        map_rom(3, p[3]);
        break;
    default:
        for (int w = 0; w < 3; ++w) map_reg(w, p[w]);
        map_rom(3, p[3]);
        break;
    }
}

void map_name_tables(uint8_t select) {
    for (int t = 0; t < 4; ++t) {
        switch ((select >> (2 * t)) & 3) {
        case 0: nt_map_page(t, 8); break;
        case 1: nt_map_page(t, 9); break;
        case 2: ppu_bank[8 + t] = mapper005_exram[0]; break;
        default: ppu_bank[8 + t] = mapper005_fill_table; break;
        }
    }
}

bool ram_writable() { return mapper005.ram_protect1 == 2 && mapper005.ram_protect2 == 1; }

// The pattern windows for one of the two register sets, by the CHR mode.
void chr_banks_of(const uint8_t* r, uint32_t banks[8]) {
    for (uint32_t i = 0; i < 8; ++i) {
        switch (mapper005.chr_mode) {
        case 0: banks[i] = 8u * r[7] + i; break;
        case 1: banks[i] = 4u * r[i | 3] + (i & 3); break;
        case 2: banks[i] = 2u * r[i | 1] + (i & 1); break;
        default: banks[i] = r[i]; break;
        }
    }
}

// ---- The exact machine -------------------------------------------------------------
//
// The chip sees only the picture unit's address bus. Three fetches in a row
// of one name-table address (the two spare fetches at the end of a line and
// the next line's first) mark a new line; the first after a quiet bus starts
// the frame. With 8 x 16 sprites the background fetches use the $5128 set and
// the sprite fetches the $5120 set; with 8 x 8 sprites, and for the CPU's
// $2007 accesses outside the frame, every fetch uses the set written last.

constexpr uint8_t QUIET_CYCLES_END_FRAME = 3;

void exact_irq_output() {
    if (mapper005.irq_pending && (mapper005.irq_enable & 0x80)) irq_line = 0;
    else irq_line = irq_idle;
}

void exact_apply_chr() {
    if (!chr_has_rom()) return;
    uint8_t set = mapper005.last_set;
    if (mapper005.in_frame && (ppu_ctrl & 0x20)) set = mapper005.fetch_phase;
    uint32_t banks[8];
    chr_banks_of(set ? mapper005.chr_background : mapper005.chr_sprite, banks);
    // The exact picture unit reads the windows themselves: no pattern cache.
    for (int i = 0; i < 8; ++i) chr_point(i, banks[i]);
}

void exact_new_line() {
    if (!mapper005.in_frame) {
        mapper005.in_frame = 1;
        mapper005.line_count = 0;
        mapper005.irq_pending = 0;
    } else {
        ++mapper005.line_count;
        if (mapper005.line_count == mapper005.irq_line) mapper005.irq_pending = 1;
    }
    exact_irq_output();
}

void mapper005_ppu_address(uint16_t address) {
    mapper005.quiet_cycles = 0;
    if (address == mapper005.last_fetch) {
        if (++mapper005.same_fetches == 3 && (address & 0x3000) == 0x2000) exact_new_line();
    } else {
        mapper005.last_fetch = address;
        mapper005.same_fetches = 1;
    }
}

int pre_render_line(const ExactPpuState& s) { return s.region == REGION_NTSC ? 261 : 311; }

// Whether every dot the catch-up would run, this cycle's and any left from
// cycles before, lies between dots 5 and 332 of a drawn (or the pre-render)
// line with rendering on: the background's, the sprites' and the next
// line's first fetches, a fetch in every cycle's dots, and none of the three
// in a row that start a line or a frame. With later dots more owed than
// now, for the cycles to come.
bool fetching_throughout(int32_t later) {
    const ExactPpuState& s = exact_ppu_state;
    if (!(s.mask & 0x18)) return false;
    if (s.line >= 240 && s.line != pre_render_line(s)) return false;
    return s.dot >= 5 && s.dot + s.owed + later <= 332;
}

// Whether the catch-up's dots surely hold no fetch, with the frame already
// ended: rendering off, or the lines between the picture and the pre-render
// line. The CPU's own accesses show their addresses as they come, and an
// address of $2006 on its way to the bus keeps the catch-up. It does not
// depend on how many dots are owed.
bool quiet_throughout() {
    const ExactPpuState& s = exact_ppu_state;
    if (mapper005.in_frame || s.v_delay) return false;
    if (!(s.mask & 0x18)) return true;
    return s.line >= 241 && s.line <= pre_render_line(s) - 2;
}

// Cycles whose catch-up was left for later (fetching_throughout); false at
// every frame's end, which lies outside the drawn lines.
bool cycles_left;

// The two ways a cycle's hook can do without running the picture unit.
enum class Shortcut : uint8_t { NONE, QUIET, FETCHING };

Shortcut shortcut(int32_t later) {
    if (!exact_cpu_lazy_boards) return Shortcut::NONE;
    if (quiet_throughout()) return Shortcut::QUIET;
    if (fetching_throughout(later)) return Shortcut::FETCHING;
    return Shortcut::NONE;
}

// What n hooks taking the shortcut do.
void take_shortcut(Shortcut kind, uint32_t n) {
    if (kind == Shortcut::QUIET) {
        const uint8_t q = mapper005.quiet_cycles;
        mapper005.quiet_cycles = static_cast<uint8_t>(n >= 255u - q ? 255 : q + n);
    } else if (kind == Shortcut::FETCHING) {
        mapper005.quiet_cycles = 1;
        cycles_left = true;
    }
}

// The frame ends when the fetches stop for three cycles: rendering turned
// off or vertical blank. The picture unit otherwise runs in stretches behind
// the CPU; this board has it keep up, cycle by cycle, so that the cycles
// without a fetch are the picture unit's too. It keeps up as far as a CPU
// access does, short of the cycle's last dot: a register access in the
// cycle then finds the unit where it does on every other board. Inside a
// line's fetches the count is known without running the unit (a fetch each
// cycle), so it is left to run in one stretch later; the cycle that ends
// such a stretch first runs the cycles before it, each of which had its
// fetch. Where no fetch can come, the count goes on without the unit too.
void mapper005_cpu_cycle() {
    const Shortcut kind = shortcut(0);
    if (kind != Shortcut::NONE) {
        take_shortcut(kind, 1);
        exact_irq_output();
        return;
    }
    if (cycles_left) {
        cycles_left = false;
        const ExactPpuState& s = exact_ppu_state;
        const int32_t this_cycle = (s.region == REGION_PAL && s.pal_phase == 0) ? 4 : 3;
        exact_ppu_catch_up_before(this_cycle);
        mapper005.quiet_cycles = 1;
    }
    exact_ppu_catch_up();
    if (mapper005.quiet_cycles < 255) ++mapper005.quiet_cycles;
    if (mapper005.in_frame && mapper005.quiet_cycles >= QUIET_CYCLES_END_FRAME) {
        mapper005.in_frame = 0;
        mapper005.same_fetches = 0;
        exact_apply_chr();
    }
    exact_irq_output();
}

// Lazily (mapper_cpu_quiet): the coming cycles whose hook would take the
// same shortcut, found from the unit's position alone (it does not run
// within them: the machine's planning stops before its next event); handed
// over, they do what those hooks would have.
Shortcut lazy_kind;

uint32_t mapper005_cpu_quiet() {
    lazy_kind = Shortcut::NONE;
    // An output the hook would change first.
    const uint8_t want = (mapper005.irq_pending && (mapper005.irq_enable & 0x80)) ? 0 : irq_idle;
    if (irq_line != want) return 0;
    const ExactPpuState& s = exact_ppu_state;
    const int32_t per_cycle = s.region == REGION_PAL ? 4 : 3;
    // As the next cycle's hook would see the unit.
    lazy_kind = shortcut(per_cycle);
    if (lazy_kind == Shortcut::QUIET) return UINT32_MAX;
    if (lazy_kind == Shortcut::FETCHING) return static_cast<uint32_t>((332 - s.dot - s.owed) / per_cycle);
    return 0;
}

void mapper005_cpu_cycles(uint32_t n) {
    if (n) take_shortcut(lazy_kind, n);
}

// The background's first fetches of a line (the next line's first two
// tiles) come with phase 1: the split counts its tiles and rows from there.
void mapper005_exact_render_hook(int phase) {
    mapper005.fetch_phase = phase ? 1 : 0;
    if (phase) {
        Mapper005State& m = mapper005;
        m.fetch_tile = 0;
        const unsigned line = m.in_frame ? m.line_count + 1u : 0u;
        unsigned y = m.split_scroll + line;
        // Scrolled past the last row, the split goes on into the rows the
        // attribute bytes stand in; otherwise it wraps after 30 rows.
        if (m.split_scroll < 240) y %= 240;
        m.split_y = static_cast<uint8_t>(y);
    }
    exact_apply_chr();
}

uint8_t pattern_byte(uint32_t page4k, uint32_t offset) {
    const uint8_t* bank = chr_bank_ptr(page4k * 4 + ((offset >> 10) & 3));
    return bank ? bank[offset & 0x3FF] : 0;
}

bool in_split(unsigned tile) {
    const uint8_t c = mapper005.split_ctrl;
    if (!(c & 0x80) || mapper005.exram_mode > 1) return false;
    const unsigned edge = c & 0x1F;
    return (c & 0x40) ? tile >= edge : tile < edge;
}

// The split replaces every background byte of its tiles from extended RAM
// and its own page; the extended attribute mode gives each tile its own
// palette and 4 KB page from the byte under its name.
uint8_t mapper005_ppu_fetch(int kind, uint16_t address, uint8_t value) {
    Mapper005State& m = mapper005;
    const uint8_t* exram = mapper005_exram[0];
    if (!chr_has_rom()) return value;
    switch (kind) {
    case PPU_FETCH_NAME: {
        const unsigned tile = m.fetch_tile;
        if (m.fetch_tile < 255) ++m.fetch_tile;
        m.split_now = in_split(tile) ? 1 : 0;
        if (m.split_now) {
            m.split_column = static_cast<uint8_t>(tile & 31);
            m.split_name = exram[((m.split_y >> 3) & 31) * 32 + m.split_column];
            return m.split_name;
        }
        m.ext_byte = exram[address & 0x3FF];
        return value;
    }
    case PPU_FETCH_ATTRIBUTE:
        if (m.split_now) {
            const uint8_t byte = exram[0x3C0 + ((m.split_y >> 5) & 7) * 8 + (m.split_column >> 2)];
            const int shift = ((m.split_y >> 2) & 4) | (m.split_column & 2);
            // The picture unit picks a quarter by its own scroll: every
            // quarter holds the split's.
            return static_cast<uint8_t>(((byte >> shift) & 3) * 0x55);
        }
        if (m.exram_mode == 1) return static_cast<uint8_t>((m.ext_byte >> 6) * 0x55);
        return value;
    default: {
        const uint32_t plane = kind == PPU_FETCH_PATTERN_HIGH ? 8 : 0;
        if (m.split_now) return pattern_byte(m.split_bank, m.split_name * 16u + (m.split_y & 7) + plane);
        if (m.exram_mode == 1) return pattern_byte(((m.chr_upper & 3u) << 6) | (m.ext_byte & 0x3Fu), address & 0xFFF);
        return value;
    }
    }
}

}  // namespace

void mapper005_exp_write(uint16_t address, uint8_t value) {
    if (address >= 0x5C00) {
        // Mode 1 keeps its bytes where the fetches read them (the handheld
        // machine has no use for them).
        if (mapper005.exram_mode == 0 || (mapper005.exram_mode == 1 && board_on_exact_machine()))
            mapper005_exram[0][address - 0x5C00] = value;
        else if (mapper005.exram_mode == 2)
            mapper005_exram[1][address - 0x5C00] = value;
        return;
    }
    switch (address) {
    case 0x5100: mapper005.prg_mode = value & 3; return;  // used from the next PRG write
    case 0x5101: mapper005.chr_mode = value & 3; return;  // used from the next hook
    case 0x5102: mapper005.ram_protect1 = value & 3; return;
    case 0x5103: mapper005.ram_protect2 = value & 3; return;
    case 0x5104: mapper005.exram_mode = value & 3; return;
    case 0x5105:
        mapper005.nt_select = value;
        map_name_tables(value);
        return;
    case 0x5106: std::memset(mapper005_fill_table, value, 960); return;
    case 0x5107: std::memset(mapper005_fill_table + 960, (value & 3) * 0x55, EXRAM_SIZE - 960); return;
    case 0x5113:
        mapper005.sram_page = value & 7;
        sram_window = ram_page_ptr(mapper005.sram_page);
        return;
    case 0x5114: case 0x5115: case 0x5116: case 0x5117:
        mapper005.prg_reg[(address & 7) - 4] = value;
        mapper005_apply_prg();
        return;
    case 0x5120: case 0x5121: case 0x5122: case 0x5123:
    case 0x5124: case 0x5125: case 0x5126: case 0x5127:
        mapper005.chr_sprite[address & 7] = value;
        mapper005.last_set = 0;
        // The board re-reads its PRG registers here too, so a mode written
        // since the last PRG write takes effect.
        mapper005_apply_prg();
        if (board_on_exact_machine()) exact_apply_chr();
        return;
    case 0x5128: case 0x5129: case 0x512A: case 0x512B:
        mapper005.chr_background[address & 3] = mapper005.chr_background[(address & 3) + 4] = value;
        mapper005.last_set = 1;
        if (board_on_exact_machine()) exact_apply_chr();
        return;
    case 0x5130: mapper005.chr_upper = value & 3; return;
    case 0x5200: mapper005.split_ctrl = value; return;
    case 0x5201: mapper005.split_scroll = value; return;
    case 0x5202: mapper005.split_bank = value; return;
    case 0x5203:
        if (board_on_exact_machine()) {
            mapper005.irq_line = value;
            return;
        }
        if (mapper005.irq_line < 64)
            mapper005.irq_line = static_cast<uint8_t>(mapper005.irq_line + value);
        else
            mapper005.irq_line = value;
        return;
    case 0x5204:
        mapper005.irq_enable = value;
        if (board_on_exact_machine()) exact_irq_output();
        return;
    case 0x5205: mapper005.mul_a = value; return;
    case 0x5206: mapper005.mul_b = value; return;
    default: return;
    }
}

uint8_t mapper005_exp_read(uint16_t address) {
    if (address >= 0x5C00) return mapper005_exram[1][address - 0x5C00];
    const uint32_t product = mapper005.mul_a * mapper005.mul_b;
    switch (address) {
    case 0x5204: {
        if (board_on_exact_machine()) {
            // Reading acknowledges the compare; the in-frame bit stays.
            const uint8_t status = static_cast<uint8_t>((mapper005.irq_pending ? 0x80 : 0) | (mapper005.in_frame ? 0x40 : 0));
            mapper005.irq_pending = 0;
            exact_irq_output();
            return status;
        }
        const uint8_t status = mapper005.irq_status;
        mapper005.irq_status = 0;
        return status;
    }
    case 0x5205: return static_cast<uint8_t>(product);
    case 0x5206: return static_cast<uint8_t>(product >> 8);
    default: return mapper_default_exp_read(address);
    }
}

void mapper005_write(uint16_t address, uint8_t value) {
    if (!ram_writable() || address >= 0xE000) return;
    const uint8_t page = mapper005.ram_page[(address >> 13) & 3];
    if (page != ROM_PAGE) ram_page_ptr(page)[address & 0x1FFF] = value;
}

// Once $5113 has put a PRG RAM page at $6000, writes there reach that page
// (guarded as the $8000-$DFFF writes are), so the game reads back what it
// wrote. sram takes every write as well.
void mapper005_sram_write(uint16_t address, uint8_t value) {
    if (mapper005.sram_page == ROM_PAGE || !ram_writable()) return;
    ram_page_ptr(mapper005.sram_page)[address & 0x1FFF] = value;
}

void mapper005_hsync() {
    if (scanline > 240) {
        mapper005.irq_status |= 0x40;
        return;
    }
    if (scanline != mapper005.irq_line) return;
    mapper005.irq_status |= 0x80;
    if (mapper005.irq_enable && mapper005.irq_line < 240) irq_line = 0;
    // Compare lines below 64 stay armed from frame to frame.
    if (mapper005.irq_line >= 64) mapper005.irq_enable = 0;
}

// Phase 1: the background set, 0: the sprite set. An image without CHR ROM
// keeps its pattern RAM.
void mapper005_render_hook(int phase) {
    if (!chr_has_rom()) return;
    uint32_t banks[8];
    chr_banks_of(phase ? mapper005.chr_background : mapper005.chr_sprite, banks);
    chr_map_banks(banks);
}

void mapper005_init() {
    for (int w = 0; w < 4; ++w) prg_map_8k(w, prg_last_bank());
    chr_start_rom();

    mapper005.prg_mode = 3;
    mapper005.chr_mode = 3;
    mapper005.ram_protect1 = mapper005.ram_protect2 = 0;
    mapper005.exram_mode = 0;
    mapper005.nt_select = 0;
    mapper005.sram_page = ROM_PAGE;
    for (int w = 0; w < 4; ++w) {
        mapper005.prg_reg[w] = static_cast<uint8_t>(prg_bank_count() - 1);
        mapper005.ram_page[w] = ROM_PAGE;
    }
    for (uint8_t i = 4; i < 8; ++i) mapper005.chr_sprite[i] = mapper005.chr_background[i] = i;
    mapper005.irq_line = mapper005.irq_enable = mapper005.irq_status = 0;
    std::memset(mapper005_prg_ram, 0, sizeof mapper005_prg_ram);
    std::memset(mapper005_exram, 0, sizeof mapper005_exram);
    std::memset(mapper005_fill_table, 0, sizeof mapper005_fill_table);

    mapper005.last_set = mapper005.in_frame = mapper005.line_count = mapper005.irq_pending = 0;
    mapper005.quiet_cycles = mapper005.same_fetches = mapper005.fetch_phase = 0;
    mapper005.last_fetch = 0;
    mapper005.split_ctrl = mapper005.split_scroll = mapper005.split_bank = mapper005.chr_upper = 0;
    mapper005.fetch_tile = mapper005.split_now = mapper005.split_column = mapper005.split_name = 0;
    mapper005.split_y = mapper005.ext_byte = 0;
    BoardSetup setup{.write = mapper005_write,
                     .sram_write = mapper005_sram_write,
                     .exp_write = mapper005_exp_write,
                     .exp_read = mapper005_exp_read,
                     .own_memory = {{mapper005_prg_ram, sizeof mapper005_prg_ram},
                                    {mapper005_exram[0], sizeof mapper005_exram},
                                    {mapper005_fill_table, sizeof mapper005_fill_table}},
                     .state = {&mapper005, sizeof mapper005}};
    // The exact machine shows the board its fetches; the handheld machine
    // ticks it once a line.
    if (board_on_exact_machine()) {
        setup.render_hook = mapper005_exact_render_hook;
        setup.ppu_address = mapper005_ppu_address;
        setup.cpu_cycle = mapper005_cpu_cycle;
        setup.cpu_quiet = mapper005_cpu_quiet;
        setup.cpu_cycles = mapper005_cpu_cycles;
        setup.ppu_fetch = mapper005_ppu_fetch;
    } else {
        setup.hsync = mapper005_hsync;
        setup.render_hook = mapper005_render_hook;
    }
    board_finish_init(mapper005_init, setup);
}
