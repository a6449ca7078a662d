// Writes the fuzzer's seed corpus: small modules from the project's test
// writer, each leaning on one part of the player (an effect family, the
// envelopes, the loops, flow control, the edges of the format), so that
// mutation starts from files that reach deep into the loader and the song.
// Usage: make_corpus DIRECTORY
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/music/xm_writer.h"

namespace {

using xmwriter::Cell;
using xmwriter::CellAt;
using xmwriter::Instrument;
using xmwriter::Module;
using xmwriter::OneSampleInstrument;
using xmwriter::Sample;

constexpr uint16_t ROWS = 16;

// 8-bit square wave of one period, looped forward.
Sample Square(size_t length = 32) {
  Sample s;
  for (size_t i = 0; i < length; ++i) s.values.push_back(i < length / 2 ? 90 : -90);
  s.loopBits = 1;
  s.loopStart = 0;
  s.loopLength = static_cast<uint32_t>(length);
  return s;
}

// 16-bit sine of one period, looped ping-pong.
Sample Sine16(size_t length = 32) {
  Sample s;
  s.sixteenBit = true;
  for (size_t i = 0; i < length; ++i) {
    s.values.push_back(static_cast<int16_t>(20000.0 * std::sin(2.0 * 3.14159265358979 * static_cast<double>(i) /
                                                               static_cast<double>(length))));
  }
  s.loopBits = 2;
  s.loopStart = 4;
  s.loopLength = static_cast<uint32_t>(length - 8);
  return s;
}

// 8-bit falling saw without a loop: the voice ends by itself.
Sample Saw(size_t length = 48) {
  Sample s;
  for (size_t i = 0; i < length; ++i) s.values.push_back(static_cast<int16_t>(120 - static_cast<int>(i) * 5));
  return s;
}

Module Base(uint16_t channels = 4) {
  Module m;
  m.channels = channels;
  m.orders = {0};
  m.speed = 3;
  m.bpm = 125;
  m.patterns.resize(1);
  m.patterns[0].rows = ROWS;
  m.instruments.push_back(OneSampleInstrument(Square()));
  return m;
}

void Put(Module& m, size_t pattern, int row, int channel, Cell cell) {
  if (m.patterns.size() <= pattern) m.patterns.resize(pattern + 1);
  m.patterns[pattern].rows = ROWS;
  CellAt(m, pattern, row, channel) = cell;
}

// One effect number with a list of parameters down channel 0, notes under it.
Module EffectRun(uint8_t effect, const std::vector<uint8_t>& params) {
  Module m = Base();
  Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
  Put(m, 0, 0, 1, {61, 1, 0x30, 0, 0});
  for (size_t i = 0; i < params.size() && i + 1 < ROWS; ++i) {
    Cell& c = CellAt(m, 0, static_cast<int>(i + 1), 0);
    c.effect = effect;
    c.param = params[i];
    if (i % 4 == 3) c.note = static_cast<uint8_t>(37 + i);
  }
  return m;
}

struct Seed {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  auto add = [&](const char* name, std::function<Module()> build) {
    seeds.push_back({name, [build] { return xmwriter::Write(build()); }});
  };

