// The 2A03's 6502 core, cycle by cycle.
//
// Each helper below is one cycle or a run of them, in the order the console
// makes its accesses: an instruction reads its opcode, its operands, the
// dummy reads of indexed addressing that the console makes at the address
// before its high byte is fixed, and read-modify-write instructions write the
// old value back before the new one. The decimal flag is kept but the 2A03
// has no decimal arithmetic.
//
// Interrupts: the NMI input goes through an edge detector and the IRQ input
// through a level detector, both sampled at the end of every cycle. The core
// polls them there (NMI seen, or IRQ low and I clear); the level detector's
// output reaches the poll a cycle after it sampled. An instruction's last
// cycle acts on the poll made at the end of the cycle before it, which is
// why CLI, SEI and PLP change the I flag one instruction late and RTI does
// not.
#include "cpu/exact_cpu.h"

#include <cstddef>
#include <cstring>

#include "apu/exact_apu.h"
#include "apu/exact_apu_state.h"
#include "core/exact_emu.h"
#include "mappers/mapper.h"
#include "ppu/exact_ppu.h"

ExactCpuState exact_cpu;
ExactLoopWatch exact_loop_watch;
uint8_t exact_cpu_attention = 1;
bool exact_cpu_lazy_boards = true;

namespace {

ExactCpuState& c = exact_cpu;

enum : uint8_t {
    C_FLAG = 0x01,
    Z_FLAG = 0x02,
    I_FLAG = 0x04,
    D_FLAG = 0x08,
    B_FLAG = 0x10,
    U_FLAG = 0x20,
    V_FLAG = 0x40,
    N_FLAG = 0x80,
};

// ---- Cycles -------------------------------------------------------------------

// The first cycle whose start may have more to do than count: the picture
// unit's next event, the sound unit's (and the cycle before it, when the
// frame interrupt rises), a board that counts cycles, a DMA waiting; always
// zero on a PAL clock. Cycles from there on take cycle_begin_full; the quiet
// ones before it only count. Whatever may move one of those events nearer
// zeroes it: an access beyond work RAM and program memory, the picture unit
// catching up at a cycle's end, a loop skipped, a step from outside.
//
// While cycles are quiet the interrupt detectors also rest (attention
// clear, interrupt_state zero): a quiet cycle that reads or writes work RAM
// or program memory ends without looking at them. Whatever may wake them
// between cycles zeroes it too.
uint64_t quiet_until = 0;
// The same on a PAL clock, whose quiet cycles take the out-of-line path
// (they count the fifth cycle's fourth dot) but skip the rest of a full one
// and end as a full one does.
uint64_t pal_quiet_until = 0;

inline void stop_quiet() {
    quiet_until = 0;
    pal_quiet_until = 0;
}

// A board clocked lazily (mapper_cpu_quiet) has been handed the cycles
// before this one.
uint64_t board_clocked_to = 0;

inline bool lazy_board() { return mapper_cpu_quiet && exact_cpu_lazy_boards; }

inline void board_catch_up(uint64_t through) {
    if (through <= board_clocked_to) return;
    if (mapper_cpu_cycles) {
        // Handed only cycles it said were quiet, the board moves no output;
        // should it, the cycle's end looks.
        const uint8_t line = irq_line;
        mapper_cpu_cycles(static_cast<uint32_t>(through - board_clocked_to));
        if (irq_line != line) exact_cpu_attention = 1;
    }
    board_clocked_to = through;
}

// The cycles from next_cycle on that can be quiet, with the machine as it is
// now (a cycle's start counted, its access made or not yet).
void plan_quiet(uint64_t next_cycle) {
    stop_quiet();
    if (mapper_cpu_cycle != mapper_default_cpu_cycle && !lazy_board()) return;
    const ExactPpuState& s = exact_ppu_state;
    const ExactApuState& a = exact_apu_state;
    if (c.oam_dma_pending || a.dmc.dma_wanted) return;
    // A quiet cycle adds 3 dots (PAL: at most 4) and must leave owed below
    // event_in; it moves now on by one and must leave now + 1 below
    // next_event.
    const int32_t dots = s.region == REGION_PAL ? 4 : 3;
    if (s.owed >= s.event_in - dots || a.now + 2 >= a.next_event) return;
    uint64_t n = a.next_event - a.now - 2;
    const uint32_t room = static_cast<uint32_t>(s.event_in - 1 - s.owed);
    const uint32_t ppu = dots == 4 ? room / 4 : room / 3;
    if (ppu < n) n = ppu;
    if (lazy_board()) {
        board_catch_up(next_cycle);
        const uint32_t board = mapper_cpu_quiet();
        if (board < n) n = board;
    }
    if (dots == 4) pal_quiet_until = next_cycle + n;
    else quiet_until = next_cycle + n;
}

__attribute__((always_inline)) inline void cycle_begin_full() {
    exact_ppu_cpu_cycle();
    // exact_apu_cpu_cycle, counted here so the common cycle makes no call.
    // The frame interrupt rises a cycle before its step (irq_input).
    ExactApuState& a = exact_apu_state;
    if (++a.now + 1 >= a.next_event) [[unlikely]] {
        if (a.now >= a.next_event) exact_apu_events_due();
        exact_cpu_attention = 1;
    }
    // Boards that count CPU cycles (M2) see each one, a lazily clocked one
    // the quiet cycles before it as a count. Of what the cycle's end samples,
    // such a board moves only its IRQ output (a board that runs the picture
    // unit from here has the run ask for the sampling itself), so the inputs
    // are sampled again only when that moved.
    if (mapper_cpu_cycle != mapper_default_cpu_cycle) {
        board_catch_up(c.cycles);
        const uint8_t line = irq_line;
        mapper_cpu_cycle();
        board_clocked_to = c.cycles + 1;
        if (irq_line != line) exact_cpu_attention = 1;
        if (!lazy_board()) {
            stop_quiet();
            return;
        }
    }
    plan_quiet(c.cycles + 1);
}

__attribute__((always_inline)) inline void cycle_begin() {
    if (c.cycles >= quiet_until) [[unlikely]] {
        cycle_begin_full();
        return;
    }
    exact_ppu_state.owed += 3;
    ++exact_apu_state.now;
}

// exact_bus_irq with the sound unit's plain cases read here: only a frame
// step due next cycle needs the full answer.
__attribute__((always_inline)) inline bool irq_input() {
    if (irq_line != irq_idle) return true;
    const ExactApuState& a = exact_apu_state;
    if (a.frame.irq_flag || a.dmc.irq_flag) return true;
    return a.frame.next == a.now + 1 && exact_apu_irq();
}

// The interrupt detectors and polls, which stay at rest (all four clear)
// while their inputs do: exact_cpu_attention says when one may have changed.
inline uint32_t interrupt_state() {
    uint32_t v;
    std::memcpy(&v, &c.nmi_flag, sizeof v);
    return v;
}
static_assert(offsetof(ExactCpuState, reset_pending) == offsetof(ExactCpuState, jammed) + 1);
static_assert(offsetof(ExactCpuState, irq_flag) == offsetof(ExactCpuState, nmi_flag) + 1 &&
              offsetof(ExactCpuState, poll_now) == offsetof(ExactCpuState, nmi_flag) + 2 &&
              offsetof(ExactCpuState, poll_before) == offsetof(ExactCpuState, nmi_flag) + 3);

__attribute__((noinline)) void cycle_end_inputs() {
    exact_cpu_attention = 0;
    if (exact_ppu_state.owed >= exact_ppu_state.event_in) stop_quiet();
    c.poll_before = c.poll_now;
    const uint8_t nmi = exact_ppu_nmi() ? 1 : 0;
    if (nmi && !c.nmi_level) c.nmi_flag = 1;
    c.nmi_level = nmi;
    // A board's IRQ output low at the end of this cycle counts for the poll
    // made here: what matters is the line at the end of an instruction's
    // second-to-last cycle. (The sound unit's own flags come a cycle ahead
    // through irq_input, so they take the detector's path.)
    c.poll_now = c.nmi_flag | ((c.irq_flag | (irq_line != irq_idle)) & !(c.p & I_FLAG));
    // With I set the sample cannot reach a poll before I is cleared, and
    // what clears it samples again (set_status).
    c.irq_flag = !(c.p & I_FLAG) && irq_input();
    if (interrupt_state()) stop_quiet();
}

__attribute__((always_inline)) inline void cycle_end() {
    if (exact_cpu_attention | interrupt_state()) [[unlikely]]
        cycle_end_inputs();
    ++c.cycles;
}

// A cycle the CPU is halted in (DMA): the detectors run, the polls stay
// what the halted instruction made them.
inline void halted_cycle_end() {
    const uint8_t nmi = exact_ppu_nmi() ? 1 : 0;
    if (nmi && !c.nmi_level) c.nmi_flag = 1;
    c.nmi_level = nmi;
    c.irq_flag = exact_bus_irq() ? 1 : 0;
    ++c.cycles;
}

uint8_t halted_read(uint16_t address) {
    cycle_begin_full();
    const uint8_t v = exact_bus_read(address);
    halted_cycle_end();
    return v;
}

// The DMA unit takes over at a read cycle: a halt cycle, then get cycles
// (even) and put cycles (odd). The sample fetch needs one more cycle after
// the halt before its get; the sprite copy reads on gets and writes $2004 on
// puts. Cycles neither uses repeat the read the CPU was about to make, which
// is what a halted 2A03 puts on the bus (so $2007 and the controller ports
// see extra reads). A sample fetch asked for during the sprite copy still
// takes its own halt and dummy cycles, in the copy's cycles, before its get.
__attribute__((noinline)) void run_dma(uint16_t address) {
    exact_loop_watch.effect = 1;
    exact_cpu_attention = 1;
    bool oam = c.oam_dma_pending != 0;
    bool dmc = exact_apu_dmc_pending();
    c.oam_dma_pending = 0;
    const uint16_t oam_source = static_cast<uint16_t>(c.oam_dma_page << 8);
    halted_read(address);
    // Cycles before the sample fetch may get: its dummy cycle after the halt
    // just made.
    int dmc_wait = 1;
    unsigned oam_index = 0;
    bool oam_loaded = false;
    uint8_t oam_latch = 0;
    while (oam || dmc) {
        const bool get = (c.cycles & 1) == 0;
        if (get && dmc && dmc_wait == 0) {
            const uint8_t v = halted_read(exact_apu_dmc_address());
            exact_apu_dmc_fill(v);
            dmc = false;
        } else if (get && oam && !oam_loaded) {
            oam_latch = halted_read(static_cast<uint16_t>(oam_source | oam_index));
            oam_loaded = true;
        } else if (!get && oam_loaded) {
            cycle_begin_full();
            exact_bus_write(0x2004, oam_latch);
            halted_cycle_end();
            oam_loaded = false;
            if (++oam_index == 256) oam = false;
        } else {
            halted_read(address);
        }
        if (dmc && dmc_wait) --dmc_wait;
        if (!dmc && exact_apu_dmc_pending()) {
            dmc = true;
            dmc_wait = 2;  // its halt, then its dummy cycle
        }
    }
}

// After a cycle whose access went beyond work RAM and program memory, which
// may have moved any event: the cycles after it are planned anew once the
// detectors rest.
__attribute__((always_inline)) inline void plan_after_access() {
    if (exact_cpu_attention | interrupt_state()) stop_quiet();
    else plan_quiet(c.cycles);
}

// A DMA waiting keeps the cycles from being quiet.
__attribute__((always_inline)) inline void read_cycle_begin_full(uint16_t address) {
    if (c.oam_dma_pending || exact_apu_state.dmc.dma_wanted) [[unlikely]]
        run_dma(address);
    cycle_begin_full();
}

// A quiet cycle's start on a PAL clock.
__attribute__((always_inline)) inline void pal_quiet_cycle_begin() {
    ExactPpuState& s = exact_ppu_state;
    int dots = 3;
    if (++s.pal_phase >= 5) {
        s.pal_phase = 0;
        dots = 4;
    }
    s.owed += dots;
    ++exact_apu_state.now;
}

__attribute__((noinline)) uint8_t read_full(uint16_t address) {
    if (c.cycles < pal_quiet_until) pal_quiet_cycle_begin();
    else read_cycle_begin_full(address);
    const uint8_t v = exact_bus_read(address);
    cycle_end();
    if (address >= 0x2000 && address < 0x8000) plan_after_access();
    return v;
}

// A quiet cycle's access beyond work RAM and program memory.
__attribute__((noinline)) uint8_t read_other(uint16_t address) {
    const uint8_t v = exact_bus_read_other(address);
    cycle_end();
    plan_after_access();
    return v;
}

__attribute__((always_inline)) inline void quiet_cycle_begin() {
    exact_ppu_state.owed += 3;
    ++exact_apu_state.now;
}

__attribute__((always_inline)) inline uint8_t read(uint16_t address) {
    if (c.cycles >= quiet_until) [[unlikely]] return read_full(address);
    quiet_cycle_begin();
    uint8_t v;
    if (address >= 0x8000) v = exact_bus.open_bus = prg_bank[(address >> 13) & 3][address & 0x1FFF];
    else if (address < 0x2000) v = exact_bus.open_bus = ram[address & 0x07FF];
    else return read_other(address);
    ++c.cycles;
    return v;
}

__attribute__((noinline)) void write_full(uint16_t address, uint8_t value) {
    if (c.cycles < pal_quiet_until) pal_quiet_cycle_begin();
    else cycle_begin_full();
    exact_bus_write(address, value);
    cycle_end();
    if (address >= 0x2000) plan_after_access();
}

__attribute__((noinline)) void write_other(uint16_t address, uint8_t value) {
    exact_bus_write_other(address, value);
    cycle_end();
    plan_after_access();
}

__attribute__((always_inline)) inline void write(uint16_t address, uint8_t value) {
    exact_loop_watch.effect = 1;
    if (c.cycles >= quiet_until) [[unlikely]] return write_full(address, value);
    quiet_cycle_begin();
    exact_bus.open_bus = value;
    if (address >= 0x2000) return write_other(address, value);
    ram[address & 0x07FF] = value;
    ++c.cycles;
}

__attribute__((always_inline)) inline uint8_t fetch() { return read(c.pc++); }

__attribute__((always_inline)) inline uint16_t fetch16() {
    const uint8_t lo = fetch();
    return static_cast<uint16_t>(lo | (fetch() << 8));
}

inline void push(uint8_t v) {
    write(static_cast<uint16_t>(0x100 | c.s), v);
    --c.s;
}

inline uint8_t pull() {
    ++c.s;
    return read(static_cast<uint16_t>(0x100 | c.s));
}

// ---- Addressing ---------------------------------------------------------------
// Each returns the effective address after the cycles that lead up to the
// access itself.

inline uint16_t zero_page_indexed(uint8_t index) {
    const uint8_t base = fetch();
    read(base);
    return static_cast<uint8_t>(base + index);
}

// A read crosses to the next page only after a dummy read at the address
// whose high byte is not yet fixed; stores and read-modify-writes always
// make that read.
inline uint16_t absolute_indexed_read(uint8_t index) {
    const uint16_t base = fetch16();
    const uint16_t address = static_cast<uint16_t>(base + index);
    if ((base ^ address) & 0x100) read(static_cast<uint16_t>((base & 0xFF00) | (address & 0xFF)));
    return address;
}

inline uint16_t absolute_indexed_write(uint8_t index) {
    const uint16_t base = fetch16();
    const uint16_t address = static_cast<uint16_t>(base + index);
    read(static_cast<uint16_t>((base & 0xFF00) | (address & 0xFF)));
    return address;
}

inline uint16_t indexed_indirect() {
    const uint8_t base = fetch();
    read(base);
    const uint8_t pointer = static_cast<uint8_t>(base + c.x);
    const uint8_t lo = read(pointer);
    return static_cast<uint16_t>(lo | (read(static_cast<uint8_t>(pointer + 1)) << 8));
}

inline uint16_t indirect_base() {
    const uint8_t pointer = fetch();
    const uint8_t lo = read(pointer);
    return static_cast<uint16_t>(lo | (read(static_cast<uint8_t>(pointer + 1)) << 8));
}

inline uint16_t indirect_indexed_read() {
    const uint16_t base = indirect_base();
    const uint16_t address = static_cast<uint16_t>(base + c.y);
    if ((base ^ address) & 0x100) read(static_cast<uint16_t>((base & 0xFF00) | (address & 0xFF)));
    return address;
}

inline uint16_t indirect_indexed_write() {
    const uint16_t base = indirect_base();
    const uint16_t address = static_cast<uint16_t>(base + c.y);
    read(static_cast<uint16_t>((base & 0xFF00) | (address & 0xFF)));
    return address;
}

// ---- Operations -----------------------------------------------------------------

inline void set_nz(uint8_t v) { c.p = static_cast<uint8_t>((c.p & ~(N_FLAG | Z_FLAG)) | (v & N_FLAG) | (v ? 0 : Z_FLAG)); }

inline void set_flag(uint8_t flag, bool on) { c.p = static_cast<uint8_t>(on ? (c.p | flag) : (c.p & ~flag)); }

// A new status from CLI, PLP or RTI, after its cycle's sample: clearing I
// takes the IRQ sample the cycle would have taken with I clear.
inline void set_status(uint8_t p) {
    const bool was_masked = c.p & I_FLAG;
    c.p = p;
    if (was_masked && !(p & I_FLAG)) {
        c.irq_flag = exact_bus_irq();
        stop_quiet();
    }
}

inline void op_adc(uint8_t v) {
    const unsigned sum = c.a + v + (c.p & C_FLAG);
    set_flag(V_FLAG, (~(c.a ^ v) & (c.a ^ sum) & 0x80) != 0);
    set_flag(C_FLAG, sum > 0xFF);
    set_nz(c.a = static_cast<uint8_t>(sum));
}

inline void compare(uint8_t reg, uint8_t v) {
    set_flag(C_FLAG, reg >= v);
    set_nz(static_cast<uint8_t>(reg - v));
}

inline void op_bit(uint8_t v) {
    c.p = static_cast<uint8_t>((c.p & ~(N_FLAG | V_FLAG | Z_FLAG)) | (v & (N_FLAG | V_FLAG)) | ((c.a & v) ? 0 : Z_FLAG));
}

inline uint8_t op_asl(uint8_t v) {
    set_flag(C_FLAG, v & 0x80);
    v = static_cast<uint8_t>(v << 1);
    set_nz(v);
    return v;
}

inline uint8_t op_lsr(uint8_t v) {
    set_flag(C_FLAG, v & 1);
    v = static_cast<uint8_t>(v >> 1);
    set_nz(v);
    return v;
}

inline uint8_t op_rol(uint8_t v) {
    const uint8_t carry = c.p & C_FLAG;
    set_flag(C_FLAG, v & 0x80);
    v = static_cast<uint8_t>((v << 1) | carry);
    set_nz(v);
    return v;
}

inline uint8_t op_ror(uint8_t v) {
    const uint8_t carry = c.p & C_FLAG;
    set_flag(C_FLAG, v & 1);
    v = static_cast<uint8_t>((v >> 1) | (carry << 7));
    set_nz(v);
    return v;
}

inline uint8_t op_inc(uint8_t v) {
    set_nz(++v);
    return v;
}

inline uint8_t op_dec(uint8_t v) {
    set_nz(--v);
    return v;
}

inline uint8_t op_slo(uint8_t v) {
    v = op_asl(v);
    set_nz(c.a |= v);
    return v;
}

inline uint8_t op_rla(uint8_t v) {
    v = op_rol(v);
    set_nz(c.a &= v);
    return v;
}

inline uint8_t op_sre(uint8_t v) {
    v = op_lsr(v);
    set_nz(c.a ^= v);
    return v;
}

inline uint8_t op_rra(uint8_t v) {
    v = op_ror(v);
    op_adc(v);
    return v;
}

inline uint8_t op_dcp(uint8_t v) {
    --v;
    compare(c.a, v);
    return v;
}

inline uint8_t op_isb(uint8_t v) {
    ++v;
    op_adc(static_cast<uint8_t>(~v));
    return v;
}

// The unstable immediate forms mix in the bus's analog state. XAA takes the
// $EE most consoles show; LXA the $FF of the 2A03s the public tests were
// checked on (so it loads the operand into A and X).
constexpr uint8_t UNSTABLE_MAGIC = 0xEE;
constexpr uint8_t LXA_MAGIC = 0xFF;

inline void op_lxa(uint8_t v) { set_nz(c.a = c.x = static_cast<uint8_t>((c.a | LXA_MAGIC) & v)); }

inline void op_xaa(uint8_t v) { set_nz(c.a = static_cast<uint8_t>((c.a | UNSTABLE_MAGIC) & c.x & v)); }

inline void op_anc(uint8_t v) {
    set_nz(c.a &= v);
    set_flag(C_FLAG, c.a & 0x80);
}

inline void op_alr(uint8_t v) { c.a = op_lsr(static_cast<uint8_t>(c.a & v)); }

inline void op_arr(uint8_t v) {
    c.a = static_cast<uint8_t>(((c.a & v) >> 1) | ((c.p & C_FLAG) << 7));
    set_nz(c.a);
    set_flag(C_FLAG, c.a & 0x40);
    set_flag(V_FLAG, ((c.a >> 6) ^ (c.a >> 5)) & 1);
}

inline void op_axs(uint8_t v) {
    const uint8_t ax = c.a & c.x;
    set_flag(C_FLAG, ax >= v);
    set_nz(c.x = static_cast<uint8_t>(ax - v));
}

inline void op_las(uint8_t v) { set_nz(c.a = c.x = c.s = static_cast<uint8_t>(v & c.s)); }

template <class Op>
inline void modify(uint16_t address, Op op) {
    uint8_t v = read(address);
    write(address, v);
    v = op(v);
    write(address, v);
}

// SHA, SHX, SHY, TAS: the stored value is ANDed with the high byte of the
// base address plus one; when the index crosses a page, that value also
// replaces the high byte of the address written.
inline void store_high_and(uint16_t base, uint8_t index, uint8_t reg) {
    const uint16_t address = static_cast<uint16_t>(base + index);
    read(static_cast<uint16_t>((base & 0xFF00) | (address & 0xFF)));
    const uint8_t v = static_cast<uint8_t>(reg & ((base >> 8) + 1));
    const uint16_t target = ((base ^ address) & 0x100) ? static_cast<uint16_t>((v << 8) | (address & 0xFF)) : address;
    write(target, v);
}

// ---- Idle loops ----------------------------------------------------------------
// A loop that comes back to where it began with the same registers, having
// written nothing, read nothing but work RAM and program memory, and met no
// interrupt or DMA, makes every further pass the same: only the CPU changes
// what it reads. Its passes can then be counted instead of run, up to the
// first cycle at which something outside could change: the picture unit's
// NMI line or frame end, the sound unit's next event, the frame's limit.
// Boards that count CPU cycles see each one, so they run every pass.

struct LoopRecord {
    uint64_t cycles;
    uint16_t pc;
    uint8_t a, x, y, s, p, nmi_level;
    bool valid;
};
LoopRecord loop;

bool loop_same() {
    return loop.valid && !exact_loop_watch.effect && loop.pc == c.pc && loop.a == c.a && loop.x == c.x &&
           loop.y == c.y && loop.s == c.s && loop.p == c.p && loop.nmi_level == c.nmi_level;
}

// Cycles that can pass with nothing outside the CPU changing (but the
// picture unit's flags, which a $2002 read sees).
uint64_t idle_horizon() {
    if (c.poll_before || c.poll_now || c.nmi_flag || c.irq_flag || c.oam_dma_pending || c.jammed) return 0;
    // The picture has ended in this step: the frame ends with it, where it
    // would without the skip.
    if (exact_ppu_frame_done) return 0;
    if (mapper_cpu_cycle != mapper_default_cpu_cycle && !lazy_board()) return 0;
    const ExactApuState& a = exact_apu_state;
    if (a.dmc.dma_wanted) return 0;
    // The frame interrupt rises a cycle before its step.
    if (a.next_event <= a.now + 2) return 0;
    uint64_t horizon = a.next_event - a.now - 2;
    const int32_t ppu = exact_ppu_quiet_cycles();
    if (ppu <= 0) return 0;
    if (static_cast<uint64_t>(ppu) < horizon) horizon = static_cast<uint64_t>(ppu);
    const uint64_t frame_end = exact_bus.frame_start + EXACT_FRAME_CYCLES_MAX;
    if (frame_end <= c.cycles + 1) return 0;
    if (frame_end - c.cycles - 1 < horizon) horizon = frame_end - c.cycles - 1;
    if (lazy_board()) {
        board_catch_up(c.cycles);
        const uint32_t board = mapper_cpu_quiet();
        if (board < horizon) horizon = board;
    }
    return horizon;
}

// Passes whose one outside access is a $2002 read that changes nothing:
// each is the same as the last while the read would return the same value,
// which the picture unit answers up to the read's dot. The first pass whose
// read would differ is left to run, the unit's dots for it handed back.
uint64_t replay_status_passes(uint64_t period, uint64_t horizon) {
    const ExactLoopWatch& w = exact_loop_watch;
    const uint32_t offset = static_cast<uint32_t>(w.status_cycle + 1 - loop.cycles);
    if (offset > period) return 0;
    ExactPpuState& ps = exact_ppu_state;
    uint64_t done = 0;
    while (done + period <= horizon) {
        const int32_t owed = ps.owed;
        const uint8_t phase = ps.pal_phase;
        exact_ppu_advance(offset);
        const int32_t added = ps.owed - owed;
        uint8_t value;
        if (!exact_ppu_peek_status(value) || value != w.status_value) {
            ps.owed -= added;
            ps.pal_phase = phase;
            break;
        }
        exact_ppu_advance(static_cast<uint32_t>(period - offset));
        done += period;
    }
    return done;
}

// The program bytes at address, where reading them has no effect.
bool code_at(uint16_t address, const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
        const uint16_t a = static_cast<uint16_t>(address + i);
        if (a >= 0x2000 && a < 0x8000) return false;
        const uint8_t v = a >= 0x8000 ? prg_bank[(a - 0x8000) >> 13][a & 0x1FFF] : ram[a & 0x07FF];
        if (v != bytes[i]) return false;
    }
    return true;
}

