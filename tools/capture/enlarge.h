#pragma once
// Whole-pixel enlargement: every pixel becomes a factor x factor square.
#include <cstdint>

// source: width x height pixels; destination: (width x factor) x (height x factor).
void EnlargeFrame(const uint32_t* source, int32_t width, int32_t height, int32_t factor,
                  uint32_t* destination);
