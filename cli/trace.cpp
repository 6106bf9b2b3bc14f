#include <cstdio>

#include "cli/commands.h"
#include "core/cart.h"
#include "core/state.h"
#include "cpu/cpu.h"

namespace {

enum Mode : uint8_t { IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IND, IZX, IZY, REL };

struct OpInfo {
    const char* name;  // a leading '*' marks an undocumented no-operation
    Mode mode;
};

// clang-format off
constexpr OpInfo OPS[256] = {
    // $x0          $x1          $x2          $x3          $x4          $x5          $x6          $x7
    // $x8          $x9          $xA          $xB          $xC          $xD          $xE          $xF
    {"BRK",IMP},{"ORA",IZX},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZP},{"ORA",ZP},{"ASL",ZP},{"*NOP",IMP},     // $00
    {"PHP",IMP},{"ORA",IMM},{"ASL",ACC},{"*NOP",IMP},{"*NOP",ABS},{"ORA",ABS},{"ASL",ABS},{"*NOP",IMP},
    {"BPL",REL},{"ORA",IZY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZPX},{"ORA",ZPX},{"ASL",ZPX},{"*NOP",IMP},  // $10
    {"CLC",IMP},{"ORA",ABY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ABX},{"ORA",ABX},{"ASL",ABX},{"*NOP",IMP},
    {"JSR",ABS},{"AND",IZX},{"*NOP",IMP},{"*NOP",IMP},{"BIT",ZP},{"AND",ZP},{"ROL",ZP},{"*NOP",IMP},      // $20
    {"PLP",IMP},{"AND",IMM},{"ROL",ACC},{"*NOP",IMP},{"BIT",ABS},{"AND",ABS},{"ROL",ABS},{"*NOP",IMP},
    {"BMI",REL},{"AND",IZY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZPX},{"AND",ZPX},{"ROL",ZPX},{"*NOP",IMP},  // $30
    {"SEC",IMP},{"AND",ABY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ABX},{"AND",ABX},{"ROL",ABX},{"*NOP",IMP},
    {"RTI",IMP},{"EOR",IZX},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZP},{"EOR",ZP},{"LSR",ZP},{"*NOP",IMP},     // $40
    {"PHA",IMP},{"EOR",IMM},{"LSR",ACC},{"*NOP",IMP},{"JMP",ABS},{"EOR",ABS},{"LSR",ABS},{"*NOP",IMP},
    {"BVC",REL},{"EOR",IZY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZPX},{"EOR",ZPX},{"LSR",ZPX},{"*NOP",IMP},  // $50
    {"CLI",IMP},{"EOR",ABY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ABX},{"EOR",ABX},{"LSR",ABX},{"*NOP",IMP},
    {"RTS",IMP},{"ADC",IZX},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZP},{"ADC",ZP},{"ROR",ZP},{"*NOP",IMP},     // $60
    {"PLA",IMP},{"ADC",IMM},{"ROR",ACC},{"*NOP",IMP},{"JMP",IND},{"ADC",ABS},{"ROR",ABS},{"*NOP",IMP},
    {"BVS",REL},{"ADC",IZY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZPX},{"ADC",ZPX},{"ROR",ZPX},{"*NOP",IMP},  // $70
    {"SEI",IMP},{"ADC",ABY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ABX},{"ADC",ABX},{"ROR",ABX},{"*NOP",IMP},
    {"*NOP",IMM},{"STA",IZX},{"*NOP",IMM},{"*NOP",IMP},{"STY",ZP},{"STA",ZP},{"STX",ZP},{"*NOP",IMP},     // $80
    {"DEY",IMP},{"*NOP",IMM},{"TXA",IMP},{"*NOP",IMP},{"STY",ABS},{"STA",ABS},{"STX",ABS},{"*NOP",IMP},
    {"BCC",REL},{"STA",IZY},{"*NOP",IMP},{"*NOP",IMP},{"STY",ZPX},{"STA",ZPX},{"STX",ZPY},{"*NOP",IMP},   // $90
    {"TYA",IMP},{"STA",ABY},{"TXS",IMP},{"*NOP",IMP},{"*NOP",IMP},{"STA",ABX},{"*NOP",IMP},{"*NOP",IMP},
    {"LDY",IMM},{"LDA",IZX},{"LDX",IMM},{"*NOP",IMP},{"LDY",ZP},{"LDA",ZP},{"LDX",ZP},{"*NOP",IMP},       // $A0
    {"TAY",IMP},{"LDA",IMM},{"TAX",IMP},{"*NOP",IMP},{"LDY",ABS},{"LDA",ABS},{"LDX",ABS},{"*NOP",IMP},
    {"BCS",REL},{"LDA",IZY},{"*NOP",IMP},{"*NOP",IMP},{"LDY",ZPX},{"LDA",ZPX},{"LDX",ZPY},{"*NOP",IMP},   // $B0
    {"CLV",IMP},{"LDA",ABY},{"TSX",IMP},{"*NOP",IMP},{"LDY",ABX},{"LDA",ABX},{"LDX",ABY},{"*NOP",IMP},
    {"CPY",IMM},{"CMP",IZX},{"*NOP",IMM},{"*NOP",IMP},{"CPY",ZP},{"CMP",ZP},{"DEC",ZP},{"*NOP",IMP},      // $C0
    {"INY",IMP},{"CMP",IMM},{"DEX",IMP},{"*NOP",IMP},{"CPY",ABS},{"CMP",ABS},{"DEC",ABS},{"*NOP",IMP},
    {"BNE",REL},{"CMP",IZY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZPX},{"CMP",ZPX},{"DEC",ZPX},{"*NOP",IMP},  // $D0
    {"CLD",IMP},{"CMP",ABY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ABX},{"CMP",ABX},{"DEC",ABX},{"*NOP",IMP},
    {"CPX",IMM},{"SBC",IZX},{"*NOP",IMM},{"*NOP",IMP},{"CPX",ZP},{"SBC",ZP},{"INC",ZP},{"*NOP",IMP},      // $E0
    {"INX",IMP},{"SBC",IMM},{"NOP",IMP},{"*NOP",IMP},{"CPX",ABS},{"SBC",ABS},{"INC",ABS},{"*NOP",IMP},
    {"BEQ",REL},{"SBC",IZY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ZPX},{"SBC",ZPX},{"INC",ZPX},{"*NOP",IMP},  // $F0
    {"SED",IMP},{"SBC",ABY},{"*NOP",IMP},{"*NOP",IMP},{"*NOP",ABX},{"SBC",ABX},{"INC",ABX},{"*NOP",IMP},
};
// clang-format on

