#include "music/sequencer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "music/effects.h"
#include "music/envelopes.h"
#include "music/player_record.h"
#include "music/voice_update.h"

namespace {

constexpr NoteCell EMPTY_CELL = {};

bool IsNote(uint8_t note)
{
    return note != 0 && note != KEY_OFF;
}

struct ChannelRecords {
    const Instrument* instrument;
    const Sample* sample;
};

// The channel's instrument and the sample its keymap gives for its note; the
// empty records for anything out of range.
ChannelRecords ChooseRecords(const Module& module, const MusicChannel& channel)
{
    if (channel.instrument >= module.instrumentCount) {
        return {&EmptyInstrument, &EmptySample};
    }
    const Instrument& instrument = module.instruments[channel.instrument];
    const Sample* sample = &EmptySample;
    if (channel.note < NOTE_COUNT) {
        const uint8_t slot = instrument.keymap[channel.note];
        if (slot < MAX_SAMPLES && instrument.samples[slot] != nullptr) {
            sample = instrument.samples[slot];
        }
    }
    return {&instrument, sample};
}

void StartInstrument(MusicChannel& channel, const Sample& sample)
{
    channel.volume = sample.volume;
    channel.panning = static_cast<int32_t>(sample.panning);
    channel.volumeEnvelope.output = 64;
    channel.volumeEnvelope.tick = 0;
    channel.volumeEnvelope.point = 0;
    channel.volumeEnvelope.slope = 0;
    channel.volumeEnvelope.finished = 0;
    channel.panningEnvelope.output = 32;
    channel.panningEnvelope.tick = 0;
    channel.panningEnvelope.point = 0;
    channel.panningEnvelope.slope = 0;
    channel.panningEnvelope.finished = 0;
    channel.keyOff = 0;
    channel.releaseFades = 0;
    channel.fadeout = FADEOUT_FULL;
    channel.autoVibratoSweep = 0;
    channel.autoVibratoPosition = 0;
    channel.vibratoPosition = 0;
    channel.updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
}

bool IsExtended(const NoteCell& cell, uint8_t sub)
{
    return cell.effect == EFFECT_EXTENDED && (cell.param >> 4) == sub;
}

// A delayed note (EDx, x > 0) waits for tick x of its row where the rules
// say so; else it plays at once.
bool DelaysNote(const PlayRules& rules, const NoteCell& cell)
{
    return rules.noteDelay && IsExtended(cell, EXTENDED_NOTE_DELAY) && (cell.param & 15) != 0;
}

void StepEnvelopesAndFadeout(MusicChannel& channel, const Instrument& instrument, const PlayRules& rules,
                             bool rowStart)
{
    if (VolumeEnvelopeOn(instrument, rules)) {
        if (!channel.volumeEnvelope.finished)
            StepVolumeEnvelope(channel, instrument);
    } else if (rowStart && channel.keyOff && !channel.releaseFades) {
        // Released without an envelope: silent from the row on
        // (Sequencer.KeyOffSilencesWithoutEnvelopeAndFadesWithOne).
        channel.volumeEnvelope.output = 0;
    }
    if (PanningEnvelopeOn(instrument, rules) && !channel.panningEnvelope.finished) {
        StepPanningEnvelope(channel, instrument);
    }
    if (channel.keyOff)
        FadeoutStep(channel, instrument);
}

// Where the rules update every tick: a note released on a later tick (Kxx)
// without volume envelope falls silent at once, and every channel's volume and
// panning reach its voice, so a global volume change or the end of a tremolo
// is heard everywhere at once.
void EveryTickUpdate(MusicChannel& channel, const Instrument& instrument, const PlayRules& rules)
{
    if (!rules.everyTickUpdate)
        return;
    if (channel.keyOff && !channel.releaseFades && !VolumeEnvelopeOn(instrument, rules))
        channel.volumeEnvelope.output = 0;
    channel.updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
}

void RowStartChannel(Player& player, MusicChannel& channel, const NoteCell& cell, bool& jumpSeen)
{
    const Module& module = *player.module;
    const PlayRules& rules = player.rules;
    SongPosition& position = player.position;
    if (rules.keyOffHoldsTheNote && IsNote(cell.note) && cell.effect == EFFECT_KEY_OFF && cell.param == 0) {
        // The note is not played: the old one goes on, released, at its own
        // volume (CompleteProfile.NoteWithKeyOff).
        if (rules.releaseWithInstrumentFades && cell.instrument != 0)
            channel.releaseFades = 1;
        NoteCell held = cell;
        held.note = 0;
        held.instrument = 0;
        RowStartChannel(player, channel, held, jumpSeen);
        return;
    }
    // 5 keeps the channel's note as 3 does, though the intro does not play it:
    // a note in its cell restarts the sample at the old pitch and nothing
    // slides (EffectRows.ToneWithVolumeSlideRestartsTheSampleAndSlidesNothing).
    const bool tonePortaRow = cell.effect == EFFECT_TONE_PORTA ||
                              cell.effect == EFFECT_TONE_PORTA_VOLUME_SLIDE ||
                              (rules.volumeColumnTonePorta && cell.volume >= 0xF0);
    if (cell.instrument != 0 && !tonePortaRow)
        channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (IsNote(cell.note) && !tonePortaRow)
        channel.note = static_cast<uint8_t>(cell.note - 1);
    const ChannelRecords records = ChooseRecords(module, channel);

    channel.updateFlags = 0;
    channel.volumeDelta = 0;
    channel.triggerOffset = 0;
    if (IsNote(cell.note)) {
        // On a tone-portamento row the channel's current sample gives the
        // target's relative note and finetune
        // (Sequencer.NoteWithToneIsKeptAndOnlyNotePeriodChanges).
        Sample tuned = *records.sample;
        if (rules.noteFinetune && IsExtended(cell, EXTENDED_FINETUNE))
            tuned.finetune = static_cast<int8_t>(((cell.param & 15) - 8) * 16);  // E5x: this note's
        else if (rules.channelFinetune && tonePortaRow)
            tuned.finetune = channel.finetune;
        if (rules.finetuneInSixteenths)  // floored to a multiple of 8 (-128..120)
            tuned.finetune = static_cast<int8_t>((tuned.finetune + 128) / 8 * 8 - 128);
        channel.finetune = tuned.finetune;
        channel.notePeriod = NotePeriod(module, cell.note, tuned);
        if (!tonePortaRow)
            channel.period = channel.notePeriod;
        channel.updateFlags = UPDATE_TRIGGER;
        if (rules.noteRestartsWaveforms && !tonePortaRow) {
            channel.retrigCount = 0;
            if (!(channel.vibratoWaveform & 4))
                channel.vibratoPosition = 0;
            if (!(channel.tremoloWaveform & 4))
                channel.tremoloPosition = 0;
        }
    }
    channel.periodDelta = 0;
    channel.updateFlags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
    if (cell.instrument != 0)
        StartInstrument(channel, *records.sample);
    if (cell.volume != 0)
        VolumeColumnRowStart(channel, rules, cell.volume);
    if (cell.note == KEY_OFF ||
        (cell.effect == EFFECT_KEY_OFF && (!rules.keyOffOnItsTick || cell.param == 0))) {
        channel.keyOff = 1;
        if (rules.releaseWithInstrumentFades && cell.instrument != 0)
            channel.releaseFades = 1;
    }
    StepEnvelopesAndFadeout(channel, *records.instrument, rules, true);

    switch (cell.effect) {
    case EFFECT_POSITION_JUMP:
        position.nextRow = 0;
        position.nextOrder = cell.param < module.songLength ? cell.param : 0;
        jumpSeen = true;
        break;
    case EFFECT_PATTERN_BREAK: {
        // Past the last order a break goes to order 0, not to the restart
        // position (Sequencer.BreakOnTheLastOrderGoesToOrderZeroNotTheRestart);
        // with a jump in the same row the later channel decides
        // (Sequencer.JumpAndBreakInEitherChannelOrder).
        const int32_t row = (cell.param >> 4) * 10 + (cell.param & 15);
        position.nextRow = row > 63 ? 0 : row;
        if (!jumpSeen)
            position.nextOrder = position.order + 1;
        if (position.nextOrder >= module.songLength)
            position.nextOrder = 0;
        break;
    }
    case EFFECT_SPEED:
        // F00 sets speed 0, which plays every tick as a row start
        // (Sequencer.SpeedSetsTicksPerRowAndZeroMakesEveryTickARowStart).
        if (cell.param >= 32) {
            SetBpm(position, cell.param, player.mixRate);
        } else if (cell.param != 0 || !rules.ignoresF00) {
            position.speed = cell.param;
        }
        break;
    default:
        RowStartEffect(channel, {module, rules, position, *records.instrument}, cell.effect, cell.param);
        break;
    }
    EveryTickUpdate(channel, *records.instrument, rules);
    AutoVibrato(channel, *records.instrument, rules);
    UpdateVoice(channel, *records.sample, module, rules, position.globalVolume, player.voices,
                player.mixRate);
}

void LaterTickChannel(Player& player, MusicChannel& channel, const NoteCell& cell)
{
    const Module& module = *player.module;
    const PlayRules& rules = player.rules;
    if (rules.noteDelay && IsExtended(cell, EXTENDED_NOTE_DELAY) &&
        (cell.param & 15) == player.position.tick) {
        bool jumpSeen = false;  // the delayed cell holds ED, neither B nor D
        RowStartChannel(player, channel, cell, jumpSeen);
        return;
    }
    const ChannelRecords records = ChooseRecords(module, channel);
    channel.periodDelta = 0;
    channel.updateFlags = 0;
    channel.volumeDelta = 0;
    // Kxx releases before the tick's envelope and fadeout step.
    if (rules.keyOffOnItsTick && cell.effect == EFFECT_KEY_OFF && cell.param == player.position.tick)
        channel.keyOff = 1;
    StepEnvelopesAndFadeout(channel, *records.instrument, rules, false);
    // A note still waiting for its delay has not touched the channel yet.
    if (!DelaysNote(rules, cell)) {
        const TickScope scope = {module, rules, player.position, *records.instrument};
        if (cell.volume != 0)
            VolumeColumnLaterTick(channel, scope, cell.volume);
        LaterTickEffect(channel, scope, cell.effect, cell.param);
    }
    EveryTickUpdate(channel, *records.instrument, rules);
    AutoVibrato(channel, *records.instrument, rules);
    UpdateVoice(channel, *records.sample, module, rules, player.position.globalVolume, player.voices,
                player.mixRate);
}

const Pattern& CurrentPattern(const Module& module, const SongPosition& position)
{
    return module.patterns[module.orderTable[position.order]];
}

// The cell of channel c in the current row; a row outside the pattern (a
// pattern of 0 rows) reads as empty.
const NoteCell& CellAt(const Module& module, const SongPosition& position, const Pattern& pattern, int32_t c)
{
    if (position.row >= pattern.rowCount || pattern.cells == nullptr) {
        return EMPTY_CELL;
    }
    return pattern.cells[position.row * module.channelCount + c];
}

void RowStart(Player& player)
{
    const Module& module = *player.module;
    SongPosition& position = player.position;
    if (position.nextOrder >= 0)
        position.order = position.nextOrder;
    if (position.nextRow >= 0)
        position.row = position.nextRow;
    position.nextOrder = -1;
    position.nextRow = -1;
    const Pattern& pattern = CurrentPattern(module, position);
    // A break to a row the pattern does not have plays its first row.
    if (position.row >= pattern.rowCount)
        position.row = 0;

    const int32_t channelCount = std::min<int32_t>(module.channelCount, MAX_CHANNELS);
    bool jumpSeen = false;
    const PlayRules& rules = player.rules;
    for (int32_t c = 0; c < channelCount; ++c) {
        const NoteCell& cell = CellAt(module, position, pattern, c);
        if (DelaysNote(rules, cell)) {
            LaterTickChannel(player, player.channels[c], EMPTY_CELL);  // the old note plays on
            continue;
        }
        RowStartChannel(player, player.channels[c], cell, jumpSeen);
        // The first pattern delay of the row counts.
        if (rules.patternDelay && IsExtended(cell, EXTENDED_PATTERN_DELAY) && position.patternDelayLeft == 0)
            position.patternDelayLeft = cell.param & 15;
    }
    if (position.nextRow == -1) {
        position.nextRow = position.row + 1;
        if (position.nextRow >= pattern.rowCount) {
            position.nextOrder = position.order + 1;
            if (position.nextOrder >= module.songLength)
                position.nextOrder = module.restartPosition;
            position.nextRow = 0;
        }
    }
}

}  // namespace

