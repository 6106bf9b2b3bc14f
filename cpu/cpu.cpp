// The 6502 interpreter. One switch over the opcode byte, laid out by opcode;
// flags come from look-up tables, clocks are added once per instruction.
#include "cpu/cpu.h"

#include "core/state.h"
#include "cpu/bus.h"

uint8_t cpu_a, cpu_x, cpu_y, cpu_p, cpu_sp;
uint16_t cpu_pc;
uint16_t cpu_clock;
uint8_t nmi_line = 1, irq_line = 1;
uint8_t nmi_idle = 1, irq_idle = 1;

uint8_t NZ_TABLE[256];
CpuShiftEntry ASL_TABLE[256];
CpuShiftEntry LSR_TABLE[256];
CpuShiftEntry ROL_TABLE[2][256];
CpuShiftEntry ROR_TABLE[2][256];

namespace {

// Page-crossing penalty of the instruction being executed.
int extra_clocks;

inline uint8_t nz_of(uint8_t v) { return v == 0 ? FLAG_Z : (v & 0x80); }

inline void set_nz(uint8_t v) { cpu_p = static_cast<uint8_t>((cpu_p & ~(FLAG_N | FLAG_Z)) | NZ_TABLE[v]); }

inline void set_nzc(const CpuShiftEntry& e) {
    cpu_p = static_cast<uint8_t>((cpu_p & ~(FLAG_N | FLAG_Z | FLAG_C)) | e.flags);
}

inline void push(uint8_t v) {
    cpu_write(static_cast<uint16_t>(0x100 + cpu_sp), v);
    --cpu_sp;
}

inline uint8_t pull() {
    ++cpu_sp;
    return cpu_read(static_cast<uint16_t>(0x100 + cpu_sp));
}

__attribute__((always_inline)) inline uint8_t fetch() { return cpu_read_inline(cpu_pc++); }

__attribute__((always_inline)) inline uint16_t fetch16() {
    uint16_t v;
    if (cpu_pc >= 0x8000 && (cpu_pc & 0x1FFF) != 0x1FFF) {
        const uint8_t* p = prg_bank[(cpu_pc - 0x8000) >> 13] + (cpu_pc & 0x1FFF);
        v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    } else {
        v = cpu_read16(cpu_pc);
    }
    cpu_pc = static_cast<uint16_t>(cpu_pc + 2);
    return v;
}

// ---- Addressing: each returns an effective address -------------------------
inline uint16_t ea_zp() { return fetch(); }
inline uint16_t ea_zpx() { return static_cast<uint8_t>(fetch() + cpu_x); }
inline uint16_t ea_zpy() { return static_cast<uint8_t>(fetch() + cpu_y); }
inline uint16_t ea_abs() { return fetch16(); }

// Read forms pay a clock when the index carries into the high byte.
inline uint16_t ea_abs_indexed_read(uint8_t index) {
    uint16_t base = fetch16();
    if ((base & 0xFF) + index > 0xFF) extra_clocks = 1;
    return static_cast<uint16_t>(base + index);
}
inline uint16_t ea_abs_indexed(uint8_t index) { return static_cast<uint16_t>(fetch16() + index); }
inline uint16_t ea_indx() { return cpu_read_zp16(static_cast<uint8_t>(fetch() + cpu_x)); }
inline uint16_t ea_indy_read() {
    uint16_t base = cpu_read_zp16(fetch());
    if ((base & 0xFF) + cpu_y > 0xFF) extra_clocks = 1;
    return static_cast<uint16_t>(base + cpu_y);
}
inline uint16_t ea_indy() { return static_cast<uint16_t>(cpu_read_zp16(fetch()) + cpu_y); }

// Operands of read-only zero-page instructions come straight from RAM.
inline uint8_t rd_imm() { return fetch(); }
__attribute__((always_inline)) inline uint8_t rd_zp() { return ram[fetch()]; }
inline uint8_t rd_zpx() { return ram[static_cast<uint8_t>(fetch() + cpu_x)]; }
inline uint8_t rd_zpy() { return ram[static_cast<uint8_t>(fetch() + cpu_y)]; }
inline uint8_t rd_abs() { return cpu_read_inline(ea_abs()); }
inline uint8_t rd_absx() { return cpu_read_inline(ea_abs_indexed_read(cpu_x)); }
inline uint8_t rd_absy() { return cpu_read_inline(ea_abs_indexed_read(cpu_y)); }
inline uint8_t rd_indx() { return cpu_read_inline(ea_indx()); }
inline uint8_t rd_indy() { return cpu_read_inline(ea_indy_read()); }

// ---- Operations -------------------------------------------------------------
inline void op_lda(uint8_t v) { cpu_a = v; set_nz(v); }
inline void op_ldx(uint8_t v) { cpu_x = v; set_nz(v); }
inline void op_ldy(uint8_t v) { cpu_y = v; set_nz(v); }
inline void op_ora(uint8_t v) { cpu_a |= v; set_nz(cpu_a); }
inline void op_and(uint8_t v) { cpu_a &= v; set_nz(cpu_a); }
inline void op_eor(uint8_t v) { cpu_a ^= v; set_nz(cpu_a); }

inline void op_adc(uint8_t v) {
    unsigned sum = cpu_a + v + (cpu_p & FLAG_C);
    uint8_t result = static_cast<uint8_t>(sum);
    uint8_t p = cpu_p & ~(FLAG_V | FLAG_C | FLAG_N | FLAG_Z);
    if (sum > 0xFF) p |= FLAG_C;
    if (~(cpu_a ^ v) & (cpu_a ^ result) & 0x80) p |= FLAG_V;
    cpu_a = result;
    cpu_p = p | NZ_TABLE[result];
}

inline void op_sbc(uint8_t v) {
    uint16_t diff = static_cast<uint16_t>(cpu_a - v - (1 - (cpu_p & FLAG_C)));
    uint8_t result = static_cast<uint8_t>(diff);
    uint8_t p = cpu_p & ~(FLAG_V | FLAG_C | FLAG_N | FLAG_Z);
    if (diff < 0x100) p |= FLAG_C;
    if ((cpu_a ^ v) & (cpu_a ^ result) & 0x80) p |= FLAG_V;
    cpu_a = result;
    cpu_p = p | NZ_TABLE[result];
}

__attribute__((always_inline)) inline void op_cmp(uint8_t reg, uint8_t v) {
    uint8_t p = cpu_p & ~(FLAG_C | FLAG_N | FLAG_Z);
    if (reg >= v) p |= FLAG_C;
    cpu_p = p | NZ_TABLE[static_cast<uint8_t>(reg - v)];
}

inline void op_bit(uint8_t v) {
    uint8_t p = cpu_p & ~(FLAG_N | FLAG_V | FLAG_Z);
    p |= v & (FLAG_N | FLAG_V);
    if ((cpu_a & v) == 0) p |= FLAG_Z;
    cpu_p = p;
}

inline uint8_t op_asl(uint8_t v) { set_nzc(ASL_TABLE[v]); return ASL_TABLE[v].result; }
inline uint8_t op_lsr(uint8_t v) { set_nzc(LSR_TABLE[v]); return LSR_TABLE[v].result; }
inline uint8_t op_rol(uint8_t v) {
    const CpuShiftEntry& e = ROL_TABLE[cpu_p & FLAG_C][v];
    set_nzc(e);
    return e.result;
}
inline uint8_t op_ror(uint8_t v) {
    const CpuShiftEntry& e = ROR_TABLE[cpu_p & FLAG_C][v];
    set_nzc(e);
    return e.result;
}
inline uint8_t op_inc(uint8_t v) { ++v; set_nz(v); return v; }
inline uint8_t op_dec(uint8_t v) { --v; set_nz(v); return v; }

// Read-modify-write: one read, one write of the result.
template <uint8_t (*Op)(uint8_t)>
inline void rmw(uint16_t address) {
    cpu_write(address, Op(cpu_read(address)));
}

// Taken branches cost 3, plus 1 when the offset byte and the byte before the
// target lie in different pages.
inline int branch(bool taken) {
    if (!taken) {
        ++cpu_pc;
        return 2;
    }
    uint16_t offset_at = cpu_pc;
    int8_t offset = static_cast<int8_t>(cpu_read_inline(offset_at));
    uint16_t target = static_cast<uint16_t>(offset_at + offset + 1);
    cpu_pc = target;
    return ((offset_at ^ static_cast<uint16_t>(target - 1)) & 0xFF00) ? 4 : 3;
}

void take_interrupt(uint16_t vector) {
    push(static_cast<uint8_t>(cpu_pc >> 8));
    push(static_cast<uint8_t>(cpu_pc));
    push(cpu_p & ~FLAG_B);
    cpu_p = static_cast<uint8_t>((cpu_p & ~FLAG_D) | FLAG_I);
    cpu_pc = cpu_read16(vector);
}

// Returns clocks spent, 0 when no interrupt was taken.
int check_interrupts() {
    if (nmi_line != nmi_idle) {
        nmi_line = nmi_idle;
        take_interrupt(0xFFFA);
        return 7;
    }
    if (irq_line != irq_idle && !(cpu_p & FLAG_I)) {
        irq_line = irq_idle;
        take_interrupt(0xFFFE);
        return 7;
    }
    return 0;
}

// Executes the instruction whose opcode has just been fetched; returns its
// base clock count (page-crossing penalties go to extra_clocks).
// Inlined into the slice loop so the dispatch needs no call.
__attribute__((always_inline)) inline int execute(uint8_t opcode) {
    switch (opcode) {
        // ---- $00-$0F
        case 0x00: {  // BRK
            ++cpu_pc;
            push(static_cast<uint8_t>(cpu_pc >> 8));
            push(static_cast<uint8_t>(cpu_pc));
            cpu_p |= FLAG_B;
            push(cpu_p);
            cpu_p = static_cast<uint8_t>((cpu_p & ~FLAG_D) | FLAG_I);
            cpu_pc = cpu_read16(0xFFFE);
            return 7;
        }
        case 0x01: op_ora(rd_indx()); return 6;
        case 0x05: op_ora(rd_zp()); return 3;
        case 0x06: rmw<op_asl>(ea_zp()); return 5;
        case 0x08: cpu_p |= FLAG_B; push(cpu_p); return 3;  // PHP keeps B set in P
        case 0x09: op_ora(rd_imm()); return 2;
        case 0x0A: cpu_a = op_asl(cpu_a); return 2;
        case 0x0D: op_ora(rd_abs()); return 4;
        case 0x0E: rmw<op_asl>(ea_abs()); return 6;
        // ---- $10-$1F
        case 0x10: return branch(!(cpu_p & FLAG_N));  // BPL
        case 0x11: op_ora(rd_indy()); return 5;
        case 0x15: op_ora(rd_zpx()); return 4;
        case 0x16: rmw<op_asl>(ea_zpx()); return 6;
        case 0x18: cpu_p &= ~FLAG_C; return 2;  // CLC
        case 0x19: op_ora(rd_absy()); return 4;
        case 0x1D: op_ora(rd_absx()); return 4;
        case 0x1E: rmw<op_asl>(ea_abs_indexed(cpu_x)); return 7;
        // ---- $20-$2F
        case 0x20: {  // JSR
            uint16_t target = cpu_read16(cpu_pc);
            uint16_t last = static_cast<uint16_t>(cpu_pc + 1);
            push(static_cast<uint8_t>(last >> 8));
            push(static_cast<uint8_t>(last));
            cpu_pc = target;
            return 6;
        }
        case 0x21: op_and(rd_indx()); return 6;
        case 0x24: op_bit(rd_zp()); return 3;
        case 0x25: op_and(rd_zp()); return 3;
        case 0x26: rmw<op_rol>(ea_zp()); return 5;
        case 0x28: cpu_p = pull() | FLAG_U; return 4;  // PLP
        case 0x29: op_and(rd_imm()); return 2;
        case 0x2A: cpu_a = op_rol(cpu_a); return 2;
        case 0x2C: op_bit(rd_abs()); return 4;
        case 0x2D: op_and(rd_abs()); return 4;
        case 0x2E: rmw<op_rol>(ea_abs()); return 6;
        // ---- $30-$3F
        case 0x30: return branch(cpu_p & FLAG_N);  // BMI
        case 0x31: op_and(rd_indy()); return 5;
        case 0x35: op_and(rd_zpx()); return 4;
        case 0x36: rmw<op_rol>(ea_zpx()); return 6;
        case 0x38: cpu_p |= FLAG_C; return 2;  // SEC
        case 0x39: op_and(rd_absy()); return 4;
        case 0x3D: op_and(rd_absx()); return 4;
        case 0x3E: rmw<op_rol>(ea_abs_indexed(cpu_x)); return 7;
        // ---- $40-$4F
        case 0x40: {  // RTI
            cpu_p = pull() | FLAG_U;
            uint8_t lo = pull();
            cpu_pc = static_cast<uint16_t>(lo | (pull() << 8));
            return 6;
        }
        case 0x41: op_eor(rd_indx()); return 6;
        case 0x45: op_eor(rd_zp()); return 3;
        case 0x46: rmw<op_lsr>(ea_zp()); return 5;
        case 0x48: push(cpu_a); return 3;  // PHA
        case 0x49: op_eor(rd_imm()); return 2;
        case 0x4A: cpu_a = op_lsr(cpu_a); return 2;
        case 0x4C: cpu_pc = fetch16(); return 3;  // JMP abs
        case 0x4D: op_eor(rd_abs()); return 4;
        case 0x4E: rmw<op_lsr>(ea_abs()); return 6;
        // ---- $50-$5F
        case 0x50: return branch(!(cpu_p & FLAG_V));  // BVC
        case 0x51: op_eor(rd_indy()); return 5;
        case 0x55: op_eor(rd_zpx()); return 4;
        case 0x56: rmw<op_lsr>(ea_zpx()); return 6;
        case 0x58: {  // CLI: a pending IRQ is taken before the next instruction
            bool was_set = cpu_p & FLAG_I;
            cpu_p &= ~FLAG_I;
            if (was_set && irq_line != irq_idle) {
                irq_line = irq_idle;
                take_interrupt(0xFFFE);
                return 2 + 7;
            }
            return 2;
        }
        case 0x59: op_eor(rd_absy()); return 4;
        case 0x5D: op_eor(rd_absx()); return 4;
        case 0x5E: rmw<op_lsr>(ea_abs_indexed(cpu_x)); return 7;
        // ---- $60-$6F
        case 0x60: {  // RTS
            uint8_t lo = pull();
            cpu_pc = static_cast<uint16_t>((lo | (pull() << 8)) + 1);
            return 6;
        }
        case 0x61: op_adc(rd_indx()); return 6;
        case 0x65: op_adc(rd_zp()); return 3;
        case 0x66: rmw<op_ror>(ea_zp()); return 5;
        case 0x68: op_lda(pull()); return 4;  // PLA
        case 0x69: op_adc(rd_imm()); return 2;
        case 0x6A: cpu_a = op_ror(cpu_a); return 2;
        case 0x6C: cpu_pc = cpu_read16_pagewrap(fetch16()); return 5;  // JMP (ind)
        case 0x6D: op_adc(rd_abs()); return 4;
        case 0x6E: rmw<op_ror>(ea_abs()); return 6;
        // ---- $70-$7F
        case 0x70: return branch(cpu_p & FLAG_V);  // BVS
        case 0x71: op_adc(rd_indy()); return 5;
        case 0x75: op_adc(rd_zpx()); return 4;
        case 0x76: rmw<op_ror>(ea_zpx()); return 6;
        case 0x78: cpu_p |= FLAG_I; return 2;  // SEI
        case 0x79: op_adc(rd_absy()); return 4;
        case 0x7D: op_adc(rd_absx()); return 4;
        case 0x7E: rmw<op_ror>(ea_abs_indexed(cpu_x)); return 7;
        // ---- $80-$8F
        case 0x81: cpu_write(ea_indx(), cpu_a); return 6;
        case 0x84: cpu_write(ea_zp(), cpu_y); return 3;
        case 0x85: cpu_write(ea_zp(), cpu_a); return 3;
        case 0x86: cpu_write(ea_zp(), cpu_x); return 3;
        case 0x88: --cpu_y; set_nz(cpu_y); return 2;  // DEY
        case 0x8A: op_lda(cpu_x); return 2;           // TXA
        case 0x8C: cpu_write(ea_abs(), cpu_y); return 4;
        case 0x8D: cpu_write(ea_abs(), cpu_a); return 4;
        case 0x8E: cpu_write(ea_abs(), cpu_x); return 4;
        // ---- $90-$9F
        case 0x90: return branch(!(cpu_p & FLAG_C));  // BCC
        case 0x91: cpu_write(ea_indy(), cpu_a); return 6;
        case 0x94: cpu_write(ea_zpx(), cpu_y); return 4;
        case 0x95: cpu_write(ea_zpx(), cpu_a); return 4;
        case 0x96: cpu_write(ea_zpy(), cpu_x); return 4;
        case 0x98: op_lda(cpu_y); return 2;  // TYA
        case 0x99: cpu_write(ea_abs_indexed(cpu_y), cpu_a); return 5;
        case 0x9A: cpu_sp = cpu_x; return 2;  // TXS
        case 0x9D: cpu_write(ea_abs_indexed(cpu_x), cpu_a); return 5;
        // ---- $A0-$AF
        case 0xA0: op_ldy(rd_imm()); return 2;
        case 0xA1: op_lda(rd_indx()); return 6;
        case 0xA2: op_ldx(rd_imm()); return 2;
        case 0xA4: op_ldy(rd_zp()); return 3;
        case 0xA5: op_lda(rd_zp()); return 3;
        case 0xA6: op_ldx(rd_zp()); return 3;
        case 0xA8: op_ldy(cpu_a); return 2;  // TAY
        case 0xA9: op_lda(rd_imm()); return 2;
        case 0xAA: op_ldx(cpu_a); return 2;  // TAX
        case 0xAC: op_ldy(rd_abs()); return 4;
        case 0xAD: op_lda(rd_abs()); return 4;
        case 0xAE: op_ldx(rd_abs()); return 4;
        // ---- $B0-$BF
        case 0xB0: return branch(cpu_p & FLAG_C);  // BCS
        case 0xB1: op_lda(rd_indy()); return 5;
        case 0xB4: op_ldy(rd_zpx()); return 4;
        case 0xB5: op_lda(rd_zpx()); return 4;
        case 0xB6: op_ldx(rd_zpy()); return 4;
        case 0xB8: cpu_p &= ~FLAG_V; return 2;  // CLV
        case 0xB9: op_lda(rd_absy()); return 4;
        case 0xBA: op_ldx(cpu_sp); return 2;  // TSX
        case 0xBC: op_ldy(rd_absx()); return 4;
        case 0xBD: op_lda(rd_absx()); return 4;
        case 0xBE: op_ldx(rd_absy()); return 4;
        // ---- $C0-$CF
        case 0xC0: op_cmp(cpu_y, rd_imm()); return 2;
        case 0xC1: op_cmp(cpu_a, rd_indx()); return 6;
        case 0xC4: op_cmp(cpu_y, rd_zp()); return 3;
        case 0xC5: op_cmp(cpu_a, rd_zp()); return 3;
        case 0xC6: rmw<op_dec>(ea_zp()); return 5;
        case 0xC8: ++cpu_y; set_nz(cpu_y); return 2;  // INY
        case 0xC9: op_cmp(cpu_a, rd_imm()); return 2;
        case 0xCA: --cpu_x; set_nz(cpu_x); return 2;  // DEX
        case 0xCC: op_cmp(cpu_y, rd_abs()); return 4;
        case 0xCD: op_cmp(cpu_a, rd_abs()); return 4;
        case 0xCE: rmw<op_dec>(ea_abs()); return 6;
        // ---- $D0-$DF
        case 0xD0: return branch(!(cpu_p & FLAG_Z));  // BNE
        case 0xD1: op_cmp(cpu_a, rd_indy()); return 5;
        case 0xD5: op_cmp(cpu_a, rd_zpx()); return 4;
        case 0xD6: rmw<op_dec>(ea_zpx()); return 6;
        case 0xD8: cpu_p &= ~FLAG_D; return 2;  // CLD
        case 0xD9: op_cmp(cpu_a, rd_absy()); return 4;
        case 0xDD: op_cmp(cpu_a, rd_absx()); return 4;
        case 0xDE: rmw<op_dec>(ea_abs_indexed(cpu_x)); return 7;
        // ---- $E0-$EF
        case 0xE0: op_cmp(cpu_x, rd_imm()); return 2;
        case 0xE1: op_sbc(rd_indx()); return 6;
        case 0xE4: op_cmp(cpu_x, rd_zp()); return 3;
        case 0xE5: op_sbc(rd_zp()); return 3;
        case 0xE6: rmw<op_inc>(ea_zp()); return 5;
        case 0xE8: ++cpu_x; set_nz(cpu_x); return 2;  // INX
        case 0xE9: op_sbc(rd_imm()); return 2;
        case 0xEA: return 2;  // NOP
        case 0xEC: op_cmp(cpu_x, rd_abs()); return 4;
        case 0xED: op_sbc(rd_abs()); return 4;
        case 0xEE: rmw<op_inc>(ea_abs()); return 6;
        // ---- $F0-$FF
        case 0xF0: return branch(cpu_p & FLAG_Z);  // BEQ
        case 0xF1: op_sbc(rd_indy()); return 5;
        case 0xF5: op_sbc(rd_zpx()); return 4;
        case 0xF6: rmw<op_inc>(ea_zpx()); return 6;
        case 0xF8: cpu_p |= FLAG_D; return 2;  // SED
        case 0xF9: op_sbc(rd_absy()); return 4;
        case 0xFD: op_sbc(rd_absx()); return 4;
        case 0xFE: rmw<op_inc>(ea_abs_indexed(cpu_x)); return 7;

        // ---- Undocumented opcodes: no-operations that skip their operand bytes
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:
            ++cpu_pc;
            return 2;
        case 0x04: case 0x44: case 0x64:
            ++cpu_pc;
            return 3;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4:
            ++cpu_pc;
            return 4;
        case 0x0C: case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
            cpu_pc = static_cast<uint16_t>(cpu_pc + 2);
            return 4;
        default:
            return 2;
    }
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
    for (int v = 0; v < 256; ++v) {
        auto b = static_cast<uint8_t>(v);
        NZ_TABLE[v] = nz_of(b);
        auto entry = [](uint8_t result, bool carry) {
            return CpuShiftEntry{result, static_cast<uint8_t>(nz_of(result) | (carry ? FLAG_C : 0))};
        };
        ASL_TABLE[v] = entry(static_cast<uint8_t>(b << 1), b & 0x80);
        LSR_TABLE[v] = entry(static_cast<uint8_t>(b >> 1), b & 1);
        for (int c = 0; c < 2; ++c) {
            ROL_TABLE[c][v] = entry(static_cast<uint8_t>((b << 1) | c), b & 0x80);
            ROR_TABLE[c][v] = entry(static_cast<uint8_t>((c << 7) | (b >> 1)), b & 1);
        }
    }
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

int cpu_step() {
    extra_clocks = 0;
    int clocks = execute(fetch());
    return clocks + extra_clocks;
}

void cpu_run(uint16_t budget) {
    // cpu_clock is kept current after every instruction: the sound unit stamps
    // register writes with it.
    cpu_clock = static_cast<uint16_t>(cpu_clock + check_interrupts());
    while (cpu_clock < budget) {
        extra_clocks = 0;
        int clocks = execute(fetch());
        cpu_clock = static_cast<uint16_t>(cpu_clock + clocks + extra_clocks);
    }
    cpu_clock = static_cast<uint16_t>(cpu_clock - budget);
}