constexpr int MODE_BYTES[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};

// Reads memory without the side effects of I/O registers.
uint8_t peek(uint16_t a) {
    if (a < 0x2000) return ram[a & 0x7FF];
    if (a < 0x6000) return static_cast<uint8_t>(a >> 8);
    if (a < 0x8000) return has_battery ? sram[a & 0x1FFF] : sram_window[a & 0x1FFF];
    return prg_bank[(a - 0x8000) >> 13][a & 0x1FFF];
}

uint16_t peek16(uint16_t a) { return static_cast<uint16_t>(peek(a) | (peek(static_cast<uint16_t>(a + 1)) << 8)); }

std::string operand_text(const OpInfo& op, uint16_t pc) {
    char buf[64];
    uint8_t b1 = peek(static_cast<uint16_t>(pc + 1));
    uint16_t w = peek16(static_cast<uint16_t>(pc + 1));
    bool is_jump = op.name[0] == 'J';
    switch (op.mode) {
        case IMP: return "";
        case ACC: return "A";
        case IMM: std::snprintf(buf, sizeof buf, "#$%02X", b1); break;
        case ZP: std::snprintf(buf, sizeof buf, "$%02X = %02X", b1, ram[b1]); break;
        case ZPX:
        case ZPY: {
            uint8_t a = static_cast<uint8_t>(b1 + (op.mode == ZPX ? cpu_x : cpu_y));
            std::snprintf(buf, sizeof buf, "$%02X,%c @ %02X = %02X", b1, op.mode == ZPX ? 'X' : 'Y', a, ram[a]);
            break;
        }
        case ABS:
            if (is_jump) std::snprintf(buf, sizeof buf, "$%04X", w);
            else std::snprintf(buf, sizeof buf, "$%04X = %02X", w, peek(w));
            break;
        case ABX:
        case ABY: {
            uint16_t a = static_cast<uint16_t>(w + (op.mode == ABX ? cpu_x : cpu_y));
            std::snprintf(buf, sizeof buf, "$%04X,%c @ %04X = %02X", w, op.mode == ABX ? 'X' : 'Y', a, peek(a));
            break;
        }
        case IND: {
            uint16_t hi_at = static_cast<uint16_t>((w & 0xFF00) | ((w + 1) & 0xFF));
            std::snprintf(buf, sizeof buf, "($%04X) = %04X", w, peek(w) | (peek(hi_at) << 8));
            break;
        }
        case IZX: {
            uint8_t z = static_cast<uint8_t>(b1 + cpu_x);
            uint16_t a = cpu_read_zp16(z);
            std::snprintf(buf, sizeof buf, "($%02X,X) @ %02X = %04X = %02X", b1, z, a, peek(a));
            break;
        }
        case IZY: {
            uint16_t base = cpu_read_zp16(b1);
            uint16_t a = static_cast<uint16_t>(base + cpu_y);
            std::snprintf(buf, sizeof buf, "($%02X),Y = %04X @ %04X = %02X", b1, base, a, peek(a));
            break;
        }
        case REL:
            std::snprintf(buf, sizeof buf, "$%04X", static_cast<uint16_t>(pc + 2 + static_cast<int8_t>(b1)));
            break;
    }
    return buf;
}