// Delay loops count a register down, so no two passes are the same, but
// where they end is known: DEX / BNE and DEY / BNE back to the DEX, and
// SBC #k / CMP #k / BCS back to the SBC. Called at the taken branch, one
// pass after the last. The passes that come back to the loop's start and
// end before the horizon are done at once, with the flags the last of them
// leaves.
bool delay_loop_closed() {
    if (!loop.valid || exact_loop_watch.effect || exact_loop_watch.status_reads || loop.pc != c.pc) return false;
    if (loop.s != c.s || loop.nmi_level != c.nmi_level) return false;
    const uint64_t period = c.cycles - loop.cycles;
    static const uint8_t DEX_BNE[] = {0xCA, 0xD0, 0xFD};
    static const uint8_t DEY_BNE[] = {0x88, 0xD0, 0xFD};
    uint8_t* counter = nullptr;
    if (loop.a == c.a && loop.y == c.y && c.x == static_cast<uint8_t>(loop.x - 1) && code_at(c.pc, DEX_BNE, 3))
        counter = &c.x;
    else if (loop.a == c.a && loop.x == c.x && c.y == static_cast<uint8_t>(loop.y - 1) && code_at(c.pc, DEY_BNE, 3))
        counter = &c.y;
    if (counter) {
        // Passes come back while the count is above 1 at their start.
        const uint64_t horizon = idle_horizon();
        uint64_t passes = horizon / period;
        if (passes > static_cast<uint64_t>(*counter - 1)) passes = *counter - 1;
        if (!passes) return true;
        *counter = static_cast<uint8_t>(*counter - passes);
        set_nz(*counter);
        c.cycles += passes * period;
        exact_apu_state.now += passes * period;
        exact_ppu_advance(static_cast<uint32_t>(passes * period));
        return true;
    }
    const uint8_t k = static_cast<uint8_t>(loop.a - c.a);
    const uint8_t sbc_cmp_bcs[] = {0xE9, k, 0xC9, k, 0xB0, 0xFA};
    if (k == 0 || loop.x != c.x || loop.y != c.y || !(c.p & C_FLAG) || !code_at(c.pc, sbc_cmp_bcs, 6)) return false;
    // From the SBC with the carry set and A at least k, a pass comes back
    // while A is at least 2k at its start.
    const uint64_t horizon = idle_horizon();
    uint64_t passes = horizon / period;
    if (passes > static_cast<uint64_t>(c.a / k - 1)) passes = c.a / k - 1;
    if (!passes) return true;
    const uint8_t before = static_cast<uint8_t>(c.a - (passes - 1) * k);
    c.a = static_cast<uint8_t>(before - k);
    // The last pass: SBC leaves V (and C, N, Z that CMP replaces), CMP
    // leaves C set, Z and N of A - k.
    set_flag(V_FLAG, ((before ^ c.a) & (before ^ k) & 0x80) != 0);
    compare(c.a, k);
    c.cycles += passes * period;
    exact_apu_state.now += passes * period;
    exact_ppu_advance(static_cast<uint32_t>(passes * period));
    return true;
}

