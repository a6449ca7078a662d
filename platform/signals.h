#pragma once
// SIGINT, SIGTERM and SIGHUP as close requests: a terminal user's Ctrl+C, a
// service manager's stop or the terminal closing ends the run the way the
// window manager's close does. SIGQUIT keeps its core dump.

// While the window lives, the three signals only leave a pending close request.
void InstallCloseSignals();
void RestoreCloseSignals();
// True once per signal received since the last call.
bool TakeCloseSignal();
