// Register writes as data, for the board tests' tables of cases.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/bus.h"
#include "mappers/marked_image.h"

namespace marked {

struct Write {
    uint16_t address;
    uint8_t value;
};
using Script = std::vector<Write>;

inline void run(const Script& script) {
    for (const Write& w : script) cpu_write(w.address, w.value);
}

// The lines (1-based) within n on which the board asked for an interrupt.
inline std::vector<int> irq_line_list(int n) {
    std::vector<int> lines;
    irq_lines(n, lines);
    return lines;
}

// Banks of all four CPU windows, and of the eight pattern windows.
inline std::vector<int> prg_all() { return {prg(0), prg(1), prg(2), prg(3)}; }
inline std::vector<int> chr_all() {
    std::vector<int> banks;
    for (int i = 0; i < 8; ++i) banks.push_back(chr(i));
    return banks;
}
inline std::vector<int> pages_all() {
    std::vector<int> pages;
    for (int i = 0; i < 8; ++i) pages.push_back(page(i));
    return pages;
}

}  // namespace marked
