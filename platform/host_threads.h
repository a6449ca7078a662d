#pragma once
// The operating system's thread priorities and sleep under the layer's thread
// calls: POSIX in posix_threads.cpp, Windows in win32_threads.cpp.
#include <cstdint>
#include <thread>

enum class HostPriority {
    Normal,
    TimeCritical,
};

// False when the system does not grant it.
bool HostSetPriority(std::thread& thread, HostPriority priority);
void HostSleep(uint32_t milliseconds);
