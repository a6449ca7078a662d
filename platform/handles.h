#pragma once
// Handles and small shared types of the platform layer.
#include <cstdint>

struct Instance;       // the program image: resources are found through it
struct Window;         // the one top-level window
struct DeviceContext;  // a GDI drawing target (memory context or surface context)
struct Bitmap;         // a GDI bitmap held in memory
struct FileObject;     // an open file
struct Cursor;         // a mouse cursor picture

using InstanceHandle = Instance*;
using WindowHandle = Window*;
using DeviceContextHandle = DeviceContext*;
using BitmapHandle = Bitmap*;
using FileHandle = FileObject*;
using CursorHandle = Cursor*;

// The program's own image (resources, window class owner).
InstanceHandle GetModuleHandleA(const char* moduleName);
