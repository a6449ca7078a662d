#pragma once
// Threads and sleeping.
#include <cstdint>

struct ThreadObject;
using ThreadHandle = ThreadObject*;
using ThreadStart = uint32_t (*)(void* argument);

constexpr int32_t THREAD_PRIORITY_NORMAL = 0;
constexpr int32_t THREAD_PRIORITY_TIME_CRITICAL = 15;

// none on failure
ThreadHandle CreateThread(void* security, uint32_t stackSize, ThreadStart start, void* argument,
                          uint32_t flags, uint32_t* threadId);
// Asks the system for that priority; false when it does not grant it.
bool SetThreadPriority(ThreadHandle thread, int32_t priority);
// Waits for the thread to end and releases the handle.
bool CloseThread(ThreadHandle thread);
void Sleep(uint32_t milliseconds);
