"""Draws the four bubbles "BLASE_30X30" (31x30), "BLASE_25X25" (26x25), "BLASE_20X21" (21x21)
and "BLASE_14X14" (15x14): glassy spheres with a bright rim and highlight on pure black.

The intro blends every non-black pixel at 50 % over the logo, so a pixel is either 0 (see-through)
or clearly bright: no dark antialiasing fringe, which would show as a dark halo."""
import numpy as np

import common

SIZES = {'blase_30x30.bmp': (31, 30), 'blase_25x25.bmp': (26, 25),
         'blase_20x21.bmp': (21, 21), 'blase_14x14.bmp': (15, 14)}
S = 8
MIN_LEVEL = 70              # the darkest channel maximum a bubble pixel may have


def bubble(w, h):
    yy, xx = np.mgrid[0:h * S, 0:w * S] / S + 0.5 / S
    cx, cy = w / 2.0, h / 2.0
    r = min(w, h) / 2.0 - 0.3
    d = np.hypot((xx - cx) / r, (yy - cy) / r)          # 0 at the centre, 1 at the rim
    inside = d <= 1.0
    # Fresnel-like body: faint in the middle, bright toward the rim.
    rim = np.clip(d, 0, 1) ** 3.2
    body = common.lerp_colours([(0.0, (70, 110, 140)), (0.55, (90, 140, 180)), (0.85, (150, 205, 240)),
                                (1.0, (215, 240, 255))], rim)
    # A soft colour film, as on a soap bubble: warm low right, cool top left.
    ang = np.arctan2(yy - cy, xx - cx)
    film = 0.5 + 0.5 * np.cos(ang - 0.8)
    body = body + (rim * film * 60)[..., None] * np.array([1.0, 0.2, -0.4])
    # Main highlight up left, a small one down right.
    hl = np.exp(-(np.hypot(xx - (cx - 0.38 * r), yy - (cy - 0.40 * r)) / (0.22 * r)) ** 2)
    hl2 = np.exp(-(np.hypot(xx - (cx + 0.45 * r), yy - (cy + 0.47 * r)) / (0.10 * r)) ** 2)
    body = body + (hl * 255 + hl2 * 120)[..., None]
    img = body * inside[..., None]
    cover = common.downsample(inside.astype(float), S)
    col = common.downsample(img, S) / np.maximum(cover, 1e-9)[..., None]
    out = common.to_u8(col)
    # Pixels less than a third covered stay see-through; the others take their full colour,
    # lifted so that none is near black.
    keep = cover >= 0.34
    out[~keep] = 0
    peak = out.max(axis=2, keepdims=True).astype(np.float64)
    lift = np.where(peak < MIN_LEVEL, MIN_LEVEL / np.maximum(peak, 1), 1.0)
    out = common.to_u8(out * lift)
    out[~keep] = 0
    return out


def main():
    from bmpwrite import write_bmp24
    for name, (w, h) in SIZES.items():
        write_bmp24(common.asset(name), bubble(w, h))


if __name__ == '__main__':
    main()
