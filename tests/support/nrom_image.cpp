#include "support/nrom_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/cart.h"
#include "core/seam.h"
#include "cpu/cpu.h"

void nrom_put(NromImage& image, uint16_t address, std::initializer_list<uint8_t> bytes) {
    size_t offset = address & 0x3FFF;
    for (uint8_t b : bytes) image.prg[offset++ & 0x3FFF] = b;
}

void nrom_vectors(NromImage& image, uint16_t nmi, uint16_t reset, uint16_t irq) {
    nrom_put(image, 0xFFFA,
             {static_cast<uint8_t>(nmi), static_cast<uint8_t>(nmi >> 8), static_cast<uint8_t>(reset),
              static_cast<uint8_t>(reset >> 8), static_cast<uint8_t>(irq), static_cast<uint8_t>(irq >> 8)});
}

namespace {

// Removes what test_temp_path handed out when the test process ends.
struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        std::error_code ignored;
        for (const std::string& p : paths) std::filesystem::remove_all(p, ignored);
    }
};
TempFiles temp_files;

}  // namespace

std::string test_temp_path(const std::string& name) {
    std::string path = ::testing::TempDir() + "corvane-" + std::to_string(getpid()) + "-" + name;
    temp_files.paths.push_back(path);
    return path;
}

std::string nrom_write(const NromImage& image, const std::string& name) {
    const std::string path = test_temp_path(name);
    nrom_write_to(image, path);
    return path;
}

void nrom_write_to(const NromImage& image, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, static_cast<uint8_t>(image.chr.size() / 8192), image.flags6,
                                image.flags7};
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(image.prg.data(), 1, image.prg.size(), f);
    if (!image.chr.empty()) std::fwrite(image.chr.data(), 1, image.chr.size(), f);
    std::fclose(f);
}

bool nrom_load(const NromImage& image, const std::string& name) {
    const std::string path = nrom_write(image, name);
    host_image_path = path;
    cpu_init_tables();
    return emu_load(path.c_str()) == 0;
}
