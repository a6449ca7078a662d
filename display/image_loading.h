#pragma once
// Pictures from the program's resources: the JPEG pictures through temporary
// files, the bitmaps straight into surfaces.
#include "platform/display.h"
#include "platform/gdi.h"
#include <cstdint>

bool WriteTempImages();
bool WriteResourceToTemp(const char* resourceName, const char* resourceType, const char* fileName);
void DeleteTempImages();
Surface* CreateOffscreenSurface(int32_t width, int32_t height, bool colourKey);
bool LoadJpegSurface(const char* fileName, Surface** slot);
bool LoadBitmapSurface(Surface* surface, const char* resourceName);
bool CopyBitmapToSurface(Surface* surface, BitmapHandle bitmap, int32_t x, int32_t y, int32_t width,
                         int32_t height);
