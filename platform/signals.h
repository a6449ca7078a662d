#pragma once
// SIGINT and SIGTERM as close requests: a terminal user's Ctrl+C or a service
// manager's stop ends the run the way the window manager's close does.

// While the window lives, the two signals only leave a pending close request.
void InstallCloseSignals();
void RestoreCloseSignals();
// True once per signal received since the last call.
bool TakeCloseSignal();
