// Further latch and register boards: one-write latches, boards with one
// register per window, PRG in the $6000 read window, a pattern-blanking
// board and a name-table-driven pattern RAM board. The inits the mapper table
// lists.
#pragma once

void mapper089_init();
void mapper091_init();
void mapper092_init();
void mapper093_init();
void mapper094_init();
void mapper096_init();
void mapper097_init();
void mapper101_init();
void mapper107_init();
void mapper108_init();
void mapper122_init();
void mapper151_init();
void mapper180_init();
void mapper185_init();
void mapper188_init();
void mapper193_init();
void mapper194_init();
void mapper222_init();
void mapper246_init();
