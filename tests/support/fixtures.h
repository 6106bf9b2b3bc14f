// Small fixtures shared by the tests: synthetic iNES images and temp folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

// An iNES image with prg16 x 16 KB of PRG and chr8 x 8 KB of CHR. Every byte
// of 8 KB PRG bank b is b (so a window's bank can be read off any byte) and
// every byte of 1 KB CHR bank c is c; the reset vector points at $8000.
std::vector<uint8_t> ines_image(int prg16, int chr8, uint8_t flags6 = 0, uint8_t flags7 = 0);

// A mapper-0 image whose PRG starts with `code` at $8000 (the rest is NOP),
// with the NMI, reset and IRQ vectors given.
std::vector<uint8_t> program_image(const std::vector<uint8_t>& code, uint16_t nmi = 0x8000,
                                   uint16_t irq = 0x8000, uint8_t flags6 = 0);

// A mapper-0 program that keeps RAM, the picture (palette and scroll) and a
// pulse channel changing every frame, from its main loop and its NMI.
std::vector<uint8_t> busy_image(uint8_t flags6 = 0);

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// While it lives, the file system refuses data past `bytes` in any file (as
// a full disk does), through the file-size limit, which holds for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long old_limit_;
    void (*old_handler_)(int);
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
// A zip archive at path holding these entries, in this order, deflated.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries);

// Loads bytes as a cartridge through the real loader; returns emu_load's result.
int load_image(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& name = "test.nes");

// Runs the real corvane-cli binary with the given arguments (shell words);
// stderr is folded into the output.
struct CliResult {
    int status;  // exit code, -1 when it did not exit normally
    std::string out;
};
CliResult run_cli(const std::string& args);

// The tab-separated fields of each line of a table file, blank lines and
// lines starting with '#' left out; empty when the file cannot be read.
std::vector<std::vector<std::string>> read_table_rows(const std::string& path);

// A test name for row `index` of a ROM table: the ROM's path with every
// character a name cannot hold made '_', then the index.
std::string rom_case_name(const std::string& rom, size_t index);

// Folder of the public test ROMs, or empty when it is not beside the checkout.
std::string shared_roms();

}  // namespace fixtures
