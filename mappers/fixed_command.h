// Command-register boards whose commands name their windows directly.
#pragma once

#include <cstdint>

void mapper088_init();
void mapper100_init();
void mapper182_init();
void mapper187_init();
void mapper189_init();
void mapper249_init();

// 249's bit orders for pattern and PRG bank numbers.
uint8_t mapper249_pattern_permutation(uint8_t v);
uint8_t mapper249_prg_permutation(uint8_t v);
