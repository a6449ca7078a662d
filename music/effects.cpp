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
                                const Instrument& instrument, uint8_t param);

// Tick 0.

void PortaUpRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    if (param != 0)
        channel.portaUpSpeed = param;
}

void PortaDownRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    if (param != 0)
        channel.portaDownSpeed = param;
}

void TonePortaRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    if (param != 0)
        channel.tonePortaSpeed = param;
    channel.tonePortaTarget = channel.notePeriod;
    channel.updateFlags &= static_cast<uint8_t>(~(UPDATE_TRIGGER | UPDATE_FREQUENCY));
}

// The row starts of 4 and 6 vibrate at the position as it stands and do not
// advance it (Effects.VibratoRowStartsVibrateWithoutAdvancing).
void VibratoRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    if ((param >> 4) != 0)
        channel.vibratoSpeed = static_cast<uint8_t>(param >> 4);
    if ((param & 15) != 0)
        channel.vibratoDepth = static_cast<uint8_t>(param & 15);
    Vibrato(channel);
}

void VibratoVolumeSlideRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                                uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
    Vibrato(channel);
}

void VolumeSlideRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                         uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
}

// G marks only its own channel and H marks none: the other channels' voices
// take a new global volume at their next volume update
// (EffectRows.GlobalVolumeReachesOtherVoicesAtTheirNextVolumeUpdate).
void GlobalVolumeRowStart(MusicChannel& channel, const Module&, SongPosition& position, const Instrument&,
                          uint8_t param)
{
    position.globalVolume = std::min<int32_t>(param, 64);
    channel.updateFlags |= UPDATE_VOLUME;
}

void GlobalVolumeSlideRowStart(MusicChannel&, const Module&, SongPosition& position, const Instrument&,
                               uint8_t param)
{
    if (param != 0)
        position.globalVolumeSlide = param;
}

// Later ticks.

void ArpeggioLaterTick(MusicChannel& channel, const Module& module, SongPosition& position, const Instrument&,
                       uint8_t param)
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
void PortaUpLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    channel.period = std::max(channel.period - channel.portaUpSpeed * 4, 56);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void PortaDownLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    channel.period = SaturatingAdd(channel.period, channel.portaDownSpeed * 4);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void TonePortaLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    TonePortamentoStep(channel);
}

void VibratoLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    Vibrato(channel);
    AdvanceVibrato(channel);
}

void VibratoVolumeSlideLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                                 uint8_t)
{
    Vibrato(channel);
    AdvanceVibrato(channel);
    VolumeSlide(channel);
}

void VolumeSlideLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    VolumeSlide(channel);
}

void GlobalVolumeSlideLaterTick(MusicChannel&, const Module&, SongPosition& position, const Instrument&,
                                uint8_t)
{
    position.globalVolume = NibbleSlide(position.globalVolume, position.globalVolumeSlide);
}

// The complete profile's own handlers.

// Semitones above the channel's period as a period offset of this tick: in
// the linear table 64 units each (a positive delta raises the pitch); with
// Amiga periods the period itself shrinks by 2^(1/12) each.
int32_t SemitoneDelta(const MusicChannel& channel, const Module& module, int32_t semitones)
{
    if (module.flags & LINEAR_FREQUENCIES)
        return semitones * 64;
    const double period = channel.period * std::pow(2.0, -semitones / 12.0);
    return static_cast<int32_t>(std::lround(period)) - channel.period;
}

