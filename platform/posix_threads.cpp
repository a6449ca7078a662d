// Thread priorities on POSIX: time-critical is the system's highest real-time
// priority, which it grants only to privileged users.
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "platform/host_threads.h"

namespace {

bool SetPolicy(pthread_t thread, int policy, int priority)
{
    sched_param parameter{};
    parameter.sched_priority = priority;
    return pthread_setschedparam(thread, policy, &parameter) == 0;
}

}  // namespace

bool HostSetPriority(std::thread& thread, HostPriority priority)
{
    const pthread_t handle = thread.native_handle();
    switch (priority) {
    case HostPriority::TimeCritical:
        return SetPolicy(handle, SCHED_FIFO, sched_get_priority_max(SCHED_FIFO)) ||
               SetPolicy(handle, SCHED_RR, sched_get_priority_max(SCHED_RR));
    case HostPriority::Normal:
        return SetPolicy(handle, SCHED_OTHER, 0);
    }
    return false;
}

void HostSleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
