/*
 * Turns an XM file into a filled Module, following the order in which the file stores its parts.
 * LoadXmModule creates the module and hands it to LoadXmFile, which opens the stream, runs
 * Loader::Load and closes the stream. Load checks the ID, then reads header, patterns and
 * instruments; later steps rely on counts the header step has checked. A failing step records its
 * reason through Fail and returns false, leaving the module partly filled. A file that ends inside
 * sample data still loads: the sample is shortened and later instruments stay empty.
 */
#include "music/xm_loader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "music/mixer.h"
#include "music/module_stream.h"

namespace {

constexpr char XM_ID[] = "Extended Module: ";
constexpr int32_t XM_ID_LENGTH = 17;
constexpr char FASTTRACKER2[] = "FastTracker v2.00";
constexpr int32_t SAMPLE_HEADER_BYTES = 40;

// No constructor runs here, so T must be usable with its bytes at zero. The result is null when
// memory runs out; callers test it.
template <typename T>
T* AllocateZeroed(uint64_t count)
{
    return static_cast<T*>(AllocateModuleMemory(count, sizeof(T)));
}

// The loop is kept inside the sample, so the guard value and every read of
// the mixer stay within length + 8 values; a loop of nothing is no loop.
void KeepLoopInside(Sample& sample)
{
    if (sample.loopKind != LOOP_NONE) {
        // A zero length makes the test below drop the loop. The other case subtracts because
        // loopStart + loopLength could wrap: with length 100, loopStart 80 and loopLength 50 the
        // loop is cut to 20.
        if (sample.loopStart >= sample.length) {
            sample.loopLength = 0;
        } else if (sample.loopLength > sample.length - sample.loopStart) {
            sample.loopLength = sample.length - sample.loopStart;
        }
    }
    // A sample without a loop plays to its end: loopStart + loopLength is it.
    if (sample.loopKind == LOOP_NONE || sample.loopLength == 0) {
        sample.loopStart = 0;
        sample.loopLength = sample.length;
        sample.loopKind = LOOP_NONE;
    }
}

// State of one load, shared by its steps; it owns neither the module nor the stream. Reads do not
// report errors one by one: a step reads a group of fields and then tests stream->ended, so the
// values mean nothing until that test has passed.
struct Loader {
    Module& module;
    ModuleStream* stream;
    LoadFailure failure = LoadFailure::NONE;
    bool dataEnded = false;  // the file ended inside sample data
    int64_t fileSize = 0;    // as the stream's end gives it

    bool Fail(LoadFailure why)
    {
        failure = why;
        return false;
    }

    void Bytes(void* destination, int32_t count) { ReadModuleStream(destination, count, stream); }

    uint8_t U8() { return ReadModuleStreamByte(stream); }

