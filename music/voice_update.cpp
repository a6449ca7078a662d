#include "music/voice_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Final volume 0..127 on the 0..255 panning scale, split to the two sides:
// panning 0 is fully left and 255 fully right, as trackers pan (not the other
// way round; Effects.PanningZeroIsLeftAnd255IsRight).
//
// The complete profile's volume has 8 more bits and is split by
// FastTracker 2's law, as the square roots of (256 - panning) and panning,
// to the nearest: quiet notes neither lose level nor lean, and
// a panned channel keeps its power (CompleteProfile.FinerSideVolumes).
void SetSideVolumes(MixVoice& voice, PanningLaw law)
{
    if (law == PanningLaw::INTRO) {
        voice.leftVolume = voice.volume * (255 - voice.panning) / 255;
        voice.rightVolume = voice.volume * voice.panning / 255;
        return;
    }
    // Halved in power, so that the centre is as loud as in the intro's law and
    // the mix keeps the intro's headroom.
    const double volume = voice.volume;
    voice.leftVolume = static_cast<int32_t>(std::lround(volume * std::sqrt((256 - voice.panning) / 512.0)));
    voice.rightVolume = static_cast<int32_t>(std::lround(volume * std::sqrt(voice.panning / 512.0)));
}

// Frequencies above this are far beyond hearing; the cap keeps the 32.32
// step inside its range.
constexpr int64_t FREQUENCY_MAX = int64_t{1} << 40;
// Linear periods: 768 units an octave, period 4608 (C-4) at 8363 Hz. 1/768
// is taken in single precision, as the player has always taken it: 4e-11
// long, it plays some notes 1 Hz higher than the exact reciprocal would
// (Effects.PitchStepFromThePeriod).
constexpr double ONE_OVER_768 = static_cast<double>(1.0f / 768.0f);
constexpr int64_t C4_PERIOD = 4608;
constexpr double C4_FREQUENCY = 8363.0;
// Amiga periods: the frequency is this clock over the period.
constexpr int64_t AMIGA_CLOCK = 14317056;

int64_t VoiceFrequency(int64_t pitch, int32_t period, int32_t periodDelta, const Module& module)
{
    if (module.flags & LINEAR_FREQUENCIES) {
        // The offset is added to the pitch, not to the period: a positive
        // periodDelta raises a linear note, and lowers an Amiga one
        // (Effects.PitchOffsetRaisesLinearNotesAndLowersAmigaOnes).
        const double exponent = static_cast<double>(C4_PERIOD - int64_t{period} + periodDelta) * ONE_OVER_768;
        const double f = std::floor(C4_FREQUENCY * std::pow(2.0, exponent));
        return f >= static_cast<double>(FREQUENCY_MAX) ? FREQUENCY_MAX : static_cast<int64_t>(f);
    }
    return AMIGA_CLOCK / pitch;
}

// A restart at a sample offset (9xx): inside the sample it plays from there,
// a loop running past its end coming round into the loop; beyond the end
// trackers play nothing (SampleOffsetPastTheEnd).
void StartAtOffset(MixVoice& voice, const Sample& sample, uint32_t offset)
{
    if (offset >= sample.length) {
        voice.sample = nullptr;
        return;
    }
    const uint32_t loopEnd = sample.loopStart + sample.loopLength;
    if (sample.loopKind != LOOP_NONE && sample.loopLength != 0 && offset >= loopEnd)
        offset = sample.loopStart + (offset - sample.loopStart) % sample.loopLength;
    voice.position = static_cast<int32_t>(offset);
}

}  // namespace

void UpdateVoice(MusicChannel& channel, const Sample& sample, const Module& module, const PlayRules& rules,
                 int32_t globalVolume, MixVoice (&voices)[VOICE_COUNT], int32_t mixRate)
{
    uint8_t flags = channel.updateFlags;
    const int64_t pitch = int64_t{channel.period} + channel.periodDelta;
    if (pitch == 0) {
        // Never had a note: the pitch is left alone (Effects.PitchStepFromThePeriod).
        flags &= static_cast<uint8_t>(~UPDATE_FREQUENCY);
    }
    MixVoice* voice = channel.voice;
    if (flags & UPDATE_TRIGGER) {
        if (voice->sample != nullptr) {
            // The old note rings on in the partner slot while it ramps to silence
            // (EffectRows.RestartsAlternateWithThePartnerVoice).
            const int32_t partnerIndex =
                voice->index < MAX_CHANNELS ? voice->index + MAX_CHANNELS : voice->index - MAX_CHANNELS;
            MixVoice& partner = voices[partnerIndex];
            partner = *voice;
            partner.index = partnerIndex;
            voice->volume = 0;
            voice->leftVolume = 0;
            voice->rightVolume = 0;
            channel.voice = &partner;
            voice = &partner;
        }
        voice->sample = &sample;
        voice->position = 0;
        if (channel.triggerOffset != 0)
            StartAtOffset(*voice, sample, channel.triggerOffset);
        voice->positionFraction = 0;
        voice->direction = DIRECTION_FORWARD;
        voice->currentLeft = 0;
        voice->currentRight = 0;
        voice->rampFramesLeft = 0;
    }
    if (flags & UPDATE_VOLUME) {
        // volume x envelope x fadeout x global volume x 255 / 2^35, truncated:
        // 0..127 (Effects.VolumeProductAndGlobalVolume); the complete profile
        // keeps 8 more bits and adds the tremolo's or tremor's offset.
        const int32_t volume = std::clamp(channel.volume + channel.volumeDelta, 0, 64);
        const int64_t product =
            int64_t{volume} * channel.volumeEnvelope.output * channel.fadeout * globalVolume * 255;
        voice->volumeShift = rules.volumeShift;
        voice->volume = static_cast<int32_t>(product >> (35 - voice->volumeShift));
    }
    if (flags & UPDATE_PANNING) {
        // The envelope swings by (32 - its output) x q, q = 0..4 widest at the
        // centre; slid values are clamped only here
        // (Effects.PanningEnvelopeMovesTheFinalPanningWithinRange).
        const int64_t panning = channel.panning;
        const int64_t q = (128 - std::llabs(panning - 128)) / 32;
        const int64_t final = panning + (channel.panningEnvelope.output - 32) * q;
        voice->panning = static_cast<int32_t>(std::clamp<int64_t>(final, 0, 255));
    }
    if (flags & (UPDATE_VOLUME | UPDATE_PANNING)) {
        SetSideVolumes(*voice, rules.panningLaw);
    }
    if (flags & UPDATE_FREQUENCY) {
        const int64_t f = VoiceFrequency(pitch, channel.period, channel.periodDelta, module);
        const uint64_t g = static_cast<uint64_t>(std::max<int64_t>(f, 100));
        const uint64_t rate = static_cast<uint64_t>(mixRate);
        voice->step = static_cast<uint32_t>(g / rate);
        voice->stepFraction = static_cast<uint32_t>(((g % rate) << 32) / rate);
    }
}