// Trackers count a row's ticks down from the speed: the first later tick
// plays the second offset (at speed 6: y, x, base, y, x), and the pattern of
// a row depends on the speed (ArpeggioPhaseFollowsTheSpeed).
void ArpeggioCompleteLaterTick(MusicChannel& channel, const Module& module, SongPosition& position,
                               const Instrument&, uint8_t param)
{
    if (param == 0)
        return;
    const int32_t phase = ((position.speed - position.tick) % 3 + 3) % 3;
    if (phase == 1)
        channel.periodDelta = SemitoneDelta(channel, module, param >> 4);
    else if (phase == 2)
        channel.periodDelta = SemitoneDelta(channel, module, param & 15);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

// π/64 as the player has always written it, 1e-8 short: sin(2 × position ×
// π/64) is the vibrato and tremolo sine over positions -32..31, whose peaks
// at -16 and 16 it makes 255, not 256 (Effects.VibratoAtQuarterCyclePositions).
constexpr double PI_OVER_64 = 0.049087375;

// Vibrato and tremolo waveforms at a position of -32..31 (64 per cycle):
// 0 sine, 1 ramp down, 2 and 3 square. The size 0..255 scaled by depth >>
// shift, then the sign of the half: both halves alike.
int32_t Waveform(uint8_t waveform, int8_t position, int32_t depth, int32_t shift)
{
    int32_t a = 255;
    if ((waveform & 3) == 0) {
        a = static_cast<int32_t>(std::floor(std::fabs(std::sin(2.0 * position * PI_OVER_64)) * 256.0));
    } else if ((waveform & 3) == 1) {
        const int32_t p = position & 31;
        a = position >= 0 ? 255 - p * 8 : p * 8;  // falls through the whole cycle
    }
    const int32_t d = (depth * a) >> shift;
    return position >= 0 ? d : -d;
}

void VibratoComplete(MusicChannel& channel)
{
    if ((channel.vibratoWaveform & 3) == 0) {
        Vibrato(channel);  // the sine, exactly as the intro plays it
        return;
    }
    channel.periodDelta =
        -Waveform(channel.vibratoWaveform, channel.vibratoPosition, channel.vibratoDepth, 5);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void VibratoCompleteRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                             uint8_t param)
{
    if ((param >> 4) != 0)
        channel.vibratoSpeed = static_cast<uint8_t>(param >> 4);
    if ((param & 15) != 0)
        channel.vibratoDepth = static_cast<uint8_t>(param & 15);
    VibratoComplete(channel);
}

void VibratoCompleteLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    VibratoComplete(channel);
    AdvanceVibrato(channel);
}

void VibratoVolumeSlideCompleteRowStart(MusicChannel& channel, const Module&, SongPosition&,
                                        const Instrument&, uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
    VibratoComplete(channel);
}

void VibratoVolumeSlideCompleteLaterTick(MusicChannel& channel, const Module&, SongPosition&,
                                         const Instrument&, uint8_t)
{
    VibratoComplete(channel);
    AdvanceVibrato(channel);
    VolumeSlide(channel);
}

void TonePortaVolumeSlideRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                                  uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
    channel.tonePortaTarget = channel.notePeriod;
    channel.updateFlags &= static_cast<uint8_t>(~(UPDATE_TRIGGER | UPDATE_FREQUENCY));
}

// The complete profile's tone-portamento step: with glissando on (E31) the
// pitch heard moves in whole semitones from the target while the period
// slides on underneath (linear periods; CompleteProfile.PitchEffects).
void TonePortamentoComplete(MusicChannel& channel, const Module& module)
{
    TonePortamentoStep(channel);
    if (channel.glissando != 0 && (module.flags & LINEAR_FREQUENCIES)) {
        const int32_t away = channel.period - channel.tonePortaTarget;
        const int32_t semitones = (away >= 0 ? away + 32 : away - 32) / 64;
        channel.periodDelta += away - semitones * 64;
    }
}

void TonePortaCompleteLaterTick(MusicChannel& channel, const Module& module, SongPosition&, const Instrument&,
                                uint8_t)
{
    TonePortamentoComplete(channel, module);
}

void TonePortaVolumeSlideLaterTick(MusicChannel& channel, const Module& module, SongPosition&,
                                   const Instrument&, uint8_t)
{
    TonePortamentoComplete(channel, module);
    VolumeSlide(channel);
}

void TremoloRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    if ((param >> 4) != 0)
        channel.tremoloSpeed = static_cast<uint8_t>(param >> 4);
    if ((param & 15) != 0)
        channel.tremoloDepth = static_cast<uint8_t>(param & 15);
}

void TremoloLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    channel.volumeDelta = Waveform(channel.tremoloWaveform, channel.tremoloPosition, channel.tremoloDepth, 6);
    int32_t position = static_cast<int8_t>(channel.tremoloPosition + channel.tremoloSpeed);
    if (position > 31)
        position -= 64;
    channel.tremoloPosition = static_cast<int8_t>(position);
    channel.updateFlags |= UPDATE_VOLUME;
}

void SetPanningRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    channel.panning = param;
    channel.updateFlags |= UPDATE_PANNING;
}

// Only a note restarts at the offset; 00 takes the last offset again.
void SampleOffsetRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                          uint8_t param)
{
    if (param != 0)
        channel.sampleOffsetParam = param;
    if (channel.updateFlags & UPDATE_TRIGGER)
        channel.triggerOffset = uint32_t{channel.sampleOffsetParam} * 256;
}

void SetVolumeRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    channel.volume = std::min<int32_t>(param, 64);
    channel.updateFlags |= UPDATE_VOLUME;
}

void SlidePeriod(MusicChannel& channel, int32_t delta)
{
    channel.period = delta < 0 ? std::max(channel.period + delta, 56) : SaturatingAdd(channel.period, delta);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

// A remembered nibble: a non-zero x replaces the memory, and the memory acts.
uint8_t Remember(uint8_t& memory, uint8_t x)
{
    if (x != 0)
        memory = x;
    return memory;
}

void Retrigger(MusicChannel& channel)
{
    channel.updateFlags |= UPDATE_TRIGGER;
    channel.triggerOffset = 0;
}

void ExtendedRowStart(MusicChannel& channel, const Module&, SongPosition& position, const Instrument&,
                      uint8_t param)
{
    const uint8_t x = param & 15;
    switch (param >> 4) {
    case 0x1:
        SlidePeriod(channel, -4 * Remember(channel.finePortaUpParam, x));
        break;
    case 0x2:
        SlidePeriod(channel, 4 * Remember(channel.finePortaDownParam, x));
        break;
    case 0x3:
        channel.glissando = x;
        break;
    case 0x4:
        channel.vibratoWaveform = x;
        break;
    case EXTENDED_PATTERN_LOOP:
        if (x == 0) {
            channel.loopRow = static_cast<uint8_t>(position.row);
        } else if (channel.loopCount == 0 || --channel.loopCount != 0) {
            if (channel.loopCount == 0)
                channel.loopCount = x;
            // Only the row: a break or jump of the same row still picks the
            // order (PatternLoopWithBreak).
            position.nextRow = channel.loopRow;
        }
        break;
    case 0x7:
        channel.tremoloWaveform = x;
        break;
    case 0x8:
        channel.panning = x * 17;  // 0 left .. F right, as trackers read it
        channel.updateFlags |= UPDATE_PANNING;
        break;
    case 0xA:
        SlideVolume(channel, Remember(channel.fineVolumeUpParam, x));
        break;
    case 0xB:
        SlideVolume(channel, -Remember(channel.fineVolumeDownParam, x));
        break;
    case 0xC:
        if (x == 0)
            SlideVolume(channel, -channel.volume);
        break;
    default:
        break;  // E5, ED and EE are the sequencer's; E0 and EF do nothing
    }
}

void ExtendedLaterTick(MusicChannel& channel, const Module&, SongPosition& position, const Instrument&,
                       uint8_t param)
{
    const uint8_t x = param & 15;
    switch (param >> 4) {
    case 0x9:
        if (x != 0 && position.tick % x == 0)
            Retrigger(channel);
        break;
    case 0xC:
        if (position.tick == x)
            SlideVolume(channel, -channel.volume);
        break;
    default:
        break;
    }
}

void KeyOffLaterTick(MusicChannel& channel, const Module&, SongPosition& position, const Instrument&,
                     uint8_t param)
{
    if (position.tick == param)
        channel.keyOff = 1;
}

void EnvelopePositionRowStart(MusicChannel& channel, const Module&, SongPosition&,
                              const Instrument& instrument, uint8_t param)
{
    SetEnvelopePosition(channel.volumeEnvelope, instrument.volumeEnvelope, instrument.volumePointCount,
                        param);
    // FastTracker 2 moves the panning envelope too only when the volume
    // envelope has a sustain point, and trackers follow it.
    if (instrument.volumeType & ENVELOPE_SUSTAIN) {
        SetEnvelopePosition(channel.panningEnvelope, instrument.panningEnvelope, instrument.panningPointCount,
                            param);
    }
    channel.updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
}

void PanningSlideRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                          uint8_t param)
{
    if (param != 0)
        channel.panningSlideParam = param;
}

void PanningSlideLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    const int32_t right = channel.panningSlideParam >> 4;
    const int32_t left = channel.panningSlideParam & 15;
    channel.panning = std::clamp(channel.panning + (right != 0 ? right : -left), 0, 255);
    channel.updateFlags |= UPDATE_PANNING;
}

// Counts every tick of an R row, its first included, on across rows; a note
// starts the count again. At the interval the sample restarts and the volume
// changes by x (MultiRetrigger, as trackers count it).
void MultiRetrigStep(MusicChannel& channel)
{
    const int32_t interval = channel.multiRetrigParam & 15;
    if (interval == 0 || ++channel.retrigCount < interval)
        return;
    channel.retrigCount = 0;
    Retrigger(channel);
    int32_t v = channel.volume;
    switch (channel.multiRetrigParam >> 4) {
    case 0x1:
        v -= 1;
        break;
    case 0x2:
        v -= 2;
        break;
    case 0x3:
        v -= 4;
        break;
    case 0x4:
        v -= 8;
        break;
    case 0x5:
        v -= 16;
        break;
    case 0x6:
        v = v * 2 / 3;
        break;
    case 0x7:
        v >>= 1;
        break;
    case 0x9:
        v += 1;
        break;
    case 0xA:
        v += 2;
        break;
    case 0xB:
        v += 4;
        break;
    case 0xC:
        v += 8;
        break;
    case 0xD:
        v += 16;
        break;
    case 0xE:
        v = v * 3 / 2;
        break;
    case 0xF:
        v *= 2;
        break;
    default:
        break;
    }
    channel.volume = std::clamp(v, 0, 64);
    channel.updateFlags |= UPDATE_VOLUME;
}

void MultiRetrigRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                         uint8_t param)
{
    uint8_t memory = channel.multiRetrigParam;
    if ((param >> 4) != 0)
        memory = static_cast<uint8_t>((param & 0xF0) | (memory & 15));
    if ((param & 15) != 0)
        memory = static_cast<uint8_t>((memory & 0xF0) | (param & 15));
    channel.multiRetrigParam = memory;
    MultiRetrigStep(channel);
}

void MultiRetrigLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    MultiRetrigStep(channel);
}

void TremorRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t param)
{
    if (param != 0)
        channel.tremorParam = param;
}

// x + 1 ticks sounding, then y + 1 silent, counted on across rows.
void TremorLaterTick(MusicChannel& channel, const Module&, SongPosition&, const Instrument&, uint8_t)
{
    const int32_t on = (channel.tremorParam >> 4) + 1;
    const int32_t off = (channel.tremorParam & 15) + 1;
    if (channel.tremorCount >= on + off)
        channel.tremorCount = 0;
    if (channel.tremorCount >= on)
        channel.volumeDelta = -64;
    channel.tremorCount = static_cast<uint8_t>(channel.tremorCount + 1);
    channel.updateFlags |= UPDATE_VOLUME;
}

