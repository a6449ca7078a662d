"""Draws "RAHMEN_LINKS" (34x183) and "RAHMEN_RECHTS" (36x183): a mirrored pair of chrome
pillars with a wavy ice-blue seam that fades into the band's fill colour (28, 31, 48)."""
import numpy as np

import common

H = 183
S = 4                      # supersampling


def pillar(width):
    """The ornament with its inner edge (toward the text band) at column 0."""
    y, u = np.mgrid[0:H * S, 0:width * S] / S + 0.5 / S
    fill = np.array(common.BORDER_FILL, dtype=np.float64)
    img = np.zeros(y.shape + (3,)) + fill

    # Chrome tube from u = 9 to the outer edge, lit from the left like the border rows.
    tube_l, tube_r = 9.0, width - 1.0
    c = np.clip((u - tube_l) / (tube_r - tube_l), 0, 1)
    shade = common.lerp_colours([(0.0, (40, 44, 60)), (0.18, (150, 160, 176)), (0.32, (232, 234, 236)),
                                 (0.45, (190, 196, 206)), (0.7, (90, 104, 130)), (0.9, (44, 58, 96)),
                                 (1.0, (18, 23, 48))], c)
    # Segment grooves every 26 rows, with a bevelled ring and a rivet in each segment.
    seg = 26.0
    sy = (y - 1.5) % seg
    groove = np.exp(-((sy - 0.8) / 0.7) ** 2)
    lip = np.exp(-((sy - 2.2) / 0.8) ** 2)
    shade = shade * (1 - 0.65 * groove)[..., None] + (lip * 45)[..., None]
    cy = np.floor((y - 1.5) / seg) * seg + 1.5 + seg / 2 + 0.5
    cu = (tube_l + tube_r) / 2
    r = np.hypot(u - cu, y - cy)
    rivet = r < 3.2
    rv = common.lerp_colours([(0, (255, 255, 255)), (1.4, (150, 210, 240)), (2.6, (40, 80, 130)),
                              (3.2, (10, 20, 40))], np.hypot(u - cu + 1.0, y - cy + 1.0))
    shade = np.where(rivet[..., None], rv, shade)
    in_tube = (u >= tube_l)
    img = np.where(in_tube[..., None], shade, img)

    # Dark channel between seam and tube.
    channel = (u >= 6.0) & (u < tube_l)
    img = np.where(channel[..., None], np.array([10, 13, 26.0]), img)

    # The wavy seam of light, glowing toward the band and fading into the fill colour.
    seam_u = 3.6 + 1.4 * np.sin(y * 2 * np.pi / 52.0)
    d = np.abs(u - seam_u)
    core = np.exp(-(d / 0.55) ** 2)
    glow = np.exp(-(d / 2.0) ** 2) * (u < 6.0)
    img = img + core[..., None] * np.array([170, 230, 255]) + glow[..., None] * np.array([20, 70, 110])

    # End caps where the band's gradient rows meet the pillar.
    for edge in (np.clip(1 - y / 3.0, 0, 1), np.clip(1 - (H - y) / 3.0, 0, 1)):
        img = img * (1 - 0.6 * edge[..., None] * in_tube[..., None])
    return common.downsample(img, S)


def main():
    right = pillar(36)
    left = pillar(34)[:, ::-1]
    common.save_jpeg(common.asset('rahmen_links.jpg'), left)
    common.save_jpeg(common.asset('rahmen_rechts.jpg'), right)


if __name__ == '__main__':
    main()
