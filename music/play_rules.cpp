/*
 * Holds the two constant rule sets a module can play by and picks between them. The complete
 * effect set is built on the intro's, so an effect added to the intro's bits is played in both
 * profiles. ProfileRules gives the constant itself, while ChoosePlayRules gives a copy fitted to
 * the module. StartPlaying stores that copy in the player before it works out the volume ramp from
 * it.
 */
#include "music/play_rules.h"

#include "music/effect_numbers.h"

namespace {

// The intro's effects; B, D and F are the sequencer's own, in both profiles.
constexpr uint64_t INTRO_EFFECTS =
    EffectBit(EFFECT_ARPEGGIO) | EffectBit(EFFECT_PORTA_UP) | EffectBit(EFFECT_PORTA_DOWN) |
    EffectBit(EFFECT_TONE_PORTA) | EffectBit(EFFECT_VIBRATO) | EffectBit(EFFECT_VIBRATO_VOLUME_SLIDE) |
    EffectBit(EFFECT_VOLUME_SLIDE) | EffectBit(EFFECT_GLOBAL_VOLUME) | EffectBit(EFFECT_GLOBAL_VOLUME_SLIDE);

// Every effect of FastTracker 2.
constexpr uint64_t COMPLETE_EFFECTS =
    INTRO_EFFECTS | EffectBit(EFFECT_TONE_PORTA_VOLUME_SLIDE) | EffectBit(EFFECT_TREMOLO) |
    EffectBit(EFFECT_SET_PANNING) | EffectBit(EFFECT_SAMPLE_OFFSET) | EffectBit(EFFECT_SET_VOLUME) |
    EffectBit(EFFECT_EXTENDED) | EffectBit(EFFECT_KEY_OFF) | EffectBit(EFFECT_ENVELOPE_POSITION) |
    EffectBit(EFFECT_PANNING_SLIDE) | EffectBit(EFFECT_MULTI_RETRIG) | EffectBit(EFFECT_TREMOR) |
    EffectBit(EFFECT_EXTRA_FINE_PORTA);

}  // namespace

// The two profiles, rule for rule.
const PlayRules INTRO_RULES = {
    .effects = INTRO_EFFECTS,
    .panningLaw = PanningLaw::INTRO,
    .volumeShift = 0,
    .rampFrames = 128,
    .fewestEnvelopePoints = 2,
    .arpeggioPhase = ArpeggioPhase::FROM_ROW_START,
    .ignoresF00 = false,
    .wholeHertz = true,
    .finetuneInSixteenths = false,
    .vibratoWholeUnits = false,
    .autoVibratoAdvancesFirst = false,
    .autoVibratoTruncates = false,
    .keyOffOnItsTick = false,
    .keyOffHoldsTheNote = false,
    .releaseWithInstrumentFades = false,
    .noteDelay = false,
    .patternDelay = false,
    .noteFinetune = false,
    .channelFinetune = false,
    .noteRestartsWaveforms = false,
    .volumeColumnTonePorta = false,
    .volumeColumnSlidesLater = false,
    .volumeColumnVibratoAsEffect = false,
    .holdsSlidPanning = false,
    .panningEnvelopeDividesLast = false,
    .everyTickUpdate = false,
};

// Differs from the intro's record in every field. A field added to PlayRules needs a line in both
// records, in the order of its declaration: one left out is silently zero or false.
const PlayRules COMPLETE_RULES = {
    .effects = COMPLETE_EFFECTS,
    .panningLaw = PanningLaw::SQUARE_ROOT,  // for FastTracker 2's files; others pan linearly
    .volumeShift = 8,
    .rampFrames = 220,  // for FastTracker 2's files; others keep 128
    .fewestEnvelopePoints = 1,
    .arpeggioPhase = ArpeggioPhase::TICKS_LEFT,
    .ignoresF00 = true,
    .wholeHertz = false,
    .finetuneInSixteenths = true,
    .vibratoWholeUnits = true,
    .autoVibratoAdvancesFirst = true,
    .autoVibratoTruncates = true,
    .keyOffOnItsTick = true,
    .keyOffHoldsTheNote = true,
    .releaseWithInstrumentFades = true,
    .noteDelay = true,
    .patternDelay = true,
    .noteFinetune = true,
    .channelFinetune = true,
    .noteRestartsWaveforms = true,
    .volumeColumnTonePorta = true,
    .volumeColumnSlidesLater = true,
    .volumeColumnVibratoAsEffect = true,
    .holdsSlidPanning = true,
    .panningEnvelopeDividesLast = true,
    .everyTickUpdate = true,
};

// Any value other than PROFILE_COMPLETE gets the intro's rules, so an unknown profile still plays.
const PlayRules& ProfileRules(uint8_t profile)
{
    return profile == PROFILE_COMPLETE ? COMPLETE_RULES : INTRO_RULES;
}

PlayRules ChoosePlayRules(const Module& module)
{
    // A copy, so the changes below stay with this one module and leave the shared constants as
    // they are.
    PlayRules rules = ProfileRules(module.profile);
    // Only the panning law and ramp length depend on the file; a complete-profile module without
    // the fastTracker2 flag gets LINEAR and 128 frames, and keeps the other complete rules.
    if (module.profile == PROFILE_COMPLETE && !module.fastTracker2) {
        rules.panningLaw = PanningLaw::LINEAR;
        // Other files ramp shorter still, up faster than down, which one
        // length does not play: they keep the intro's.
        rules.rampFrames = INTRO_RULES.rampFrames;
    }
    return rules;
}
