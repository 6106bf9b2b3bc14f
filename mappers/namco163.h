// Namco 163 board: the init the mapper table lists.
#pragma once

void mapper019_init();
