// The shell's two calls into the music player.
#include "app/resource_stream.h"
#include "app/shell.h"
#include "music/player.h"

namespace {

constexpr int32_t MUSIC_MIX_RATE = 44100;
constexpr const char* MUSIC_RESOURCE_NAME = "MUSIC";

Module* musicModule = nullptr;

}  // namespace

bool StartMusic()
{
    SetFileCallbacks(ResourceOpen, ResourceClose, ResourceRead, ResourceSeek, ResourceTell);
    if (!OpenOutput(MUSIC_MIX_RATE)) {
        return false;
    }
    musicModule = LoadModule(MUSIC_RESOURCE_NAME, nullptr);
    if (musicModule == nullptr) {
        return false;  // the output stays open until StopMusic
    }
    PlayModule(musicModule);
    return true;
}

void StopMusic()
{
    if (musicModule != nullptr) {
        FreeModule(musicModule);
        // Forgotten once freed: a second ending (an Escape dispatched after a
        // fatal error's window destruction) must not free it again.
        musicModule = nullptr;
    }
    CloseOutput();
}
