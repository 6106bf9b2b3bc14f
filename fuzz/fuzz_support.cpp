#include "fuzz/fuzz_support.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

std::string fuzz_memory_file(const uint8_t* data, size_t size) {
    static int fd = memfd_create("corvane-fuzz", MFD_CLOEXEC);
    if (fd < 0) fuzz_fail("memfd_create failed");
    if (ftruncate(fd, 0) != 0) fuzz_fail("ftruncate failed");
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) fuzz_fail("pwrite failed");
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string fuzz_scratch_folder() {
    static std::string folder = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string templ = base + "/corvane-fuzz-XXXXXX";
        if (!mkdtemp(templ.data())) fuzz_fail("mkdtemp failed");
        return templ;
    }();
    return folder;
}
