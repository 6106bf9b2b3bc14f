// Shared by the fuzz targets: the headless host, files in memory, and a
// plain way to report what broke.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/headless_host.h"
#include "cpu/cpu.h"

// Once per process: tables built, the core's messages kept quiet.
inline void fuzz_init() {
    cpu_init_tables();
    headless_quiet = true;
}

// The bytes as a file the loader can open by name, without touching a disk.
std::string fuzz_memory_file(const uint8_t* data, size_t size);

// A folder of our own on a memory file system when there is one.
std::string fuzz_scratch_folder();

[[noreturn]] inline void fuzz_fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz finding: %s%s\n", what, detail.c_str());
    std::abort();
}
