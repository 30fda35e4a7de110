#!/usr/bin/env python3
"""Writes the uncompressed AVI movie fixtures.

    make_avi.py OUTPUT_DIR

Every clip is 64 x 48. Frame k shows k as eight blocks (8 x 16 pixels) along
the top, bit i of k in block i, white for 1 and black for 0; below them a
mid-grey band, then a red left half and a blue right half (so a picture shown
upside down, or with its chroma planes swapped, is seen at once).

  i420.avi   I420, 30 frames a second, 24 frames, 16-bit mono PCM at 22050 Hz
  yv12.avi   YV12, 30 frames a second, 24 frames
  rgb24.avi  RGB24 stored bottom-up, 30 frames a second, 24 frames
  rgb32.avi  RGB32 stored bottom-up, its alpha bytes 64 in the left half and
             192 in the right, 30 frames a second, 24 frames, the PCM track
  noise.avi: bytes of no container, which no player takes;
  packsrc/: the archive's folder
"""
import math
import os
import struct
import sys

W, H = 64, 48
FPS = 30
FRAMES = 24
RATE = 22050


def rgb_at(k, x, y):
    if y < 16:
        return (255, 255, 255) if (k >> (x // 8)) & 1 else (0, 0, 0)
    if y < 32:
        return (128, 128, 128)
    return (255, 0, 0) if x < W // 2 else (0, 0, 255)


def yuv(rgb):
    # Full-range BT.601, the engine's converters' inverse.
    r, g, b = rgb
    y = 0.299 * r + 0.587 * g + 0.114 * b
    u = 128 + (b - y) * 0.564
    v = 128 + (r - y) * 0.713
    clamp = lambda c: max(0, min(255, int(round(c))))
    return clamp(y), clamp(u), clamp(v)


def planar(k, v_first):
    ys = bytearray()
    us = bytearray()
    vs = bytearray()
    for y in range(H):
        for x in range(W):
            ys.append(yuv(rgb_at(k, x, y))[0])
    for y in range(0, H, 2):
        for x in range(0, W, 2):
            _, u, v = yuv(rgb_at(k, x, y))
            us.append(u)
            vs.append(v)
    return bytes(ys + (vs + us if v_first else us + vs))


def rgb24_bottom_up(k):
    out = bytearray()
    for y in reversed(range(H)):
        for x in range(W):
            r, g, b = rgb_at(k, x, y)
            out += bytes((b, g, r))
    return bytes(out)  # 64 x 3 is a multiple of 4: no row padding


def rgb32_bottom_up(k):
    out = bytearray()
    for y in reversed(range(H)):
        for x in range(W):
            r, g, b = rgb_at(k, x, y)
            out += bytes((b, g, r, 64 if x < W // 2 else 192))
    return bytes(out)


def chunk(fourcc, data):
    pad = b"\0" if len(data) & 1 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def lst(kind, body):
    return chunk(b"LIST", kind + body)


def write_avi(path, compression, bit_count, frame_fn, with_audio):
    frames = [frame_fn(k) for k in range(FRAMES)]
    frame_bytes = len(frames[0])
    audio = []
    if with_audio:
        per_frame = RATE // FPS
        for k in range(FRAMES):
            samples = [int(12000 * math.sin(2 * math.pi * 440 * (k * per_frame + i) / RATE))
                       for i in range(per_frame)]
            audio.append(struct.pack("<%dh" % per_frame, *samples))
    streams = 2 if with_audio else 1
    avih = struct.pack("<10I4I", 1000000 // FPS, frame_bytes * FPS, 0, 0x10, FRAMES, 0, streams,
                       frame_bytes, W, H, 0, 0, 0, 0)
    vstrh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", compression or b"\0\0\0\0", 0, 0, 0, 0, 1, FPS, 0,
                        FRAMES, frame_bytes, 0xFFFFFFFF, 0, 0, 0, W, H)
    bih = struct.pack("<IiiHHIIiiII", 40, W, H, 1, bit_count,
                      struct.unpack("<I", compression)[0] if compression else 0, frame_bytes, 0, 0, 0, 0)
    hdrl = chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", vstrh) + chunk(b"strf", bih))
    if with_audio:
        total = sum(len(a) for a in audio) // 2
        astrh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"auds", b"\0\0\0\0", 0, 0, 0, 0, 2, RATE * 2, 0,
                            total, len(audio[0]), 0xFFFFFFFF, 2, 0, 0, 0, 0)
        wfx = struct.pack("<HHIIHHH", 1, 1, RATE, RATE * 2, 2, 16, 0)
        hdrl += lst(b"strl", chunk(b"strh", astrh) + chunk(b"strf", wfx))
    movi = bytearray(b"movi")
    index = bytearray()
    for k in range(FRAMES):
        parts = [(b"00db", frames[k])]
        if with_audio:
            parts.append((b"01wb", audio[k]))
        for fourcc, data in parts:
            index += struct.pack("<4sIII", fourcc, 0x10, len(movi), len(data))
            movi += chunk(fourcc, data)
    body = b"AVI " + lst(b"hdrl", hdrl) + chunk(b"LIST", bytes(movi)) + chunk(b"idx1", bytes(index))
    with open(path, "wb") as f:
        f.write(chunk(b"RIFF", body))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_avi(os.path.join(out, "i420.avi"), b"I420", 12, lambda k: planar(k, False), True)
    write_avi(os.path.join(out, "yv12.avi"), b"YV12", 12, lambda k: planar(k, True), False)
    write_avi(os.path.join(out, "rgb24.avi"), None, 24, rgb24_bottom_up, False)
    write_avi(os.path.join(out, "rgb32.avi"), None, 32, rgb32_bottom_up, True)
    # A file no player takes: noise that names no container (the same on
    # every run).
    with open(os.path.join(out, "noise.avi"), "wb") as f:
        f.write(bytes((i * 37 + 11) & 255 for i in range(4096)))
    # The archive's folder: its clips are packed into pack.diz by the build.
    os.makedirs(os.path.join(out, "packsrc"), exist_ok=True)
    for name in ("i420.avi", "rgb24.avi"):
        with open(os.path.join(out, name), "rb") as src, open(os.path.join(out, "packsrc", name), "wb") as dst:
            dst.write(src.read())


if __name__ == "__main__":
    main()