    uint16_t U16()
    {
        uint8_t b[2];
        Bytes(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }

    uint32_t U32()
    {
        uint8_t b[4];
        Bytes(b, 4);
        return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }

    // Reads and discards instead of seeking, so a file that ends within the gap shows in
    // stream->ended as with a field.
    void Skip(int32_t count)
    {
        uint8_t scratch[64];
        while (count > 0) {
            const int32_t n = count < 64 ? count : 64;
            Bytes(scratch, n);
            count -= n;
        }
    }

    // An absolute seek; positions a 32-bit tell cannot reach lie past any end.
    bool SeekTo(int64_t position)
    {
        if (position < 0 || position > INT32_MAX) {
            stream->ended = true;
            return false;
        }
        SeekModuleStream(stream, static_cast<int32_t>(position), 0);
        return true;
    }

    bool Load();
    bool LoadHeader(uint16_t& patternRecords);
    bool LoadPattern(Pattern& pattern);
    bool LoadInstrument(int32_t index);
    bool LoadSampleHeader(Sample& sample);
    uint32_t ReadSampleBytes(unsigned char* destination, uint32_t count);
    bool LoadSampleData(Sample& sample, int32_t instrument, int32_t index);
};

// songLength and channelCount enter the module only after passing their limits, because later
// loops and allocations use them. patternRecords goes back to Load, where the order table may
// raise the final pattern count.
bool Loader::LoadHeader(uint16_t& patternRecords)
{
    SeekModuleStream(stream, 60, 0);
    const uint32_t headerSize = U32();
    const uint16_t songLength = U16();
    const uint16_t restartPosition = U16();
    const uint16_t channelCount = U16();
    patternRecords = U16();
    module.instrumentCount = static_cast<int16_t>(U16());
    module.flags = U16();
    module.defaultSpeed = static_cast<int16_t>(U16());
    module.defaultBpm = static_cast<int16_t>(U16());
    Bytes(module.orderTable, 256);
    if (stream->ended) {
        return Fail(LoadFailure::TRUNCATED);
    }
    // The fixed tables hold 32 channels and 256 orders.
    if (channelCount > MAX_CHANNELS) {
        return Fail(LoadFailure::TOO_MANY_CHANNELS);
    }
    if (songLength == 0 || songLength > 256) {
        return Fail(LoadFailure::BAD_SONG_LENGTH);
    }
    module.songLength = static_cast<int16_t>(songLength);
    module.channelCount = static_cast<int16_t>(channelCount);
    // A restart beyond the song would name an order outside it: start over
    // instead, as trackers do.
    module.restartPosition = restartPosition < songLength ? static_cast<int16_t>(restartPosition) : 0;
    // headerSize counts from its own first byte at offset 60. The fields above take 276 bytes, so
    // a size of 276 puts the first pattern at 336. The 64-bit sum cannot wrap.
    if (!SeekTo(60 + int64_t{headerSize})) {
        return Fail(LoadFailure::TRUNCATED);
    }
    return true;
}

// Unpacks one pattern into rows x channels cells, kept in file order. The bytes consumed follow
// from the cells decoded; packedSize only tells whether the pattern is empty.
bool Loader::LoadPattern(Pattern& pattern)
{
    // The header length is read and not used: the header is taken as 9 bytes
    // (XmLoader.HeaderLengthsOfPatternsAndSamplesAreReadAndNotUsed).
    (void)U32();
    (void)U8();  // packing type
    const uint16_t rows = U16();
    const uint16_t packedSize = U16();
    if (stream->ended) {
        return Fail(LoadFailure::TRUNCATED);
    }
    pattern.rowCount = rows;
    const uint64_t cellCount = uint64_t{rows} * static_cast<uint64_t>(module.channelCount);
    if (cellCount == 0) {
        return true;
    }
    // An empty pattern costs what its nine bytes of file paid for: nothing.
    if (packedSize == 0) {
        pattern.cells = EmptyCellsFor(cellCount);
        if (pattern.cells == nullptr) {
            return Fail(LoadFailure::OUT_OF_MEMORY);
        }
        return true;
    }
    pattern.cells = AllocateZeroed<NoteCell>(cellCount);
    if (pattern.cells == nullptr) {
        return Fail(LoadFailure::OUT_OF_MEMORY);
    }
    for (uint64_t c = 0; c < cellCount; ++c) {
        NoteCell& cell = pattern.cells[c];
        const uint8_t first = U8();
        // A set top bit makes this byte a mask of the fields that follow; the others keep the zero
        // of the allocation. The bytes 0x83, 0x31, 0x02 give note 49 and instrument 2.
        if (first & 0x80) {
            if (first & 0x01)
                cell.note = U8();
            if (first & 0x02)
                cell.instrument = U8();
            if (first & 0x04)
                cell.volume = U8();
            if (first & 0x08)
                cell.effect = U8();
            if (first & 0x10)
                cell.param = U8();
        } else {
            cell.note = first;
            cell.instrument = U8();
            cell.volume = U8();
            cell.effect = U8();
            cell.param = U8();
        }
        // Tested per cell, so a short file stops here instead of running through up to 65535 x 32
        // cells.
        if (stream->ended) {
            return Fail(LoadFailure::TRUNCATED);
        }
        if (cell.note == 97)
            cell.note = KEY_OFF;
        if (cell.instrument > 128)
            cell.instrument = 0;
    }
    return true;
}

bool Loader::LoadSampleHeader(Sample& sample)
{
    uint32_t length = U32();
    uint32_t loopStart = U32();
    uint32_t loopLength = U32();
    sample.volume = std::min<uint8_t>(U8(), 64);  // full volume at most, as the channel volume
    sample.finetune = static_cast<int8_t>(U8());
    const uint8_t type = U8();
    sample.panning = U8();
    sample.relativeNote = static_cast<int8_t>(U8());
    Skip(SAMPLE_HEADER_BYTES - 17);
    if (stream->ended) {
        return Fail(LoadFailure::TRUNCATED);
    }
    // Both loop bits make a ping-pong loop (XmLoader.SampleHeaderConversion).
    sample.loopKind = LOOP_NONE;
    sample.bits = 8;
    if (type & 0x01)
        sample.loopKind = LOOP_FORWARD;
    if (type & 0x02)
        sample.loopKind = LOOP_PINGPONG;
    if (type & 0x10)
        sample.bits = 16;
    if (sample.loopKind == LOOP_NONE) {
        loopStart = 0;
        loopLength = length;
    }
    // The file counts bytes, the module values: 1000 bytes with a loop of 600 from byte 200 become
    // 500 values with a loop of 300 from value 100.
    if (sample.bits == 16) {
        length >>= 1;
        loopStart >>= 1;
        loopLength >>= 1;
    }
    // Checked after the halving, since the limit counts values. It also keeps byte counts within 2
    // x 2^28 = 2^29, which the int32_t casts in LoadSampleData and ReadSampleBytes need.
    if (length > MAX_SAMPLE_LENGTH) {
        return Fail(LoadFailure::SAMPLE_TOO_LONG);
    }
    sample.length = length;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    KeepLoopInside(sample);
    return true;
}

// Reads sample bytes in one read, which leaves what the file does not hold
// untouched: a sample declared far longer than the file is never written
// beyond it, and the rest of its zero-filled buffer stays silent.
uint32_t Loader::ReadSampleBytes(unsigned char* destination, uint32_t count)
{
    return static_cast<uint32_t>(ReadModuleStreamInto(destination, static_cast<int32_t>(count), stream));
}

// Fetches the data, widens it to 16 bits, sums the deltas and sets a guard value at the loop end.
// The order matters: the sum works on 16-bit values, and the guard must copy a finished value, not
// a delta.
bool Loader::LoadSampleData(Sample& sample, int32_t instrument, int32_t index)
{
    if (sample.length == 0) {
        return true;
    }
    const uint32_t declaredBytes =
        sample.bits == 16 ? 2 * sample.length : sample.length;  // bits x length / 8
    if (module.sampleDataHook == nullptr) {
        // A sample is never longer than what the file still holds, so memory
        // follows the file's bytes, not what its header declares.
        const int64_t held = std::max<int64_t>(fileSize - TellModuleStream(stream), 0);
        // If a 16-bit sample declares 2000 bytes and 501 remain, its length becomes 250 values and
        // the loop is fitted to that. dataEnded makes Load stop after this instrument.
        if (held < declaredBytes) {
            dataEnded = true;
            sample.length = static_cast<uint32_t>(sample.bits == 16 ? held / 2 : held);
            KeepLoopInside(sample);
            if (sample.length == 0) {
                return true;
            }
        }
    }
    const uint32_t length = sample.length;
    const uint32_t byteCount = sample.bits == 16 ? 2 * length : length;
    // The eight extra values make room for the guard, which lands at index length when the loop
    // ends with the sample. An 8-bit sample also needs two bytes per value, for the widening.
    sample.data = AllocateZeroed<int16_t>(uint64_t{length} + 8);
    if (sample.data == nullptr) {
        return Fail(LoadFailure::OUT_OF_MEMORY);
    }
    auto* bytes = reinterpret_cast<unsigned char*>(sample.data);
    uint32_t valuesRead = length;
    if (module.sampleDataHook != nullptr) {
        module.sampleDataHook(sample.data, byteCount, sample.bits, instrument, index);
        // The hook is not given the stream, so the declared bytes are passed over here to reach
        // the next sample.
        SeekModuleStream(stream, static_cast<int32_t>(declaredBytes), 1);
    } else {
        const uint32_t delivered = ReadSampleBytes(bytes, byteCount);
        if (delivered < byteCount) {
            // The file gave less than its size promised: what is missing stays silent.
            dataEnded = true;
            // Decoding stops at the last whole value, so the missing part stays zero instead of
            // holding the last level of the sum. With 7 bytes delivered, 3 values count and byte 6
            // is cleared.
            valuesRead = sample.bits == 16 ? delivered / 2 : delivered;
            if (sample.bits == 16 && (delivered & 1) != 0)
                bytes[delivered - 1] = 0;  // half a value
        }
    }
    int16_t* values = sample.data;
    if (sample.bits == 8) {
        // Widen in place from the back: byte k becomes the high half of value k
        // (XmLoader.EightBitDeltasDecodeIntoTheHighByte).
        for (uint32_t k = valuesRead; k-- > 0;) {
            // Value k covers bytes 2k and 2k + 1, so working downwards leaves the bytes still to
            // be read untouched. Going upwards, value 0 would overwrite byte 1 before its turn.
            values[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[k] << 8));
        }
        sample.bits = 16;
    } else {
        for (uint32_t k = 0; k < valuesRead; ++k) {
            values[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
        }
    }
    // The file stores differences, and a running sum that wraps at 16 bits restores the values;
    // data from the hook is taken as finished. The 8-bit deltas 5, 3 and -2 arrive as 0x0500,
    // 0x0300, 0xFE00 and become 0x0500, 0x0800, 0x0600.
    if (module.sampleDataHook == nullptr) {
        uint16_t sum = 0;
        for (uint32_t k = 0; k < valuesRead; ++k) {
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(values[k]));
            values[k] = static_cast<int16_t>(sum);
        }
    }
    // The first index past the loop, at most length. It receives what playback meets next: the
    // last value again when turning back, or the loop's first value when starting over. With
    // loopStart 100 and loopLength 300, a forward loop copies values[100] to values[400].
    // KeepLoopInside has ruled out an empty loop, so loopEnd - 1 stays valid.
    const uint32_t loopEnd = sample.loopStart + sample.loopLength;
    if (sample.loopKind == LOOP_PINGPONG) {
        values[loopEnd] = values[loopEnd - 1];
    } else if (sample.loopKind == LOOP_FORWARD) {
        values[loopEnd] = values[sample.loopStart];
    }
    UnrollShortLoop(sample);  // none when memory is short: the mixer then plays the loop itself
    return true;
}

// Reads the instrument header, then its sample headers, then the data in the same order, as the
// file lays them out. Load has pointed the slots at EmptySample, so one not reached here is not
// null.
bool Loader::LoadInstrument(int32_t index)
{
    Instrument& instrument = module.instruments[index];
    // Taken before reading, because headerSize counts from the instrument's first byte. With start
    // 1000 and size 263, the sample headers, or the next instrument if there are no samples, begin
    // at 1263.
    const int64_t start = TellModuleStream(stream);
    const uint32_t headerSize = U32();
    Skip(23);  // name and type
    const uint16_t sampleCount = U16();
    if (stream->ended) {
        return Fail(LoadFailure::TRUNCATED);
    }
    if (sampleCount > MAX_SAMPLES) {
        return Fail(LoadFailure::TOO_MANY_SAMPLES);
    }
    instrument.sampleCount = sampleCount;
    if (sampleCount == 0) {
        if (!SeekTo(start + headerSize)) {
            return Fail(LoadFailure::TRUNCATED);
        }
        return true;
    }
    // The sample header size is read and not used: each header is taken as 40
    // bytes (XmLoader.HeaderLengthsOfPatternsAndSamplesAreReadAndNotUsed).
    (void)U32();
    Bytes(instrument.keymap, NOTE_COUNT);
    for (int32_t p = 0; p < FILE_ENVELOPE_POINTS; ++p) {
        instrument.volumeEnvelope[p].x = U16();
        instrument.volumeEnvelope[p].y = U16();
    }
    for (int32_t p = 0; p < FILE_ENVELOPE_POINTS; ++p) {
        instrument.panningEnvelope[p].x = U16();
        instrument.panningEnvelope[p].y = U16();
    }
    instrument.volumePointCount = U8();
    instrument.panningPointCount = U8();
    instrument.volumeSustainPoint = U8();
    instrument.volumeLoopStart = U8();
    instrument.volumeLoopEnd = U8();
    instrument.panningSustainPoint = U8();
    instrument.panningLoopStart = U8();
    instrument.panningLoopEnd = U8();
    instrument.volumeType = U8();
    instrument.panningType = U8();
    instrument.vibratoType = U8();
    instrument.vibratoSweep = U8();
    instrument.vibratoDepth = U8();
    instrument.vibratoRate = U8();
    // Doubled and kept to 16 bits (XmLoader.InstrumentFieldsAndEnvelopes).
    instrument.fadeout = static_cast<uint16_t>(U16() * 2);
    if (stream->ended) {
        return Fail(LoadFailure::TRUNCATED);
    }
    // The file holds 12 points per envelope; the step never looks beyond them.
    if (instrument.volumePointCount > FILE_ENVELOPE_POINTS) {
        instrument.volumePointCount = FILE_ENVELOPE_POINTS;
    }
    if (instrument.panningPointCount > FILE_ENVELOPE_POINTS) {
        instrument.panningPointCount = FILE_ENVELOPE_POINTS;
    }
    if (!SeekTo(start + headerSize)) {
        return Fail(LoadFailure::TRUNCATED);
    }
    for (int32_t j = 0; j < sampleCount; ++j) {
        Sample* sample = AllocateZeroed<Sample>(1);
        if (sample == nullptr) {
            return Fail(LoadFailure::OUT_OF_MEMORY);
        }
        instrument.samples[j] = sample;
        if (!LoadSampleHeader(*sample)) {
            return false;
        }
    }
    for (int32_t j = 0; j < sampleCount; ++j) {
        if (!LoadSampleData(*instrument.samples[j], index, j)) {
            return false;
        }
    }
    return true;
}

bool Loader::Load()
{
    SeekModuleStream(stream, 0, 2);
    fileSize = TellModuleStream(stream);
    SeekModuleStream(stream, 0, 0);
    char id[XM_ID_LENGTH];
    Bytes(id, XM_ID_LENGTH);
    if (stream->ended || std::memcmp(id, XM_ID, XM_ID_LENGTH) != 0) {
        return Fail(LoadFailure::NOT_XM);
    }
    char songName[20];
    char tracker[20];
    Bytes(songName, 20);
    (void)U8();  // 0x1A
    Bytes(tracker, 20);
    // The end test comes first, since a short file would leave the buffers incomplete. The tracker
    // name is compared over 17 of its 20 bytes, and the song name must fill its field without a
    // zero byte.
    module.fastTracker2 = !stream->ended &&
                          std::memcmp(tracker, FASTTRACKER2, sizeof FASTTRACKER2 - 1) == 0 &&
                          std::memchr(songName, 0, sizeof songName) == nullptr;
    module.initialGlobalVolume = 64;

    uint16_t patternRecords = 0;
    if (!LoadHeader(patternRecords)) {
        return false;
    }
    // Entries after songLength are left out, as the song does not reach them. Orders 0, 3, 1 need
    // four patterns; if the file holds two, patternCount becomes 4 and patterns 2 and 3 are made
    // empty below.
    int32_t highest = -1;
    for (int32_t i = 0; i < module.songLength; ++i) {
        if (module.orderTable[i] > highest)
            highest = module.orderTable[i];
    }
    module.usedPatternCount = highest + 1;
    module.patternCount = patternRecords > module.usedPatternCount ? patternRecords : module.usedPatternCount;
    module.patterns = AllocateZeroed<Pattern>(static_cast<uint64_t>(module.patternCount));
    if (module.patterns == nullptr) {
        module.patternCount = 0;
        return Fail(LoadFailure::OUT_OF_MEMORY);
    }
    for (int32_t p = 0; p < patternRecords; ++p) {
        if (!LoadPattern(module.patterns[p])) {
            return false;
        }
    }
    // Patterns named by the order table but absent from the file: empty, 64 rows.
    for (int32_t p = patternRecords; p < module.usedPatternCount; ++p) {
        Pattern& pattern = module.patterns[p];
        pattern.rowCount = 64;
        if (module.channelCount > 0) {
            pattern.cells = EmptyCellsFor(uint64_t{64} * static_cast<uint64_t>(module.channelCount));
            if (pattern.cells == nullptr) {
                return Fail(LoadFailure::OUT_OF_MEMORY);
            }
        }
    }
    if (module.instrumentCount <= 0) {
        return true;
    }
    const int32_t instrumentCount = module.instrumentCount;
    module.instrumentCount = 0;  // counts what exists, for a release after a failure
    module.instruments = AllocateZeroed<Instrument>(static_cast<uint64_t>(instrumentCount));
    if (module.instruments == nullptr) {
        return Fail(LoadFailure::OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < instrumentCount; ++i) {
        // The allocation leaves the slots null. They must point at the shared EmptySample before
        // instrumentCount is put back and the instruments count as existing.
        for (Sample*& slot : module.instruments[i].samples)
            slot = &EmptySample;
    }
    module.instrumentCount = static_cast<int16_t>(instrumentCount);
    for (int32_t i = 0; i < instrumentCount; ++i) {
        // After a file that ended inside sample data the rest stay empty.
        if (dataEnded) {
            break;
        }
        if (!LoadInstrument(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* LoadFailureText(LoadFailure failure)
{
    switch (failure) {
    case LoadFailure::NONE:
        return "loaded";
    case LoadFailure::NO_FILE:
        return "cannot open the file";
    case LoadFailure::NOT_XM:
        return "not an XM module (no \"Extended Module: \" ID)";
    case LoadFailure::TRUNCATED:
        return "the file ends inside a header or a pattern";
    case LoadFailure::TOO_MANY_CHANNELS:
        return "more than 32 channels";
    case LoadFailure::BAD_SONG_LENGTH:
        return "song length outside 1..256";
    case LoadFailure::TOO_MANY_SAMPLES:
        return "an instrument declares more than 16 samples";
    case LoadFailure::SAMPLE_TOO_LONG:
        return "a sample is longer than 2^28 samples";
    case LoadFailure::OUT_OF_MEMORY:
        return "out of memory";
    }
    return "unknown failure";
}

bool LoadXmFile(Module& module, const FileCallbacks& files, const char* name, SampleDataHook hook,
                LoadFailure* failure)
{
    ModuleStream* stream = OpenModuleStream(files, name);
    if (stream == nullptr) {
        if (failure != nullptr)
            *failure = LoadFailure::NO_FILE;
        return false;
    }
    module.sampleDataHook = hook;
    Loader loader{module, stream};
    const bool loaded = loader.Load();
    // Closed after success and failure alike. The loader's failure is still NONE after a
    // successful load, so the caller's variable is written either way.
    CloseModuleStream(stream);
    if (failure != nullptr)
        *failure = loader.failure;
    return loaded;
}

Module* LoadXmModule(const FileCallbacks& files, const char* name, SampleDataHook hook, LoadFailure* failure)
{
    Module* module = CreateModule();
    if (module == nullptr) {
        if (failure != nullptr)
            *failure = LoadFailure::OUT_OF_MEMORY;
        return nullptr;
    }
    if (!LoadXmFile(*module, files, name, hook, failure)) {
        ReleaseModule(module);
        return nullptr;
    }
    return module;
}