void ExtraFinePortaRowStart(MusicChannel& channel, const Module&, SongPosition&, const Instrument&,
                            uint8_t param)
{
    const uint8_t x = param & 15;
    if ((param >> 4) == 1)
        SlidePeriod(channel, -Remember(channel.extraFinePortaUpParam, x));
    else if ((param >> 4) == 2)
        SlidePeriod(channel, Remember(channel.extraFinePortaDownParam, x));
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

constexpr EffectTables INTRO_EFFECTS = MakeTables();

// Every effect of FastTracker 2: the intro's where trackers play them alike.
constexpr EffectTables MakeCompleteTables()
{
    EffectTables t = MakeTables();
    t.laterTick[EFFECT_ARPEGGIO] = ArpeggioCompleteLaterTick;
    t.laterTick[EFFECT_TONE_PORTA] = TonePortaCompleteLaterTick;
    t.rowStart[EFFECT_VIBRATO] = VibratoCompleteRowStart;
    t.laterTick[EFFECT_VIBRATO] = VibratoCompleteLaterTick;
    t.rowStart[EFFECT_TONE_PORTA_VOLUME_SLIDE] = TonePortaVolumeSlideRowStart;
    t.laterTick[EFFECT_TONE_PORTA_VOLUME_SLIDE] = TonePortaVolumeSlideLaterTick;
    t.rowStart[EFFECT_VIBRATO_VOLUME_SLIDE] = VibratoVolumeSlideCompleteRowStart;
    t.laterTick[EFFECT_VIBRATO_VOLUME_SLIDE] = VibratoVolumeSlideCompleteLaterTick;
    t.rowStart[EFFECT_TREMOLO] = TremoloRowStart;
    t.laterTick[EFFECT_TREMOLO] = TremoloLaterTick;
    t.rowStart[EFFECT_SET_PANNING] = SetPanningRowStart;
    t.rowStart[EFFECT_SAMPLE_OFFSET] = SampleOffsetRowStart;
    t.rowStart[EFFECT_SET_VOLUME] = SetVolumeRowStart;
    t.rowStart[EFFECT_EXTENDED] = ExtendedRowStart;
    t.laterTick[EFFECT_EXTENDED] = ExtendedLaterTick;
    t.laterTick[EFFECT_KEY_OFF] = KeyOffLaterTick;
    t.rowStart[EFFECT_ENVELOPE_POSITION] = EnvelopePositionRowStart;
    t.rowStart[EFFECT_PANNING_SLIDE] = PanningSlideRowStart;
    t.laterTick[EFFECT_PANNING_SLIDE] = PanningSlideLaterTick;
    t.rowStart[EFFECT_MULTI_RETRIG] = MultiRetrigRowStart;
    t.laterTick[EFFECT_MULTI_RETRIG] = MultiRetrigLaterTick;
    t.rowStart[EFFECT_TREMOR] = TremorRowStart;
    t.laterTick[EFFECT_TREMOR] = TremorLaterTick;
    t.rowStart[EFFECT_EXTRA_FINE_PORTA] = ExtraFinePortaRowStart;
    return t;
}

constexpr EffectTables COMPLETE_EFFECTS = MakeCompleteTables();

const EffectTables& TablesOf(const Module& module)
{
    return module.profile == PROFILE_COMPLETE ? COMPLETE_EFFECTS : INTRO_EFFECTS;
}

// Envelope values lie in 0..64 (16.16 for the running value).
constexpr int32_t ENVELOPE_VALUE_MAX = 64 << 16;

int32_t PointValue(const EnvelopePoint& point)
{
    return std::min<int32_t>(point.y, 64);
}

// Final volume 0..127 on the 0..255 panning scale, split to the two sides:
// panning 0 is fully left and 255 fully right, as trackers pan (not the other
// way round; Effects.PanningZeroIsLeftAnd255IsRight).
//
// The complete profile's volume has 8 more bits and is split by
// FastTracker 2's law, as the square roots of (256 - panning) and panning,
// to the nearest: quiet notes neither lose level nor lean, and
// a panned channel keeps its power (CompleteProfile.FinerSideVolumes).
void SetSideVolumes(MixVoice& voice)
{
    if (voice.volumeShift == 0) {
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

constexpr int32_t FINE_VOLUME_SHIFT = 8;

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

// 2π/256 as the single-precision constant the player has always used, 5e-9
// short of it: the auto-vibrato sine over positions 0..255, whose peaks at 64
// and 192 it makes 63 and -63 (Effects.AutoVibratoWaveforms).
constexpr float TWO_PI_OVER_256 = 0.024543688f;

void AdvanceAutoVibrato(MusicChannel& channel, const Instrument& instrument)
{
    channel.autoVibratoPosition += instrument.vibratoRate;
    if (channel.autoVibratoPosition > 255)
        channel.autoVibratoPosition -= 256;
}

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

void VolumeColumnRowStart(MusicChannel& channel, const Module& module, uint8_t volume)
{
    const int32_t x = volume & 15;
    if (volume >= 0x10 && volume <= 0x50) {
        channel.volume = volume - 0x10;
        channel.updateFlags |= UPDATE_VOLUME;
        return;
    }
    // Trackers slide on the later ticks only.
    const bool slidesNow = module.profile != PROFILE_COMPLETE;
    switch (volume >> 4) {
    case 0x6:
        if (slidesNow)
            SlideVolume(channel, -x);
        break;
    case 0x8:
        SlideVolume(channel, -x);
        break;
    case 0x7:
        if (slidesNow)
            SlideVolume(channel, x);
        break;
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
        if (slidesNow)
            SlidePanning(channel, -x);
        break;
    case 0xE:
        if (slidesNow)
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

void VolumeColumnLaterTick(MusicChannel& channel, const Module& module, uint8_t volume)
{
    const int32_t x = volume & 15;
    // Trackers hold the panning to 0..255 and mark vibrato as 4xy does.
    const bool complete = module.profile == PROFILE_COMPLETE;
    switch (volume >> 4) {
    case 0x6:
        SlideVolume(channel, -x);
        break;
    case 0x7:
        SlideVolume(channel, x);
        break;
    case 0xB:
        channel.vibratoDepth = static_cast<uint8_t>(x);
        if (complete)
            VibratoComplete(channel);
        else
            Vibrato(channel);
        AdvanceVibrato(channel);
        break;
    case 0xD:
        SlidePanning(channel, -x);
        if (complete)
            channel.panning = std::max(channel.panning, 0);
        break;
    case 0xE:
        SlidePanning(channel, x);
        if (complete)
            channel.panning = std::min(channel.panning, 255);
        break;
    case 0xF:
        if (complete)
            TonePortamentoComplete(channel, module);
        else
            TonePortamentoStep(channel);
        break;
    default:
        break;
    }
}

void RowStartEffect(MusicChannel& channel, const Module& module, SongPosition& position,
                    const Instrument& instrument, uint8_t effect, uint8_t param)
{
    const EffectTables& tables = TablesOf(module);
    if (effect < EFFECT_COUNT && tables.rowStart[effect] != nullptr) {
        tables.rowStart[effect](channel, module, position, instrument, param);
    }
}

void LaterTickEffect(MusicChannel& channel, const Module& module, SongPosition& position,
                     const Instrument& instrument, uint8_t effect, uint8_t param)
{
    const EffectTables& tables = TablesOf(module);
    if (effect < EFFECT_COUNT && tables.laterTick[effect] != nullptr) {
        tables.laterTick[effect](channel, module, position, instrument, param);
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

void SetEnvelopePosition(EnvelopeState& envelope, const EnvelopePoint* points, uint8_t pointCount,
                         int32_t tick)
{
    const int32_t count = std::min<int32_t>(pointCount, ENVELOPE_POINTS);
    envelope.tick = tick;
    envelope.finished = 0;
    if (count == 0)
        return;
    // The state a step leaves on this tick: the envelope is stepped before
    // the effects of the tick run.
    int32_t p = 0;
    while (p + 1 < count && points[p + 1].x <= tick)
        ++p;
    if (p + 1 >= count) {
        envelope.point = p;  // the last point: the next step ends there
        envelope.tick = points[p].x;
        envelope.output = PointValue(points[p]);
        return;
    }
    if (tick < points[p].x) {
        envelope.point = p;  // before the first point: the step meets it
        envelope.tick = tick + 1;
        return;
    }
    const int32_t dx = points[p + 1].x - points[p].x;
    const int32_t dy = PointValue(points[p + 1]) - PointValue(points[p]);
    envelope.slope = dx == 0 ? 0 : (dy * 65536) / dx;
    envelope.value = PointValue(points[p]) * 65536 + envelope.slope * (tick - points[p].x);
    envelope.point = p + 1;
    envelope.tick = tick + 1;
    envelope.output = std::clamp(envelope.value >> 16, 0, 64);
}

void AutoVibrato(MusicChannel& channel, const Instrument& instrument, bool advanceFirst)
{
    if (advanceFirst)
        AdvanceAutoVibrato(channel, instrument);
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
    if (!advanceFirst)
        AdvanceAutoVibrato(channel, instrument);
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
        voice->volumeShift = module.profile == PROFILE_COMPLETE ? FINE_VOLUME_SHIFT : 0;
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
