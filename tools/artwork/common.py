"""Shared pieces of the picture generators: paths, the intro's fixed colours, image helpers."""
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

ASSETS = os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..', 'assets'))
DEJAVU_BOLD = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'

# Colours the program paints itself; the pictures are drawn to sit against them.
BORDER_FILL = (28, 31, 48)
BORDER_GRADIENT = [(46, 46, 46), (114, 114, 112), (160, 160, 159), (211, 211, 209), (231, 231, 229),
                   (225, 225, 223), (197, 197, 197), (158, 158, 156), (115, 115, 114), (72, 72, 76),
                   (39, 48, 63), (33, 52, 84), (65, 98, 136), (112, 148, 191), (149, 175, 209),
                   (135, 166, 221), (63, 73, 122), (42, 56, 103), (18, 23, 48)]
CREDITS_GRADIENT = [(0, 0, 0), (0, 0, 0), (30, 38, 56), (43, 53, 73), (56, 68, 90), (69, 83, 107),
                    (83, 99, 124), (94, 111, 138), (105, 124, 152), (116, 137, 166), (127, 149, 180),
                    (138, 162, 194), (149, 175, 209), (138, 162, 194), (127, 149, 180), (116, 137, 166),
                    (105, 124, 152), (94, 111, 138), (83, 99, 124), (69, 83, 107), (56, 68, 90),
                    (43, 53, 73), (30, 38, 56)]


def asset(name):
    return os.path.join(ASSETS, name)


def blur(a, sigma):
    """Separable Gaussian blur of a 2-D float array (edges clamped)."""
    if sigma <= 0:
        return a.copy()
    radius = int(3 * sigma + 1)
    x = np.arange(-radius, radius + 1)
    k = np.exp(-0.5 * (x / sigma) ** 2)
    k /= k.sum()
    p = np.pad(a, ((radius, radius), (0, 0)), mode='edge')
    a = sum(k[i] * p[i:i + a.shape[0]] for i in range(len(k)))
    p = np.pad(a, ((0, 0), (radius, radius)), mode='edge')
    return sum(k[i] * p[:, i:i + a.shape[1]] for i in range(len(k)))


def dilate(mask, r):
    """Round dilation of a boolean mask by radius r pixels."""
    out = mask.copy()
    h, w = mask.shape
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if dx * dx + dy * dy > r * r + r:
                continue
            src = mask[max(0, -dy):h - max(0, dy), max(0, -dx):w - max(0, dx)]
            out[max(0, dy):h - max(0, -dy), max(0, dx):w - max(0, -dx)] |= src
    return out


def downsample(a, f):
    """Box-filter down by an integer factor (2-D or 3-D arrays)."""
    h, w = a.shape[0] // f, a.shape[1] // f
    a = a[:h * f, :w * f]
    return a.reshape(h, f, w, f, *a.shape[2:]).mean(axis=(1, 3))


def text_mask(text, font_path, size, pad=0):
    """Float coverage mask (0..1) of a text line, cropped to its ink plus pad."""
    font = ImageFont.truetype(font_path, size)
    left, top, right, bottom = font.getbbox(text)
    img = Image.new('L', (right - left + 2 * pad, bottom - top + 2 * pad), 0)
    ImageDraw.Draw(img).text((pad - left, pad - top), text, font=font, fill=255)
    return np.asarray(img, dtype=np.float64) / 255.0


def lerp_colours(stops, t):
    """stops: [(position, (r, g, b)), ...] sorted; t: array of positions. Returns (..., 3) floats."""
    t = np.asarray(t, dtype=np.float64)
    pos = np.array([s[0] for s in stops])
    out = np.empty(t.shape + (3,))
    for c in range(3):
        out[..., c] = np.interp(t, pos, [s[1][c] for s in stops])
    return out


def to_u8(a):
    return np.clip(np.rint(a), 0, 255).astype(np.uint8)


def save_jpeg(path, rgb):
    # Baseline JFIF, three components, no chroma subsampling so thin lines stay clean.
    Image.fromarray(to_u8(rgb), 'RGB').save(path, 'JPEG', quality=94, subsampling=0,
                                            progressive=False, optimize=False)
