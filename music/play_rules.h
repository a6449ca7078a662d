// How a module is played: every rule in which the two profiles differ, side
// by side in one record, chosen when a module starts playing. The intro plays
// its own subset of the XM format, as it always has; the complete profile
// plays every effect of FastTracker 2 as trackers play it. The module itself
// stays as it was loaded.
#pragma once

#include <cstdint>

#include "music/module.h"

// How a voice's volume is split between the two sides by its panning p
// (0 left .. 255 right).
enum class PanningLaw : uint8_t {
    // volume x (255 - p) / 255 and volume x p / 255, truncated.
    INTRO,
    // FastTracker 2's: volume x sqrt((256 - p) / 512) and x sqrt(p / 512),
    // to the nearest; the power stays whatever the panning.
    SQUARE_ROOT,
    // volume x (256 - p) / 256 and volume x p / 256, to the nearest: how
    // trackers pan every file that FastTracker 2 did not save.
    LINEAR,
};

// Which offset of an arpeggio (0xy) a later tick plays.
enum class ArpeggioPhase : uint8_t {
    // By the tick counted from the row start (1: x, 2: y), with the linear
    // table only (EffectRows.ArpeggioOffsetsByTick).
    FROM_ROW_START,
    // By the ticks left in the row, as trackers count them: at speed 6 the
    // first later tick plays y (CompleteProfile.ArpeggioPhaseFollowsTheSpeed);
    // with Amiga periods too.
    TICKS_LEFT,
};

struct PlayRules {
    uint64_t effects;  // the effect numbers played (EffectBit); any other is ignored
    PanningLaw panningLaw;
    // Volume resolution: bits kept below the intro's final volume of 0..127,
    // and so the side volumes' scale in the mixer (MixVoice::volumeShift).
    int32_t volumeShift;
    // A volume ramp's length in frames at 44100 Hz (as many milliseconds at
    // any rate): 128 in the intro; a file FastTracker 2 saved ramps a note's
    // start, a volume and a panning over 220, 5 ms
    // (CompleteProfile.RampOfFiveMillisecondsInFastTracker2Files).
    int32_t rampFrames;
    // An envelope of fewer points is off: the intro switches off a one-point
    // envelope, trackers play it (CompleteProfile.KeyOffOnItsTickAndOnePointEnvelopes).
    uint8_t fewestEnvelopePoints;
    ArpeggioPhase arpeggioPhase;
    // F00 is ignored; else it sets speed 0, which plays every tick as a row
    // start (CompleteProfile.F00IsIgnored).
    bool ignoresF00;
    // Pitch rounding: the voice's frequency floored to whole hertz before the
    // step is worked out (Effects.PitchStepFromThePeriod); else the step comes
    // from the frequency with its fraction (CompleteProfile.PitchKeepsItsFraction).
    bool wholeHertz;
    // A sample's finetune counts in sixteenths of a semitone, floored (-1 plays
    // as -8/128, 7 as 0), as trackers keep it; else in 1/128 semitone
    // (CompleteProfile.FinetuneInSixteenthsOfASemitone).
    bool finetuneInSixteenths;
    // The vibrato's offset (4xy, 6xy, volume column Bx) keeps its two lowest
    // bits; else they are cleared (Effects.VibratoAtQuarterCyclePositions,
    // CompleteProfile.VibratoInWholeUnits).
    bool vibratoWholeUnits;
    // The auto-vibrato advances before it takes its offset
    // (CompleteProfile.AutoVibratoAdvancesFirst).
    bool autoVibratoAdvancesFirst;
    // The auto-vibrato's offset is truncated toward zero, so it is centred;
    // else shifted right, which floors it (CompleteProfile.AutoVibratoIsCentred).
    bool autoVibratoTruncates;
    // Kxx releases on tick xx, before that tick's envelope and fadeout step;
    // else at once (CompleteProfile.KeyOffOnItsTickAndOnePointEnvelopes).
    bool keyOffOnItsTick;
    // A note with K00 in its cell does not start: the old note goes on,
    // released (CompleteProfile.NoteWithKeyOff).
    bool keyOffHoldsTheNote;
    // A release (key-off note or K00) in a cell with an instrument number
    // fades the note even without volume envelope; else such a note falls
    // silent (CompleteProfile.NoteWithKeyOff).
    bool releaseWithInstrumentFades;
    // EDx waits for tick x of its row (CompleteProfile.NoteDelayWithInstrumentAndVolumeColumn).
    bool noteDelay;
    // EEx repeats its row x times (CompleteProfile.PatternDelay).
    bool patternDelay;
    // E5x beside a note plays the note with that finetune.
    bool noteFinetune;
    // The finetune of the note played stays the channel's: a tone portamento
    // slides to its target with it (CompleteProfile.PitchEffects); else the
    // target takes its sample's.
    bool channelFinetune;
    // A note restarts the vibrato and tremolo (unless their waveform says
    // not) and the multi-retrigger's count.
    bool noteRestartsWaveforms;
    // A tone portamento of the volume column (Fx) slides to the row's note
    // instead of playing it.
    bool volumeColumnTonePorta;
    // The volume column's slides (6x, 7x, Dx, Ex) run on the later ticks
    // only; else on the row start too.
    bool volumeColumnSlidesLater;
    // The volume column's vibrato (Bx) vibrates on the row start too, and B0
    // keeps the depth it remembers (CompleteProfile.FirstTickRules).
    bool volumeColumnVibratoAsEffect;
    // A panning slid by the volume column is held to 0..255 at once; else
    // only the final panning is.
    bool holdsSlidPanning;
    // The panning envelope's swing, (output - 32) x (128 - |p - 128|) / 32,
    // is divided last, so a panning near a side still moves by a unit or
    // more; else the factor is taken whole first
    // (CompleteProfile.PanningEnvelopeDividesLast).
    bool panningEnvelopeDividesLast;
    // Every channel's volume and panning reach its voice on every tick, and a
    // note released on a later tick without volume envelope falls silent at
    // once (CompleteProfile.GlobalVolumeReachesEveryChannelAtOnce).
    bool everyTickUpdate;
};

extern const PlayRules INTRO_RULES;
extern const PlayRules COMPLETE_RULES;

// The rules of PROFILE_INTRO or PROFILE_COMPLETE.
const PlayRules& ProfileRules(uint8_t profile);
// The rules a module plays by: those of its profile, with the complete
// profile's panning law and ramp chosen by who saved the file.
PlayRules ChoosePlayRules(const Module& module);
