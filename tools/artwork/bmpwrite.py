"""Windows bitmap writers: 24-bit true colour and 4-bit palettised, rows bottom-up."""
import struct

import numpy as np


def _header(width, height, bits, palette_entries, image_size):
    offset = 14 + 40 + 4 * palette_entries
    file_header = struct.pack('<2sIHHI', b'BM', offset + image_size, 0, 0, offset)
    info_header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image_size,
                              2835, 2835, palette_entries, palette_entries)
    return file_header + info_header


def write_bmp24(path, rgb):
    """rgb: uint8 array of shape (height, width, 3)."""
    rgb = np.asarray(rgb, dtype=np.uint8)
    height, width, _ = rgb.shape
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = rgb[y, :, ::-1].tobytes()  # BGR order
        rows.append(row + b'\0' * (stride - len(row)))
    data = b''.join(rows)
    with open(path, 'wb') as f:
        f.write(_header(width, height, 24, 0, len(data)) + data)


def write_bmp4(path, indices, palette):
    """indices: uint8 array (height, width) of values 0..15; palette: 16 (r, g, b) tuples."""
    indices = np.asarray(indices, dtype=np.uint8)
    assert len(palette) == 16 and int(indices.max()) < 16
    height, width = indices.shape
    stride = ((width + 1) // 2 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        line = list(indices[y]) + ([0] if width % 2 else [])
        packed = bytes((int(line[i]) << 4) | int(line[i + 1]) for i in range(0, len(line), 2))
        rows.append(packed + b'\0' * (stride - len(packed)))
    data = b''.join(rows)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    with open(path, 'wb') as f:
        f.write(_header(width, height, 4, 16, len(data)) + pal + data)
