#include "music/voice_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Final volume 0..127 on the 0..255 panning scale, split to the two sides:
// panning 0 is fully left and 255 fully right, as trackers pan (not the other
// way round; Effects.PanningZeroIsLeftAnd255IsRight).
//
// The complete profile's volume has 8 more bits and is split to the nearest,
// so quiet notes neither lose level nor lean: by FastTracker 2's law, the
// square roots of (256 - panning) and panning, for its own files, in which a
// panned channel keeps its power, and linearly for any other
// (CompleteProfile.FinerSideVolumes, CompleteProfile.PanningLawOfTheFile).
void SetSideVolumes(MixVoice& voice, PanningLaw law)
{
    if (law == PanningLaw::INTRO) {
        voice.leftVolume = voice.volume * (255 - voice.panning) / 255;
        voice.rightVolume = voice.volume * voice.panning / 255;
        return;
    }
    // Halved in power, so that the centre is as loud as in the intro's law and
    // the mix keeps the intro's headroom; the linear law is as loud there.
    const double volume = voice.volume;
    if (law == PanningLaw::LINEAR) {
        voice.leftVolume = static_cast<int32_t>(std::lround(volume * (256 - voice.panning) / 256.0));
        voice.rightVolume = static_cast<int32_t>(std::lround(volume * voice.panning / 256.0));
        return;
    }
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

// The voice's frequency in hertz: floored to whole hertz where the rules say
// so, else with its fraction; at most FREQUENCY_MAX.
double VoiceFrequency(int64_t pitch, int32_t period, int32_t periodDelta, const Module& module,
                      bool wholeHertz)
{
    double f = 0.0;
    if (module.flags & LINEAR_FREQUENCIES) {
        // The offset is added to the pitch, not to the period: a positive
        // periodDelta raises a linear note, and lowers an Amiga one
        // (Effects.PitchOffsetRaisesLinearNotesAndLowersAmigaOnes).
        const double exponent = static_cast<double>(C4_PERIOD - int64_t{period} + periodDelta) * ONE_OVER_768;
        f = C4_FREQUENCY * std::pow(2.0, exponent);
        if (wholeHertz)
            f = std::floor(f);
    } else {
        f = wholeHertz ? static_cast<double>(AMIGA_CLOCK / pitch)
                       : static_cast<double>(AMIGA_CLOCK) / static_cast<double>(pitch);
    }
    return std::min(f, static_cast<double>(FREQUENCY_MAX));
}

// The pitch step of a frequency of at least 100 Hz (the floor keeps every
// step above 0) in frames of mixRate, as 32.32: whole hertz exactly in
// integers, a fraction of a hertz through one division.
void SetStep(MixVoice& voice, double frequency, bool wholeHertz, int32_t mixRate)
{
    const double f = std::max(frequency, 100.0);
    const uint64_t rate = static_cast<uint64_t>(mixRate);
    if (wholeHertz) {
        const uint64_t g = static_cast<uint64_t>(f);
        voice.step = static_cast<uint32_t>(g / rate);
        voice.stepFraction = static_cast<uint32_t>(((g % rate) << 32) / rate);
        return;
    }
    const auto step = static_cast<uint64_t>(f * 4294967296.0 / static_cast<double>(mixRate));
    voice.step = static_cast<uint32_t>(step >> 32);
    voice.stepFraction = static_cast<uint32_t>(step);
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
        // The envelope swings by (its output - 32) x q, q = (128 - |panning -
        // 128|) / 32, 0..4 widest at the centre, taken whole first or divided
        // last as the rules say; slid values are clamped only here
        // (Effects.PanningEnvelopeMovesTheFinalPanningWithinRange,
        // CompleteProfile.PanningEnvelopeDividesLast).
        const int64_t panning = channel.panning;
        const int64_t room = 128 - std::llabs(panning - 128);
        const int64_t swing = channel.panningEnvelope.output - 32;
        const int64_t final =
            panning + (rules.panningEnvelopeDividesLast ? swing * room / 32 : swing * (room / 32));
        voice->panning = static_cast<int32_t>(std::clamp<int64_t>(final, 0, 255));
    }
    if (flags & (UPDATE_VOLUME | UPDATE_PANNING)) {
        SetSideVolumes(*voice, rules.panningLaw);
    }
    if (flags & UPDATE_FREQUENCY) {
        SetStep(*voice, VoiceFrequency(pitch, channel.period, channel.periodDelta, module, rules.wholeHertz),
                rules.wholeHertz, mixRate);
    }
}
