#pragma once
// Paths are UTF-8 inside the programs and UTF-16 at the system's wide calls:
// a name outside the ANSI code page (a Cyrillic or CJK user name on a
// Western Windows) then works as any other.
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

inline std::wstring WideText(const std::string& text)
{
    if (text.empty()) {
        return std::wstring();
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

inline std::string Utf8Text(const wchar_t* text, size_t size)
{
    if (size == 0) {
        return std::string();
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), length, nullptr, nullptr);
    return narrow;
}
