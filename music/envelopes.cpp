#include "music/envelopes.h"

#include <algorithm>
#include <cmath>

namespace {

// Envelope values lie in 0..64 (16.16 for the running value).
constexpr int32_t ENVELOPE_VALUE_MAX = 64 << 16;

int32_t PointValue(const EnvelopePoint& point)
{
    return std::min<int32_t>(point.y, 64);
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

}  // namespace

bool VolumeEnvelopeOn(const Instrument& instrument, const PlayRules& rules)
{
    return (instrument.volumeType & ENVELOPE_ON) && instrument.volumePointCount >= rules.fewestEnvelopePoints;
}

bool PanningEnvelopeOn(const Instrument& instrument, const PlayRules& rules)
{
    return (instrument.panningType & ENVELOPE_ON) &&
           instrument.panningPointCount >= rules.fewestEnvelopePoints;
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

void AutoVibrato(MusicChannel& channel, const Instrument& instrument, const PlayRules& rules)
{
    const bool advanceFirst = rules.autoVibratoAdvancesFirst;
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
    channel.periodDelta += rules.autoVibratoTruncates ? v / 64 : v >> 6;
    channel.autoVibratoSweep = std::min<int32_t>(channel.autoVibratoSweep + 1, instrument.vibratoSweep);
    if (!advanceFirst)
        AdvanceAutoVibrato(channel, instrument);
    channel.updateFlags |= UPDATE_FREQUENCY;
}
