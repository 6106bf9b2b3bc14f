// The performance counter and Sleep on the steady clock.
#include <chrono>
#include <thread>

#include "platform/platform.h"

BOOL QueryPerformanceCounter(int64_t* count) {
    *count = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(int64_t* per_second) {
    *per_second = 1000000000;
    return TRUE;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
