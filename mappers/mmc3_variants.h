// Boards built round the scanline-counter board's command and data
// registers, each adding, dropping or moving something.
#pragma once

void mapper095_init();
void mapper112_init();
void mapper114_init();
void mapper115_init();
void mapper116_init();
void mapper118_init();
void mapper119_init();
void mapper245_init();
void mapper248_init();
void mapper251_init();
