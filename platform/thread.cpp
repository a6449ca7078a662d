// Threads over std::thread; priorities and sleeping are the system's own
// (host_threads.h).
#include <atomic>
#include <new>
#include <thread>

#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/host_threads.h"
#include "platform/thread.h"

using Op = PlatformOp;

// Runs a start function on a std::thread kept in a heap object whose pointer serves as the handle.
// CreateThread makes the object and CloseThread deletes it, so a handle must not be used after it
// is closed.
struct ThreadObject {
    std::thread thread;
};

namespace {

std::atomic<uint32_t> nextThreadId{1};

}  // namespace

ThreadHandle CreateThread(void* /*security*/, uint32_t /*stackSize*/, ThreadStart start, void* argument,
                          uint32_t /*flags*/, uint32_t* threadId)
{
    LogCall("CreateThread");
    // The fault check comes first, so a call with a null start still goes through it.
    if (Faulted(Op::CreateThread) || start == nullptr) {
        return nullptr;
    }
    ThreadObject* object = new (std::nothrow) ThreadObject{};
    if (object == nullptr) {
        return nullptr;
    }
    try {
        // std::thread reports a failed start by throwing; the caller gets null instead.
        object->thread = std::thread([start, argument] { start(argument); });
    } catch (...) {
        delete object;
        return nullptr;
    }
    // Ids count up from 1, and a failed creation uses none.
    if (threadId != nullptr) {
        *threadId = nextThreadId.fetch_add(1);
    }
    return object;
}

bool SetThreadPriority(ThreadHandle thread, int32_t priority)
{
    if (thread == nullptr || !thread->thread.joinable()) {
        return false;
    }
    switch (priority) {
    case THREAD_PRIORITY_TIME_CRITICAL:
        return HostSetPriority(thread->thread, HostPriority::TimeCritical);
    case THREAD_PRIORITY_NORMAL:
        return HostSetPriority(thread->thread, HostPriority::Normal);
    default:
        return false;
    }
}

bool CloseThread(ThreadHandle thread)
{
    if (thread == nullptr) {
        return false;
    }
    if (thread->thread.joinable()) {
        if (thread->thread.get_id() == std::this_thread::get_id()) {
            thread->thread.detach();  // a thread cannot wait for itself
        } else {
            // Blocks until the start function returns. Deleting a std::thread that is still
            // joinable would end the program.
            thread->thread.join();
        }
    }
    LogCall("CloseThread");
    delete thread;
    return true;
}

void Sleep(uint32_t milliseconds)
{
    HostSleep(milliseconds);
}
