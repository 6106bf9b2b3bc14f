// The headless runner's commands; each returns the process exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

// Loads an image for a headless command; prints the user's message to
// stderr and returns false when it cannot be run.
bool cli_load(const std::string& rom);

int cli_info(const std::string& rom, std::ostream& out);

struct TraceOptions {
    std::optional<uint16_t> start_pc;
    uint64_t count = 100;
};
int cli_trace(const std::string& rom, const TraceOptions& options, std::ostream& out);

// One line of the instruction trace for the instruction at cpu_pc, in the
// column layout of the well-known nestest log.
std::string cli_trace_line(uint64_t cycles);
