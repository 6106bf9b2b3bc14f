#include "core/srm.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/seam.h"
#include "core/state.h"

int srm_active;
std::string srm_path;
int srm_save_error;

namespace {

constexpr size_t SRAM_SIZE = 0x2000;

// The contents the file holds, as far as this run knows.
uint8_t srm_on_disk[SRAM_SIZE];
// Loads and saves never overlap (the host saves from one thread at a time),
// so one buffer serves them all and a save allocates nothing for the data.
uint8_t srm_file[SRM_MAX_FILE];

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string folder_of(const std::string& file) {
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// A fresh file in the folder of `target`, made exclusively, so that a
// leftover temporary file or a directory of some name can never stand in the
// way of every later save. Its name is short whatever the save's own name,
// so it fits wherever that one does. Returns the descriptor, or -1 with
// errno set.
int create_temporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> serial;
    const std::string folder = folder_of(target);
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = folder + "/.corvane-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes the rename itself survive a power cut; a folder that cannot be
// synced still holds the new file, so this cannot fail the save.
void sync_folder(const std::string& file) {
    int fd = ::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string srm_path_for(const std::string& image_path) {
    size_t name_start = image_path.find_last_of('/');
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    size_t dot = image_path.find_last_of('.');
    if (dot == std::string::npos || dot < name_start) return image_path + ".srm";
    return image_path.substr(0, dot + 1) + "srm";
}

void srm_decode(const uint8_t* data, size_t size, uint8_t ram[SRAM_SIZE]) {
    if (size == 0) return;
    const uint8_t escape = data[0];
    size_t in = 1;
    size_t out = 0;
    while (out < SRAM_SIZE && in < size) {
        uint8_t b = data[in++];
        if (b != escape) {
            ram[out++] = b;
            continue;
        }
        if (in + 2 > size) break;  // run token cut short
        uint8_t value = data[in];
        size_t count = size_t{data[in + 1]} + 1;
        in += 2;
        if (count > SRAM_SIZE - out) count = SRAM_SIZE - out;
        std::memset(ram + out, value, count);
        out += count;
    }
}

size_t srm_encode(const uint8_t ram[SRAM_SIZE], uint8_t* out) {
    // The escape byte is the value seen least often at even offsets.
    unsigned counts[256] = {};
    for (size_t i = 0; i < SRAM_SIZE; i += 2) ++counts[ram[i]];
    uint8_t escape = 0;
    for (int v = 1; v < 256; ++v)
        if (counts[v] < counts[escape]) escape = static_cast<uint8_t>(v);

    size_t length = 0;
    out[length++] = escape;
    auto flush = [&](uint8_t value, unsigned n) {
        if (n >= 4 || value == escape) {
            out[length++] = escape;
            out[length++] = value;
            out[length++] = static_cast<uint8_t>(n - 1);
        } else {
            while (n-- > 0) out[length++] = value;
        }
    };
    uint8_t run_value = ram[0];
    unsigned run = 1;
    for (size_t j = 1; j < SRAM_SIZE; ++j) {
        uint8_t b = ram[j];
        if (b == run_value && run < 256) {
            ++run;
        } else {
            flush(run_value, run);
            run_value = b;
            run = 1;
        }
    }
    flush(run_value, run);
    return length;
}

int srm_load() {
    srm_active = 0;
    if (!has_battery) return 0;
    srm_active = 1;
    srm_path = srm_path_for(host_image_path);
    // Whatever happens below, sram now stands for the file: an unchanged
    // game has nothing to save before its end.
    int result = -1;
    if (FILE* f = std::fopen(srm_path.c_str(), "rb")) {
        size_t size = std::fread(srm_file, 1, sizeof srm_file, f);
        std::fclose(f);
        srm_decode(srm_file, size, sram);
        if (size > 0) result = 0;
    }
    std::memcpy(srm_on_disk, sram, SRAM_SIZE);
    return result;
}

bool srm_unsaved() { return srm_active && std::memcmp(srm_on_disk, sram, SRAM_SIZE) != 0; }

int srm_save() {
    if (!srm_active) return 0;
    const size_t length = srm_encode(sram, srm_file);

    // Written beside the old file and renamed over it, so a crash or a full
    // disk leaves either the old save or the new one, never half of one.
    std::string temp;
    int fd = create_temporary(srm_path, temp);
    if (fd < 0) {
        srm_save_error = errno;
        return -1;
    }
    bool ok = write_all(fd, srm_file, length) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), srm_path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        srm_save_error = error;
        return -1;
    }
    sync_folder(srm_path);
    std::memcpy(srm_on_disk, sram, SRAM_SIZE);
    srm_save_error = 0;
    return 0;
}
