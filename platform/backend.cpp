// The backend in use, chosen once at start by the program or by a test.
#include "platform/backend.h"
#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/signals.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
PlatformBackend* current = nullptr;
const FaultHook* faultHook = nullptr;
std::atomic<AbruptEnding> abruptEnding{nullptr};
std::atomic<bool> endingAbruptly{false};
}  // namespace

void SetAbruptEnding(AbruptEnding ending)
{
    abruptEnding.store(ending);
}

void EndAbruptly()
{
    // Once: a second thread that meets the same loss only waits for the end.
    if (endingAbruptly.exchange(true)) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    const AbruptEnding ending = abruptEnding.load();
    std::_Exit(ending != nullptr ? ending() : 1);
}

void UseRealBackend()
{
    OpenStandardDescriptors();
    current = &RealBackend();
    // From the very start, so that Ctrl+C or SIGTERM during start-up still
    // runs an ending and nothing is left behind.
    InstallCloseSignals();
}

void UseBackend(PlatformBackend& backend)
{
    current = &backend;
}

PlatformBackend& ActiveBackend()
{
    return current != nullptr ? *current : RealBackend();
}

void SetFaultHook(const FaultHook* hook)
{
    faultHook = hook;
}

const FaultHook* InstalledFaultHook()
{
    return faultHook;
}
