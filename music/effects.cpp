#include "music/effects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "music/mixer.h"

namespace {

// Slides without a limit saturate instead of overflowing; nothing audible
// changes, since the final panning and the pitch step are clamped anyway.
int32_t SaturatingAdd(int32_t value, int64_t delta)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + delta, INT32_MIN, INT32_MAX));
}

void SlideVolume(MusicChannel& channel, int32_t delta)
{
    channel.volume = std::clamp(channel.volume + delta, 0, 64);
    channel.updateFlags |= UPDATE_VOLUME;
}

void SlidePanning(MusicChannel& channel, int32_t delta)
{
    channel.panning = SaturatingAdd(channel.panning, delta);
    channel.updateFlags |= UPDATE_PANNING;
}

// A slide parameter: its high nibble raises the value to at most 64, or else
// its low nibble lowers it to at least 0.
int32_t NibbleSlide(int32_t value, uint8_t param)
{
    const int32_t up = param >> 4;
    const int32_t down = param & 15;
    if (up != 0)
        return std::min(value + up, 64);
    if (down != 0)
        return std::max(value - down, 0);
    return value;
}

using EffectFunction = void (*)(MusicChannel& channel, const Module& module, SongPosition& position,
                                uint8_t param);

// Tick 0.

void PortaUpRowStart(MusicChannel& channel, const Module&, SongPosition&, uint8_t param)
{
    if (param != 0)
        channel.portaUpSpeed = param;
}

void PortaDownRowStart(MusicChannel& channel, const Module&, SongPosition&, uint8_t param)
{
    if (param != 0)
        channel.portaDownSpeed = param;
}

void TonePortaRowStart(MusicChannel& channel, const Module&, SongPosition&, uint8_t param)
{
    if (param != 0)
        channel.tonePortaSpeed = param;
    channel.tonePortaTarget = channel.notePeriod;
    channel.updateFlags &= static_cast<uint8_t>(~(UPDATE_TRIGGER | UPDATE_FREQUENCY));
}

// The row starts of 4 and 6 vibrate at the position as it stands and do not
// advance it (Effects.VibratoRowStartsVibrateWithoutAdvancing).
void VibratoRowStart(MusicChannel& channel, const Module&, SongPosition&, uint8_t param)
{
    if ((param >> 4) != 0)
        channel.vibratoSpeed = static_cast<uint8_t>(param >> 4);
    if ((param & 15) != 0)
        channel.vibratoDepth = static_cast<uint8_t>(param & 15);
    Vibrato(channel);
}

void VibratoVolumeSlideRowStart(MusicChannel& channel, const Module&, SongPosition&, uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
    Vibrato(channel);
}

void VolumeSlideRowStart(MusicChannel& channel, const Module&, SongPosition&, uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
}

// G marks only its own channel and H marks none: the other channels' voices
// take a new global volume at their next volume update
// (EffectRows.GlobalVolumeReachesOtherVoicesAtTheirNextVolumeUpdate).
void GlobalVolumeRowStart(MusicChannel& channel, const Module&, SongPosition& position, uint8_t param)
{
    position.globalVolume = std::min<int32_t>(param, 64);
    channel.updateFlags |= UPDATE_VOLUME;
}

void GlobalVolumeSlideRowStart(MusicChannel&, const Module&, SongPosition& position, uint8_t param)
{
    if (param != 0)
        position.globalVolumeSlide = param;
}

// Later ticks.

void ArpeggioLaterTick(MusicChannel& channel, const Module& module, SongPosition& position, uint8_t param)
{
    if (param == 0) {
        return;
    }
    // By the tick counted from the row start, offsets with the linear table
    // only (EffectRows.ArpeggioOffsetsByTick).
    if (module.flags & LINEAR_FREQUENCIES) {
        switch (position.tick % 3) {
        case 1:
            channel.periodDelta = (param >> 4) * 64;
            break;
        case 2:
            channel.periodDelta = (param & 15) * 64;
            break;
        default:
            break;
        }
    }
    channel.updateFlags |= UPDATE_FREQUENCY;
}

