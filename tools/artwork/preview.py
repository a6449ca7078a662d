"""Composes one intro frame from the committed pictures, the way the frame composition does it
(logo, credits bar with a caption, border band, topic line, bubbles with their reflections,
a text page and the frame counter), and writes it as a PNG for looking at the artwork together.

Usage: preview.py OUT.png"""
import sys

import numpy as np
from PIL import Image

import common

TOPIC = '      ;;; VELDTRONIX STRIKES AGAIN ;;;      '
PAGE = ['', 'CREDITS', '', 'CODE: BYTEWARDEN', 'GRAPHICS: PIXELHAVEN', 'MUSIC: TIDECALLER']


def load(name):
    return np.asarray(Image.open(common.asset(name)).convert('RGB'), dtype=np.int64)


def pack(rgb):
    return (rgb[..., 0] << 16) | (rgb[..., 1] << 8) | rgb[..., 2]


def unpack(p):
    return np.stack([(p >> 16) & 255, (p >> 8) & 255, p & 255], axis=-1)


def draw_bubble(screen, pic, x, y, base_y, mirror_y):
    h, w = pic.shape
    for s in range(h):                       # picture at 50 %, only down to the water line
        row = y + s
        if row < 1 or row > base_y:
            continue
        d = screen[row, x:x + w]
        src = pic[s]
        blend = ((src & 0xFEFEFE) + (d & 0xFEFEFE)) >> 1
        screen[row, x:x + w] = np.where(src != 0, blend, d)
    for s in range(h):                       # reflection at 25 %, mirrored below the line
        row = mirror_y - 1 - s
        if row < base_y or row >= 176:
            continue
        d = screen[row, x:x + w]
        src = pic[s]
        rb = ((((src & 0xFF00FF) - (d & 0xFF00FF)) & 0xFFFFFFFF) >> 2) + (d & 0xFF00FF)
        g = ((((src & 0xFF00) - (d & 0xFF00)) & 0xFFFFFFFF) >> 2) + (d & 0xFF00)
        screen[row, x:x + w] = np.where(src != 0, (rb & 0xFF00FF) | (g & 0xFF00), d)


def text_cells(font, text):
    out = np.zeros((26, 14 * len(text), 3), np.int64)
    for k, ch in enumerate(text):
        c = ord(ch) - 32
        out[:, 14 * k:14 * k + 14] = font[:, 14 * c:14 * c + 14]
    return out


def main(path):
    screen = np.zeros((480, 640), np.int64)
    screen[0:177] = pack(load('logo.jpg'))
    credits = np.array([common.CREDITS_GRADIENT[r] for r in range(23)], np.int64)[:, None, :].repeat(640, 1)
    credits[3:20, 134:134 + 371] = load('c_music.bmp')
    screen[480 - 23:] = pack(credits)
    border = np.zeros((221, 640, 3), np.int64)
    for r, c in enumerate(common.BORDER_GRADIENT):
        border[r] = c
        border[202 + r] = c
    border[19:202, 0:34] = load('rahmen_links.jpg')
    border[19:202, 34:604] = common.BORDER_FILL
    border[19:202, 604:640] = load('rahmen_rechts.jpg')
    screen[230:451] = pack(border)
    font = load('font.bmp')
    fontneg = font[..., ::-1]
    screen[192:218, 12:628] = pack(text_cells(fontneg, TOPIC))
    for i, line in enumerate(PAGE):
        cells = pack(text_cells(font, line.center(40)))
        y = 253 + 30 * i
        region = screen[y:y + 26, 40:600]
        screen[y:y + 26, 40:600] = np.where(cells != 0, cells, region)
    pics = [pack(load(n)) for n in ('blase_30x30.bmp', 'blase_25x25.bmp', 'blase_20x21.bmp', 'blase_14x14.bmp')]
    for kind, x, base, risen in ((0, 60, 140, 70), (1, 170, 128, 30), (2, 250, 146, 8), (3, 330, 122, 95),
                                 (0, 420, 135, 18), (1, 505, 149, 110), (2, 560, 125, 50), (3, 600, 131, 3)):
        y = base - risen
        draw_bubble(screen, pics[kind], x, y, base, 2 * base + 1 - y)
    fps = load('fps.bmp')
    strip = pack(fps)
    for slot, d in enumerate((0, 6, 0)):
        strip[:, 40 + 10 * slot:50 + 10 * slot] = strip[:, 70 + 10 * d:80 + 10 * d]
    region = screen[1:9, 1:71]
    screen[1:9, 1:71] = np.where(strip[:, :70] != 0, strip[:, :70], region)
    Image.fromarray(unpack(screen).astype(np.uint8), 'RGB').save(path)


if __name__ == '__main__':
    main(sys.argv[1])
