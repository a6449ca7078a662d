// Threads over std::thread; the time-critical priority is asked of the system
// as its highest real-time priority, which it grants only to privileged users.
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/thread.h"

using Op = PlatformOp;

struct ThreadObject {
    std::thread thread;
};

namespace {

std::atomic<uint32_t> nextThreadId{1};

bool SetPolicy(pthread_t thread, int policy, int priority)
{
    sched_param parameter{};
    parameter.sched_priority = priority;
    return pthread_setschedparam(thread, policy, &parameter) == 0;
}

}  // namespace

ThreadHandle CreateThread(void* /*security*/, uint32_t /*stackSize*/, ThreadStart start, void* argument,
                          uint32_t /*flags*/, uint32_t* threadId)
{
    LogCall("CreateThread");
    if (Faulted(Op::CreateThread) || start == nullptr) {
        return nullptr;
    }
    ThreadObject* object = new (std::nothrow) ThreadObject{};
    if (object == nullptr) {
        return nullptr;
    }
    try {
        object->thread = std::thread([start, argument] { start(argument); });
    } catch (...) {
        delete object;
        return nullptr;
    }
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
    const pthread_t handle = thread->thread.native_handle();
    switch (priority) {
    case THREAD_PRIORITY_TIME_CRITICAL:
        return SetPolicy(handle, SCHED_FIFO, sched_get_priority_max(SCHED_FIFO)) ||
               SetPolicy(handle, SCHED_RR, sched_get_priority_max(SCHED_RR));
    case THREAD_PRIORITY_NORMAL:
        return SetPolicy(handle, SCHED_OTHER, 0);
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
            thread->thread.join();
        }
    }
    LogCall("CloseThread");
    delete thread;
    return true;
}

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
