#pragma once
// What the Windows backend tells about a failing system call: on standard
// error for a console or a test's pipe, and through OutputDebugStringA, since
// a program of the window system started from the desktop has no standard
// error at all (a debugger or DebugView reads it there).
#include <cstdarg>
#include <cstdio>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

__attribute__((format(printf, 1, 2))) inline void Diagnose(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}
