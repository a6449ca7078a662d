// The millisecond clock.
#include "platform/clock.h"
#include "platform/backend_interface.h"

// Passes clock readings and sleeps to whichever backend is active at the call.
uint32_t timeGetTime()
{
    return ActiveBackend().Milliseconds();
}

void SleepOnClock(uint32_t milliseconds)
{
    ActiveBackend().SleepOnClock(milliseconds);
}
