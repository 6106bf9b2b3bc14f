#include "support/fixtures.h"

#include <array>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <zip.h>

#include "cli/headless_host.h"
#include "core/cart.h"
#include "core/seam.h"
#include "cpu/cpu.h"

namespace fixtures {

std::vector<uint8_t> ines_image(int prg16, int chr8, uint8_t flags6, uint8_t flags7) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, static_cast<uint8_t>(prg16), static_cast<uint8_t>(chr8),
                                  flags6, flags7, 0, 0, 0, 0, 0, 0, 0, 0};
    if (flags6 & 4) image.insert(image.end(), 512, 0x77);
    size_t prg_start = image.size();
    for (int b = 0; b < prg16 * 2; ++b) image.insert(image.end(), 0x2000, static_cast<uint8_t>(b));
    if (prg16 > 0) {
        // Reset vector at the end of the last bank: $8000.
        size_t end = prg_start + size_t(prg16) * 0x4000;
        image[end - 4] = 0x00;
        image[end - 3] = 0x80;
    }
    for (int c = 0; c < chr8 * 8; ++c) image.insert(image.end(), 0x400, static_cast<uint8_t>(c));
    return image;
}

std::vector<uint8_t> program_image(const std::vector<uint8_t>& code, uint16_t nmi, uint16_t irq, uint8_t flags6) {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 2, 1, flags6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> prg(0x8000, 0xEA);
    std::copy(code.begin(), code.end(), prg.begin());
    auto put16 = [&](size_t at, uint16_t v) {
        prg[at] = static_cast<uint8_t>(v);
        prg[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0x7FFA, nmi);
    put16(0x7FFC, 0x8000);
    put16(0x7FFE, irq);
    image.insert(image.end(), prg.begin(), prg.end());
    image.insert(image.end(), 0x2000, 0);
    return image;
}

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    path_ = made ? made : templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    old_limit_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = old_limit_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler_);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return;
    for (const auto& [name, bytes] : entries) {
        // libzip reads the buffer when the archive closes, so it must stay put.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (source && zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) zip_source_free(source);
    }
    zip_close(archive);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int load_image(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& name) {
    std::string path = dir.file(name);
    write_file(path, bytes);
    host_image_path = path;
    headless_quiet = true;
    headless_last_error.clear();
    cpu_init_tables();
    return emu_load(path.c_str());
}

CliResult run_cli(const std::string& args) {
    std::string command = std::string(CORVANE_CLI_PATH) + " " + args + " 2>&1";
    CliResult r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::vector<std::string>> read_table_rows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string rom_case_name(const std::string& rom, size_t index) {
    std::string name;
    for (char ch : rom) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + std::to_string(index);
}

std::string shared_roms() {
    std::filesystem::path p = CORVANE_SHARED_ROMS;
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? p.string() : std::string();
}

namespace {

std::vector<uint8_t> busy_program() {
    return {
        0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80 : STA $2000   NMI on
        0xA9, 0x1E, 0x8D, 0x01, 0x20,  // LDA #$1E : STA $2001   picture on
        0xA9, 0x01, 0x8D, 0x15, 0x40,  // LDA #$01 : STA $4015   pulse 1
        0xA9, 0xBF, 0x8D, 0x00, 0x40,  // LDA #$BF : STA $4000
        // loop:
        0xE6, 0x10,                    // INC $10
        0xA5, 0x10, 0x8D, 0x02, 0x40,  // LDA $10 : STA $4002
        0x4A, 0x8D, 0x03, 0x40,        // LSR : STA $4003
        0x4C, 0x14, 0x80,              // JMP loop
    };
}
std::vector<uint8_t> nmi_handler() {
    return {
        0xE6, 0x11,                    // INC $11
        0xA9, 0x3F, 0x8D, 0x06, 0x20,  // $2006 = $3F00
        0xA9, 0x00, 0x8D, 0x06, 0x20,
        0xA5, 0x11, 0x8D, 0x07, 0x20,  // backdrop = frame count
        0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20,  // scroll = frame count
        0x40,                          // RTI
    };
}

}  // namespace

std::vector<uint8_t> busy_image(uint8_t flags6) {
    std::vector<uint8_t> image = program_image(busy_program(), 0x9000, 0x8000, flags6);
    const std::vector<uint8_t> nmi = nmi_handler();
    std::memcpy(image.data() + 16 + 0x1000, nmi.data(), nmi.size());
    return image;
}

}  // namespace fixtures
