// The 6502 interpreter. One switch over the opcode, laid out by opcode, gives
// each opcode its body; the slice loop jumps from body to body. Clocks are
// counted once per instruction, N and Z are worked out only when asked for.
#include "cpu/cpu.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "core/state.h"
#include "cpu/bus.h"

uint8_t cpu_a, cpu_x, cpu_y, cpu_p, cpu_sp;
uint16_t cpu_pc;
uint16_t cpu_clock;
uint8_t nmi_line = 1, irq_line = 1;
uint8_t nmi_idle = 1, irq_idle = 1;
uint8_t cpu_skip_idle = 1;
uint8_t cpu_slice_continues;

namespace {

// The registers while the interpreter runs: a local copy the compiler can keep
// in machine registers, written back to the globals when a slice ends.
//
// N and Z are not kept in p but as the value that decides them, `nz`: Z is
// set when its low byte is 0, N when bit 7 or 8 is set (bit 8 lets BIT and a
// pulled status give N and Z together). Most instructions then only copy
// their result; p is made whole when it is pushed or leaves the interpreter.
//
// The clock is kept as the clocks `left` before the slice's `budget` is
// reached, so that counting an instruction also tells whether the slice
// goes on; the clock itself is budget - left. cpu_clock is brought up to
// date before any access that leaves RAM and the program windows, as the
// sound unit and boards stamp with it.
struct Regs {
    uint8_t a, x, y, p, sp;
    uint16_t pc;
    unsigned nz;
    int left;
    uint16_t budget;
};

// The idle-loop record: the state at the target of the last loop-closing
// jump of this slice, and the clock there. Outside the register copy, as it
// is seldom touched, so the registers stay free for the hot path.
bool loop_valid;
uint64_t loop_state;
uint16_t loop_clock;
// A record may outlive its slice into the next one the line loop runs. The
// line loop changes neither the registers nor the clock between slices; what
// it may change is seen only through reads outside RAM and the program
// windows, and through the windows themselves. So a record survives only
// while the windows stay as the slice left them, and one from an earlier
// slice matches only when no such read came since it. Only a record that
// has already been matched is kept: a loop whose state never comes back
// (a delay loop counting down) gains nothing from it.
enum : uint8_t { WATCH_CROSSED = 1, WATCH_IO = 2, WATCH_REPEATS = 4 };
uint8_t loop_watch;  // WATCH_ bits since the record
bool loop_kept;      // the record outlives the slice that ended last
const uint8_t* slice_end_banks[4];

// The interpreter's usual view: an instruction that lies wholly inside the
// program window the PC is in, read straight from it. Every 6502
// instruction reads its operand bytes before anything else, so the window
// cannot have moved before they are read.
//
// The PC is held as `at`, its distance from the start of the program window
// it was last in (Regs::pc is left behind meanwhile), so that one compare
// tells whether the next instruction lies inside the window. The PC itself
// is code_start + at, modulo 64 KB.
struct Prefetched : Regs {
    size_t at;
    // The program window the PC was last in and the address it starts at,
    // kept while nothing can have moved it: an access that may reach a
    // board forgets the window.
    const uint8_t* code;
    size_t code_start;
};
// A start no PC is ever within a window of.
constexpr size_t NO_CODE_WINDOW = 0x20000;
// The program window the last slice ended in: only a hint, taken up only
// while prg_bank still shows the same window there.
const uint8_t* last_code;
size_t last_code_start = NO_CODE_WINDOW;

// Every helper below is inlined into the interpreter so that the register
// copy never has its address taken.
#define CPU_INLINE __attribute__((always_inline)) inline

template <class R>
constexpr bool PREFETCHED = std::is_same_v<R, Prefetched>;

template <class R>
CPU_INLINE uint16_t pc_of(const R& r) {
    if constexpr (PREFETCHED<R>) {
        return static_cast<uint16_t>(r.code_start + r.at);
    } else {
        return r.pc;
    }
}

template <class R>
CPU_INLINE void set_pc(R& r, uint16_t pc) {
    if constexpr (PREFETCHED<R>) {
        r.at = pc - r.code_start;
    } else {
        r.pc = pc;
    }
}

// The PC in whichever form r holds it, for stepping and for differences
// within 64 KB: the PC itself, or `at`.
template <class R>
CPU_INLINE size_t position(const R& r) {
    if constexpr (PREFETCHED<R>) {
        return r.at;
    } else {
        return r.pc;
    }
}

template <class R>
CPU_INLINE void set_position(R& r, size_t position) {
    if constexpr (PREFETCHED<R>) {
        r.at = position;
    } else {
        r.pc = static_cast<uint16_t>(position);
    }
}

template <class R>
CPU_INLINE void advance(R& r, size_t bytes) { set_position(r, position(r) + bytes); }

// After a bus access that a board may have seen: anything from the expansion
// area up. The picture and sound registers and the controller ports below it
// never reach a board.
template <class R>
CPU_INLINE void forget_code_window(R& r, uint16_t address) {
    if constexpr (PREFETCHED<R>) {
        if (address >= 0x4018) {
            const uint16_t pc = pc_of(r);
            r.code_start = NO_CODE_WINDOW;
            set_pc(r, pc);
        }
    }
}

CPU_INLINE void set_nz(Regs& r, uint8_t v) { r.nz = v; }

CPU_INLINE void set_carry(Regs& r, unsigned carry) { r.p = static_cast<uint8_t>((r.p & ~FLAG_C) | carry); }

// The whole status byte, and the registers from one; through tables, as
// every slice starts and ends with them.
constexpr auto NZ_FLAGS = [] {
    std::array<uint8_t, 0x200> flags{};
    for (unsigned nz = 0; nz < flags.size(); ++nz)
        flags[nz] = static_cast<uint8_t>(((nz & 0xFF) ? 0 : FLAG_Z) | ((nz & 0x180) ? FLAG_N : 0));
    return flags;
}();
constexpr auto NZ_OF_STATUS = [] {
    std::array<uint16_t, 0x100> nz{};
    for (unsigned p = 0; p < nz.size(); ++p)
        nz[p] = static_cast<uint16_t>(((p & FLAG_N) << 1) | ((p & FLAG_Z) ? 0 : 1));
    return nz;
}();
CPU_INLINE uint8_t status_of(const Regs& r) {
    return static_cast<uint8_t>((r.p & ~(FLAG_N | FLAG_Z)) | NZ_FLAGS[r.nz & 0x1FF]);
}
CPU_INLINE void set_status(Regs& r, uint8_t p) {
    r.p = p;
    r.nz = NZ_OF_STATUS[p];
}
CPU_INLINE bool flag_n(const Regs& r) { return r.nz & 0x180; }
CPU_INLINE bool flag_z(const Regs& r) { return (r.nz & 0xFF) == 0; }

CPU_INLINE uint16_t clock_of(const Regs& r) { return static_cast<uint16_t>(r.budget - r.left); }

// The bus as the interpreter sees it: RAM and the program windows inline,
// the rest through the bus with the clock current.
template <class R>
CPU_INLINE uint8_t rd(R& r, uint16_t address) {
    if constexpr (PREFETCHED<R>) {
        // Tables mostly sit in the window of the code that reads them.
        const size_t offset = address - r.code_start;
        if (offset < 0x2000) return r.code[offset];
    }
    if (address >= 0x8000) return prg_bank[(address - 0x8000) >> 13][address & 0x1FFF];
    if (address < 0x2000) return ram[address & 0x07FF];
    cpu_clock = clock_of(r);
    loop_watch |= WATCH_IO;
    const uint8_t v = cpu_read(address);
    forget_code_window(r, address);
    return v;
}

template <class R>
CPU_INLINE void wr(R& r, uint16_t address, uint8_t v) {
    if (address < 0x2000) {
        ram[address & 0x07FF] = v;
        bus_effect = 1;
        return;
    }
    cpu_clock = clock_of(r);
    cpu_write(address, v);
    forget_code_window(r, address);
}

CPU_INLINE void wr_zp(uint8_t zp, uint8_t v) {
    ram[zp] = v;
    bus_effect = 1;
}

CPU_INLINE void push(Regs& r, uint8_t v) {
    ram[0x100 + r.sp] = v;
    bus_effect = 1;
    --r.sp;
}

CPU_INLINE uint8_t pull(Regs& r) {
    ++r.sp;
    return ram[0x100 + r.sp];
}

template <class R>
CPU_INLINE uint16_t rd16(R& r, uint16_t address) {
    uint8_t lo = rd(r, address);
    return static_cast<uint16_t>(lo | (rd(r, static_cast<uint16_t>(address + 1)) << 8));
}

CPU_INLINE uint16_t rd_zp16(uint8_t zp) {
    return static_cast<uint16_t>(ram[zp] | (ram[static_cast<uint8_t>(zp + 1)] << 8));
}

template <class R>
CPU_INLINE uint8_t fetch(R& r) {
    if constexpr (PREFETCHED<R>) {
        return r.code[r.at++];
    } else {
        return rd(r, r.pc++);
    }
}

template <class R>
CPU_INLINE uint16_t fetch16(R& r) {
    if constexpr (PREFETCHED<R>) {
        uint16_t v;
        std::memcpy(&v, r.code + r.at, 2);
        r.at += 2;
        return v;
    }
    uint16_t v;
    if (r.pc >= 0x8000 && (r.pc & 0x1FFF) != 0x1FFF) {
        const uint8_t* p = prg_bank[(r.pc - 0x8000) >> 13] + (r.pc & 0x1FFF);
        v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    } else {
        v = rd16(r, r.pc);
    }
    r.pc = static_cast<uint16_t>(r.pc + 2);
    return v;
}

// ---- Addressing: each returns an effective address -------------------------
template <class R>
CPU_INLINE uint16_t ea_zp(R& r) { return fetch(r); }
template <class R>
CPU_INLINE uint16_t ea_zpx(R& r) { return static_cast<uint8_t>(fetch(r) + r.x); }
template <class R>
CPU_INLINE uint16_t ea_zpy(R& r) { return static_cast<uint8_t>(fetch(r) + r.y); }
template <class R>
CPU_INLINE uint16_t ea_abs(R& r) { return fetch16(r); }
template <class R>
CPU_INLINE uint16_t ea_abs_indexed(R& r, uint8_t index) { return static_cast<uint16_t>(fetch16(r) + index); }
template <class R>
CPU_INLINE uint16_t ea_indx(R& r) { return rd_zp16(static_cast<uint8_t>(fetch(r) + r.x)); }
template <class R>
CPU_INLINE uint16_t ea_indy(R& r) { return static_cast<uint16_t>(rd_zp16(fetch(r)) + r.y); }

// Read forms pay a clock when the index carries into the high byte; it is
// counted after the read, which sees the clock of the instruction's start.
template <class R>
CPU_INLINE uint8_t rd_indexed(R& r, uint16_t base, uint8_t index) {
    const uint8_t v = rd(r, static_cast<uint16_t>(base + index));
    r.left -= ((base & 0xFF) + index) >> 8;
    return v;
}

// Operands of read-only zero-page instructions come straight from RAM.
template <class R>
CPU_INLINE uint8_t rd_imm(R& r) { return fetch(r); }
template <class R>
CPU_INLINE uint8_t rd_zp(R& r) { return ram[fetch(r)]; }
template <class R>
CPU_INLINE uint8_t rd_zpx(R& r) { return ram[static_cast<uint8_t>(fetch(r) + r.x)]; }
template <class R>
CPU_INLINE uint8_t rd_zpy(R& r) { return ram[static_cast<uint8_t>(fetch(r) + r.y)]; }
template <class R>
CPU_INLINE uint8_t rd_abs(R& r) { return rd(r, ea_abs(r)); }
template <class R>
CPU_INLINE uint8_t rd_absx(R& r) { return rd_indexed(r, fetch16(r), r.x); }
template <class R>
CPU_INLINE uint8_t rd_absy(R& r) { return rd_indexed(r, fetch16(r), r.y); }
template <class R>
CPU_INLINE uint8_t rd_indx(R& r) { return rd(r, ea_indx(r)); }
template <class R>
CPU_INLINE uint8_t rd_indy(R& r) { return rd_indexed(r, rd_zp16(fetch(r)), r.y); }

template <class R>
CPU_INLINE void wr_zp(R& r, uint8_t v) { wr_zp(fetch(r), v); }
template <class R>
CPU_INLINE void wr_zpx(R& r, uint8_t v) { wr_zp(static_cast<uint8_t>(fetch(r) + r.x), v); }
template <class R>
CPU_INLINE void wr_zpy(R& r, uint8_t v) { wr_zp(static_cast<uint8_t>(fetch(r) + r.y), v); }

// ---- Operations -------------------------------------------------------------
CPU_INLINE void op_lda(Regs& r, uint8_t v) { r.a = v; set_nz(r, v); }
CPU_INLINE void op_ldx(Regs& r, uint8_t v) { r.x = v; set_nz(r, v); }
CPU_INLINE void op_ldy(Regs& r, uint8_t v) { r.y = v; set_nz(r, v); }
CPU_INLINE void op_ora(Regs& r, uint8_t v) { r.a |= v; set_nz(r, r.a); }
CPU_INLINE void op_and(Regs& r, uint8_t v) { r.a &= v; set_nz(r, r.a); }
CPU_INLINE void op_eor(Regs& r, uint8_t v) { r.a ^= v; set_nz(r, r.a); }

CPU_INLINE void op_adc(Regs& r, uint8_t v) {
    unsigned sum = r.a + v + (r.p & FLAG_C);
    uint8_t result = static_cast<uint8_t>(sum);
    uint8_t p = r.p & ~(FLAG_V | FLAG_C);
    if (sum > 0xFF) p |= FLAG_C;
    if (~(r.a ^ v) & (r.a ^ result) & 0x80) p |= FLAG_V;
    r.a = result;
    r.p = p;
    r.nz = result;
}

CPU_INLINE void op_sbc(Regs& r, uint8_t v) {
    uint16_t diff = static_cast<uint16_t>(r.a - v - (1 - (r.p & FLAG_C)));
    uint8_t result = static_cast<uint8_t>(diff);
    uint8_t p = r.p & ~(FLAG_V | FLAG_C);
    if (diff < 0x100) p |= FLAG_C;
    if ((r.a ^ v) & (r.a ^ result) & 0x80) p |= FLAG_V;
    r.a = result;
    r.p = p;
    r.nz = result;
}

CPU_INLINE void op_cmp(Regs& r, uint8_t reg, uint8_t v) {
    set_carry(r, reg >= v);
    r.nz = static_cast<uint8_t>(reg - v);
}

CPU_INLINE void op_bit(Regs& r, uint8_t v) {
    r.p = static_cast<uint8_t>((r.p & ~FLAG_V) | (v & FLAG_V));
    r.nz = (r.a & v) | ((v & FLAG_N) << 1);
}

CPU_INLINE uint8_t shifted(Regs& r, unsigned result, unsigned carry) {
    set_carry(r, carry);
    r.nz = static_cast<uint8_t>(result);
    return static_cast<uint8_t>(result);
}
CPU_INLINE uint8_t op_asl(Regs& r, uint8_t v) { return shifted(r, v << 1, v >> 7); }
CPU_INLINE uint8_t op_lsr(Regs& r, uint8_t v) { return shifted(r, v >> 1, v & 1); }
CPU_INLINE uint8_t op_rol(Regs& r, uint8_t v) { return shifted(r, (v << 1) | (r.p & FLAG_C), v >> 7); }
CPU_INLINE uint8_t op_ror(Regs& r, uint8_t v) { return shifted(r, (v >> 1) | ((r.p & FLAG_C) << 7), v & 1); }
CPU_INLINE uint8_t op_inc(Regs& r, uint8_t v) { ++v; set_nz(r, v); return v; }
CPU_INLINE uint8_t op_dec(Regs& r, uint8_t v) { --v; set_nz(r, v); return v; }

// Read-modify-write: one read, one write of the result.
template <uint8_t (*Op)(Regs&, uint8_t), class R>
CPU_INLINE void rmw(R& r, uint16_t address) {
    wr(r, address, Op(r, rd(r, address)));
}
template <uint8_t (*Op)(Regs&, uint8_t)>
CPU_INLINE void rmw_zp(Regs& r, uint8_t zp) {
    wr_zp(zp, Op(r, ram[zp]));
}

template <class R>
CPU_INLINE uint64_t packed_state(const R& r) {
    return uint64_t{r.a} | uint64_t{r.x} << 8 | uint64_t{r.y} << 16 | uint64_t{status_of(r)} << 24 |
           uint64_t{r.sp} << 32 | uint64_t{pc_of(r)} << 40;
}

// n / d by a multiply for the divisors loop skipping meets (loop periods and
// delay steps, below 256) and counts below 64 K, where it is exact: the
// multiplier's excess over 2^32 / d adds less than 2^-16 to n / d, whose
// fraction is at most 1 - 1/d. Anything larger divides.
constexpr auto RECIPROCALS = [] {
    std::array<uint64_t, 256> m{};
    for (uint64_t d = 1; d < m.size(); ++d) m[d] = ((uint64_t{1} << 32) + d - 1) / d;
    return m;
}();
CPU_INLINE unsigned divide(unsigned n, unsigned d) {
    if (d < RECIPROCALS.size() && n < 0x10000) [[likely]]
        return static_cast<unsigned>((n * RECIPROCALS[d]) >> 32);
    return n / d;
}

// A loop closes at a taken backward branch or a backward (or self) JMP. When
// it arrives at the same target with the same registers as at the last close
// (in this slice, or one kept from the slice before), and nothing since has
// had an effect (bus_effect: every write, and every read that changes
// something), every further pass is the same until the slice ends: within a
// slice only the CPU changes anything. The passes that end before the budget
// are skipped at once; the rest run. A pass with an effect only forgets the
// record: no pass before it can be compared with a later one.
template <bool SKIP, class R>
CPU_INLINE void loop_closed(R& r, unsigned cost) {
    if constexpr (SKIP) {
        if (bus_effect) {
            loop_valid = false;
            bus_effect = 0;
            return;
        }
        const uint64_t state = packed_state(r);
        const int left_after = r.left - static_cast<int>(cost);
        uint16_t now = static_cast<uint16_t>(r.budget - left_after);
        constexpr uint8_t CROSSED_AFTER_IO = WATCH_CROSSED | WATCH_IO;
        const bool same =
            state == loop_state && loop_valid && (loop_watch & CROSSED_AFTER_IO) != CROSSED_AFTER_IO;
        if (same && left_after > 0 && cpu_skip_idle) {
            const unsigned period = static_cast<uint16_t>(now - loop_clock);
            const unsigned passes = divide(static_cast<unsigned>(left_after - 1), period);
            r.left -= static_cast<int>(passes * period);
            now = static_cast<uint16_t>(now + passes * period);
        }
        loop_watch = same ? WATCH_REPEATS : 0;
        loop_valid = true;
        loop_state = state;
        loop_clock = now;
    }
}

// A JMP to itself touches nothing but the PC: every pass that ends before
// the budget is skipped at once, without waiting for a second pass.
template <bool SKIP, class R>
CPU_INLINE void jump_to_itself(R& r) {
    if constexpr (SKIP) {
        const int left_after = r.left - 3;
        if (left_after > 0 && cpu_skip_idle) r.left -= (left_after - 1) / 3 * 3;
    }
}

// The delay loop `SBC #k / CMP #k / BCS` back to the SBC counts A down by k a
// pass, with nothing but A and the flags changing; it is not idle, as A
// differs each pass, but where it ends is known. Called at its taken BCS with
// the PC at the SBC and the carry set: the passes that come back to the SBC
// and end before the budget are done at once. The SBC that follows sets every
// flag these passes would have left, so only A and the clock are brought
// forward.
template <bool SKIP, class R>
CPU_INLINE void delay_loop_closed(R& r, unsigned cost) {
    if constexpr (SKIP && PREFETCHED<R>) {
        const size_t at = r.at;
        if (at > 0x2000 - 4) return;
        const uint8_t* code = r.code + at;
        const uint8_t k = code[1];
        if (code[0] != 0xE9 || code[2] != 0xC9 || code[3] != k || k == 0 || r.a < k || !cpu_skip_idle) return;
        const int left_after = r.left - static_cast<int>(cost);
        if (left_after <= 0) return;
        // From the SBC with A at least k, a pass comes back while A is at
        // least 2k when it starts.
        const unsigned period = 4 + cost;
        const unsigned passes =
            std::min(divide(r.a - k, k), divide(static_cast<unsigned>(left_after - 1), period));
        r.a = static_cast<uint8_t>(r.a - passes * k);
        r.left -= static_cast<int>(passes * period);
    }
}

// Taken branches cost 3, plus 1 when the offset byte and the byte before the
// target lie in different pages.
template <bool SKIP, class R>
CPU_INLINE int branch(R& r, bool taken) {
    if (!taken) {
        advance(r, 1);
        return 2;
    }
    // Within 64 KB, a difference of positions is one of PCs, and in either
    // form bits 8-15 give the page, as a window starts on a page.
    const size_t offset_at = position(r);
    const auto offset = static_cast<int8_t>(fetch(r));
    const size_t target = offset_at + offset + 1;
    set_position(r, target);
    const int cost = ((offset_at ^ (target - 1)) & 0xFF00) ? 4 : 3;
    if (offset < -1) loop_closed<SKIP>(r, cost);
    return cost;
}

template <class R>
CPU_INLINE void take_interrupt(R& r, uint16_t vector) {
    const uint16_t pc = pc_of(r);
    push(r, static_cast<uint8_t>(pc >> 8));
    push(r, static_cast<uint8_t>(pc));
    push(r, status_of(r) & ~FLAG_B);
    r.p = static_cast<uint8_t>((r.p & ~FLAG_D) | FLAG_I);
    set_pc(r, rd16(r, vector));
}

// Returns clocks spent, 0 when no interrupt was taken.
template <class R>
int check_interrupts(R& r) {
    if (nmi_line != nmi_idle) {
        nmi_line = nmi_idle;
        take_interrupt(r, 0xFFFA);
        return 7;
    }
    if (irq_line != irq_idle && !(r.p & FLAG_I)) {
        irq_line = irq_idle;
        take_interrupt(r, 0xFFFE);
        return 7;
    }
    return 0;
}

// Executes instruction OP, whose opcode has just been fetched; returns its
// base clock count (page-crossing penalties go straight to r.clock). SKIP:
// the slice loop skips idle loops; the single step of the tracer does not.
// The switch on a constant leaves only OP's case, so each opcode has a body
// of its own for the slice loop to jump to.
template <int OP, bool SKIP, class R>
CPU_INLINE int execute_op(R& r) {
    switch (OP) {
        // ---- $00-$0F
        case 0x00: {  // BRK
            advance(r, 1);
            const uint16_t pc = pc_of(r);
            push(r, static_cast<uint8_t>(pc >> 8));
            push(r, static_cast<uint8_t>(pc));
            r.p |= FLAG_B;
            push(r, status_of(r));
            r.p = static_cast<uint8_t>((r.p & ~FLAG_D) | FLAG_I);
            set_pc(r, rd16(r, 0xFFFE));
            return 7;
        }
        case 0x01: op_ora(r, rd_indx(r)); return 6;
        case 0x05: op_ora(r, rd_zp(r)); return 3;
        case 0x06: rmw_zp<op_asl>(r, fetch(r)); return 5;
        case 0x08: r.p |= FLAG_B; push(r, status_of(r)); return 3;  // PHP keeps B set in P
        case 0x09: op_ora(r, rd_imm(r)); return 2;
        case 0x0A: r.a = op_asl(r, r.a); return 2;
        case 0x0D: op_ora(r, rd_abs(r)); return 4;
        case 0x0E: rmw<op_asl>(r, ea_abs(r)); return 6;
        // ---- $10-$1F
        case 0x10: return branch<SKIP>(r, !flag_n(r));  // BPL
        case 0x11: op_ora(r, rd_indy(r)); return 5;
        case 0x15: op_ora(r, rd_zpx(r)); return 4;
        case 0x16: rmw_zp<op_asl>(r, static_cast<uint8_t>(fetch(r) + r.x)); return 6;
        case 0x18: r.p &= ~FLAG_C; return 2;  // CLC
        case 0x19: op_ora(r, rd_absy(r)); return 4;
        case 0x1D: op_ora(r, rd_absx(r)); return 4;
        case 0x1E: rmw<op_asl>(r, ea_abs_indexed(r, r.x)); return 7;
        // ---- $20-$2F
        case 0x20: {  // JSR
            uint16_t target = fetch16(r);
            uint16_t last = static_cast<uint16_t>(pc_of(r) - 1);
            push(r, static_cast<uint8_t>(last >> 8));
            push(r, static_cast<uint8_t>(last));
            set_pc(r, target);
            return 6;
        }
        case 0x21: op_and(r, rd_indx(r)); return 6;
        case 0x24: op_bit(r, rd_zp(r)); return 3;
        case 0x25: op_and(r, rd_zp(r)); return 3;
        case 0x26: rmw_zp<op_rol>(r, fetch(r)); return 5;
        case 0x28: set_status(r, pull(r) | FLAG_U); return 4;  // PLP
        case 0x29: op_and(r, rd_imm(r)); return 2;
        case 0x2A: r.a = op_rol(r, r.a); return 2;
        case 0x2C: op_bit(r, rd_abs(r)); return 4;
        case 0x2D: op_and(r, rd_abs(r)); return 4;
        case 0x2E: rmw<op_rol>(r, ea_abs(r)); return 6;
        // ---- $30-$3F
        case 0x30: return branch<SKIP>(r, flag_n(r));  // BMI
        case 0x31: op_and(r, rd_indy(r)); return 5;
        case 0x35: op_and(r, rd_zpx(r)); return 4;
        case 0x36: rmw_zp<op_rol>(r, static_cast<uint8_t>(fetch(r) + r.x)); return 6;
        case 0x38: r.p |= FLAG_C; return 2;  // SEC
        case 0x39: op_and(r, rd_absy(r)); return 4;
        case 0x3D: op_and(r, rd_absx(r)); return 4;
        case 0x3E: rmw<op_rol>(r, ea_abs_indexed(r, r.x)); return 7;
        // ---- $40-$4F
        case 0x40: {  // RTI
            set_status(r, pull(r) | FLAG_U);
            uint8_t lo = pull(r);
            set_pc(r, static_cast<uint16_t>(lo | (pull(r) << 8)));
            return 6;
        }
        case 0x41: op_eor(r, rd_indx(r)); return 6;
        case 0x45: op_eor(r, rd_zp(r)); return 3;
        case 0x46: rmw_zp<op_lsr>(r, fetch(r)); return 5;
        case 0x48: push(r, r.a); return 3;  // PHA
        case 0x49: op_eor(r, rd_imm(r)); return 2;
        case 0x4A: r.a = op_lsr(r, r.a); return 2;
        case 0x4C: {  // JMP abs
            const uint16_t from = static_cast<uint16_t>(pc_of(r) - 1);
            const uint16_t target = fetch16(r);
            set_pc(r, target);
            if (target == from) {
                jump_to_itself<SKIP>(r);
            } else if (target < from) {
                loop_closed<SKIP>(r, 3);
            }
            return 3;
        }
        case 0x4D: op_eor(r, rd_abs(r)); return 4;
        case 0x4E: rmw<op_lsr>(r, ea_abs(r)); return 6;
        // ---- $50-$5F
        case 0x50: return branch<SKIP>(r, !(r.p & FLAG_V));  // BVC
        case 0x51: op_eor(r, rd_indy(r)); return 5;
        case 0x55: op_eor(r, rd_zpx(r)); return 4;
        case 0x56: rmw_zp<op_lsr>(r, static_cast<uint8_t>(fetch(r) + r.x)); return 6;
        case 0x58: {  // CLI: a pending IRQ is taken before the next instruction
            bool was_set = r.p & FLAG_I;
            r.p &= ~FLAG_I;
            if (was_set && irq_line != irq_idle) {
                irq_line = irq_idle;
                take_interrupt(r, 0xFFFE);
                return 2 + 7;
            }
            return 2;
        }
        case 0x59: op_eor(r, rd_absy(r)); return 4;
        case 0x5D: op_eor(r, rd_absx(r)); return 4;
        case 0x5E: rmw<op_lsr>(r, ea_abs_indexed(r, r.x)); return 7;
        // ---- $60-$6F
        case 0x60: {  // RTS
            uint8_t lo = pull(r);
            set_pc(r, static_cast<uint16_t>((lo | (pull(r) << 8)) + 1));
            return 6;
        }
        case 0x61: op_adc(r, rd_indx(r)); return 6;
        case 0x65: op_adc(r, rd_zp(r)); return 3;
        case 0x66: rmw_zp<op_ror>(r, fetch(r)); return 5;
        case 0x68: op_lda(r, pull(r)); return 4;  // PLA
        case 0x69: op_adc(r, rd_imm(r)); return 2;
        case 0x6A: r.a = op_ror(r, r.a); return 2;
        case 0x6C: {
            const uint16_t at = fetch16(r);
            const uint16_t hi_at = static_cast<uint16_t>((at & 0xFF00) | ((at + 1) & 0xFF));
            const uint8_t lo = rd(r, at);
            set_pc(r, static_cast<uint16_t>(lo | (rd(r, hi_at) << 8)));
            return 5;
        }  // JMP (ind)
        case 0x6D: op_adc(r, rd_abs(r)); return 4;
        case 0x6E: rmw<op_ror>(r, ea_abs(r)); return 6;
        // ---- $70-$7F
        case 0x70: return branch<SKIP>(r, r.p & FLAG_V);  // BVS
        case 0x71: op_adc(r, rd_indy(r)); return 5;
        case 0x75: op_adc(r, rd_zpx(r)); return 4;
        case 0x76: rmw_zp<op_ror>(r, static_cast<uint8_t>(fetch(r) + r.x)); return 6;
        case 0x78: r.p |= FLAG_I; return 2;  // SEI
        case 0x79: op_adc(r, rd_absy(r)); return 4;
        case 0x7D: op_adc(r, rd_absx(r)); return 4;
        case 0x7E: rmw<op_ror>(r, ea_abs_indexed(r, r.x)); return 7;
        // ---- $80-$8F
        case 0x81: wr(r, ea_indx(r), r.a); return 6;
        case 0x84: wr_zp(r, r.y); return 3;
        case 0x85: wr_zp(r, r.a); return 3;
        case 0x86: wr_zp(r, r.x); return 3;
        case 0x88: --r.y; set_nz(r, r.y); return 2;  // DEY
        case 0x8A: op_lda(r, r.x); return 2;           // TXA
        case 0x8C: wr(r, ea_abs(r), r.y); return 4;
        case 0x8D: wr(r, ea_abs(r), r.a); return 4;
        case 0x8E: wr(r, ea_abs(r), r.x); return 4;
        // ---- $90-$9F
        case 0x90: return branch<SKIP>(r, !(r.p & FLAG_C));  // BCC
        case 0x91: wr(r, ea_indy(r), r.a); return 6;
        case 0x94: wr_zpx(r, r.y); return 4;
        case 0x95: wr_zpx(r, r.a); return 4;
        case 0x96: wr_zpy(r, r.x); return 4;
        case 0x98: op_lda(r, r.y); return 2;  // TYA
        case 0x99: wr(r, ea_abs_indexed(r, r.y), r.a); return 5;
        case 0x9A: r.sp = r.x; return 2;  // TXS
        case 0x9D: wr(r, ea_abs_indexed(r, r.x), r.a); return 5;
        // ---- $A0-$AF
        case 0xA0: op_ldy(r, rd_imm(r)); return 2;
        case 0xA1: op_lda(r, rd_indx(r)); return 6;
        case 0xA2: op_ldx(r, rd_imm(r)); return 2;
        case 0xA4: op_ldy(r, rd_zp(r)); return 3;
        case 0xA5: op_lda(r, rd_zp(r)); return 3;
        case 0xA6: op_ldx(r, rd_zp(r)); return 3;
        case 0xA8: op_ldy(r, r.a); return 2;  // TAY
        case 0xA9: op_lda(r, rd_imm(r)); return 2;
        case 0xAA: op_ldx(r, r.a); return 2;  // TAX
        case 0xAC: op_ldy(r, rd_abs(r)); return 4;
        case 0xAD: op_lda(r, rd_abs(r)); return 4;
        case 0xAE: op_ldx(r, rd_abs(r)); return 4;
        // ---- $B0-$BF
        case 0xB0: {  // BCS
            const size_t offset_at = position(r);
            const int cost = branch<SKIP>(r, r.p & FLAG_C);
            if (position(r) == offset_at - 5) delay_loop_closed<SKIP>(r, static_cast<unsigned>(cost));
            return cost;
        }
        case 0xB1: op_lda(r, rd_indy(r)); return 5;
        case 0xB4: op_ldy(r, rd_zpx(r)); return 4;
        case 0xB5: op_lda(r, rd_zpx(r)); return 4;
        case 0xB6: op_ldx(r, rd_zpy(r)); return 4;
        case 0xB8: r.p &= ~FLAG_V; return 2;  // CLV
        case 0xB9: op_lda(r, rd_absy(r)); return 4;
        case 0xBA: op_ldx(r, r.sp); return 2;  // TSX
        case 0xBC: op_ldy(r, rd_absx(r)); return 4;
        case 0xBD: op_lda(r, rd_absx(r)); return 4;
        case 0xBE: op_ldx(r, rd_absy(r)); return 4;
        // ---- $C0-$CF
        case 0xC0: op_cmp(r, r.y, rd_imm(r)); return 2;
        case 0xC1: op_cmp(r, r.a, rd_indx(r)); return 6;
        case 0xC4: op_cmp(r, r.y, rd_zp(r)); return 3;
        case 0xC5: op_cmp(r, r.a, rd_zp(r)); return 3;
        case 0xC6: rmw_zp<op_dec>(r, fetch(r)); return 5;
        case 0xC8: ++r.y; set_nz(r, r.y); return 2;  // INY
        case 0xC9: op_cmp(r, r.a, rd_imm(r)); return 2;
        case 0xCA: --r.x; set_nz(r, r.x); return 2;  // DEX
        case 0xCC: op_cmp(r, r.y, rd_abs(r)); return 4;
        case 0xCD: op_cmp(r, r.a, rd_abs(r)); return 4;
        case 0xCE: rmw<op_dec>(r, ea_abs(r)); return 6;
        // ---- $D0-$DF
        case 0xD0: return branch<SKIP>(r, !flag_z(r));  // BNE
        case 0xD1: op_cmp(r, r.a, rd_indy(r)); return 5;
        case 0xD5: op_cmp(r, r.a, rd_zpx(r)); return 4;
        case 0xD6: rmw_zp<op_dec>(r, static_cast<uint8_t>(fetch(r) + r.x)); return 6;
        case 0xD8: r.p &= ~FLAG_D; return 2;  // CLD
        case 0xD9: op_cmp(r, r.a, rd_absy(r)); return 4;
        case 0xDD: op_cmp(r, r.a, rd_absx(r)); return 4;
        case 0xDE: rmw<op_dec>(r, ea_abs_indexed(r, r.x)); return 7;
        // ---- $E0-$EF
        case 0xE0: op_cmp(r, r.x, rd_imm(r)); return 2;
        case 0xE1: op_sbc(r, rd_indx(r)); return 6;
        case 0xE4: op_cmp(r, r.x, rd_zp(r)); return 3;
        case 0xE5: op_sbc(r, rd_zp(r)); return 3;
        case 0xE6: rmw_zp<op_inc>(r, fetch(r)); return 5;
        case 0xE8: ++r.x; set_nz(r, r.x); return 2;  // INX
        case 0xE9: op_sbc(r, rd_imm(r)); return 2;
        case 0xEA: return 2;  // NOP
        case 0xEC: op_cmp(r, r.x, rd_abs(r)); return 4;
        case 0xED: op_sbc(r, rd_abs(r)); return 4;
        case 0xEE: rmw<op_inc>(r, ea_abs(r)); return 6;
        // ---- $F0-$FF
        case 0xF0: return branch<SKIP>(r, flag_z(r));  // BEQ
        case 0xF1: op_sbc(r, rd_indy(r)); return 5;
        case 0xF5: op_sbc(r, rd_zpx(r)); return 4;
        case 0xF6: rmw_zp<op_inc>(r, static_cast<uint8_t>(fetch(r) + r.x)); return 6;
        case 0xF8: r.p |= FLAG_D; return 2;  // SED
        case 0xF9: op_sbc(r, rd_absy(r)); return 4;
        case 0xFD: op_sbc(r, rd_absx(r)); return 4;
        case 0xFE: rmw<op_inc>(r, ea_abs_indexed(r, r.x)); return 7;

        // ---- Undocumented opcodes: no-operations that skip their operand bytes
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:
            advance(r, 1);
            return 2;
        case 0x04: case 0x44: case 0x64:
            advance(r, 1);
            return 3;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4:
            advance(r, 1);
            return 4;
        case 0x0C: case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
            advance(r, 2);
            return 4;
        // The rest (halts, unstable combinations) do nothing here either.
        case 0x02: case 0x03: case 0x07: case 0x0B: case 0x0F: case 0x12: case 0x13: case 0x17:
        case 0x1A: case 0x1B: case 0x1F: case 0x22: case 0x23: case 0x27: case 0x2B: case 0x2F:
        case 0x32: case 0x33: case 0x37: case 0x3A: case 0x3B: case 0x3F: case 0x42: case 0x43:
        case 0x47: case 0x4B: case 0x4F: case 0x52: case 0x53: case 0x57: case 0x5A: case 0x5B:
        case 0x5F: case 0x62: case 0x63: case 0x67: case 0x6B: case 0x6F: case 0x72: case 0x73:
        case 0x77: case 0x7A: case 0x7B: case 0x7F: case 0x83: case 0x87: case 0x8B: case 0x8F:
        case 0x92: case 0x93: case 0x97: case 0x9B: case 0x9C: case 0x9E: case 0x9F: case 0xA3:
        case 0xA7: case 0xAB: case 0xAF: case 0xB2: case 0xB3: case 0xB7: case 0xBB: case 0xBF:
        case 0xC3: case 0xC7: case 0xCB: case 0xCF: case 0xD2: case 0xD3: case 0xD7: case 0xDA:
        case 0xDB: case 0xDF: case 0xE3: case 0xE7: case 0xEB: case 0xEF: case 0xF2: case 0xF3:
        case 0xF7: case 0xFA: case 0xFB: case 0xFF:
            return 2;
    }
    __builtin_unreachable();  // every opcode has its case
}

// Every opcode, as X(high digit, low digit).
#define CPU_OPCODE_ROW(X, h)                                                                                  \
    X(h, 0) X(h, 1) X(h, 2) X(h, 3) X(h, 4) X(h, 5) X(h, 6) X(h, 7) X(h, 8) X(h, 9) X(h, A) X(h, B) X(h, C) \
        X(h, D) X(h, E) X(h, F)
#define CPU_OPCODES(X)                                                                                       \
    CPU_OPCODE_ROW(X, 0) CPU_OPCODE_ROW(X, 1) CPU_OPCODE_ROW(X, 2) CPU_OPCODE_ROW(X, 3) CPU_OPCODE_ROW(X, 4) \
    CPU_OPCODE_ROW(X, 5) CPU_OPCODE_ROW(X, 6) CPU_OPCODE_ROW(X, 7) CPU_OPCODE_ROW(X, 8) CPU_OPCODE_ROW(X, 9) \
    CPU_OPCODE_ROW(X, A) CPU_OPCODE_ROW(X, B) CPU_OPCODE_ROW(X, C) CPU_OPCODE_ROW(X, D) CPU_OPCODE_ROW(X, E) \
    CPU_OPCODE_ROW(X, F)

// The same for an opcode known only at run time: the single step, and the
// slice loop's instructions outside a program window.
template <bool SKIP, class R>
CPU_INLINE int execute(R& r, uint8_t opcode) {
    switch (opcode) {
#define CPU_CASE(h, l) \
    case 0x##h##l: return execute_op<0x##h##l, SKIP>(r);
        CPU_OPCODES(CPU_CASE)
#undef CPU_CASE
    }
    __builtin_unreachable();  // every opcode has its case: no range check
}

}  // namespace

