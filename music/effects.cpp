#include "music/effects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "music/envelopes.h"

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

using EffectFunction = void (*)(MusicChannel& channel, const TickScope& scope, uint8_t param);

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

// The vibrato of the channel's waveform (E4x): the sine exactly as Vibrato
// plays it, the square from Waveform. The ramp's pitch falls through the
// cycle from the note itself at position 0 to a semitone and more below it,
// then from as far above (CompleteProfile.FirstTickRules).
void VibratoWave(MusicChannel& channel, const PlayRules& rules)
{
    const uint8_t wave = channel.vibratoWaveform & 3;
    const int8_t position = channel.vibratoPosition;
    if (wave == 0) {
        Vibrato(channel, rules);
        return;
    }
    if (wave == 1) {
        const int32_t p = position & 31;
        const int32_t d = (channel.vibratoDepth * (position >= 0 ? p * 8 : 255 - p * 8)) >> 5;
        channel.periodDelta = position >= 0 ? -d : d;
    } else {
        channel.periodDelta = -Waveform(channel.vibratoWaveform, position, channel.vibratoDepth, 5);
    }
    channel.updateFlags |= UPDATE_FREQUENCY;
}

// With glissando on (E31) the pitch heard is the whole semitone from the
// target nearest the period, which slides on underneath (linear periods),
// on the row start too (CompleteProfile.PitchEffects).
void HoldSemitone(MusicChannel& channel, const Module& module)
{
    if (channel.glissando != 0 && (module.flags & LINEAR_FREQUENCIES)) {
        const int32_t away = channel.period - channel.tonePortaTarget;
        const int32_t semitones = (away >= 0 ? away + 32 : away - 32) / 64;
        channel.periodDelta += away - semitones * 64;
    }
}

// The tone-portamento step of a later tick.
void SlideToNote(MusicChannel& channel, const Module& module)
{
    TonePortamentoStep(channel);
    HoldSemitone(channel, module);
}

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

// Tick 0.

void PortaUpRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    if (param != 0)
        channel.portaUpSpeed = param;
}

void PortaDownRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    if (param != 0)
        channel.portaDownSpeed = param;
}

void TonePortaRowStart(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    if (param != 0)
        channel.tonePortaSpeed = param;
    channel.tonePortaTarget = channel.notePeriod;
    channel.updateFlags &= static_cast<uint8_t>(~(UPDATE_TRIGGER | UPDATE_FREQUENCY));
    HoldSemitone(channel, scope.module);
}

// The row starts of 4 and 6 vibrate at the position as it stands and do not
// advance it (Effects.VibratoRowStartsVibrateWithoutAdvancing).
void VibratoRowStart(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    if ((param >> 4) != 0)
        channel.vibratoSpeed = static_cast<uint8_t>(param >> 4);
    if ((param & 15) != 0)
        channel.vibratoDepth = static_cast<uint8_t>(param & 15);
    VibratoWave(channel, scope.rules);
}

void VibratoVolumeSlideRowStart(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
    VibratoWave(channel, scope.rules);
}

void VolumeSlideRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    if (param != 0)
        channel.volumeSlideParam = param;
}

void TonePortaVolumeSlideRowStart(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    VolumeSlideRowStart(channel, scope, param);
    TonePortaRowStart(channel, scope, 0);
}

// G marks only its own channel and H marks none: the other channels' voices
// take a new global volume at their next volume update
// (EffectRows.GlobalVolumeReachesOtherVoicesAtTheirNextVolumeUpdate).
void GlobalVolumeRowStart(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    scope.position.globalVolume = std::min<int32_t>(param, 64);
    channel.updateFlags |= UPDATE_VOLUME;
}

void GlobalVolumeSlideRowStart(MusicChannel&, const TickScope& scope, uint8_t param)
{
    if (param != 0)
        scope.position.globalVolumeSlide = param;
}

// Later ticks.

void ArpeggioLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    if (param == 0)
        return;
    const SongPosition& position = scope.position;
    int32_t phase = 0;
    if (scope.rules.arpeggioPhase == ArpeggioPhase::TICKS_LEFT) {
        phase = ((position.speed - position.tick) % 3 + 3) % 3;
    } else if (scope.module.flags & LINEAR_FREQUENCIES) {
        phase = position.tick % 3;
    }
    if (phase == 1)
        channel.periodDelta = SemitoneDelta(channel, scope.module, param >> 4);
    else if (phase == 2)
        channel.periodDelta = SemitoneDelta(channel, scope.module, param & 15);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

// Up stops at period 56, down has no limit: the pitch step's floor of 100 Hz
// catches it (EffectRows.PortamentoUpStopsAt56AndDownHasNoLimit).
void PortaUpLaterTick(MusicChannel& channel, const TickScope&, uint8_t)
{
    channel.period = std::max(channel.period - channel.portaUpSpeed * 4, 56);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void PortaDownLaterTick(MusicChannel& channel, const TickScope&, uint8_t)
{
    channel.period = SaturatingAdd(channel.period, channel.portaDownSpeed * 4);
    channel.updateFlags |= UPDATE_FREQUENCY;
}

void TonePortaLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t)
{
    SlideToNote(channel, scope.module);
}

void VibratoLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t)
{
    VibratoWave(channel, scope.rules);
    AdvanceVibrato(channel);
}

void VibratoVolumeSlideLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    VibratoLaterTick(channel, scope, param);
    VolumeSlide(channel);
}

void VolumeSlideLaterTick(MusicChannel& channel, const TickScope&, uint8_t)
{
    VolumeSlide(channel);
}

void TonePortaVolumeSlideLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t)
{
    SlideToNote(channel, scope.module);
    VolumeSlide(channel);
}

void GlobalVolumeSlideLaterTick(MusicChannel&, const TickScope& scope, uint8_t)
{
    SongPosition& position = scope.position;
    position.globalVolume = NibbleSlide(position.globalVolume, position.globalVolumeSlide);
}

// The tremolo of this tick at its position, which only the later ticks
// advance; the row start applies it too (CompleteProfile.FirstTickRules).
void Tremolo(MusicChannel& channel)
{
    channel.volumeDelta = Waveform(channel.tremoloWaveform, channel.tremoloPosition, channel.tremoloDepth, 6);
    channel.updateFlags |= UPDATE_VOLUME;
}

void TremoloRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    if ((param >> 4) != 0)
        channel.tremoloSpeed = static_cast<uint8_t>(param >> 4);
    if ((param & 15) != 0)
        channel.tremoloDepth = static_cast<uint8_t>(param & 15);
    Tremolo(channel);
}

void TremoloLaterTick(MusicChannel& channel, const TickScope&, uint8_t)
{
    Tremolo(channel);
    int32_t position = static_cast<int8_t>(channel.tremoloPosition + channel.tremoloSpeed);
    if (position > 31)
        position -= 64;
    channel.tremoloPosition = static_cast<int8_t>(position);
}

void SetPanningRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    channel.panning = param;
    channel.updateFlags |= UPDATE_PANNING;
}

// Only a note restarts at the offset; 00 takes the last offset again.
void SampleOffsetRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    if (param != 0)
        channel.sampleOffsetParam = param;
    if (channel.updateFlags & UPDATE_TRIGGER)
        channel.triggerOffset = uint32_t{channel.sampleOffsetParam} * 256;
}

void SetVolumeRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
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

void ExtendedRowStart(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    SongPosition& position = scope.position;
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

void ExtendedLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    const SongPosition& position = scope.position;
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

void EnvelopePositionRowStart(MusicChannel& channel, const TickScope& scope, uint8_t param)
{
    const Instrument& instrument = scope.instrument;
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

void PanningSlideRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    if (param != 0)
        channel.panningSlideParam = param;
}

void PanningSlideLaterTick(MusicChannel& channel, const TickScope&, uint8_t)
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

void MultiRetrigRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    uint8_t memory = channel.multiRetrigParam;
    if ((param >> 4) != 0)
        memory = static_cast<uint8_t>((param & 0xF0) | (memory & 15));
    if ((param & 15) != 0)
        memory = static_cast<uint8_t>((memory & 0xF0) | (param & 15));
    channel.multiRetrigParam = memory;
    MultiRetrigStep(channel);
}