void TickModule(Player& player)
{
    const Module& module = *player.module;
    SongPosition& position = player.position;
    // The tick 0 of a row that a pattern delay (EEx) repeats reads nothing
    // again: trackers play it as one more later tick (PatternDelay).
    if (position.tick != 0 || position.patternDelayLeft > 0) {
        position.patternDelayLeft -= position.tick == 0 ? 1 : 0;
        const Pattern& pattern = CurrentPattern(module, position);
        const int32_t channelCount = std::min<int32_t>(module.channelCount, MAX_CHANNELS);
        for (int32_t c = 0; c < channelCount; ++c) {
            LaterTickChannel(player, player.channels[c], CellAt(module, position, pattern, c));
        }
    } else {
        RowStart(player);
    }
    position.tick += 1;
    if (position.tick >= position.speed)
        position.tick = 0;
}

void SetBpm(SongPosition& position, int32_t value, int32_t mixRate)
{
    // No tick may be shorter than one frame: a BPM below 1 plays as 1.
    const int32_t bpm = std::max(value, 1);
    position.bpm = bpm;
    // A tick lasts 1000 / (bpm x 0.4) ms. Single-precision constants,
    // double-precision arithmetic: this gives floor(5 x mixRate / (2 x bpm))
    // for every bpm from 1 to 255
    // (Sequencer.SetBpmGivesFiveRateOverTwoBpmForEveryBpm).
    const double frames = static_cast<double>(1000.0f) / (bpm * static_cast<double>(0.4f)) * mixRate *
                          static_cast<double>(0.001f);
    position.samplesPerTick = static_cast<int32_t>(std::clamp(frames, 1.0, static_cast<double>(INT32_MAX)));
}

int32_t NotePeriod(const Module& module, uint8_t note, const Sample& sample)
{
    const int32_t t = (note + sample.relativeNote - 1) & 255;
    if (module.flags & LINEAR_FREQUENCIES) {
        // 7680 is t = 0 and 64 units a semitone; finetune is in 1/128
        // semitones, so half a unit each, truncated toward zero
        // (Sequencer.LinearNotePeriods).
        return 7680 - 64 * t - sample.finetune / 2;
    }
    // Amiga periods: C-4 (t = 48) is 1712, a factor 2^(1/12) per semitone,
    // finetune in 1/128 semitone; at least 1 so the frequency stays defined.
    const double semitones = (t - 48) + sample.finetune / 128.0;
    const long period = std::lround(1712.0 * std::pow(2.0, -semitones / 12.0));
    return static_cast<int32_t>(std::max(period, 1L));
}
