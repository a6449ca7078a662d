"""Draws "FPS" (170x8, 4-bit BMP with 16 colours): the label "FPS:" in columns 0-39, columns
40-69 blank (the counter copies its three digits there), and digit d in columns 70+10d..79+10d,
as hand-set pixel glyphs with an ice gradient and a drop shadow, on black (the see-through colour)."""
import numpy as np

import common
from bmpwrite import write_bmp4

W, H = 170, 8
GLYPHS = {
    'F': ['######', '##....', '##....', '#####.', '##....', '##....', '##....'],
    'P': ['#####.', '##..##', '##..##', '#####.', '##....', '##....', '##....'],
    'S': ['.####.', '##..##', '##....', '.####.', '....##', '##..##', '.####.'],
    ':': ['..', '##', '##', '..', '##', '##', '..'],
    '0': ['.####.', '##..##', '##.###', '######', '###.##', '##..##', '.####.'],
    '1': ['..##..', '.###..', '####..', '..##..', '..##..', '..##..', '######'],
    '2': ['.####.', '##..##', '....##', '..###.', '.##...', '##....', '######'],
    '3': ['.####.', '##..##', '....##', '..###.', '....##', '##..##', '.####.'],
    '4': ['...###', '..####', '.##.##', '##..##', '######', '....##', '....##'],
    '5': ['######', '##....', '#####.', '....##', '....##', '##..##', '.####.'],
    '6': ['..###.', '.##...', '##....', '#####.', '##..##', '##..##', '.####.'],
    '7': ['######', '....##', '...##.', '..##..', '.##...', '.##...', '.##...'],
    '8': ['.####.', '##..##', '##..##', '.####.', '##..##', '##..##', '.####.'],
    '9': ['.####.', '##..##', '##..##', '.#####', '....##', '...##.', '.###..'],
}
# Index 0 black; 1..7 the glyph rows top to bottom; 8 the shadow; the rest unused but defined.
PALETTE = [(0, 0, 0), (255, 255, 255), (210, 245, 255), (150, 225, 255), (90, 195, 250),
           (60, 160, 235), (45, 125, 215), (40, 95, 190), (10, 20, 60)] + \
          [(30 + 15 * i, 30 + 15 * i, 40 + 15 * i) for i in range(7)]
SHADOW = 8


def put(indices, text, x):
    for ch in text:
        rows = GLYPHS[ch]
        for gy, line in enumerate(rows):
            for gx, c in enumerate(line):
                if c != '#':
                    continue
                indices[gy, x + gx] = 1 + gy
                if indices[gy + 1, x + gx + 1] == 0:
                    indices[gy + 1, x + gx + 1] = SHADOW
        x += len(rows[0]) + 1
    return x


def main():
    indices = np.zeros((H, W), np.uint8)
    # Shadows are written first pass, glyph pixels win over shadows of neighbours.
    label_width = sum(len(GLYPHS[c][0]) + 1 for c in 'FPS:') - 1
    put(indices, 'FPS:', 38 - label_width)
    for d in range(10):
        put(indices, str(d), 70 + 10 * d + 2)
    assert not indices[:, 40:70].any()
    write_bmp4(common.asset('fps.bmp'), indices, PALETTE)


if __name__ == '__main__':
    main()