  add("plain_notes", [] {
    Module m = Base();
    for (int r = 0; r < ROWS; r += 2) Put(m, 0, r, r % 4, {static_cast<uint8_t>(25 + r * 3), 1, 0, 0, 0});
    return m;
  });
  add("arpeggio", [] { return EffectRun(0x0, {0x37, 0x47, 0x00, 0xC0, 0x0C, 0xFF}); });
  add("portamento", [] { return EffectRun(0x1, {0x10, 0x00, 0xFF, 0x02}); });
  add("portamento_down", [] { return EffectRun(0x2, {0x10, 0x00, 0xFF, 0x80, 0xFF, 0xFF}); });
  add("tone_portamento", [] {
    Module m = EffectRun(0x3, {0x08, 0x00, 0x40});
    Put(m, 0, 1, 0, {73, 0, 0, 3, 8});
    Put(m, 0, 5, 1, {13, 0, 0xF4, 0, 0});
    Put(m, 0, 6, 1, {0, 0, 0xF0, 5, 0x21});
    return m;
  });
  add("vibrato", [] {
    Module m = EffectRun(0x4, {0x48, 0x00, 0xFF, 0x1F});
    Put(m, 0, 6, 1, {0, 0, 0xA8, 0, 0});
    Put(m, 0, 7, 1, {0, 0, 0xBF, 0, 0});
    Put(m, 0, 8, 1, {0, 0, 0, 6, 0x0F});
    Put(m, 0, 9, 1, {0, 0, 0, 6, 0xF0});
    return m;
  });
  add("volume_slides", [] {
    Module m = EffectRun(0xA, {0x0F, 0xF0, 0x00, 0x11, 0x0F});
    const uint8_t column[] = {0x10, 0x50, 0x6F, 0x7F, 0x85, 0x9A, 0x60, 0x55, 0x0F};
    for (int r = 0; r < 9; ++r) Put(m, 0, r, 2, {static_cast<uint8_t>(r == 0 ? 50 : 0), 1, column[r], 0, 0});
    return m;
  });
  add("global_volume", [] {
    Module m = EffectRun(0x10, {0x00, 0x40, 0xFF, 0x20});
    Put(m, 0, 6, 1, {0, 0, 0, 0x11, 0x0F});
    Put(m, 0, 7, 1, {0, 0, 0, 0x11, 0xF0});
    Put(m, 0, 8, 1, {0, 0, 0, 0x11, 0x00});
    return m;
  });
  add("panning", [] {
    Module m = Base();
    m.instruments[0].samples[0].panning = 0;
    Sample right = Square();
    right.panning = 255;
    m.instruments.push_back(OneSampleInstrument(right));
    Put(m, 0, 0, 0, {49, 1, 0xC0, 0, 0});
    Put(m, 0, 0, 1, {49, 2, 0xCF, 0, 0});
    Put(m, 0, 2, 0, {0, 0, 0xDF, 0, 0});
    Put(m, 0, 3, 1, {0, 0, 0xEF, 0, 0});
    Put(m, 0, 4, 2, {49, 1, 0, 8, 0x80});
    return m;
  });
  add("flow_control", [] {
    Module m = Base();
    m.orders = {0, 1, 2, 1};
    m.restartPosition = 1;
    Put(m, 0, 3, 0, {49, 1, 0, 0xD, 0x05});
    Put(m, 0, 3, 1, {0, 0, 0, 0xB, 0x02});
    Put(m, 1, 2, 1, {0, 0, 0, 0xB, 0x00});
    Put(m, 1, 2, 0, {0, 0, 0, 0xD, 0x1F});
    Put(m, 2, 1, 2, {56, 1, 0, 0xD, 0x64});
    Put(m, 2, 1, 3, {0, 0, 0, 0xB, 0xFF});
    return m;
  });
  add("speed_bpm", [] { return EffectRun(0xF, {0x00, 0x01, 0x1F, 0x20, 0xFF, 0x21, 0x03}); });
  add("key_off_fadeout", [] {
    Module m = Base();
    Instrument& in = m.instruments[0];
    in.fadeout = 0x0800;
    in.volumeEnvelope.points = {{0, 64}, {4, 40}, {12, 0}};
    in.volumeEnvelope.type = 3;
    in.volumeEnvelope.sustainPoint = 1;
    Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
    Put(m, 0, 3, 0, {97, 0, 0, 0, 0});
    Put(m, 0, 4, 1, {52, 1, 0, 0, 0});
    Put(m, 0, 6, 1, {0, 0, 0, 0x14, 0x00});
    return m;
  });
  add("envelopes", [] {
    Module m = Base();
    Instrument& in = m.instruments[0];
    in.volumeEnvelope.points = {{0, 0}, {2, 64}, {5, 20}, {9, 50}, {14, 0}};
    in.volumeEnvelope.type = 7;
    in.volumeEnvelope.sustainPoint = 3;
    in.volumeEnvelope.loopStart = 1;
    in.volumeEnvelope.loopEnd = 3;
    in.panningEnvelope.points = {{0, 0}, {3, 64}, {6, 32}};
    in.panningEnvelope.type = 5;
    in.panningEnvelope.loopStart = 0;
    in.panningEnvelope.loopEnd = 2;
    in.fadeout = 0x100;
    Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
    Put(m, 0, 8, 0, {97, 0, 0, 0, 0});
    Put(m, 0, 2, 1, {37, 1, 0, 0, 0});
    return m;
  });
  add("auto_vibrato", [] {
    Module m = Base();
    m.instruments.clear();
    for (uint8_t type = 0; type < 4; ++type) {
      Instrument in = OneSampleInstrument(type % 2 ? Sine16() : Square());
      in.vibratoType = type;
      in.vibratoSweep = static_cast<uint8_t>(type * 20);
      in.vibratoDepth = 15;
      in.vibratoRate = static_cast<uint8_t>(16 + type * 16);
      m.instruments.push_back(in);
      Put(m, 0, 0, type, {static_cast<uint8_t>(40 + type * 5), static_cast<uint8_t>(type + 1), 0, 0, 0});
    }
    return m;
  });
  add("pingpong_16bit", [] {
    Module m = Base();
    m.instruments[0] = OneSampleInstrument(Sine16(40));
    Sample both = Sine16(24);
    both.loopBits = 3;
    m.instruments.push_back(OneSampleInstrument(both));
    Put(m, 0, 0, 0, {61, 1, 0, 0, 0});
    Put(m, 0, 0, 1, {85, 2, 0, 0, 0});
    Put(m, 0, 4, 0, {96, 1, 0, 0, 0});
    return m;
  });
  add("amiga_periods", [] {
    Module m = EffectRun(0x0, {0x37, 0x00});
    m.flags = 0;
    Put(m, 0, 3, 2, {1, 1, 0, 1, 0x40});
    Put(m, 0, 4, 3, {96, 1, 0, 2, 0x40});
    m.instruments[0].samples[0].finetune = -128;
    return m;
  });
  add("many_channels", [] {
    Module m = Base(32);
    m.patterns[0].rows = 2;
    for (int ch = 0; ch < 32; ++ch) CellAt(m, 0, 0, ch) = {static_cast<uint8_t>(20 + ch * 2), 1, 0, 0, 0};
    return m;
  });
  add("empty_and_missing_patterns", [] {
    Module m = Base();
    m.orders = {0, 1, 3, 0};
    m.patterns.resize(2);
    m.patterns[1].rows = 8;
    m.patterns[1].emptyPackedSize = true;
    Put(m, 0, 0, 0, {49, 1, 0, 0xD, 0x00});
    return m;
  });
  add("zero_row_pattern", [] {
    Module m = Base();
    m.orders = {0, 1, 0};
    m.patterns.resize(2);
    m.patterns[1].rows = 0;
    Put(m, 0, 2, 0, {49, 1, 0, 0xB, 0x01});
    return m;
  });
  add("partner_voices", [] {
    Module m = Base();
    m.speed = 1;
    for (int r = 0; r < ROWS; ++r) Put(m, 0, r, 0, {static_cast<uint8_t>(49 + (r % 3)), 1, 0, 0, 0});
    return m;
  });
  add("keymap", [] {
    Module m = Base();
    Instrument in;
    in.samples = {Square(16), Sine16(32), Saw(), Square(64)};
    for (size_t n = 0; n < 96; ++n) in.keymap[n] = static_cast<uint8_t>(n % 5);  // 4 names no sample
    m.instruments[0] = in;
    for (int r = 0; r < 8; ++r) Put(m, 0, r, r % 4, {static_cast<uint8_t>(1 + r * 12), 1, 0, 0, 0});
    Put(m, 0, 9, 0, {49, 200, 0, 0, 0});
    return m;
  });
  add("relative_notes", [] {
    Module m = Base();
    Sample high = Square(2);
    high.relativeNote = 95;
    high.finetune = 127;
    Sample low = Saw();
    low.relativeNote = -96;
    m.instruments.push_back(OneSampleInstrument(high));
    m.instruments.push_back(OneSampleInstrument(low));
    Put(m, 0, 0, 0, {96, 2, 0, 0, 0});
    Put(m, 0, 0, 1, {1, 3, 0, 0, 0});
    Put(m, 0, 1, 2, {96, 2, 0, 1, 0xFF});
    return m;
  });
  add("empty_samples", [] {
    Module m = Base();
    Instrument none;  // 0 samples: the record is its header only
    m.instruments.push_back(none);
    Sample empty;
    m.instruments.push_back(OneSampleInstrument(empty));
    Put(m, 0, 0, 0, {49, 2, 0, 0, 0});
    Put(m, 0, 0, 1, {49, 3, 0, 0, 0});
    Put(m, 0, 1, 2, {49, 9, 0, 0, 0});
    return m;
  });
  add("odd_16bit_length", [] {
    Module m = Base();
    Instrument in;
    Sample odd = Sine16(10);
    odd.lengthBytes = 21;
    odd.loopStartBytes = 3;
    odd.loopLengthBytes = 15;
    in.samples = {odd, Square(8)};
    m.instruments[0] = in;
    Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
    return m;
  });
  add("loop_past_end", [] {
    Module m = Base();
    Sample s = Square(16);
    s.loopStartBytes = 12;
    s.loopLengthBytes = 4000;
    Sample t = Sine16(16);
    t.loopStartBytes = 64;
    m.instruments[0] = OneSampleInstrument(s);
    m.instruments.push_back(OneSampleInstrument(t));
    Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
    Put(m, 0, 0, 1, {49, 2, 0, 0, 0});
    return m;
  });
  add("odd_header", [] {
    Module m = Base();
    m.bpm = 0;
    m.speed = 0;
    m.restartPosition = 200;
    m.headerSize = 300;
    m.instruments[0].headerSize = 300;
    Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
    return m;
  });
  add("odd_envelopes", [] {
    Module m = Base();
    Instrument& in = m.instruments[0];
    in.volumeEnvelope.points = {{5, 200}, {3, 64}, {3, 0}, {60000, 65535}};
    in.volumeEnvelope.pointCount = 12;
    in.volumeEnvelope.type = 7;
    in.volumeEnvelope.sustainPoint = 40;
    in.volumeEnvelope.loopStart = 11;
    in.volumeEnvelope.loopEnd = 30;
    in.panningEnvelope.points = {{0, 64}, {0, 0}};
    in.panningEnvelope.pointCount = 255;
    in.panningEnvelope.type = 7;
    in.panningEnvelope.loopEnd = 255;
    Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
    return m;
  });
  add("raw_cells", [] {
    Module m = Base(2);
    m.patterns[0].rows = 4;
    // Mask cells, a five-byte cell, note 97, instrument above 128.
    m.patterns[0].rawPacked = std::vector<uint8_t>{0x80, 0x83, 49, 1, 0x9F, 97, 0xC8, 0x40, 0x0A, 0x0F,
                                                   49, 1, 0x20, 0x04, 0x33, 0x88, 0x0D, 0x90, 0x01};
    return m;
  });
  seeds.push_back({"truncated_in_samples", [] {
                     Module m = Base();
                     m.instruments[0] = OneSampleInstrument(Saw(200));
                     Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
                     std::vector<uint8_t> bytes = xmwriter::Write(m);
                     bytes.resize(bytes.size() - 120);
                     return bytes;
                   }});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : Seeds()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name + ".xm";
    const std::vector<uint8_t> bytes = seed.make();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
