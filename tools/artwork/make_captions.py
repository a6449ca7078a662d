"""Draws the credit captions "C_CODE" (310x17), "C_GRAFIK" (358x17) and "C_MUSIC" (371x17).

Each is copied opaque into the CREDITS bar at row 3, so caption row k carries the bar's own
colour of row 3 + k as background: the captions blend into the bar, and each wider caption
hides the narrower one before it completely."""
import numpy as np

import common
from bmpwrite import write_bmp24

H = 17
S = 4
CAPTIONS = (('c_code.bmp', 310, 'CODE', 'BYTEWARDEN'),
            ('c_grafik.bmp', 358, 'GRAPHICS', 'PIXELHAVEN'),
            ('c_music.bmp', 371, 'MUSIC', 'TIDECALLER'))
NAME_COLOUR = (255, 255, 255)
ROLE_COLOUR = (16, 26, 56)
SHADOW = (14, 20, 44)
BULLET_COLOUR = (255, 196, 80)          # the gold of the font


def line_mask(text, size, spacing):
    """Coverage of a spaced-out text line at S times size."""
    masks = [common.text_mask(ch, common.DEJAVU_BOLD, size * S) for ch in text]
    widths = [m.shape[1] for m in masks]
    height = max(m.shape[0] for m in masks)
    gap = int(round(spacing * S))
    out = np.zeros((height, sum(widths) + gap * (len(text) - 1)))
    x = 0
    for m in masks:
        out[height - m.shape[0]:, x:x + m.shape[1]] = m      # align on the baseline
        x += m.shape[1] + gap
    return out


def caption(width, role, name):
    bg = np.array([common.CREDITS_GRADIENT[3 + k] for k in range(H)], dtype=np.float64)
    img = np.repeat(bg[:, None, :], width, axis=1)
    role_m = line_mask(role, 11, 1.6)
    name_m = line_mask(name, 14, 1.2)
    sep = 12 * S
    total = role_m.shape[1] + sep + name_m.shape[1]
    hi = np.zeros((H * S, width * S))
    x = (width * S - total) // 2
    # Both words rest on the same baseline, two rows above the caption's foot.
    base = (H - 3) * S
    hi_role = hi.copy()
    hi_role[base - role_m.shape[0]:base, x:x + role_m.shape[1]] = role_m
    xn = x + role_m.shape[1] + sep
    hi[base - name_m.shape[0]:base, xn:xn + name_m.shape[1]] = name_m
    # A small diamond between role and name.
    yy, xx = np.mgrid[0:H * S, 0:width * S] / S
    cx, cy = (x + role_m.shape[1] + sep / 2) / S, (base - name_m.shape[0] / 2) / S
    dot = ((np.abs(xx - cx) + np.abs(yy - cy)) <= 2.2).astype(np.float64)
    name_cover = common.downsample(hi, S)
    role_cover = common.downsample(hi_role, S)
    dot_cover = common.downsample(dot, S)
    shadow = np.zeros_like(name_cover)
    shadow[1:, 1:] = name_cover[:-1, :-1]
    for cover, colour in ((shadow * 0.85, SHADOW), (role_cover, ROLE_COLOUR),
                          (dot_cover, BULLET_COLOUR), (name_cover, NAME_COLOUR)):
        a = np.clip(cover, 0, 1)[..., None]
        img = img * (1 - a) + np.array(colour, dtype=np.float64) * a
    out = common.to_u8(img)
    out[out.sum(axis=2) == 0] = (1, 1, 1)        # opaque everywhere: never the see-through black
    return out


def main():
    for file_name, width, role, name in CAPTIONS:
        write_bmp24(common.asset(file_name), caption(width, role, name))


if __name__ == '__main__':
    main()
