"""Writes FastTracker 2 Extended Modules (version 0x0104) from plain Python records."""
import struct

import numpy as np

KEY_OFF = 97


class Envelope:
    def __init__(self, points=(), sustain=None, loop=None):
        self.points = list(points)      # (tick, value 0..64)
        self.sustain = sustain          # point index or None
        self.loop = loop                # (start, end) point indices or None

    def type_flags(self):
        if not self.points:
            return 0
        return 1 | (2 if self.sustain is not None else 0) | (4 if self.loop else 0)


class Instrument:
    def __init__(self, name, pcm, volume=64, panning=128, relative_note=0, finetune=0,
                 loop_start=0, loop_length=0, pingpong=False, vol_env=None, pan_env=None,
                 fadeout=0, vib_type=0, vib_sweep=0, vib_depth=0, vib_rate=0):
        self.name = name
        self.pcm = np.asarray(pcm, dtype=np.int16)   # 16-bit sample data
        self.volume = volume
        self.panning = panning
        self.relative_note = relative_note
        self.finetune = finetune
        self.loop_start = loop_start                 # in sample frames
        self.loop_length = loop_length
        self.pingpong = pingpong
        self.vol_env = vol_env or Envelope()
        self.pan_env = pan_env or Envelope()
        self.fadeout = fadeout
        self.vib = (vib_type, vib_sweep, vib_depth, vib_rate)


def _name(text, size):
    raw = text.encode('ascii')[:size]
    return raw + b'\0' * (size - len(raw))


def pack_pattern(rows, channels):
    """rows: list of lists of cells (note, instrument, volume, effect, param); None is empty."""
    out = bytearray()
    for row in rows:
        assert len(row) == channels
        for cell in row:
            note, inst, vol, fx, par = cell if cell else (0, 0, 0, 0, 0)
            fields = (note, inst, vol, fx, par)
            if all(fields):
                out += bytes(fields)
                continue
            mask = 0x80
            body = bytearray()
            for bit, value in enumerate(fields):
                if value:
                    mask |= 1 << bit
                    body.append(value)
            out.append(mask)
            out += body
    return bytes(out)


def _envelope_block(env):
    pts = env.points + [(0, 0)] * (12 - len(env.points))
    return b''.join(struct.pack('<HH', t, v) for t, v in pts[:12])


def _instrument(inst):
    pcm = inst.pcm
    delta = np.diff(pcm.astype(np.int32), prepend=0).astype(np.int16)
    out = bytearray()
    out += struct.pack('<I', 263) + _name(inst.name, 22) + bytes([0]) + struct.pack('<H', 1)
    out += struct.pack('<I', 40) + bytes(96)
    out += _envelope_block(inst.vol_env) + _envelope_block(inst.pan_env)
    v, p = inst.vol_env, inst.pan_env
    out += bytes([len(v.points), len(p.points),
                  v.sustain or 0, (v.loop or (0, 0))[0], (v.loop or (0, 0))[1],
                  p.sustain or 0, (p.loop or (0, 0))[0], (p.loop or (0, 0))[1],
                  v.type_flags(), p.type_flags()])
    out += bytes(inst.vib) + struct.pack('<HH', inst.fadeout, 0)
    out += bytes(263 - len(out))
    loop_type = (2 if inst.pingpong else 1) if inst.loop_length else 0
    out += struct.pack('<IIIBbBBbB', 2 * len(pcm), 2 * inst.loop_start, 2 * inst.loop_length,
                       inst.volume, inst.finetune, loop_type | 0x10, inst.panning,
                       inst.relative_note, 0) + _name(inst.name, 22)
    out += delta.astype('<i2').tobytes()
    return bytes(out)


def write_xm(path, title, channels, speed, bpm, orders, restart, patterns, instruments):
    """patterns: list of row lists (see pack_pattern)."""
    out = bytearray()
    out += b'Extended Module: ' + _name(title, 20) + b'\x1a' + _name('vantorel compose', 20)
    out += struct.pack('<H', 0x0104)
    out += struct.pack('<IHHHHHHHH', 276, len(orders), restart, channels, len(patterns),
                       len(instruments), 1, speed, bpm)
    out += bytes(orders) + bytes(256 - len(orders))
    for rows in patterns:
        data = pack_pattern(rows, channels)
        out += struct.pack('<IBHH', 9, 0, len(rows), len(data)) + data
    for inst in instruments:
        out += _instrument(inst)
    with open(path, 'wb') as f:
        f.write(out)
