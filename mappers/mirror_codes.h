// Two-bit mirroring codes as most register boards wire them: 0 vertical,
// 1 horizontal, then the two single screens, low page first.
#pragma once

#include <cstdint>

#include "core/state.h"

inline constexpr uint8_t MIRROR_CODES_V_H_LOW_HIGH[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL,
                                                         MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH};

inline void set_mirroring_code(uint8_t value) { set_mirroring(MIRROR_CODES_V_H_LOW_HIGH[value & 3]); }