// Up stops at period 56, down has no limit: the pitch step's floor of 100 Hz
// catches it (EffectRows.PortamentoUpStopsAt56AndDownHasNoLimit).
void PortaUpLaterTick(MusicChannel& channel, const Module&, SongPosition&, uint8_t)
{
    channel.period = std::max(channel.period - channel.portaUpSpeed * 4, 56);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void PortaDownLaterTick(MusicChannel& channel, const Module&, SongPosition&, uint8_t)
{
    channel.period = SaturatingAdd(channel.period, channel.portaDownSpeed * 4);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void TonePortaLaterTick(MusicChannel& channel, const Module&, SongPosition&, uint8_t)
{
    TonePortamentoStep(channel);
}

void VibratoLaterTick(MusicChannel& channel, const Module&, SongPosition&, uint8_t)
{
    Vibrato(channel);
    AdvanceVibrato(channel);
}

void VibratoVolumeSlideLaterTick(MusicChannel& channel, const Module&, SongPosition&, uint8_t)
{
    Vibrato(channel);
    AdvanceVibrato(channel);
    VolumeSlide(channel);
}

void VolumeSlideLaterTick(MusicChannel& channel, const Module&, SongPosition&, uint8_t)
{
    VolumeSlide(channel);
}

void GlobalVolumeSlideLaterTick(MusicChannel&, const Module&, SongPosition& position, uint8_t)
{
    position.globalVolume = NibbleSlide(position.globalVolume, position.globalVolumeSlide);
}

constexpr int32_t EFFECT_COUNT = 36;

struct EffectTables {
    EffectFunction rowStart[EFFECT_COUNT] = {};
    EffectFunction laterTick[EFFECT_COUNT] = {};
};

constexpr EffectTables MakeTables()
{
    EffectTables t;
    t.rowStart[EFFECT_PORTA_UP] = PortaUpRowStart;
    t.rowStart[EFFECT_PORTA_DOWN] = PortaDownRowStart;
    t.rowStart[EFFECT_TONE_PORTA] = TonePortaRowStart;
    t.rowStart[EFFECT_VIBRATO] = VibratoRowStart;
    t.rowStart[EFFECT_VIBRATO_VOLUME_SLIDE] = VibratoVolumeSlideRowStart;
    t.rowStart[EFFECT_VOLUME_SLIDE] = VolumeSlideRowStart;
    t.rowStart[EFFECT_GLOBAL_VOLUME] = GlobalVolumeRowStart;
    t.rowStart[EFFECT_GLOBAL_VOLUME_SLIDE] = GlobalVolumeSlideRowStart;
    t.laterTick[EFFECT_ARPEGGIO] = ArpeggioLaterTick;
    t.laterTick[EFFECT_PORTA_UP] = PortaUpLaterTick;
    t.laterTick[EFFECT_PORTA_DOWN] = PortaDownLaterTick;
    t.laterTick[EFFECT_TONE_PORTA] = TonePortaLaterTick;
    t.laterTick[EFFECT_VIBRATO] = VibratoLaterTick;
    t.laterTick[EFFECT_VIBRATO_VOLUME_SLIDE] = VibratoVolumeSlideLaterTick;
    t.laterTick[EFFECT_VOLUME_SLIDE] = VolumeSlideLaterTick;
    t.laterTick[EFFECT_GLOBAL_VOLUME_SLIDE] = GlobalVolumeSlideLaterTick;
    return t;
}

constexpr EffectTables EFFECTS = MakeTables();

// Envelope values lie in 0..64 (16.16 for the running value).
constexpr int32_t ENVELOPE_VALUE_MAX = 64 << 16;

int32_t PointValue(const EnvelopePoint& point)
{
    return std::min<int32_t>(point.y, 64);
}

// Final volume 0..127 on the 0..255 panning scale, split to the two sides:
// panning 0 is fully left and 255 fully right, as trackers pan (not the other
// way round; Effects.PanningZeroIsLeftAnd255IsRight).
void SetSideVolumes(MixVoice& voice)
{
    voice.leftVolume = voice.volume * (255 - voice.panning) / 255;
    voice.rightVolume = voice.volume * voice.panning / 255;
}

// Frequencies above this are far beyond hearing; the cap keeps the 32.32
// step inside its range.
constexpr int64_t FREQUENCY_MAX = int64_t{1} << 40;
// Linear periods: 768 units an octave, period 4608 (C-4) at 8363 Hz.
constexpr double ONE_OVER_768 = static_cast<double>(1.0f / 768.0f);  // single precision, as specified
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

// 2π/256 as the specified single-precision constant (it is 5e-9 short): the
// auto-vibrato sine over positions 0..255 (Effects.AutoVibratoWaveforms).
constexpr float TWO_PI_OVER_256 = 0.024543688f;
// π/64 as the specified constant (1e-8 short): sin(2 × position × π/64) is the
// vibrato sine over positions -32..31.
constexpr double PI_OVER_64 = 0.049087375;

// The auto-vibrato waveform at position p (0..255): -64..64.
int32_t AutoVibratoWave(uint8_t type, int32_t p)
{
    switch (type) {
    case 0:
        return static_cast<int32_t>(std::sin(p * static_cast<double>(TWO_PI_OVER_256)) * 64.0);
    case 1:
        return p < 128 ? 64 : -64;
    case 2:
        return (128 - ((p + 128) % 256)) >> 1;
    case 3:
        return (128 - ((384 - p) % 256)) >> 1;
    default:
        return 0;  // waveforms above 3 are undefined: no auto-vibrato
    }
}

}  // namespace

void VolumeColumnRowStart(MusicChannel& channel, uint8_t volume)
{
    const int32_t x = volume & 15;
    if (volume >= 0x10 && volume <= 0x50) {
        channel.volume = volume - 0x10;
        channel.updateFlags |= UPDATE_VOLUME;
        return;
    }
    switch (volume >> 4) {
    case 0x6:
    case 0x8:
        SlideVolume(channel, -x);
        break;
    case 0x7:
    case 0x9:
        SlideVolume(channel, x);
        break;
    case 0xA:
        channel.vibratoSpeed = static_cast<uint8_t>(x);
        break;
    case 0xB:
        channel.vibratoDepth = static_cast<uint8_t>(x);
        break;
    case 0xC:
        channel.panning = x * 16;
        channel.updateFlags |= UPDATE_PANNING;
        break;
    case 0xD:
        SlidePanning(channel, -x);
        break;
    case 0xE:
        SlidePanning(channel, x);
        break;
    case 0xF:
        if (x != 0)
            channel.tonePortaSpeed = static_cast<uint8_t>(x * 16);
        channel.tonePortaTarget = channel.notePeriod;
        channel.updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
        break;
    default:
        break;
    }
}

void VolumeColumnLaterTick(MusicChannel& channel, uint8_t volume)
{
    const int32_t x = volume & 15;
    switch (volume >> 4) {
    case 0x6:
        SlideVolume(channel, -x);
        break;
    case 0x7:
        SlideVolume(channel, x);
        break;
    case 0xB:
        channel.vibratoDepth = static_cast<uint8_t>(x);
        Vibrato(channel);
        AdvanceVibrato(channel);
        break;
    case 0xD:
        SlidePanning(channel, -x);
        break;
    case 0xE:
        SlidePanning(channel, x);
        break;
    case 0xF:
        TonePortamentoStep(channel);
        break;
    default:
        break;
    }
}

void RowStartEffect(MusicChannel& channel, const Module& module, SongPosition& position, uint8_t effect,
                    uint8_t param)
{
    if (effect < EFFECT_COUNT && EFFECTS.rowStart[effect] != nullptr) {
        EFFECTS.rowStart[effect](channel, module, position, param);
    }
}

void LaterTickEffect(MusicChannel& channel, const Module& module, SongPosition& position, uint8_t effect,
                     uint8_t param)
{
    if (effect < EFFECT_COUNT && EFFECTS.laterTick[effect] != nullptr) {
        EFFECTS.laterTick[effect](channel, module, position, param);
    }
}

void Vibrato(MusicChannel& channel)
{
    // |sine| over 64 positions, 0..255; the offset's two lowest bits are
    // cleared and positions from 0 on go down (Effects.VibratoAtQuarterCyclePositions).
    const int32_t a = static_cast<int32_t>(
        std::floor(std::fabs(std::sin(2.0 * channel.vibratoPosition * PI_OVER_64)) * 256.0));
    const int32_t d = ((channel.vibratoDepth * a) >> 5) & ~3;
    channel.periodDelta = channel.vibratoPosition >= 0 ? -d : d;
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void AdvanceVibrato(MusicChannel& channel)
{
    int32_t position = static_cast<int8_t>(channel.vibratoPosition + channel.vibratoSpeed);
    if (position > 31)
        position -= 64;
    channel.vibratoPosition = static_cast<int8_t>(position);
}

void TonePortamentoStep(MusicChannel& channel)
{
    const int32_t speed = channel.tonePortaSpeed * 4;
    if (channel.period < channel.tonePortaTarget) {
        channel.period = std::min(channel.period + speed, channel.tonePortaTarget);
    } else if (channel.period > channel.tonePortaTarget) {
        channel.period = std::max(channel.period - speed, channel.tonePortaTarget);
    }
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void VolumeSlide(MusicChannel& channel)
{
    channel.volume = NibbleSlide(channel.volume, channel.volumeSlideParam);
    channel.updateFlags |= UPDATE_VOLUME;
}

void StepEnvelope(MusicChannel& channel, EnvelopeState& envelope, const EnvelopePoint* points,
                  uint8_t pointCount, uint8_t sustainPoint, uint8_t loopStart, uint8_t loopEnd, uint8_t type,
                  uint8_t updateBit)
{
    // Only stored points are ever read; a loop start beyond them is no loop.
    const int32_t count = std::min<int32_t>(pointCount, ENVELOPE_POINTS);
    if (envelope.point >= 0 && envelope.point < count) {
        if (envelope.tick != points[envelope.point].x) {
            // Held to 0..64 so that x values that never come (not increasing) or
            // values above 64 cannot run the sum out of range.
            envelope.value = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{envelope.value} + envelope.slope, 0, ENVELOPE_VALUE_MAX));
        } else {
            // A loop whose start is its end does not hold, and one ending on the
            // last point never finishes (Effects.EnvelopeLoops).
            if ((type & ENVELOPE_LOOP) && envelope.point == loopEnd && loopStart < count) {
                envelope.point = loopStart;
                envelope.tick = points[loopStart].x;
            }
            const int32_t p = envelope.point;
            if (p == count - 1) {
                envelope.output = PointValue(points[p]);
                envelope.finished = 1;
                channel.updateFlags |= updateBit;
                return;
            }
            if ((type & ENVELOPE_SUSTAIN) && p == sustainPoint && channel.keyOff == 0) {
                envelope.output = PointValue(points[p]);
                channel.updateFlags |= updateBit;
                return;
            }
            const int32_t dx = points[p + 1].x - points[p].x;
            const int32_t dy = PointValue(points[p + 1]) - PointValue(points[p]);
            envelope.slope = dx == 0 ? 0 : (dy * 65536) / dx;
            envelope.value = PointValue(points[p]) * 65536;
            envelope.point = p + 1;
        }
    }
    envelope.output = std::clamp(envelope.value >> 16, 0, 64);
    // Past every x (at most 65535) the count has nothing left to meet.
    if (envelope.tick <= 0xFFFF)
        envelope.tick += 1;
    channel.updateFlags |= updateBit;
}

void StepVolumeEnvelope(MusicChannel& channel, const Instrument& instrument)
{
    StepEnvelope(channel, channel.volumeEnvelope, instrument.volumeEnvelope, instrument.volumePointCount,
                 instrument.volumeSustainPoint, instrument.volumeLoopStart, instrument.volumeLoopEnd,
                 instrument.volumeType, UPDATE_VOLUME);
}

void StepPanningEnvelope(MusicChannel& channel, const Instrument& instrument)
{
    StepEnvelope(channel, channel.panningEnvelope, instrument.panningEnvelope, instrument.panningPointCount,
                 instrument.panningSustainPoint, instrument.panningLoopStart, instrument.panningLoopEnd,
                 instrument.panningType, UPDATE_PANNING);
}

void FadeoutStep(MusicChannel& channel, const Instrument& instrument)
{
    channel.fadeout = std::max(channel.fadeout - instrument.fadeout, 0);
    channel.updateFlags |= UPDATE_VOLUME;
}

void AutoVibrato(MusicChannel& channel, const Instrument& instrument)
{
    // Without depth there is no waveform to work out (most instruments, every tick).
    int32_t v =
        instrument.vibratoDepth == 0
            ? 0
            : instrument.vibratoDepth * AutoVibratoWave(instrument.vibratoType, channel.autoVibratoPosition);
    if (instrument.vibratoSweep != 0) {
        v = channel.autoVibratoSweep * v / instrument.vibratoSweep;
    }
    channel.periodDelta += v >> 6;
    channel.autoVibratoSweep = std::min<int32_t>(channel.autoVibratoSweep + 1, instrument.vibratoSweep);
    channel.autoVibratoPosition += instrument.vibratoRate;
    if (channel.autoVibratoPosition > 255)
        channel.autoVibratoPosition -= 256;
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void UpdateVoice(MusicChannel& channel, const Sample& sample, const Module& module, int32_t globalVolume,
                 MixVoice (&voices)[VOICE_COUNT], int32_t mixRate)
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
        voice->positionFraction = 0;
        voice->direction = DIRECTION_FORWARD;
        voice->currentLeft = 0;
        voice->currentRight = 0;
        voice->rampFramesLeft = 0;
    }
    if (flags & UPDATE_VOLUME) {
        // volume x envelope x fadeout x global volume x 255 / 2^35, truncated:
        // 0..127 (Effects.VolumeProductAndGlobalVolume).
        const int64_t product =
            int64_t{channel.volume} * channel.volumeEnvelope.output * channel.fadeout * globalVolume * 255;
        voice->volume = static_cast<int32_t>(product >> 35);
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
        SetSideVolumes(*voice);
    }
    if (flags & UPDATE_FREQUENCY) {
        const int64_t f = VoiceFrequency(pitch, channel.period, channel.periodDelta, module);
        const uint64_t g = static_cast<uint64_t>(std::max<int64_t>(f, 100));
        const uint64_t rate = static_cast<uint64_t>(mixRate);
        voice->step = static_cast<uint32_t>(g / rate);
        voice->stepFraction = static_cast<uint32_t>(((g % rate) << 32) / rate);
    }
}
