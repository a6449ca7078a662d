#pragma once
// Pictures from the program's resources: the JPEG pictures through temporary
// files, the bitmaps straight into surfaces. The shell hands in where they come
// from: the program image that holds the resources, and tempDir, the directory
// of the temporary pictures (ending in '/'; empty while there is none).
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include <cstdint>

constexpr uint32_t TEMP_DIR_LENGTH = 260;  // MAX_PATH: every temporary path must fit it

bool WriteTempImages(InstanceHandle instance, const char* tempDir);
bool WriteResourceToTemp(InstanceHandle instance, const char* tempDir, const char* resourceName,
                         const char* resourceType, const char* fileName);
// Deletes the pictures and the directory, then empties tempDir: later endings
// of the same run find nothing left to delete.
void DeleteTempImages(char (&tempDir)[TEMP_DIR_LENGTH]);
Surface* CreateOffscreenSurface(DisplayObject* display, int32_t width, int32_t height, bool colourKey);
bool LoadJpegSurface(DisplayObject* display, const char* tempDir, const char* fileName, Surface** slot);
bool LoadBitmapSurface(InstanceHandle instance, Surface* surface, const char* resourceName);
bool CopyBitmapToSurface(Surface* surface, BitmapHandle bitmap, int32_t x, int32_t y, int32_t width,
                         int32_t height);
