"""Draws "LOGO" (640x177 JPEG): the VELDTRONIX chrome-and-ice lettering over a night lake,
mirrored in the water below the line where the intro's bubbles rise (rows 120-149)."""
import numpy as np
from PIL import Image

import common

W, H = 640, 177
S = 3                       # supersampling factor
WATER = 124                 # first row of the lake surface
TEXT_TOP, TEXT_BOTTOM = 10, 116
SEED = 1977


def lettering():
    """Coverage mask of the name at S-times size, sheared into an italic lean."""
    m = common.text_mask('VELDTRONIX', common.DEJAVU_BOLD, 150 * S, pad=4 * S)
    img = Image.fromarray((m * 255).astype(np.uint8))
    target_w, target_h = 596 * S, (TEXT_BOTTOM - TEXT_TOP) * S
    img = img.resize((target_w, target_h), Image.LANCZOS)
    shear = 0.18
    extra = int(shear * target_h)
    img = img.transform((target_w + extra, target_h), Image.AFFINE,
                        (1, shear, -extra, 0, 1, 0), resample=Image.BICUBIC)
    canvas = np.zeros((H * S, W * S))
    a = np.asarray(img, dtype=np.float64) / 255.0
    x0 = (W * S - a.shape[1]) // 2
    canvas[TEXT_TOP * S:TEXT_TOP * S + a.shape[0], x0:x0 + a.shape[1]] = a
    return canvas


def sky_and_lake(rng):
    y = np.arange(H)[:, None] + np.zeros((1, W))
    x = np.zeros((H, 1)) + np.arange(W)[None, :]
    sky = common.lerp_colours([(0, (3, 5, 22)), (60, (8, 16, 48)), (105, (20, 48, 96)),
                               (WATER - 2, (70, 130, 170)), (WATER, (120, 190, 215))], y)
    # A moon glow behind the middle of the name.
    d = np.hypot((x - 320) / 260.0, (y - 70) / 90.0)
    sky += (np.exp(-d * d * 2.2) * 40)[..., None] * np.array([0.5, 0.8, 1.0])
    # Stars: sparse, a few brighter ones with a faint cross.
    stars = np.zeros((H, W))
    for _ in range(140):
        sx, sy = rng.integers(0, W), rng.integers(0, WATER - 8)
        b = rng.uniform(0.25, 1.0) ** 2
        stars[sy, sx] = max(stars[sy, sx], b)
        if b > 0.6:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                stars[sy + dy, sx + dx] = max(stars[sy + dy, sx + dx], b * 0.35)
    sky += stars[..., None] * np.array([200, 215, 255])
    lake = common.lerp_colours([(WATER, (40, 95, 135)), (WATER + 12, (14, 40, 78)), (H, (3, 10, 30))], y)
    img = np.where((y < WATER)[..., None], sky, lake)
    return img


def chrome(mask_hi):
    """Shades the lettering: ice-chrome gradient bent by a bevel, dark rim, cyan glow."""
    height = common.blur(mask_hi, 2.2 * S)
    gy, gx = np.gradient(height)
    nx, ny = -gx * 6 * S, -gy * 6 * S
    nz = np.ones_like(nx)
    norm = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / norm, ny / norm, nz / norm
    light = np.array([-0.45, -0.6, 0.66])
    light /= np.linalg.norm(light)
    diffuse = np.clip(nx * light[0] + ny * light[1] + nz * light[2], 0, 1)
    half = light + np.array([0, 0, 1.0])
    half /= np.linalg.norm(half)
    specular = np.clip(nx * half[0] + ny * half[1] + nz * half[2], 0, 1) ** 40

    rows = np.arange(mask_hi.shape[0])[:, None] / S
    t = (rows - TEXT_TOP) / (TEXT_BOTTOM - TEXT_TOP)          # 0 at the top of the letters
    t = t + ny * 0.10                                          # the horizon bends over the bevel
    grad = common.lerp_colours([(-0.2, (10, 30, 90)), (0.0, (25, 60, 140)), (0.30, (90, 160, 230)),
                                (0.52, (235, 250, 255)), (0.53, (16, 44, 70)), (0.70, (20, 90, 120)),
                                (0.92, (110, 220, 235)), (1.1, (220, 255, 255))], t)
    col = grad * (0.55 + 0.55 * diffuse)[..., None] + (specular * 255)[..., None]
    return col


def add_sparkle(img, cx, cy, r):
    """A four-pointed star of light."""
    y, x = np.mgrid[0:H, 0:W]
    dx, dy = np.abs(x - cx) + 0.5, np.abs(y - cy) + 0.5
    star = np.exp(-dy / 0.8) * np.exp(-dx / r) + np.exp(-dx / 0.8) * np.exp(-dy / r)
    star += 0.6 * np.exp(-(dx * dx + dy * dy) / (r * 0.6))
    return img + np.clip(star, 0, 1.2)[..., None] * np.array([230, 245, 255])


def main():
    rng = np.random.default_rng(SEED)
    bg = sky_and_lake(rng)
    mask_hi = lettering()
    letters_hi = chrome(mask_hi)
    letters = common.downsample(letters_hi * mask_hi[..., None], S)
    cover = common.downsample(mask_hi, S)
    safe = np.where(cover > 1e-6, cover, 1)
    letters = letters / safe[..., None]

    # Dark rim and glow around the letters.
    rim_hi = common.blur(common.dilate(mask_hi > 0.5, 3 * S).astype(float), 0.7 * S)
    rim = common.downsample(rim_hi, S)
    glow = common.blur(common.downsample(mask_hi, S), 7.0)
    img = bg + (glow * 1.6)[..., None] * np.array([40, 110, 150])
    img = img * (1 - rim[..., None]) + rim[..., None] * np.array([4, 10, 26])
    img = img * (1 - cover[..., None]) + letters * cover[..., None]

    # Sparkles on two letter edges.
    for sx, sy, r in ((52, 18, 9), (598, 22, 7), (330, 16, 6)):
        img = add_sparkle(img, sx, sy, r)

    # Reflection in the lake: mirror about the water line, rippled and darkened with depth.
    out = img.copy()
    cols = np.arange(W, dtype=np.float64)
    for yy in range(WATER, H):
        depth = yy - WATER
        src = 2 * WATER - 1 - yy
        shift = (0.6 + depth * 0.045) * (np.sin(depth * 0.75) + 0.8 * np.sin(cols * 0.045 + depth * 0.5))
        xs = np.clip(cols + shift, 0, W - 1.001)
        x0 = np.floor(xs).astype(int)
        f = (xs - x0)[:, None]
        refl = img[src, x0] * (1 - f) + img[src, x0 + 1] * f
        fade = 0.6 * np.exp(-depth / 32.0)
        out[yy] = out[yy] * (1 - fade) + refl * fade * np.array([0.55, 0.85, 1.0])
        if depth % 6 == 3:                                      # faint ripple highlights
            out[yy] += 8 * np.exp(-depth / 25.0) * (0.6 + 0.4 * np.sin(cols * 0.11 + depth))[:, None]
    common.save_jpeg(common.asset('logo.jpg'), out)


if __name__ == '__main__':
    main()
