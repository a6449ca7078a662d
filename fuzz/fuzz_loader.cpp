// libFuzzer target: arbitrary bytes as a module file, read by the loader
// through the registered file callbacks; a module that loads is reset and
// rendered for a few blocks, exactly as a play start would, without a device.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "music/file_callbacks.h"
#include "music/module.h"
#include "music/render.h"
#include "music/xm_loader.h"

namespace {

// Blocks rendered per loaded input: at 44100 Hz about a third of a second,
// some 16 ticks at 125 BPM; enough to pass rows, effects and loop ends.
constexpr int32_t RENDER_BLOCKS = 16;

// The input under test, served to whatever name the loader opens.
const uint8_t* inputData = nullptr;
int32_t inputSize = 0;

// A read-only stream over the input, clamped like the program's resource
// streams: reads stop at the end, seeks stay inside 0..size.
struct MemoryStream {
  int32_t position;
};

MemoryStream stream;

void* MemoryOpen(const char*) {
  stream.position = 0;
  return &stream;
}

void MemoryClose(void*) {}

void MemoryRead(void* destination, int32_t count, void* handle) {
  auto* s = static_cast<MemoryStream*>(handle);
  if (count <= 0) return;
  if (count > inputSize - s->position) count = inputSize - s->position;
  if (count > 0) std::memcpy(destination, inputData + s->position, static_cast<size_t>(count));
  s->position += count;
}

void MemorySeek(void* handle, int32_t offset, uint8_t origin) {
  auto* s = static_cast<MemoryStream*>(handle);
  int64_t position = s->position;
  if (origin == 0) position = offset;
  else if (origin == 1) position += offset;
  else if (origin == 2) position = int64_t{inputSize} + offset;
  else return;
  s->position = static_cast<int32_t>(position < 0 ? 0 : position > inputSize ? inputSize : position);
}

int32_t MemoryTell(void* handle) { return static_cast<MemoryStream*>(handle)->position; }

// A NaN or an infinity in the mix would reach the device as noise or clip:
// a fault as real as a crash.
void CheckBlockFinite(int32_t block) {
  const float* values = mixBuffer + 2 * static_cast<size_t>(block) * static_cast<size_t>(blockFrames);
  for (int32_t i = 0; i < 2 * blockFrames; ++i) {
    if (!std::isfinite(values[i])) std::abort();
  }
}

}  // namespace

// The mix buffer and the output ring are made once: fresh ones for every
// input would spend most of the time on first-touch page faults.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareOutput(44100);
  if (!AllocateMixBuffer() || !AllocateOutputRing()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  inputData = data;
  inputSize = static_cast<int32_t>(size);
  SetFileCallbacks(MemoryOpen, MemoryClose, MemoryRead, MemorySeek, MemoryTell);

  Module* module = LoadXmModule("fuzz input", nullptr);
  if (module != nullptr) {
    // What a play start does, without the device: every voice idle (none may
    // still refer to the last input's samples), the playback reset, block 0.
    PrepareOutput(44100);
    ResetPlayback(*module);
    currentModule = module;
    writeBlock = 0;
    for (int32_t b = 0; b < RENDER_BLOCKS; ++b) {
      const int32_t block = writeBlock;
      RenderBlock();
      CheckBlockFinite(block);
    }
    currentModule = nullptr;
    PrepareOutput(44100);
    ReleaseModule(module);
  }
  inputData = nullptr;
  inputSize = 0;
  return 0;
}
