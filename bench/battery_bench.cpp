// Cost of the battery save as the desktop program pays it between frames:
// the per-frame look for unsaved changes, and one whole save (encode, write,
// fsync, rename) in the current folder, so on a real disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/seam.h"
#include "core/srm.h"
#include "core/state.h"

namespace {

void battery_cartridge() {
    host_image_path = "corvane-bench-battery.nes";
    has_battery = 2;
    std::mt19937 rng(5);
    for (auto& b : sram) b = static_cast<uint8_t>(rng() & 0x0F);
    srm_load();
}

void BM_UnsavedCheck(benchmark::State& state) {
    battery_cartridge();
    for (auto _ : state) benchmark::DoNotOptimize(srm_unsaved());
}
BENCHMARK(BM_UnsavedCheck);

void BM_Save(benchmark::State& state) {
    battery_cartridge();
    for (auto _ : state) {
        ++sram[100];
        if (srm_save() != 0) state.SkipWithError("save failed");
    }
    std::remove(srm_path.c_str());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

}  // namespace
