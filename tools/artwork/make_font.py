"""Draws "FONT" (826x26 24-bit BMP): 59 cells of 14x26 for the codes 32..90, gold gradient
glyphs from DejaVu Sans Bold with a dark rim, on pure black (the text's see-through colour).

The cells of space, '"', "'", '(', ')', '*', '+', '/' and '=' stay blank; ';' holds a small
gem, the ornament of the topic line. FONTNEG (red and blue exchanged) turns the gold to ice blue."""
import numpy as np
from PIL import Image, ImageDraw, ImageFont

import common
from bmpwrite import write_bmp24

CELL_W, CELL_H = 14, 26
FIRST, COUNT = 32, 59
BLANK = set(' "\'()*+/=')
S = 8
CAP_TOP, BASELINE = 4, 22            # rows of the capital height: 4..21
MAX_INK_W = 10                       # widest glyph body; the rim adds one column each side
RIM = (12, 10, 22)
GOLD = [(-0.1, (255, 255, 235)), (0.0, (255, 250, 215)), (0.42, (255, 214, 104)), (0.50, (226, 140, 34)),
        (0.56, (178, 92, 18)), (0.75, (240, 170, 70)), (1.0, (255, 226, 150)), (1.3, (200, 120, 40))]


def glyph_mask(ch, font):
    """Coverage of one glyph at S times the cell size, cap height fitted, width clamped."""
    cap = (BASELINE - CAP_TOP) * S
    left, top, right, bottom = font.getbbox(ch)
    img = Image.new('L', (right - left + 4, bottom - top + 4), 0)
    ImageDraw.Draw(img).text((2 - left, 2 - top), ch, font=font, fill=255)
    cap_left, cap_top, cap_right, cap_bottom = font.getbbox('H')
    scale_y = cap / (cap_bottom - cap_top)
    scale_x = scale_y * 0.8
    w = max(1, round((right - left + 4) * scale_x))
    if w > (MAX_INK_W + 0.5) * S:
        w = int((MAX_INK_W + 0.5) * S)
    h = max(1, round((bottom - top + 4) * scale_y))
    img = img.resize((w, h), Image.LANCZOS)
    cell = np.zeros((CELL_H * S, CELL_W * S))
    a = np.asarray(img, dtype=np.float64) / 255.0
    x0 = (CELL_W * S - w) // 2
    y0 = int(round(CAP_TOP * S + (top - cap_top) * scale_y - 2 * scale_y))
    lowest = (CELL_H - 3) * S               # the rim's row and one blank row stay below the ink
    if y0 + h > lowest:                     # descenders: squeeze the glyph to end above it
        h = lowest - max(y0, 0)
        img = img.resize((w, h), Image.LANCZOS)
        a = np.asarray(img, dtype=np.float64) / 255.0
    y0 = max(y0, 2 * S)
    cell[y0:y0 + h, x0:x0 + w] = a[:CELL_H * S - y0]
    return cell


def gem_mask():
    """The ';' ornament: a small faceted diamond in the middle of the cell."""
    yy, xx = np.mgrid[0:CELL_H * S, 0:CELL_W * S] / S + 0.5 / S
    cx, cy = CELL_W / 2.0, (CAP_TOP + BASELINE) / 2.0
    return ((np.abs(xx - cx) / 4.2 + np.abs(yy - cy) / 5.6) <= 1.0).astype(np.float64)


def shade_cell(cover_hi, gem=False):
    cover = common.downsample(cover_hi, S)
    body = cover > 0.02
    rim_zone = common.downsample(common.dilate(cover_hi > 0.5, S).astype(np.float64), S) > 0.3
    rows = (np.arange(CELL_H)[:, None] + 0.5 - CAP_TOP) / (BASELINE - CAP_TOP)
    col = common.lerp_colours(GOLD, rows + np.zeros((1, CELL_W)))
    if gem:
        xx = np.arange(CELL_W)[None, :] + 0.5
        facet = np.where(xx < CELL_W / 2.0, 1.15, 0.8)
        col = common.lerp_colours([(0.0, (255, 250, 220)), (0.5, (255, 190, 70)), (1.0, (170, 80, 10))],
                                  rows + np.zeros((1, CELL_W))) * facet[..., None]
    a = np.clip(cover, 0, 1)[..., None]
    rgb = col * a + np.array(RIM, dtype=np.float64) * (1 - a)
    out = common.to_u8(rgb)
    out[~(body | rim_zone)] = 0
    out[(rim_zone & ~body)] = RIM
    # No channel triple may fall to exact black inside the glyph.
    zero = (out.sum(axis=2) == 0) & (body | rim_zone)
    out[zero] = RIM
    return out


def main():
    font = ImageFont.truetype(common.DEJAVU_BOLD, 26 * S)
    sheet = np.zeros((CELL_H, CELL_W * COUNT, 3), np.uint8)
    for i in range(COUNT):
        ch = chr(FIRST + i)
        if ch in BLANK:
            continue
        cell = shade_cell(gem_mask(), gem=True) if ch == ';' else shade_cell(glyph_mask(ch, font))
        sheet[:, i * CELL_W:(i + 1) * CELL_W] = cell
    write_bmp24(common.asset('font.bmp'), sheet)


if __name__ == '__main__':
    main()
