#pragma once
// The signals that end a program as close requests: a terminal user's Ctrl+C,
// a service manager's stop, the terminal closing, a stray SIGUSR1 or SIGALRM
// end the run the way the window manager's close does. SIGQUIT keeps its core
// dump. SIGPIPE and SIGXFSZ are ignored while they are installed, so that a
// write to a dead pipe or beyond the file size limit fails and is reported.

// First thing at start: a standard descriptor that is closed gets the null
// device, so that neither the display connection nor any file becomes
// standard error, which the program and its libraries write to.
void OpenStandardDescriptors();
// While the window lives, the signals only leave a pending close request.
void InstallCloseSignals();
void RestoreCloseSignals();
// True once per signal received since the last call.
bool TakeCloseSignal();