void MultiRetrigLaterTick(MusicChannel& channel, const TickScope&, uint8_t)
{
    MultiRetrigStep(channel);
}

// The row start counts no tick: a tremor in its off phase stays silent
// through it, unless a note starts there (CompleteProfile.FirstTickRules).
void TremorRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    if (channel.tremorCount > (channel.tremorParam >> 4) + 1 && !(channel.updateFlags & UPDATE_TRIGGER))
        channel.volumeDelta = -64;
    channel.updateFlags |= UPDATE_VOLUME;
    if (param != 0)
        channel.tremorParam = param;
}

// x + 1 ticks sounding, then y + 1 silent, counted on across rows.
void TremorLaterTick(MusicChannel& channel, const TickScope&, uint8_t)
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

void ExtraFinePortaRowStart(MusicChannel& channel, const TickScope&, uint8_t param)
{
    const uint8_t x = param & 15;
    if ((param >> 4) == 1)
        SlidePeriod(channel, -Remember(channel.extraFinePortaUpParam, x));
    else if ((param >> 4) == 2)
        SlidePeriod(channel, Remember(channel.extraFinePortaDownParam, x));
}

// Every effect's handlers, by effect number; what a profile plays of them is
// its rules' effect set.
struct EffectTable {
    EffectFunction rowStart[EFFECT_COUNT] = {};
    EffectFunction laterTick[EFFECT_COUNT] = {};
};

constexpr EffectTable MakeTable()
{
    EffectTable t;
    t.rowStart[EFFECT_PORTA_UP] = PortaUpRowStart;
    t.rowStart[EFFECT_PORTA_DOWN] = PortaDownRowStart;
    t.rowStart[EFFECT_TONE_PORTA] = TonePortaRowStart;
    t.rowStart[EFFECT_VIBRATO] = VibratoRowStart;
    t.rowStart[EFFECT_TONE_PORTA_VOLUME_SLIDE] = TonePortaVolumeSlideRowStart;
    t.rowStart[EFFECT_VIBRATO_VOLUME_SLIDE] = VibratoVolumeSlideRowStart;
    t.rowStart[EFFECT_TREMOLO] = TremoloRowStart;
    t.rowStart[EFFECT_SET_PANNING] = SetPanningRowStart;
    t.rowStart[EFFECT_SAMPLE_OFFSET] = SampleOffsetRowStart;
    t.rowStart[EFFECT_VOLUME_SLIDE] = VolumeSlideRowStart;
    t.rowStart[EFFECT_SET_VOLUME] = SetVolumeRowStart;
    t.rowStart[EFFECT_EXTENDED] = ExtendedRowStart;
    t.rowStart[EFFECT_GLOBAL_VOLUME] = GlobalVolumeRowStart;
    t.rowStart[EFFECT_GLOBAL_VOLUME_SLIDE] = GlobalVolumeSlideRowStart;
    t.rowStart[EFFECT_ENVELOPE_POSITION] = EnvelopePositionRowStart;
    t.rowStart[EFFECT_PANNING_SLIDE] = PanningSlideRowStart;
    t.rowStart[EFFECT_MULTI_RETRIG] = MultiRetrigRowStart;
    t.rowStart[EFFECT_TREMOR] = TremorRowStart;
    t.rowStart[EFFECT_EXTRA_FINE_PORTA] = ExtraFinePortaRowStart;
    t.laterTick[EFFECT_ARPEGGIO] = ArpeggioLaterTick;
    t.laterTick[EFFECT_PORTA_UP] = PortaUpLaterTick;
    t.laterTick[EFFECT_PORTA_DOWN] = PortaDownLaterTick;
    t.laterTick[EFFECT_TONE_PORTA] = TonePortaLaterTick;
    t.laterTick[EFFECT_VIBRATO] = VibratoLaterTick;
    t.laterTick[EFFECT_TONE_PORTA_VOLUME_SLIDE] = TonePortaVolumeSlideLaterTick;
    t.laterTick[EFFECT_VIBRATO_VOLUME_SLIDE] = VibratoVolumeSlideLaterTick;
    t.laterTick[EFFECT_TREMOLO] = TremoloLaterTick;
    t.laterTick[EFFECT_VOLUME_SLIDE] = VolumeSlideLaterTick;
    t.laterTick[EFFECT_EXTENDED] = ExtendedLaterTick;
    t.laterTick[EFFECT_GLOBAL_VOLUME_SLIDE] = GlobalVolumeSlideLaterTick;
    t.laterTick[EFFECT_PANNING_SLIDE] = PanningSlideLaterTick;
    t.laterTick[EFFECT_MULTI_RETRIG] = MultiRetrigLaterTick;
    t.laterTick[EFFECT_TREMOR] = TremorLaterTick;
    return t;
}