uint16_t cpu_read16(uint16_t address) {
    uint8_t lo = cpu_read(address);
    return static_cast<uint16_t>(lo | (cpu_read(static_cast<uint16_t>(address + 1)) << 8));
}

uint16_t cpu_read_zp16(uint8_t zp) {
    return static_cast<uint16_t>(ram[zp] | (ram[static_cast<uint8_t>(zp + 1)] << 8));
}

uint16_t cpu_read16_pagewrap(uint16_t address) {
    uint8_t lo = cpu_read(address);
    uint16_t hi_at = static_cast<uint16_t>((address & 0xFF00) | ((address + 1) & 0xFF));
    return static_cast<uint16_t>(lo | (cpu_read(hi_at) << 8));
}

void cpu_init_tables() {
    nmi_line = nmi_idle = 1;
    irq_line = irq_idle = 1;
}

void cpu_wire_interrupts(uint8_t nmi_rest, uint8_t irq_rest) {
    nmi_idle = nmi_rest;
    irq_idle = irq_rest;
}

void cpu_reset() {
    cpu_pc = cpu_read16(0xFFFC);
    cpu_sp = 0xFF;
    cpu_a = cpu_x = cpu_y = 0;
    cpu_p = FLAG_U | FLAG_I | FLAG_Z;
    nmi_line = nmi_idle;
    irq_line = irq_idle;
    cpu_clock = 0;
}