// At a jump or taken branch, with the PC at its target and the instruction
// done.
__attribute__((noinline)) void loop_closed() {
    ExactLoopWatch& w = exact_loop_watch;
    if (!loop_same()) {
        if (delay_loop_closed()) {
            exact_cpu_attention = 1;
            stop_quiet();
        }
    } else if (w.status_reads == 0 || (w.status_reads == 1 && !exact_ppu_board_watches())) {
        const uint64_t period = c.cycles - loop.cycles;
        const uint64_t horizon = idle_horizon();
        if (period && horizon >= period) {
            uint64_t n;
            if (w.status_reads) {
                n = replay_status_passes(period, horizon);
            } else {
                n = horizon / period * period;
                exact_ppu_advance(static_cast<uint32_t>(n));
            }
            c.cycles += n;
            exact_apu_state.now += n;
            exact_cpu_attention = 1;
            stop_quiet();
        }
    }
    loop = {c.cycles, c.pc, c.a, c.x, c.y, c.s, c.p, c.nmi_level, true};
    w.effect = 0;
    w.status_reads = 0;
}

__attribute__((always_inline)) inline void branch(bool taken) {
    const int8_t offset = static_cast<int8_t>(fetch());
    if (!taken) return;
    // A taken branch that stays in its page makes no poll of its own: the
    // interrupt waits for the end of the next instruction unless it was
    // already seen before the offset fetch.
    const uint8_t polled = c.poll_before;
    read(c.pc);
    const uint16_t target = static_cast<uint16_t>(c.pc + offset);
    if ((target ^ c.pc) & 0x100) {
        read(static_cast<uint16_t>((c.pc & 0xFF00) | (target & 0xFF)));
    } else {
        c.poll_before = polled;
        if (polled) stop_quiet();
    }
    c.pc = target;
    if (cpu_skip_idle) loop_closed();
}

