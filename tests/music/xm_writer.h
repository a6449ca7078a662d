// Builds XM files in memory from cells, instruments and samples: for the
// music tests, the benchmarks and seeding the loader's fuzzer. Every count and
// size the loader reads can be overridden to make malformed files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xmwriter {

struct Cell {
    uint8_t note = 0;  // 1..96, 97 key off
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct Pattern {
    uint16_t rows = 64;
    std::vector<Cell> cells;                        // rows x channels, row-major; missing cells are empty
    bool emptyPackedSize = false;                   // write packed size 0 and no data
    std::optional<std::vector<uint8_t>> rawPacked;  // written instead of packing the cells
    uint32_t headerLength = 9;                      // the header length field, written as given
};

struct Sample {
    // Plain values: -128..127 for 8-bit samples, any for 16-bit ones.
    std::vector<int16_t> values;
    bool sixteenBit = false;
    uint8_t loopBits = 0;     // type bits 0 and 1: 1 forward, 2 ping-pong, 3 both
    uint32_t loopStart = 0;   // in samples
    uint32_t loopLength = 0;  // in samples
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    // Header fields in bytes, written as given instead of the derived ones.
    std::optional<uint32_t> lengthBytes, loopStartBytes, loopLengthBytes;
    // Data bytes (already delta-coded) written instead of encoding values.
    std::optional<std::vector<uint8_t>> rawData;
};

struct Envelope {
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (x, y), at most 12 written
    std::optional<uint8_t> pointCount;                  // default: points.size()
    uint8_t sustainPoint = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t type = 0;  // 1 on, 2 sustain, 4 loop
};

struct Instrument {
    std::vector<Sample> samples;
    std::vector<uint8_t> keymap = std::vector<uint8_t>(96, 0);
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;  // as in the file (the loader doubles it)
    uint32_t headerSize = 263;
    std::optional<uint16_t> sampleCount;  // declared count, default samples.size()
    uint32_t sampleHeaderSize = 40;
};

struct Module {
    uint16_t channels = 4;
    std::vector<uint8_t> orders = {0};
    std::optional<uint16_t> songLength;  // default orders.size()
    uint16_t restartPosition = 0;
    uint16_t flags = 1;  // linear frequencies
    uint16_t speed = 6;
    uint16_t bpm = 125;
    // The name fields, each padded with padding to its 20 bytes.
    std::string songName = "test module";
    std::string trackerName = "xm_writer";
    char padding = 0;
    uint32_t headerSize = 276;
    std::optional<uint16_t> patternCount;     // declared, default patterns.size()
    std::optional<uint16_t> instrumentCount;  // declared, default instruments.size()
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
};

// The cell of a row and channel, growing the pattern's cells as needed.
inline Cell& CellAt(Module& module, size_t pattern, int row, int channel)
{
    if (module.patterns.size() <= pattern)
        module.patterns.resize(pattern + 1);
    Pattern& p = module.patterns[pattern];
    const size_t index = static_cast<size_t>(row) * module.channels + static_cast<size_t>(channel);
    if (p.cells.size() <= index)
        p.cells.resize(index + 1);
    return p.cells[index];
}

// An instrument of one sample, on every note.
inline Instrument OneSampleInstrument(Sample sample)
{
    Instrument instrument;
    instrument.samples.push_back(std::move(sample));
    return instrument;
}

// One cycle of a sine of the given length, 16-bit, looped forward.
inline Sample SineCycle(int samples, double amplitude = 16000.0)
{
    Sample sample;
    sample.sixteenBit = true;
    for (int k = 0; k < samples; ++k)
        sample.values.push_back(
            static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * k / samples))));
    sample.loopBits = 1;
    sample.loopStart = 0;
    sample.loopLength = static_cast<uint32_t>(samples);
    return sample;
}

namespace detail {

inline void Put8(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
}
inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    Put8(out, v & 0xFF);
    Put8(out, (v >> 8) & 0xFF);
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size, char padding = 0)
{
    for (size_t i = 0; i < size; ++i)
        Put8(out, static_cast<uint8_t>(i < text.size() ? text[i] : padding));
}

inline std::vector<uint8_t> PackCells(const Module& module, const Pattern& pattern)
{
    std::vector<uint8_t> out;
    const size_t count = static_cast<size_t>(pattern.rows) * module.channels;
    for (size_t i = 0; i < count; ++i) {
        const Cell cell = i < pattern.cells.size() ? pattern.cells[i] : Cell{};
        const uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
        uint8_t mask = 0x80;
        for (int f = 0; f < 5; ++f) {
            if (fields[f] != 0)
                mask = static_cast<uint8_t>(mask | (1 << f));
        }
        if (mask == 0x9F && cell.note < 0x80) {
            for (uint8_t field : fields)
                Put8(out, field);
            continue;
        }
        Put8(out, mask);
        for (int f = 0; f < 5; ++f) {
            if (fields[f] != 0)
                Put8(out, fields[f]);
        }
    }
    return out;
}

