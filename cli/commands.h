// The headless runner's commands; each returns the process exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Largest frame count for run and bench (about 46 hours of play) and
// instruction count for trace.
constexpr uint64_t CLI_FRAMES_MAX = 10'000'000;
constexpr uint64_t CLI_TRACE_MAX = 10'000'000;

// Reads a whole number in [low, high] from an option's text; otherwise prints
// "<option> must be between <low> and <high>" to stderr and returns false.
bool cli_count_option(const char* option, const std::string& text, uint64_t low, uint64_t high, uint64_t& value);

// The longest controller script read; longer input (/dev/zero) is refused.
constexpr size_t CLI_SCRIPT_MAX = 16u << 20;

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

// ---- cli/run.cpp: running frames headless and timing them ------------------

struct RunOptions {
    uint64_t frames = 600;
    std::string png;    // write the last picture here when not empty
    std::string wav;    // record the mixed sound of every frame here when not empty
    std::string input;  // controller script for the first pad
    bool result = false;
    bool hash = false;  // print the picture's hash (as the ROM suite records it)
    bool digest = false;  // print the run digest (cli/digest.h)
    uint16_t frame_skip = 0;
};
// Exit codes: 0 done (with --result: passed), 1 the test reported a failure,
// 2 bad input or image, 3 no final result within the frames.
int cli_run(const std::string& rom, const RunOptions& options, std::ostream& out);
// Times the frames with the sound mixed every frame; input is a controller
// script as run reads it, or empty.
int cli_bench(const std::string& rom, uint64_t frames, const std::string& input, std::ostream& out);
// The sum of the last frame render's first `samples` samples as apu_mix
// mixes them: the bench's stand-in for the sound output's work.
unsigned cli_bench_mix(int samples);

// One step of a controller script: from the vertical blank of this frame
// (counting from 0) on, these buttons.
struct InputStep {
    uint64_t frame;
    uint8_t buttons;  // pad byte: bit 0 A ... bit 7 Right
};
// Reads lines "FRAME BUTTONS" (buttons joined by '+', '-' for none; '#'
// starts a comment). On a bad line, returns false with the reason in error.
bool cli_parse_input(const std::string& text, std::vector<InputStep>& steps, std::string& error);

// The test-ROM report in cartridge RAM: -1 until $6001-$6003 hold the
// signature DE B0 61, then the byte at $6000 ($80 running, $81 asks for a
// reset, $00-$7F the final code, 0 meaning passed).
int cli_result_code();
std::string cli_result_text();

// FNV-1a over the picture's RGB555 pixels (bit 15 ignored).
uint64_t cli_picture_hash();
// Writes frame_buffer as a 256 x 240 RGB PNG; false (errno telling why, when
// it can) when the file fails, and what it began is removed.
bool cli_write_png(const std::string& path);
// Removes an output file the runner opened and then failed to write, so that
// no half-written file is left as if it were good; a device or a pipe named
// as the output stays. errno is kept.
void cli_discard_output(const std::string& path);