// The interrupt sequence, shared by BRK, NMI, IRQ and reset. An NMI seen by
// the time the status is pushed takes the vector of whatever started it.
enum Sequence : uint8_t { SEQ_BRK, SEQ_IRQ, SEQ_RESET };

void interrupt(Sequence kind) {
    exact_loop_watch.effect = 1;
    exact_cpu_attention = 1;
    stop_quiet();
    if (kind == SEQ_BRK) {
        fetch();
    } else {
        read(c.pc);
        read(c.pc);
    }
    if (kind == SEQ_RESET) {
        // The reset line turns the pushes into reads.
        read(static_cast<uint16_t>(0x100 | c.s--));
        read(static_cast<uint16_t>(0x100 | c.s--));
    } else {
        push(static_cast<uint8_t>(c.pc >> 8));
        push(static_cast<uint8_t>(c.pc));
    }
    uint16_t vector = 0xFFFE;
    if (kind == SEQ_RESET) {
        vector = 0xFFFC;
    } else if (c.nmi_flag) {
        vector = 0xFFFA;
        c.nmi_flag = 0;
    } else if (kind == SEQ_IRQ) {
        exact_bus_irq_taken();
    }
    if (kind == SEQ_RESET) read(static_cast<uint16_t>(0x100 | c.s--));
    else push(static_cast<uint8_t>(c.p | U_FLAG | (kind == SEQ_BRK ? B_FLAG : 0)));
    c.p |= I_FLAG;
    const uint8_t lo = read(vector);
    c.pc = static_cast<uint16_t>(lo | (read(static_cast<uint16_t>(vector + 1)) << 8));
}

