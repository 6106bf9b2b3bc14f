// corvane-cli: runs cartridge images without a window, for testing and timing.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"Corvane headless runner: inspect, trace, run and time NES cartridge images."};
    app.require_subcommand(1);

    std::string rom;

    auto* info = app.add_subcommand("info", "Show the cartridge header as the Properties box lists it.");
    info->add_option("ROM", rom, "iNES image (.nes)")->required();

    TraceOptions trace_options;
    std::string trace_pc;
    auto* trace = app.add_subcommand("trace", "Run the CPU alone and print each instruction before it executes.");
    trace->add_option("ROM", rom, "iNES image (.nes)")->required();
    trace->add_option("--pc", trace_pc, "Start at this hex address with P $24, SP $FD and CYC 7");
    trace->add_option("--count", trace_options.count, "Number of instructions to trace")->check(CLI::NonNegativeNumber);

    CLI11_PARSE(app, argc, argv);

    if (*info) return cli_info(rom, std::cout);
    if (*trace) {
        if (!trace_pc.empty()) {
            try {
                size_t used = 0;
                unsigned long pc = std::stoul(trace_pc, &used, 16);
                if (used != trace_pc.size() || pc > 0xFFFF) throw std::out_of_range("pc");
                trace_options.start_pc = static_cast<uint16_t>(pc);
            } catch (const std::exception&) {
                std::cerr << "--pc: not a 16-bit hex address: " << trace_pc << "\n";
                return 2;
            }
        }
        return cli_trace(rom, trace_options, std::cout);
    }
    return 0;
}
