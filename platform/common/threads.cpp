// Threads and counting semaphores, shared by both implementations of the
// platform: plain standard-library threads underneath.
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"

struct PlatformObject {
    enum Kind { THREAD, SEMAPHORE };
    explicit PlatformObject(Kind k) : kind(k) {}
    Kind kind;
    std::mutex mutex;
    std::condition_variable changed;
    // Thread.
    std::thread thread;
    bool ended = false;
    // Semaphore.
    LONG count = 0;
    LONG maximum = 0;
};

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* param, DWORD, DWORD* thread_id) {
    auto* object = new PlatformObject(PlatformObject::THREAD);
    try {
        object->thread = std::thread([object, start, param] {
            start(param);
            std::lock_guard lock(object->mutex);
            object->ended = true;
            object->changed.notify_all();
        });
    } catch (const std::system_error&) {
        // The caller is told as the system would tell it: no handle.
        delete object;
        return nullptr;
    }
    if (thread_id) *thread_id = 1;
    return object;
}

HANDLE CreateSemaphoreW(void*, LONG initial, LONG maximum, const wchar_t*) {
    if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
    auto* object = new PlatformObject(PlatformObject::SEMAPHORE);
    object->count = initial;
    object->maximum = maximum;
    return object;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous) {
    if (!semaphore || semaphore->kind != PlatformObject::SEMAPHORE || count <= 0) return FALSE;
    std::lock_guard lock(semaphore->mutex);
    if (previous) *previous = semaphore->count;
    if (semaphore->count + count > semaphore->maximum) return FALSE;
    semaphore->count += count;
    semaphore->changed.notify_all();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    if (!object) return WAIT_FAILED;
    std::unique_lock lock(object->mutex);
    auto ready = [object] {
        return object->kind == PlatformObject::THREAD ? object->ended : object->count > 0;
    };
    if (milliseconds == INFINITE) {
        object->changed.wait(lock, ready);
    } else if (!object->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    if (object->kind == PlatformObject::SEMAPHORE) --object->count;
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE object) {
    if (!object) return FALSE;
    if (object->kind == PlatformObject::THREAD && object->thread.joinable()) {
        // Closing the handle does not end the thread; it is left to finish.
        std::unique_lock lock(object->mutex);
        if (object->ended) {
            lock.unlock();
            object->thread.join();
        } else {
            lock.unlock();
            object->thread.detach();
            return TRUE;  // the object stays for the running thread
        }
    }
    delete object;
    return TRUE;
}
