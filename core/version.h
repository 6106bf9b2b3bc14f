// The program's version, as File > Version and every --version show it.
#pragma once

#define CORVANE_VERSION "0.91E"
