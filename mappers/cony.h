// Cony board: the init the mapper table lists.
#pragma once

void mapper083_init();