// KIL: the core stops fetching; the bus sits idle until a reset.
void jam() {
    read(c.pc);
    c.jammed = 1;
}

__attribute__((always_inline)) inline void execute(uint8_t opcode) {
    switch (opcode) {
        case 0x01:  // ORA izx
            { const uint8_t v = read(indexed_indirect()); set_nz(c.a |= v); }
            break;
        case 0x02:  // KIL imp
            jam();
            break;
        case 0x03:  // SLO izx
            modify(indexed_indirect(), op_slo);
            break;
        case 0x04:  // NOPR zp
            { const uint8_t v = read(fetch()); (void)v; }
            break;
        case 0x05:  // ORA zp
            { const uint8_t v = read(fetch()); set_nz(c.a |= v); }
            break;
        case 0x06:  // ASL zp
            modify(fetch(), op_asl);
            break;
        case 0x07:  // SLO zp
            modify(fetch(), op_slo);
            break;
        case 0x09:  // ORA imm
            { const uint8_t v = fetch(); set_nz(c.a |= v); }
            break;
        case 0x0A:  // ASL acc
            read(c.pc); c.a = op_asl(c.a);
            break;
        case 0x0B:  // ANC imm
            { const uint8_t v = fetch(); op_anc(v); }
            break;
        case 0x0C:  // NOPR abs
            { const uint8_t v = read(fetch16()); (void)v; }
            break;
        case 0x0D:  // ORA abs
            { const uint8_t v = read(fetch16()); set_nz(c.a |= v); }
            break;
        case 0x0E:  // ASL abs
            modify(fetch16(), op_asl);
            break;
        case 0x0F:  // SLO abs
            modify(fetch16(), op_slo);
            break;
        case 0x11:  // ORA izy
            { const uint8_t v = read(indirect_indexed_read()); set_nz(c.a |= v); }
            break;
        case 0x12:  // KIL imp
            jam();
            break;
        case 0x13:  // SLO izy
            modify(indirect_indexed_write(), op_slo);
            break;
        case 0x14:  // NOPR zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); (void)v; }
            break;
        case 0x15:  // ORA zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); set_nz(c.a |= v); }
            break;
        case 0x16:  // ASL zpx
            modify(zero_page_indexed(c.x), op_asl);
            break;
        case 0x17:  // SLO zpx
            modify(zero_page_indexed(c.x), op_slo);
            break;
        case 0x19:  // ORA aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); set_nz(c.a |= v); }
            break;
        case 0x1A:  // NOPI imp
            read(c.pc);
            break;
        case 0x1B:  // SLO aby
            modify(absolute_indexed_write(c.y), op_slo);
            break;
        case 0x1C:  // NOPR abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); (void)v; }
            break;
        case 0x1D:  // ORA abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); set_nz(c.a |= v); }
            break;
        case 0x1E:  // ASL abx
            modify(absolute_indexed_write(c.x), op_asl);
            break;
        case 0x1F:  // SLO abx
            modify(absolute_indexed_write(c.x), op_slo);
            break;
        case 0x21:  // AND izx
            { const uint8_t v = read(indexed_indirect()); set_nz(c.a &= v); }
            break;
        case 0x22:  // KIL imp
            jam();
            break;
        case 0x23:  // RLA izx
            modify(indexed_indirect(), op_rla);
            break;
        case 0x24:  // BIT zp
            { const uint8_t v = read(fetch()); op_bit(v); }
            break;
        case 0x25:  // AND zp
            { const uint8_t v = read(fetch()); set_nz(c.a &= v); }
            break;
        case 0x26:  // ROL zp
            modify(fetch(), op_rol);
            break;
        case 0x27:  // RLA zp
            modify(fetch(), op_rla);
            break;
        case 0x29:  // AND imm
            { const uint8_t v = fetch(); set_nz(c.a &= v); }
            break;
        case 0x2A:  // ROL acc
            read(c.pc); c.a = op_rol(c.a);
            break;
        case 0x2B:  // ANC imm
            { const uint8_t v = fetch(); op_anc(v); }
            break;
        case 0x2C:  // BIT abs
            { const uint8_t v = read(fetch16()); op_bit(v); }
            break;
        case 0x2D:  // AND abs
            { const uint8_t v = read(fetch16()); set_nz(c.a &= v); }
            break;
        case 0x2E:  // ROL abs
            modify(fetch16(), op_rol);
            break;
        case 0x2F:  // RLA abs
            modify(fetch16(), op_rla);
            break;
        case 0x31:  // AND izy
            { const uint8_t v = read(indirect_indexed_read()); set_nz(c.a &= v); }
            break;
        case 0x32:  // KIL imp
            jam();
            break;
        case 0x33:  // RLA izy
            modify(indirect_indexed_write(), op_rla);
            break;
        case 0x34:  // NOPR zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); (void)v; }
            break;
        case 0x35:  // AND zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); set_nz(c.a &= v); }
            break;
        case 0x36:  // ROL zpx
            modify(zero_page_indexed(c.x), op_rol);
            break;
        case 0x37:  // RLA zpx
            modify(zero_page_indexed(c.x), op_rla);
            break;
        case 0x39:  // AND aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); set_nz(c.a &= v); }
            break;
        case 0x3A:  // NOPI imp
            read(c.pc);
            break;
        case 0x3B:  // RLA aby
            modify(absolute_indexed_write(c.y), op_rla);
            break;
        case 0x3C:  // NOPR abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); (void)v; }
            break;
        case 0x3D:  // AND abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); set_nz(c.a &= v); }
            break;
        case 0x3E:  // ROL abx
            modify(absolute_indexed_write(c.x), op_rol);
            break;
        case 0x3F:  // RLA abx
            modify(absolute_indexed_write(c.x), op_rla);
            break;
        case 0x41:  // EOR izx
            { const uint8_t v = read(indexed_indirect()); set_nz(c.a ^= v); }
            break;
        case 0x42:  // KIL imp
            jam();
            break;
        case 0x43:  // SRE izx
            modify(indexed_indirect(), op_sre);
            break;
        case 0x44:  // NOPR zp
            { const uint8_t v = read(fetch()); (void)v; }
            break;
        case 0x45:  // EOR zp
            { const uint8_t v = read(fetch()); set_nz(c.a ^= v); }
            break;
        case 0x46:  // LSR zp
            modify(fetch(), op_lsr);
            break;
        case 0x47:  // SRE zp
            modify(fetch(), op_sre);
            break;
        case 0x49:  // EOR imm
            { const uint8_t v = fetch(); set_nz(c.a ^= v); }
            break;
        case 0x4A:  // LSR acc
            read(c.pc); c.a = op_lsr(c.a);
            break;
        case 0x4B:  // ALR imm
            { const uint8_t v = fetch(); op_alr(v); }
            break;
        case 0x4D:  // EOR abs
            { const uint8_t v = read(fetch16()); set_nz(c.a ^= v); }
            break;
        case 0x4E:  // LSR abs
            modify(fetch16(), op_lsr);
            break;
        case 0x4F:  // SRE abs
            modify(fetch16(), op_sre);
            break;
        case 0x51:  // EOR izy
            { const uint8_t v = read(indirect_indexed_read()); set_nz(c.a ^= v); }
            break;
        case 0x52:  // KIL imp
            jam();
            break;
        case 0x53:  // SRE izy
            modify(indirect_indexed_write(), op_sre);
            break;
        case 0x54:  // NOPR zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); (void)v; }
            break;
        case 0x55:  // EOR zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); set_nz(c.a ^= v); }
            break;
        case 0x56:  // LSR zpx
            modify(zero_page_indexed(c.x), op_lsr);
            break;
        case 0x57:  // SRE zpx
            modify(zero_page_indexed(c.x), op_sre);
            break;
        case 0x59:  // EOR aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); set_nz(c.a ^= v); }
            break;
        case 0x5A:  // NOPI imp
            read(c.pc);
            break;
        case 0x5B:  // SRE aby
            modify(absolute_indexed_write(c.y), op_sre);
            break;
        case 0x5C:  // NOPR abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); (void)v; }
            break;
        case 0x5D:  // EOR abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); set_nz(c.a ^= v); }
            break;
        case 0x5E:  // LSR abx
            modify(absolute_indexed_write(c.x), op_lsr);
            break;
        case 0x5F:  // SRE abx
            modify(absolute_indexed_write(c.x), op_sre);
            break;
        case 0x61:  // ADC izx
            { const uint8_t v = read(indexed_indirect()); op_adc(v); }
            break;
        case 0x62:  // KIL imp
            jam();
            break;
        case 0x63:  // RRA izx
            modify(indexed_indirect(), op_rra);
            break;
        case 0x64:  // NOPR zp
            { const uint8_t v = read(fetch()); (void)v; }
            break;
        case 0x65:  // ADC zp
            { const uint8_t v = read(fetch()); op_adc(v); }
            break;
        case 0x66:  // ROR zp
            modify(fetch(), op_ror);
            break;
        case 0x67:  // RRA zp
            modify(fetch(), op_rra);
            break;
        case 0x69:  // ADC imm
            { const uint8_t v = fetch(); op_adc(v); }
            break;
        case 0x6A:  // ROR acc
            read(c.pc); c.a = op_ror(c.a);
            break;
        case 0x6B:  // ARR imm
            { const uint8_t v = fetch(); op_arr(v); }
            break;
        case 0x6D:  // ADC abs
            { const uint8_t v = read(fetch16()); op_adc(v); }
            break;
        case 0x6E:  // ROR abs
            modify(fetch16(), op_ror);
            break;
        case 0x6F:  // RRA abs
            modify(fetch16(), op_rra);
            break;
        case 0x71:  // ADC izy
            { const uint8_t v = read(indirect_indexed_read()); op_adc(v); }
            break;
        case 0x72:  // KIL imp
            jam();
            break;
        case 0x73:  // RRA izy
            modify(indirect_indexed_write(), op_rra);
            break;
        case 0x74:  // NOPR zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); (void)v; }
            break;
        case 0x75:  // ADC zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); op_adc(v); }
            break;
        case 0x76:  // ROR zpx
            modify(zero_page_indexed(c.x), op_ror);
            break;
        case 0x77:  // RRA zpx
            modify(zero_page_indexed(c.x), op_rra);
            break;
        case 0x79:  // ADC aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); op_adc(v); }
            break;
        case 0x7A:  // NOPI imp
            read(c.pc);
            break;
        case 0x7B:  // RRA aby
            modify(absolute_indexed_write(c.y), op_rra);
            break;
        case 0x7C:  // NOPR abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); (void)v; }
            break;
        case 0x7D:  // ADC abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); op_adc(v); }
            break;
        case 0x7E:  // ROR abx
            modify(absolute_indexed_write(c.x), op_ror);
            break;
        case 0x7F:  // RRA abx
            modify(absolute_indexed_write(c.x), op_rra);
            break;
        case 0x80:  // NOPR imm
            { const uint8_t v = fetch(); (void)v; }
            break;
        case 0x81:  // STA izx
            write(indexed_indirect(), c.a);
            break;
        case 0x82:  // NOPR imm
            { const uint8_t v = fetch(); (void)v; }
            break;
        case 0x83:  // SAX izx
            write(indexed_indirect(), static_cast<uint8_t>(c.a & c.x));
            break;
        case 0x84:  // STY zp
            write(fetch(), c.y);
            break;
        case 0x85:  // STA zp
            write(fetch(), c.a);
            break;
        case 0x86:  // STX zp
            write(fetch(), c.x);
            break;
        case 0x87:  // SAX zp
            write(fetch(), static_cast<uint8_t>(c.a & c.x));
            break;
        case 0x89:  // NOPR imm
            { const uint8_t v = fetch(); (void)v; }
            break;
        case 0x8B:  // XAA imm
            { const uint8_t v = fetch(); op_xaa(v); }
            break;
        case 0x8C:  // STY abs
            write(fetch16(), c.y);
            break;
        case 0x8D:  // STA abs
            write(fetch16(), c.a);
            break;
        case 0x8E:  // STX abs
            write(fetch16(), c.x);
            break;
        case 0x8F:  // SAX abs
            write(fetch16(), static_cast<uint8_t>(c.a & c.x));
            break;
        case 0x91:  // STA izy
            write(indirect_indexed_write(), c.a);
            break;
        case 0x92:  // KIL imp
            jam();
            break;
        case 0x94:  // STY zpx
            write(zero_page_indexed(c.x), c.y);
            break;
        case 0x95:  // STA zpx
            write(zero_page_indexed(c.x), c.a);
            break;
        case 0x96:  // STX zpy
            write(zero_page_indexed(c.y), c.x);
            break;
        case 0x97:  // SAX zpy
            write(zero_page_indexed(c.y), static_cast<uint8_t>(c.a & c.x));
            break;
        case 0x99:  // STA aby
            write(absolute_indexed_write(c.y), c.a);
            break;
        case 0x9D:  // STA abx
            write(absolute_indexed_write(c.x), c.a);
            break;
        case 0xA0:  // LDY imm
            { const uint8_t v = fetch(); set_nz(c.y = v); }
            break;
        case 0xA1:  // LDA izx
            { const uint8_t v = read(indexed_indirect()); set_nz(c.a = v); }
            break;
        case 0xA2:  // LDX imm
            { const uint8_t v = fetch(); set_nz(c.x = v); }
            break;
        case 0xA3:  // LAX izx
            { const uint8_t v = read(indexed_indirect()); set_nz(c.a = c.x = v); }
            break;
        case 0xA4:  // LDY zp
            { const uint8_t v = read(fetch()); set_nz(c.y = v); }
            break;
        case 0xA5:  // LDA zp
            { const uint8_t v = read(fetch()); set_nz(c.a = v); }
            break;
        case 0xA6:  // LDX zp
            { const uint8_t v = read(fetch()); set_nz(c.x = v); }
            break;
        case 0xA7:  // LAX zp
            { const uint8_t v = read(fetch()); set_nz(c.a = c.x = v); }
            break;
        case 0xA9:  // LDA imm
            { const uint8_t v = fetch(); set_nz(c.a = v); }
            break;
        case 0xAB:  // LXA imm
            { const uint8_t v = fetch(); op_lxa(v); }
            break;
        case 0xAC:  // LDY abs
            { const uint8_t v = read(fetch16()); set_nz(c.y = v); }
            break;
        case 0xAD:  // LDA abs
            { const uint8_t v = read(fetch16()); set_nz(c.a = v); }
            break;
        case 0xAE:  // LDX abs
            { const uint8_t v = read(fetch16()); set_nz(c.x = v); }
            break;
        case 0xAF:  // LAX abs
            { const uint8_t v = read(fetch16()); set_nz(c.a = c.x = v); }
            break;
        case 0xB1:  // LDA izy
            { const uint8_t v = read(indirect_indexed_read()); set_nz(c.a = v); }
            break;
        case 0xB2:  // KIL imp
            jam();
            break;
        case 0xB3:  // LAX izy
            { const uint8_t v = read(indirect_indexed_read()); set_nz(c.a = c.x = v); }
            break;
        case 0xB4:  // LDY zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); set_nz(c.y = v); }
            break;
        case 0xB5:  // LDA zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); set_nz(c.a = v); }
            break;
        case 0xB6:  // LDX zpy
            { const uint8_t v = read(zero_page_indexed(c.y)); set_nz(c.x = v); }
            break;
        case 0xB7:  // LAX zpy
            { const uint8_t v = read(zero_page_indexed(c.y)); set_nz(c.a = c.x = v); }
            break;
        case 0xB9:  // LDA aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); set_nz(c.a = v); }
            break;
        case 0xBB:  // LAS aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); op_las(v); }
            break;
        case 0xBC:  // LDY abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); set_nz(c.y = v); }
            break;
        case 0xBD:  // LDA abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); set_nz(c.a = v); }
            break;
        case 0xBE:  // LDX aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); set_nz(c.x = v); }
            break;
        case 0xBF:  // LAX aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); set_nz(c.a = c.x = v); }
            break;
        case 0xC0:  // CPY imm
            { const uint8_t v = fetch(); compare(c.y, v); }
            break;
        case 0xC1:  // CMP izx
            { const uint8_t v = read(indexed_indirect()); compare(c.a, v); }
            break;
        case 0xC2:  // NOPR imm
            { const uint8_t v = fetch(); (void)v; }
            break;
        case 0xC3:  // DCP izx
            modify(indexed_indirect(), op_dcp);
            break;
        case 0xC4:  // CPY zp
            { const uint8_t v = read(fetch()); compare(c.y, v); }
            break;
        case 0xC5:  // CMP zp
            { const uint8_t v = read(fetch()); compare(c.a, v); }
            break;
        case 0xC6:  // DEC zp
            modify(fetch(), op_dec);
            break;
        case 0xC7:  // DCP zp
            modify(fetch(), op_dcp);
            break;
        case 0xC9:  // CMP imm
            { const uint8_t v = fetch(); compare(c.a, v); }
            break;
        case 0xCB:  // AXS imm
            { const uint8_t v = fetch(); op_axs(v); }
            break;
        case 0xCC:  // CPY abs
            { const uint8_t v = read(fetch16()); compare(c.y, v); }
            break;
        case 0xCD:  // CMP abs
            { const uint8_t v = read(fetch16()); compare(c.a, v); }
            break;
        case 0xCE:  // DEC abs
            modify(fetch16(), op_dec);
            break;
        case 0xCF:  // DCP abs
            modify(fetch16(), op_dcp);
            break;
        case 0xD1:  // CMP izy
            { const uint8_t v = read(indirect_indexed_read()); compare(c.a, v); }
            break;
        case 0xD2:  // KIL imp
            jam();
            break;
        case 0xD3:  // DCP izy
            modify(indirect_indexed_write(), op_dcp);
            break;
        case 0xD4:  // NOPR zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); (void)v; }
            break;
        case 0xD5:  // CMP zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); compare(c.a, v); }
            break;
        case 0xD6:  // DEC zpx
            modify(zero_page_indexed(c.x), op_dec);
            break;
        case 0xD7:  // DCP zpx
            modify(zero_page_indexed(c.x), op_dcp);
            break;
        case 0xD9:  // CMP aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); compare(c.a, v); }
            break;
        case 0xDA:  // NOPI imp
            read(c.pc);
            break;
        case 0xDB:  // DCP aby
            modify(absolute_indexed_write(c.y), op_dcp);
            break;
        case 0xDC:  // NOPR abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); (void)v; }
            break;
        case 0xDD:  // CMP abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); compare(c.a, v); }
            break;
        case 0xDE:  // DEC abx
            modify(absolute_indexed_write(c.x), op_dec);
            break;
        case 0xDF:  // DCP abx
            modify(absolute_indexed_write(c.x), op_dcp);
            break;
        case 0xE0:  // CPX imm
            { const uint8_t v = fetch(); compare(c.x, v); }
            break;
        case 0xE1:  // SBC izx
            { const uint8_t v = read(indexed_indirect()); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xE2:  // NOPR imm
            { const uint8_t v = fetch(); (void)v; }
            break;
        case 0xE3:  // ISB izx
            modify(indexed_indirect(), op_isb);
            break;
        case 0xE4:  // CPX zp
            { const uint8_t v = read(fetch()); compare(c.x, v); }
            break;
        case 0xE5:  // SBC zp
            { const uint8_t v = read(fetch()); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xE6:  // INC zp
            modify(fetch(), op_inc);
            break;
        case 0xE7:  // ISB zp
            modify(fetch(), op_isb);
            break;
        case 0xE9:  // SBC imm
            { const uint8_t v = fetch(); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xEB:  // USBC imm
            { const uint8_t v = fetch(); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xEC:  // CPX abs
            { const uint8_t v = read(fetch16()); compare(c.x, v); }
            break;
        case 0xED:  // SBC abs
            { const uint8_t v = read(fetch16()); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xEE:  // INC abs
            modify(fetch16(), op_inc);
            break;
        case 0xEF:  // ISB abs
            modify(fetch16(), op_isb);
            break;
        case 0xF1:  // SBC izy
            { const uint8_t v = read(indirect_indexed_read()); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xF2:  // KIL imp
            jam();
            break;
        case 0xF3:  // ISB izy
            modify(indirect_indexed_write(), op_isb);
            break;
        case 0xF4:  // NOPR zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); (void)v; }
            break;
        case 0xF5:  // SBC zpx
            { const uint8_t v = read(zero_page_indexed(c.x)); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xF6:  // INC zpx
            modify(zero_page_indexed(c.x), op_inc);
            break;
        case 0xF7:  // ISB zpx
            modify(zero_page_indexed(c.x), op_isb);
            break;
        case 0xF9:  // SBC aby
            { const uint8_t v = read(absolute_indexed_read(c.y)); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xFA:  // NOPI imp
            read(c.pc);
            break;
        case 0xFB:  // ISB aby
            modify(absolute_indexed_write(c.y), op_isb);
            break;
        case 0xFC:  // NOPR abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); (void)v; }
            break;
        case 0xFD:  // SBC abx
            { const uint8_t v = read(absolute_indexed_read(c.x)); op_adc(static_cast<uint8_t>(~v)); }
            break;
        case 0xFE:  // INC abx
            modify(absolute_indexed_write(c.x), op_inc);
            break;
        case 0xFF:  // ISB abx
            modify(absolute_indexed_write(c.x), op_isb);
            break;
        case 0x00:  // BRK
            interrupt(SEQ_BRK);
            // The sequence makes no poll of its own: whatever arrived during
            // it waits for the first instruction of the handler.
            c.poll_before = 0;
            break;
        case 0x08: read(c.pc); push(static_cast<uint8_t>(c.p | B_FLAG | U_FLAG)); break;  // PHP
        case 0x28:  // PLP
            read(c.pc);
            read(static_cast<uint16_t>(0x100 | c.s));
            set_status(static_cast<uint8_t>((pull() & ~B_FLAG) | U_FLAG));
            break;
        case 0x48: read(c.pc); push(c.a); break;  // PHA
        case 0x68:  // PLA
            read(c.pc);
            read(static_cast<uint16_t>(0x100 | c.s));
            set_nz(c.a = pull());
            break;
        case 0x20: {  // JSR
            const uint8_t lo = fetch();
            read(static_cast<uint16_t>(0x100 | c.s));
            push(static_cast<uint8_t>(c.pc >> 8));
            push(static_cast<uint8_t>(c.pc));
            c.pc = static_cast<uint16_t>(lo | (read(c.pc) << 8));
            break;
        }
        case 0x40: {  // RTI
            read(c.pc);
            read(static_cast<uint16_t>(0x100 | c.s));
            set_status(static_cast<uint8_t>((pull() & ~B_FLAG) | U_FLAG));
            const uint8_t lo = pull();
            c.pc = static_cast<uint16_t>(lo | (pull() << 8));
            break;
        }
        case 0x60: {  // RTS
            read(c.pc);
            read(static_cast<uint16_t>(0x100 | c.s));
            const uint8_t lo = pull();
            c.pc = static_cast<uint16_t>(lo | (pull() << 8));
            read(c.pc);
            ++c.pc;
            break;
        }
        case 0x4C:  // JMP abs
            c.pc = fetch16();
            if (cpu_skip_idle) loop_closed();
            break;
        case 0x6C: {  // JMP (ind): the pointer's high byte comes from the same page
            const uint16_t pointer = fetch16();
            const uint8_t lo = read(pointer);
            c.pc = static_cast<uint16_t>(lo | (read(static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0xFF))) << 8));
            break;
        }
        // BPL BMI BVC BVS BCC BCS BNE BEQ: bits 7-6 pick N, V, C or Z, bit 5
        // the value that takes the branch. One body for all eight.
        case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: {
            static constexpr uint8_t FLAG[4] = {N_FLAG, V_FLAG, C_FLAG, Z_FLAG};
            branch(((c.p & FLAG[opcode >> 6]) != 0) == ((opcode & 0x20) != 0));
            break;
        }
        case 0x18: read(c.pc); c.p &= ~C_FLAG; break;  // CLC
        case 0x38: read(c.pc); c.p |= C_FLAG; break;   // SEC
        case 0x58: read(c.pc); set_status(c.p & ~I_FLAG); break;  // CLI
        case 0x78: read(c.pc); c.p |= I_FLAG; break;   // SEI
        case 0xB8: read(c.pc); c.p &= ~V_FLAG; break;  // CLV
        case 0xD8: read(c.pc); c.p &= ~D_FLAG; break;  // CLD
        case 0xF8: read(c.pc); c.p |= D_FLAG; break;   // SED
        case 0x88: read(c.pc); set_nz(--c.y); break;   // DEY
        case 0xC8: read(c.pc); set_nz(++c.y); break;   // INY
        case 0xCA: read(c.pc); set_nz(--c.x); break;   // DEX
        case 0xE8: read(c.pc); set_nz(++c.x); break;   // INX
        case 0x8A: read(c.pc); set_nz(c.a = c.x); break;  // TXA
        case 0x98: read(c.pc); set_nz(c.a = c.y); break;  // TYA
        case 0xA8: read(c.pc); set_nz(c.y = c.a); break;  // TAY
        case 0xAA: read(c.pc); set_nz(c.x = c.a); break;  // TAX
        case 0xBA: read(c.pc); set_nz(c.x = c.s); break;  // TSX
        case 0x9A: read(c.pc); c.s = c.x; break;          // TXS
        case 0xEA: read(c.pc); break;                     // NOP
        case 0x93: store_high_and(indirect_base(), c.y, static_cast<uint8_t>(c.a & c.x)); break;  // SHA (zp),Y
        case 0x9F: store_high_and(fetch16(), c.y, static_cast<uint8_t>(c.a & c.x)); break;        // SHA abs,Y
        case 0x9E: store_high_and(fetch16(), c.y, c.x); break;                                    // SHX abs,Y
        case 0x9C: store_high_and(fetch16(), c.x, c.y); break;                                    // SHY abs,X
        case 0x9B:  // TAS abs,Y
            c.s = static_cast<uint8_t>(c.a & c.x);
            store_high_and(fetch16(), c.y, c.s);
            break;
    }
}

}  // namespace

void exact_cpu_forget_loop() {
    loop.valid = false;
    exact_cpu_attention = 1;
    stop_quiet();
}

void exact_cpu_power() {
    exact_cpu_forget_loop();
    c = ExactCpuState{};
    c.p = U_FLAG | I_FLAG;
    c.reset_pending = 1;
}

void exact_cpu_reset() {
    c.reset_pending = 1;
    stop_quiet();
}

void exact_cpu_start_oam_dma(uint8_t page) {
    c.oam_dma_pending = 1;
    c.oam_dma_page = page;
}

namespace {

// One step, for callers that know nothing changed since the last one but
// the steps themselves.
__attribute__((noinline)) void step_stopped() {
    if (c.reset_pending) {
        c.reset_pending = 0;
        c.jammed = 0;
        interrupt(SEQ_RESET);
        c.poll_before = 0;
        return;
    }
    cycle_begin();
    cycle_end();
}

__attribute__((always_inline)) inline void step() {
    // The reset sequence and a jammed core, tested together.
    uint16_t stopped;
    std::memcpy(&stopped, &c.jammed, sizeof stopped);
    if (stopped) [[unlikely]] return step_stopped();
    execute(fetch());
    if (c.poll_before && !c.jammed) [[unlikely]]
        interrupt(SEQ_IRQ);
}

}  // namespace

void exact_cpu_step() {
    // A caller may have changed anything since the last step.
    stop_quiet();
    board_clocked_to = c.cycles;
    step();
    board_catch_up(c.cycles);
}

void exact_cpu_run_frame(uint64_t frame_start) {
    // Within a frame nothing but the steps themselves changes the machine.
    // The board is handed every cycle before the frame returns, for
    // whatever looks at it between frames.
    stop_quiet();
    board_clocked_to = c.cycles;
    while (!exact_ppu_frame_done && c.cycles - frame_start < EXACT_FRAME_CYCLES_MAX) step();
    board_catch_up(c.cycles);
}

void exact_cpu_board_catch_up() { board_catch_up(c.cycles + 1); }