namespace {

Regs load_regs(uint16_t budget) {
    loop_valid = false;
    Regs r{cpu_a, cpu_x, cpu_y, cpu_p, cpu_sp, cpu_pc, 0, budget - cpu_clock, budget};
    set_status(r, cpu_p);
    return r;
}

void store_regs(const Regs& r) {
    cpu_a = r.a;
    cpu_x = r.x;
    cpu_y = r.y;
    cpu_p = status_of(r);
    cpu_sp = r.sp;
    cpu_pc = r.pc;
}

}  // namespace

int cpu_step() {
    Regs r = load_regs(0);
    const int start = r.left;
    int clocks = execute<false>(r, fetch(r));
    store_regs(r);
    return clocks + (start - r.left);
}

namespace {

__attribute__((noinline)) int step_plain(Regs& r) { return execute<true>(r, fetch(r)); }


}  // namespace

void cpu_run(uint16_t budget) { cpu_run_slices(budget, nullptr); }

__attribute__((flatten)) void cpu_run_slices(uint16_t budget, int (*next)()) {
    Prefetched r;
    static_cast<Regs&>(r) = load_regs(budget);
slice:
    const bool continues = cpu_slice_continues && loop_kept;
    cpu_slice_continues = 0;
    if (continues && std::equal(prg_bank, prg_bank + 4, slice_end_banks)) {
        loop_valid = true;
        loop_watch |= WATCH_CROSSED;
    }
    // The window the last slice ended in, while the board still shows it
    // there: slices mostly start where the last one stopped.
    r.code = last_code;
    r.code_start = last_code_start;
    if (r.code_start == NO_CODE_WINDOW || prg_bank[(r.code_start - 0x8000) >> 13] != r.code)
        r.code_start = NO_CODE_WINDOW;
    set_pc(r, r.pc);
    r.left -= check_interrupts(r);
    // Each opcode's body ends in a dispatch of its own, so that the host's
    // branch predictor sees which opcode tends to follow which.
    static const void* const bodies[256] = {
#define CPU_BODY_ADDRESS(h, l) &&op_##h##l,
        CPU_OPCODES(CPU_BODY_ADDRESS)
#undef CPU_BODY_ADDRESS
    };
    int clocks;
    // The next instruction, with the clock brought up to date after the last:
    // inside the known program window it is dispatched at once.
#define CPU_NEXT(...)                                             \
    clocks = (__VA_ARGS__);                                       \
    r.left -= clocks;                                             \
    if (r.left <= 0) goto done;                                   \
    if (r.at > 0x2000 - 4) [[unlikely]] goto outside_window;      \
    goto* bodies[fetch(r)];
    CPU_NEXT(0)
#define CPU_BODY(h, l) \
    op_##h##l : CPU_NEXT(execute_op<0x##h##l, true>(r))
    CPU_OPCODES(CPU_BODY)
#undef CPU_BODY
outside_window:
    r.pc = pc_of(r);
    if (r.pc >= 0x8000 && r.at > 0x1FFF) {
        // Another window (or this one again, after a board may have moved it).
        r.code = prg_bank[(r.pc - 0x8000) >> 13];
        r.code_start = r.pc & 0xE000u;
        r.at = r.pc & 0x1FFFu;
        if (r.at <= 0x2000 - 4) goto* bodies[fetch(r)];
    }
    {
        // Code in RAM, at the end of a window, or anywhere else: out of
        // line, on a copy, so the registers above stay in registers.
        Regs plain = r;
        const int plain_clocks = step_plain(plain);
        static_cast<Regs&>(r) = plain;
        r.code_start = NO_CODE_WINDOW;
        set_pc(r, r.pc);
        CPU_NEXT(plain_clocks)
    }
#undef CPU_NEXT
done:
    r.pc = pc_of(r);
    last_code = r.code;
    last_code_start = r.code_start;
    cpu_clock = static_cast<uint16_t>(-r.left);
    store_regs(r);
    loop_kept = loop_valid && (loop_watch & WATCH_REPEATS);
    if (loop_kept) {
        // The record's clock, counted from the next slice's start.
        loop_clock = static_cast<uint16_t>(loop_clock - r.budget);
        std::copy(prg_bank, prg_bank + 4, slice_end_banks);
    }
    if (!next) return;
    const int next_budget = next();
    if (next_budget < 0) return;
    // The registers were last written from here; unless something besides
    // the machine ran, they are still what the globals hold.
    if (cpu_slice_continues) {
        loop_valid = false;
        r.budget = static_cast<uint16_t>(next_budget);
        r.left = r.budget - cpu_clock;
    } else {
        static_cast<Regs&>(r) = load_regs(static_cast<uint16_t>(next_budget));
    }
    goto slice;
}
