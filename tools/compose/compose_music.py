"""Composes "MUSIC" (assets/music.xm): "Tidewater", a liquid drum and bass tune in D minor.

8 channels, 6 instruments of one synthesised sample each, speed 4 at 115 BPM: a row is a
sixteenth note, 16 rows a bar at 172.5 beats per minute, 64 rows (4 bars) a pattern.
The song fades in (G00, then H), plays intro, build, four main patterns, a breakdown and a
two-bar fill (cut short by a pattern break), the main patterns again, and jumps back (B) to
the first main pattern, so only the intro is left out of the loop.

Only the effects the intro's player implements are used: arpeggio (0), portamento (1, 2),
tone portamento (3), vibrato (4), vibrato with volume slide (6), volume slide (A), position
jump (B), pattern break (D), global volume (G, H), key off (K); in the volume column set
volume, volume slides, fine volume slides, panning and panning slides.

Usage: compose_music.py [OUTPUT.xm]   (default: assets/music.xm)"""
import os
import sys

import numpy as np

import synth
from xmwrite import KEY_OFF, Envelope, Instrument, write_xm

CHANNELS = 8
ROWS = 64
KICK, SNARE, HAT, BASS, PAD, LEAD = 1, 2, 3, 4, 5, 6
CH_KICK, CH_SNARE, CH_HAT, CH_BASS, CH_PAD1, CH_PAD2, CH_LEAD, CH_AUX = range(8)
OFF = 'off'

# Effects (file numbers).
ARP, PORTA_UP, PORTA_DOWN, TONE_PORTA, VIBRATO, VIB_VOLSLIDE = 0x0, 0x1, 0x2, 0x3, 0x4, 0x6
VOLSLIDE, JUMP, BREAK, GLOBAL_VOL, GLOBAL_SLIDE, KEY_OFF_FX = 0xA, 0xB, 0xD, 0x10, 0x11, 0x14


def vol(v):
    return 0x10 + v


