// The end of a channel's tick: its changes handed to its voice, with the
// final volume, the side volumes by the panning law and the pitch step.
#pragma once

#include <cstdint>

#include "music/mixer.h"
#include "music/module.h"
#include "music/play_rules.h"

// Hands the tick's changes to the channel's voice, moving to the partner voice
// among voices on a restart while the voice still plays; the pitch step is in
// frames of mixRate.
void UpdateVoice(MusicChannel& channel, const Sample& sample, const Module& module, const PlayRules& rules,
                 int32_t globalVolume, MixVoice (&voices)[VOICE_COUNT], int32_t mixRate);