// Undocumented no-operations skip as many bytes as the core does.
int instruction_bytes(const OpInfo& op) {
    if (op.name[0] != '*') return MODE_BYTES[op.mode];
    return op.mode == IMP ? 1 : MODE_BYTES[op.mode];
}

}  // namespace

std::string cli_trace_line(uint64_t cycles) {
    uint16_t pc = cpu_pc;
    uint8_t opcode = peek(pc);
    const OpInfo& op = OPS[opcode];
    int bytes = instruction_bytes(op);
    char hex[16] = "";
    int n = 0;
    for (int i = 0; i < bytes; ++i)
        n += std::snprintf(hex + n, sizeof hex - n, "%s%02X", i ? " " : "", peek(static_cast<uint16_t>(pc + i)));
    std::string text = op.name;
    std::string operand = operand_text(op, pc);
    if (!operand.empty()) text += " " + operand;
    char line[160];
    std::snprintf(line, sizeof line, "%04X  %-8s %-33sA:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu", pc, hex,
                  (op.name[0] == '*' ? text : " " + text).c_str(), cpu_a, cpu_x, cpu_y, cpu_p, cpu_sp,
                  static_cast<unsigned long long>(cycles));
    return line;
}

int cli_trace(const std::string& rom, const TraceOptions& options, std::ostream& out) {
    if (!cli_load(rom)) return 2;
    uint64_t cycles = 0;
    if (options.start_pc) {
        // The automation entry of the classic CPU test: as if reset had just
        // finished at that address.
        cpu_pc = *options.start_pc;
        cpu_p = 0x24;
        cpu_sp = 0xFD;
        cycles = 7;
    }
    for (uint64_t i = 0; i < options.count; ++i) {
        out << cli_trace_line(cycles) << '\n';
        cycles += static_cast<uint64_t>(cpu_step());
    }
    emu_finish();
    return 0;
}