constexpr EffectTable EFFECTS = MakeTable();

// The handler of an effect the rules play, or none.
EffectFunction Handler(const EffectFunction (&handlers)[EFFECT_COUNT], const PlayRules& rules, uint8_t effect)
{
    if (effect >= EFFECT_COUNT || (rules.effects & EffectBit(effect)) == 0)
        return nullptr;
    return handlers[effect];
}

}  // namespace

void VolumeColumnRowStart(MusicChannel& channel, const PlayRules& rules, uint8_t volume)
{
    const int32_t x = volume & 15;
    if (volume >= 0x10 && volume <= 0x50) {
        channel.volume = volume - 0x10;
        channel.updateFlags |= UPDATE_VOLUME;
        return;
    }
    const bool slidesNow = !rules.volumeColumnSlidesLater;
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
        if (!rules.volumeColumnVibratoAsEffect) {
            channel.vibratoDepth = static_cast<uint8_t>(x);
            break;
        }
        if (x != 0)
            channel.vibratoDepth = static_cast<uint8_t>(x);
        VibratoWave(channel, rules);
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

void VolumeColumnLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t volume)
{
    const int32_t x = volume & 15;
    const bool holdsPanning = scope.rules.holdsSlidPanning;
    switch (volume >> 4) {
    case 0x6:
        SlideVolume(channel, -x);
        break;
    case 0x7:
        SlideVolume(channel, x);
        break;
    case 0xB:
        if (x != 0 || !scope.rules.volumeColumnVibratoAsEffect)
            channel.vibratoDepth = static_cast<uint8_t>(x);
        VibratoWave(channel, scope.rules);
        AdvanceVibrato(channel);
        break;
    case 0xD:
        SlidePanning(channel, -x);
        if (holdsPanning)
            channel.panning = std::max(channel.panning, 0);
        break;
    case 0xE:
        SlidePanning(channel, x);
        if (holdsPanning)
            channel.panning = std::min(channel.panning, 255);
        break;
    case 0xF:
        SlideToNote(channel, scope.module);
        break;
    default:
        break;
    }
}

void RowStartEffect(MusicChannel& channel, const TickScope& scope, uint8_t effect, uint8_t param)
{
    if (const EffectFunction handler = Handler(EFFECTS.rowStart, scope.rules, effect))
        handler(channel, scope, param);
}

void LaterTickEffect(MusicChannel& channel, const TickScope& scope, uint8_t effect, uint8_t param)
{
    if (const EffectFunction handler = Handler(EFFECTS.laterTick, scope.rules, effect))
        handler(channel, scope, param);
}

void Vibrato(MusicChannel& channel, const PlayRules& rules)
{
    // |sine| over 64 positions, 0..255; the offset's two lowest bits are
    // cleared unless the rules keep them, and positions from 0 on go down
    // (Effects.VibratoAtQuarterCyclePositions, CompleteProfile.VibratoInWholeUnits).
    const int32_t a = static_cast<int32_t>(
        std::floor(std::fabs(std::sin(2.0 * channel.vibratoPosition * PI_OVER_64)) * 256.0));
    const int32_t d = ((channel.vibratoDepth * a) >> 5) & (rules.vibratoWholeUnits ? ~0 : ~3);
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
