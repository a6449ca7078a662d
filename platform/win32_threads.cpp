// Thread priorities and sleeping on Windows: the system's own priorities, set
// on the thread beneath std::thread (winpthreads).
#include <thread>

#include <pthread.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/host_threads.h"

bool HostSetPriority(std::thread& thread, HostPriority priority)
{
    HANDLE handle = pthread_gethandle(thread.native_handle());
    if (handle == nullptr) {
        return false;
    }
    const int level =
        priority == HostPriority::TimeCritical ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL;
    return SetThreadPriority(handle, level) != 0;
}

void HostSleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}