inline std::vector<uint8_t> EncodeSample(const Sample& sample)
{
    if (sample.rawData)
        return *sample.rawData;
    std::vector<uint8_t> out;
    int32_t previous = 0;
    for (int16_t value : sample.values) {
        const int32_t delta = value - previous;
        previous = value;
        if (sample.sixteenBit) {
            Put16(out, static_cast<uint32_t>(delta) & 0xFFFF);
        } else {
            Put8(out, static_cast<uint32_t>(delta) & 0xFF);
        }
    }
    return out;
}

inline void PutEnvelopePoints(std::vector<uint8_t>& out, const Envelope& envelope)
{
    for (size_t p = 0; p < 12; ++p) {
        const auto point = p < envelope.points.size() ? envelope.points[p] : std::pair<uint16_t, uint16_t>{};
        Put16(out, point.first);
        Put16(out, point.second);
    }
}

}  // namespace detail

inline std::vector<uint8_t> Write(const Module& module)
{
    using namespace detail;
    std::vector<uint8_t> out;
    PutText(out, "Extended Module: ", 17);
    PutText(out, module.songName, 20, module.padding);
    Put8(out, 0x1A);
    PutText(out, module.trackerName, 20, module.padding);
    Put16(out, 0x0104);
    Put32(out, module.headerSize);
    Put16(out, module.songLength.value_or(static_cast<uint16_t>(module.orders.size())));
    Put16(out, module.restartPosition);
    Put16(out, module.channels);
    Put16(out, module.patternCount.value_or(static_cast<uint16_t>(module.patterns.size())));
    Put16(out, module.instrumentCount.value_or(static_cast<uint16_t>(module.instruments.size())));
    Put16(out, module.flags);
    Put16(out, module.speed);
    Put16(out, module.bpm);
    for (size_t i = 0; i < 256; ++i)
        Put8(out, i < module.orders.size() ? module.orders[i] : 0);
    // The patterns start at 60 + header size.
    out.resize(60 + static_cast<size_t>(module.headerSize), 0);

    for (const Pattern& pattern : module.patterns) {
        std::vector<uint8_t> packed;
        if (pattern.rawPacked) {
            packed = *pattern.rawPacked;
        } else if (!pattern.emptyPackedSize) {
            packed = PackCells(module, pattern);
        }
        Put32(out, pattern.headerLength);
        Put8(out, 0);
        Put16(out, pattern.rows);
        Put16(out, pattern.emptyPackedSize ? 0 : static_cast<uint32_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }

    for (const Instrument& instrument : module.instruments) {
        const size_t start = out.size();
        const uint16_t declared =
            instrument.sampleCount.value_or(static_cast<uint16_t>(instrument.samples.size()));
        Put32(out, instrument.headerSize);
        PutText(out, "instrument", 22);
        Put8(out, 0);
        Put16(out, declared);
        if (declared == 0 && instrument.samples.empty()) {
            out.resize(start + instrument.headerSize, 0);
            continue;
        }
        Put32(out, instrument.sampleHeaderSize);
        for (size_t n = 0; n < 96; ++n)
            Put8(out, n < instrument.keymap.size() ? instrument.keymap[n] : 0);
        PutEnvelopePoints(out, instrument.volumeEnvelope);
        PutEnvelopePoints(out, instrument.panningEnvelope);
        const Envelope& v = instrument.volumeEnvelope;
        const Envelope& p = instrument.panningEnvelope;
        Put8(out, v.pointCount.value_or(static_cast<uint8_t>(v.points.size())));
        Put8(out, p.pointCount.value_or(static_cast<uint8_t>(p.points.size())));
        for (uint8_t field : {v.sustainPoint, v.loopStart, v.loopEnd, p.sustainPoint, p.loopStart, p.loopEnd,
                              v.type, p.type, instrument.vibratoType, instrument.vibratoSweep,
                              instrument.vibratoDepth, instrument.vibratoRate}) {
            Put8(out, field);
        }
        Put16(out, instrument.fadeout);
        out.resize(start + instrument.headerSize, 0);

        for (const Sample& sample : instrument.samples) {
            const uint32_t width = sample.sixteenBit ? 2 : 1;
            Put32(out, sample.lengthBytes.value_or(static_cast<uint32_t>(sample.values.size()) * width));
            Put32(out, sample.loopStartBytes.value_or(sample.loopStart * width));
            Put32(out, sample.loopLengthBytes.value_or(sample.loopLength * width));
            Put8(out, sample.volume);
            Put8(out, static_cast<uint8_t>(sample.finetune));
            Put8(out, static_cast<uint32_t>(sample.loopBits | (sample.sixteenBit ? 0x10 : 0)));
            Put8(out, sample.panning);
            Put8(out, static_cast<uint8_t>(sample.relativeNote));
            Put8(out, 0);
            PutText(out, "sample", 22);
        }
        for (const Sample& sample : instrument.samples) {
            const std::vector<uint8_t> data = EncodeSample(sample);
            out.insert(out.end(), data.begin(), data.end());
        }
    }
    return out;
}

struct NamedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Writes each file as DIRECTORY/NAME.xm; false, said on stderr, at the first
// that cannot be written.
inline bool WriteFiles(const std::string& directory, const std::vector<NamedFile>& files)
{
    for (const NamedFile& file : files) {
        const std::string path = directory + "/" + file.name + ".xm";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        const bool written =
            out != nullptr && std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) == file.bytes.size();
        if (out == nullptr || std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace xmwriter