def pan(p):
    """Volume-column panning; p on the 0..255 scale, stored as p / 16."""
    return 0xC0 + min(15, p // 16)


def vslide_down(x):
    return 0x60 + x


def vslide_up(x):
    return 0x70 + x


def fine_up(x):
    return 0x90 + x


def pan_slide_right(x):
    return 0xE0 + x


def pan_slide_left(x):
    return 0xD0 + x


NOTE_NAMES = {'C': 0, 'C#': 1, 'Db': 1, 'D': 2, 'D#': 3, 'Eb': 3, 'E': 4, 'F': 5, 'F#': 6, 'Gb': 6,
              'G': 7, 'G#': 8, 'Ab': 8, 'A': 9, 'A#': 10, 'Bb': 10, 'B': 11}


def midi(name):
    """'A4' -> 69 (A above middle C is 440 Hz)."""
    return 12 * (int(name[-1]) + 1) + NOTE_NAMES[name[:-1]]


def xm_note(m):
    """XM note number of a MIDI pitch: C-4 of the file (49) is middle C (MIDI 60)."""
    if m == OFF:
        return KEY_OFF
    if isinstance(m, str):
        m = midi(m)
    n = m - 11
    assert 1 <= n <= 96, m
    return n


class Pattern:
    def __init__(self, rows=ROWS):
        self.rows = [[None] * CHANNELS for _ in range(rows)]

    def put(self, ch, row, note=None, inst=0, volume=0, fx=None, param=0):
        old = self.rows[row][ch] or (0, 0, 0, 0, 0)
        n = xm_note(note) if note is not None else 0
        new = [old[0], old[1], old[2], old[3], old[4]]
        for i, v in ((0, n), (1, inst), (2, volume)):
            if v:
                assert not new[i] or new[i] == v, (ch, row, 'field', i, new[i], v)
                new[i] = v
        if fx is not None:
            assert not new[3] and not new[4], (ch, row, 'effect taken')
            new[3], new[4] = fx, param
        self.rows[row][ch] = tuple(new)

    def free_effect(self, ch, row):
        c = self.rows[row][ch]
        return c is None or (c[3] == 0 and c[4] == 0)


# ---------------------------------------------------------------- harmony

# Chords as the two pad notes (the pad sample sounds each note with its fifth, so a root and
# its third give a full seventh chord), the bass root and the arpeggio (base note, offsets).
CHORDS = {
    'Dm7':    dict(pad=('D3', 'F3'), bass='D2', arp=('D5', 0x37)),
    'Bbmaj7': dict(pad=('Bb2', 'D3'), bass='Bb1', arp=('D5', 0x38)),
    'Gm7':    dict(pad=('G3', 'Bb3'), bass='G1', arp=('D5', 0x58)),
    'Am7':    dict(pad=('A3', 'C4'), bass='A1', arp=('C5', 0x49)),
    'Csus2':  dict(pad=('C3', 'G3'), bass='C2', arp=('C5', 0x27)),
    'Fmaj7':  dict(pad=('F3', 'A3'), bass='F2', arp=('C5', 0x59)),
}
PROG_A = ['Dm7', 'Bbmaj7', 'Gm7', 'Am7']
PROG_B = ['Bbmaj7', 'Csus2', 'Am7', 'Dm7']
PROG_C = ['Gm7', 'Am7', 'Bbmaj7', 'Csus2']

PAD_PANS = (80, 176)
PAD_VOLUME = 34


def pads(p, prog, first=False, slide_speed=0xFF, volume=PAD_VOLUME):
    """Sustained pad chords. The first chord starts the instrument; the next ones glide to
    their notes by tone portamento, so the pad changes chord without restarting."""
    for bar, name in enumerate(prog):
        for k, ch in enumerate((CH_PAD1, CH_PAD2)):
            note = midi(CHORDS[name]['pad'][k])
            row = bar * 16
            if bar == 0 and first:
                p.put(ch, row, note, PAD, pan(PAD_PANS[k]))
                if volume != PAD_VOLUME:
                    p.put(ch, row + 1, volume=vol(volume))
            else:
                glide(p, ch, row, note, slide_speed, 16)
                if bar == 0:                    # each pattern puts the pads back in place
                    p.put(ch, row, volume=pan(PAD_PANS[k]))


# ---------------------------------------------------------------- drums

def kick(p, row, v=64):
    p.put(CH_KICK, row, 'C4', KICK, vol(v))


def snare(p, row, v=60):
    p.put(CH_SNARE, row, 'C4', SNARE, vol(v))


HAT_LEVELS = {'1': 11, '2': 19, '3': 27, '4': 36, '5': 46}


def hats(p, bar, pattern, note='C4'):
    """pattern: 16 characters per bar: a digit is a hit of that level, '-' closes the
    previous hit (key-off effect K), '.' lets it ring."""
    for i, c in enumerate(pattern):
        row = bar * 16 + i
        if c in HAT_LEVELS:
            p.put(CH_HAT, row, note, HAT, vol(HAT_LEVELS[c]))
        elif c == '-':
            p.put(CH_HAT, row, fx=KEY_OFF_FX, param=0)


HATS_ROLL = '2142314221423152'
HATS_ROLL_B = '2142314221423-5.'
HATS_8THS = '3.-.4.-.3.-.4.-.'
HATS_SPARSE = '2...3...2...3.2.'


def two_step(p, bar, fill=False, ghost=True):
    r = bar * 16
    kick(p, r)
    kick(p, r + 10, 60)
    snare(p, r + 4)
    if not fill:
        snare(p, r + 12)
        if ghost:
            snare(p, r + 7, 10)
            snare(p, r + 15, 8)
    else:
        snare(p, r + 12, 54)
        snare(p, r + 13, 30)
        snare(p, r + 14, 46)
        snare(p, r + 15, 56)


def snare_roll(p, start, length, v0, v1):
    for i in range(length):
        snare(p, start + i, int(round(v0 + (v1 - v0) * i / max(1, length - 1))))


# ---------------------------------------------------------------- bass

BASS_VOLUME = 40


def bass_bar(p, bar, name, style='roll', next_name=None):
    r = bar * 16
    root = midi(CHORDS[name]['bass'])
    if style == 'roll':
        p.put(CH_BASS, r, root, BASS, vol(BASS_VOLUME))
        p.put(CH_BASS, r + 6, root, BASS, vol(BASS_VOLUME - 8))
        p.put(CH_BASS, r + 9, OFF)
        p.put(CH_BASS, r + 10, root + 12, BASS, vol(BASS_VOLUME - 12))
        p.put(CH_BASS, r + 12, root, BASS, vol(BASS_VOLUME - 4))
        if next_name:                           # slide into the next bar's root
            target = midi(CHORDS[next_name]['bass'])
            p.put(CH_BASS, r + 14, target, fx=TONE_PORTA, param=0x20)
    elif style == 'long':
        p.put(CH_BASS, r, root, BASS, vol(BASS_VOLUME))
    elif style == 'glide':                      # legato: reach the root by a slow glide
        glide(p, CH_BASS, r, root, 0x06, 16)


# ---------------------------------------------------------------- melody

def parse_bar(text):
    """'A4/3 D5/3* ~C5/4 E5/8*> -/2': note/duration in rows; '*' vibrato, '>' fades out over
    the second half of the note, '~' glides into the note, '-' rests (releases the note)."""
    out = []
    row = 0
    for tok in text.split():
        name, dur = tok.split('/')
        vib, fade = '*' in dur, '>' in dur
        dur = int(dur.rstrip('*>'))
        glide = name.startswith('~')
        name = name.lstrip('~')
        out.append((row, None if name == '-' else midi(name), dur, vib, fade, glide))
        row += dur
    assert row == 16, (text, row)
    return out


def glide_rows(speed, semitones=5):
    """Rows of tone portamento needed to cover the interval at this speed (3 slide ticks a row)."""
    return max(1, -(-semitones * 64 // (speed * 4 * 3)))


def glide(p, ch, row, note, speed, rows_available):
    """Tone portamento into note, continued on the next rows (parameter 0 keeps the speed)."""
    n = min(glide_rows(speed), rows_available)
    p.put(ch, row, note, fx=TONE_PORTA, param=speed)
    for k in range(1, n):
        if p.free_effect(ch, row + k):
            p.put(ch, row + k, fx=TONE_PORTA, param=0)
    return n


LEAD_VOLUME = 48


def melody(p, bars, ch=CH_LEAD, volume=LEAD_VOLUME, start_bar=0, vib_param=0x52, glide_speed=0x18):
    """Writes the lead; returns the (row, note, duration, glided) played, for the echo."""
    played = []
    for b, text in enumerate(bars):
        if text is None:
            continue
        for row, note, dur, vib, fade, glided in parse_bar(text):
            r = (start_bar + b) * 16 + row
            if note is None:
                p.put(ch, r, OFF)
                continue
            first_free = 1
            if glided:
                first_free = glide(p, ch, r, note, glide_speed, dur)
            else:
                p.put(ch, r, note, LEAD, vol(volume))
            if vib:
                for k in range(max(2, first_free), dur):
                    if p.free_effect(ch, r + k):
                        p.put(ch, r + k, fx=VIBRATO, param=vib_param)
            if fade and vib:                  # vibrato goes on while the note fades
                for k in range(dur // 2, dur):
                    if p.rows[r + k][ch] and p.rows[r + k][ch][3] == VIBRATO:
                        p.rows[r + k][ch] = None
                    p.put(ch, r + k, fx=VIB_VOLSLIDE, param=0x01)
            elif fade:
                for k in range(dur // 2, dur):
                    p.put(ch, r + k, volume=vslide_down(1))
            played.append((r, note, dur, glided))
    return played


def echo(p, played, delay=3, volume=16, side=200, rows=ROWS):
    """The lead again, dotted-eighth later, quieter and to the other side."""
    for r, note, dur, glide in played:
        e = r + delay
        if e >= rows:
            continue
        if glide:
            p.put(CH_AUX, e, note, fx=TONE_PORTA, param=0x18)
            continue
        p.put(CH_AUX, e, note, LEAD, vol(volume))
        if e + 1 < rows:
            p.put(CH_AUX, e + 1, volume=pan(side))


def arps(p, prog, rhythm='x.x.x.x.x.x.x.x.', volume=20, side=56, octave=0):
    """Chip arpeggios of each chord (effect 0 on every row a note sounds)."""
    for bar, name in enumerate(prog):
        base, offsets = CHORDS[name]['arp']
        note = midi(base) + 12 * octave
        for i, c in enumerate(rhythm):
            r = bar * 16 + i
            if c == 'x':
                p.put(CH_AUX, r, note, LEAD, vol(volume), fx=ARP, param=offsets)
            elif c == 'o':                    # hold the last note, keep arpeggiating
                p.put(CH_AUX, r, fx=ARP, param=offsets)
            elif c == '-':
                p.put(CH_AUX, r, OFF)
            if c in 'x' and i + 1 < 16 and rhythm[i + 1] in '.o':
                p.put(CH_AUX, r + 1, volume=pan(side))


MEL_A = ['A4/3 D5/3 F5/4 E5/2 D5/4',
         'F5/6* D5/2 C5/2 D5/2 A4/4',
         'Bb4/3 D5/3 G5/4 F5/2 D5/4',
         'E5/8* ~C5/4 A4/2 -/2']
MEL_B = ['D5/3 F5/3 A5/6* G5/2 F5/2',
         'G5/6* E5/2 D5/4 C5/4',
         'E5/3 C5/3 A4/6* C5/2 E5/2',
         'D5/12*> -/4']
MEL_C = ['G5/2 F5/2 D5/2 Bb4/4 D5/2 F5/4',
         'E5/2 C5/2 A4/2 C5/4 E5/2 G5/4',
         'A5/6* F5/2 D5/2 F5/2 A5/2 Bb5/2',
         'G5/8* ~A5/4 -/4']
MEL_D = ['D5/6* F5/2 E5/2 D5/2 C5/4',
         'D5/8> Bb4/4 A4/4',
         'G4/3 Bb4/3 D5/4 G5/6*',
         'E5/8* ~D5/6 -/2']
MEL_BREAK = ['F5/16*', '~G5/16*', 'E5/16*', '~D5/12*> -/4']
MEL_BREAK2 = ['A4/6 D5/6* C5/4', 'D5/8* F5/8*', 'D5/6 G5/10*', 'E5/12* -/4']
MEL_INTRO = [None, None, 'D5/16*', '~E5/12* -/4']


# ---------------------------------------------------------------- the patterns

def p_intro_a():
    """Fade-in: global volume 0, then a slow global slide up; pads and soft arpeggios."""
    p = Pattern()
    p.put(CH_KICK, 0, fx=GLOBAL_VOL, param=0x00)
    for row in range(0, 44, 2):
        p.put(CH_LEAD, row, fx=GLOBAL_SLIDE, param=0x10)
    pads(p, PROG_A, first=True)
    arps(p, PROG_A, rhythm='x.o.o.o.x.o.o.-.', volume=16)
    for bar in range(1, 4):
        hats(p, bar, HATS_SPARSE)
    return p


def p_intro_b():
    p = Pattern()
    pads(p, PROG_A)
    arps(p, PROG_A, rhythm='x.o.x.o.x.o.x.-.', volume=18)
    for bar, name in enumerate(PROG_A):
        kick(p, bar * 16, 56)
        hats(p, bar, HATS_8THS)
        bass_bar(p, bar, name, 'long' if bar == 0 else 'glide')
    snare(p, 60, 30)
    snare(p, 62, 40)
    melody(p, MEL_INTRO, vib_param=0x52)
    return p


def p_build():
    """Half-time drums, the rolling bass, a rising pad and a falling bass in the last bar."""
    p = Pattern()
    pads(p, PROG_B)
    for bar, name in enumerate(PROG_B):
        if bar < 3:
            kick(p, bar * 16)
            kick(p, bar * 16 + 10, 56)
            snare(p, bar * 16 + 8, 56)
            hats(p, bar, HATS_ROLL)
            bass_bar(p, bar, name, next_name=PROG_B[bar + 1])
    snare_roll(p, 48, 8, 16, 34)
    snare_roll(p, 56, 8, 36, 60)
    kick(p, 48)
    p.put(CH_BASS, 48, midi('D2'), BASS, vol(BASS_VOLUME))
    for row in range(52, 63):
        p.put(CH_BASS, row, fx=PORTA_DOWN, param=0x06)       # the bass falls away
    p.put(CH_BASS, 63, OFF)
    for ch in (CH_PAD1, CH_PAD2):                             # the pads rise into the drop
        for row in range(50, 64):
            p.put(ch, row, fx=PORTA_UP, param=0x02)
    for k, name in enumerate(('A4', 'C5', 'D5', 'E5')):        # a rising call, louder each time
        p.put(CH_LEAD, 48 + 4 * k, midi(name), LEAD, vol(22 + 6 * k))
        p.put(CH_LEAD, 49 + 4 * k, volume=vslide_up(1))
    return p


def main_drums(p, last_fill=False, hats_pattern=HATS_ROLL):
    for bar in range(4):
        fill = last_fill and bar == 3
        two_step(p, bar, fill=fill)
        hats(p, bar, HATS_ROLL_B if bar == 3 else hats_pattern)


def main_bass(p, prog, glide=True):
    for bar, name in enumerate(prog):
        nxt = prog[bar + 1] if (glide and bar < 3) else None
        bass_bar(p, bar, name, next_name=nxt)


def p_main(prog, mel, aux='echo', last_fill=False, jump_to=None, first_pad=False):
    p = Pattern()
    pads(p, prog, first=first_pad)
    main_drums(p, last_fill)
    main_bass(p, prog)
    played = melody(p, mel)
    if aux == 'echo':
        echo(p, played)
    elif aux == 'arps':
        arps(p, prog, rhythm='x.ox.ox.x.ox.o-.', volume=14, octave=1)
    if jump_to is not None:
        p.put(CH_SNARE, 63, fx=JUMP, param=jump_to)
    return p


def p_break():
    """Breakdown: drums out, long lead notes with vibrato, bass gliding under the pads."""
    p = Pattern()
    pads(p, PROG_B, first=True)
    for bar, name in enumerate(PROG_B):
        bass_bar(p, bar, name, 'long' if bar == 0 else 'glide')
        hats(p, bar, HATS_SPARSE)
    melody(p, MEL_BREAK, volume=34, vib_param=0x53, glide_speed=0x06)
    arps(p, PROG_B, rhythm='x...x...x...x...', volume=12, side=40)
    # The upper pad drifts to the right for a while and comes back.
    for row in range(16, 24):
        p.put(CH_PAD2, row, volume=pan_slide_right(2))
    for row in range(40, 48):
        p.put(CH_PAD2, row, volume=pan_slide_left(2))
    return p


def p_break2():
    p = Pattern()
    pads(p, PROG_A, slide_speed=0x10)
    for bar, name in enumerate(PROG_A):
        kick(p, bar * 16, 50)
        hats(p, bar, HATS_8THS)
        bass_bar(p, bar, name, 'long')
    snare_roll(p, 56, 8, 10, 36)
    melody(p, MEL_BREAK2, volume=36, vib_param=0x52)
    arps(p, PROG_A, rhythm='x.o.x.o.x.o.x.o.', volume=16)
    for row in range(1, 12):                                  # the lead fades up from quiet
        if p.rows[row][CH_LEAD] is None:
            p.put(CH_LEAD, row, volume=fine_up(1))
    return p


def p_fill():
    """Two bars only: a pattern break after row 31 cuts the pattern in half."""
    p = Pattern()
    pads(p, ['Gm7', 'Am7', 'Am7', 'Am7'])
    snare_roll(p, 0, 16, 14, 34)
    snare_roll(p, 16, 16, 36, 62)
    kick(p, 0)
    kick(p, 16)
    hats(p, 0, HATS_8THS)
    bass_bar(p, 0, 'Gm7', 'long')
    bass_bar(p, 1, 'Am7', 'glide')
    for row in range(20, 31):
        p.put(CH_PAD1, row, fx=PORTA_UP, param=0x01)
    melody(p, ['G4/4 Bb4/4 D5/4 F5/4', 'E5/4 G5/4 A5/8*'], volume=32)
    for row in range(16, 31):
        if p.free_effect(CH_AUX, row):
            p.put(CH_AUX, row, fx=VOLSLIDE, param=0x10)
    p.put(CH_AUX, 16, 'A5', LEAD, vol(4))
    p.put(CH_AUX, 31, OFF)
    p.put(CH_KICK, 31, fx=BREAK, param=0x00)
    return p


def song():
    patterns = [
        p_intro_a(),                                          # 0
        p_intro_b(),                                          # 1
        p_build(),                                            # 2
        p_main(PROG_A, MEL_A),                                # 3
        p_main(PROG_B, MEL_B, aux='arps'),                    # 4
        p_main(PROG_C, MEL_C),                                # 5
        p_main(PROG_A, MEL_D, last_fill=True),                # 6
        p_break(),                                            # 7
        p_break2(),                                           # 8
        p_fill(),                                             # 9
        p_main(PROG_A, MEL_D, last_fill=True, jump_to=3),     # 10
    ]
    orders = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 4, 5, 10]
    return patterns, orders


# ---------------------------------------------------------------- instruments

def tuned(pcm, sr, pitch, reference):
    """Relative note and finetune so that the note 'reference' (MIDI) plays the sample at its
    natural pitch (pitch None: at its own rate)."""
    offset = 12 * np.log2(sr / 8363.0) + 60 - (reference if pitch is None else pitch)
    rel = int(round(offset))
    fine = int(round((offset - rel) * 64)) * 2
    return rel, max(-128, min(126, fine))


def instruments():
    made = []
    specs = [
        ('kick', synth.kick, dict(volume=64, panning=128)),
        ('snare', synth.snare, dict(volume=60, panning=120)),
        ('hihat', synth.hihat, dict(volume=24, panning=164, fadeout=4000,
                                    vol_env=Envelope([(0, 64), (2, 64), (4, 0)], sustain=1))),
        ('reese bass', synth.bass, dict(volume=BASS_VOLUME, panning=128, fadeout=1500,
                                        vol_env=Envelope([(0, 64), (4, 58), (40, 50), (48, 0)], sustain=2))),
        ('tide pad', synth.pad, dict(volume=PAD_VOLUME, panning=128, fadeout=300,
                                     vol_env=Envelope([(0, 0), (20, 64), (60, 54), (100, 0)], sustain=2),
                                     pan_env=Envelope([(0, 32), (46, 44), (138, 20), (184, 32)], loop=(0, 3)),
                                     vib_type=0, vib_sweep=0, vib_depth=2, vib_rate=6)),
        ('glass lead', synth.lead, dict(volume=LEAD_VOLUME, panning=128, fadeout=600,
                                        vol_env=Envelope([(0, 64), (5, 52), (28, 38), (70, 30), (84, 0)], sustain=3),
                                        pan_env=Envelope([(0, 32), (10, 34), (40, 26)], sustain=1),
                                        vib_type=0, vib_sweep=60, vib_depth=5, vib_rate=20)),
    ]
    for name, fn, kw in specs:
        pcm, sr, pitch, loop_start, loop_length = fn()
        rel, fine = tuned(pcm, sr, pitch, 60)
        made.append(Instrument(name, pcm, relative_note=rel, finetune=fine,
                               loop_start=loop_start, loop_length=loop_length, **kw))
    return made


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..',
                                                             'assets', 'music.xm')
    patterns, orders = song()
    write_xm(out, 'Tidewater', CHANNELS, 4, 115, orders, 3, [p.rows for p in patterns], instruments())


if __name__ == '__main__':
    main()
