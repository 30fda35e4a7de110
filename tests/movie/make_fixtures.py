#!/usr/bin/env python3
"""Makes the movie fixtures: Theora+Vorbis clips from a generated picture
stream (frame k shows k in binary as large black and white blocks) and a sine
WAVE, through the example encoder of libtheora-bin.

    make_fixtures.py <theora_encoder_example> <output folder>

Test clips are 64x48 at 30 frames per second, 30 frames, a keyframe every 8
frames (seeks then cross keyframes). colour_420/422/444.ogv are three-frame
clips of odd-sized coloured pictures in larger coded frames, one per chroma
layout. clip_vorbis_first.ogv carries the Vorbis
stream's first page before the Theora one. bars.ogv (48x16, two frames)
shows black, mid-grey and white bars at their limited-range levels (Y 16,
126, 235; chroma neutral). bench_640.ogv (640x480) feeds the decode
benchmark.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

# Code blocks: 4 columns x 2 rows, bit b (from the top left, row by row)
# white when bit b of the frame number is set.
COLUMNS, ROWS = 4, 2
BLACK, WHITE = 16, 235  # limited-range luminance


def code_planes(width, height, k):
    y = bytearray(width * height)
    bw, bh = width // COLUMNS, height // ROWS
    for row in range(height):
        for col in range(width):
            bit = (row // bh) * COLUMNS + col // bw
            y[row * width + col] = WHITE if (k >> bit) & 1 else BLACK
    chroma = bytes([128]) * ((width // 2) * (height // 2))
    return bytes(y) + chroma + chroma


def write_y4m(path, width, height, frames, rate):
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n" % (width, height, rate))
        for k in range(frames):
            f.write(b"FRAME\n")
            f.write(code_planes(width, height, k))


def colour_planes(width, height, layout, k):
    """A picture of coloured stripes that change at every pixel and every
    chroma sample, so that a picture read from the wrong place or chroma
    taken from the wrong sample shows."""
    cw = width if layout == "444" else (width + 1) // 2
    ch = height if layout != "420jpeg" else (height + 1) // 2
    y = bytes(16 + (x * 37 + row * 23 + k * 11) % 220 for row in range(height) for x in range(width))
    u = bytes(16 + (x * 53 + row * 7 + k * 5) % 224 for row in range(ch) for x in range(cw))
    v = bytes(16 + (x * 11 + row * 41 + k * 3) % 224 for row in range(ch) for x in range(cw))
    return y + u + v


BARS = (BLACK, 126, WHITE)  # 126 converts to 128


def write_bars_y4m(path, frames):
    width, height = 16 * len(BARS), 16
    row = bytes(level for level in BARS for _ in range(16))
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n" % (width, height))
        for _ in range(frames):
            f.write(b"FRAME\n")
            f.write(row * height + bytes([128]) * (width * height // 2))


def write_colour_y4m(path, width, height, layout, frames):
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C%s\n" % (width, height, layout.encode()))
        for k in range(frames):
            f.write(b"FRAME\n")
            f.write(colour_planes(width, height, layout, k))


def write_wave(path, seconds, hz=440, rate=44100):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        samples = bytearray()
        for i in range(int(seconds * rate)):
            v = int(12000 * math.sin(2 * math.pi * hz * i / rate))
            samples += struct.pack("<hh", v, v)
        w.writeframes(bytes(samples))


def encode(encoder, out, y4m, wav=None, keyframes=8):
    args = [encoder, "-v", "8", "-k", str(keyframes), "-o", out]
    if wav:
        args += ["-a", "2", wav]
    subprocess.run(args + [y4m], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pages(data):
    """Splits an Ogg stream into its pages (bytes each)."""
    out, at = [], 0
    while at < len(data):
        if data[at:at + 4] != b"OggS":
            raise ValueError("not an Ogg page at %d" % at)
        segments = data[at + 26]
        lacing = data[at + 27:at + 27 + segments]
        end = at + 27 + segments + sum(lacing)
        out.append(data[at:end])
        at = end
    return out


def vorbis_first(source, target):
    """Moves the Vorbis stream's first page before the Theora one (both are
    beginning-of-stream pages; page checksums cover only their own page)."""
    data = open(source, "rb").read()
    ps = pages(data)
    bos = [i for i, p in enumerate(ps) if p[5] & 2]
    theora = next(i for i in bos if ps[i][28:35] == b"\x80theora")
    vorbis = next(i for i in bos if ps[i][28:35] == b"\x01vorbis")
    ps[theora], ps[vorbis] = ps[vorbis], ps[theora]
    open(target, "wb").write(b"".join(ps))


def main():
    encoder, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        small = os.path.join(work, "small.y4m")
        write_y4m(small, 64, 48, 30, 30)
        short_wav, long_wav = os.path.join(work, "short.wav"), os.path.join(work, "long.wav")
        write_wave(short_wav, 0.5)
        write_wave(long_wav, 1.5)
        # Sound shorter than the video (0.5 s against 1 s), longer, none.
        encode(encoder, os.path.join(folder, "clip_short.ogv"), small, short_wav)
        encode(encoder, os.path.join(folder, "clip_long.ogv"), small, long_wav)
        encode(encoder, os.path.join(folder, "clip_silent.ogv"), small)
        vorbis_first(os.path.join(folder, "clip_short.ogv"), os.path.join(folder, "clip_vorbis_first.ogv"))
        # Pictures that do not fill the coded frame (multiples of 16): the
        # example encoder centres them, at even offsets. One per chroma layout.
        for name, width, height, layout in (("colour_420.ogv", 50, 38, "420jpeg"),
                                            ("colour_422.ogv", 41, 27, "422"),
                                            ("colour_444.ogv", 37, 23, "444")):
            y4m = os.path.join(work, name + ".y4m")
            write_colour_y4m(y4m, width, height, layout, 3)
            encode(encoder, os.path.join(folder, name), y4m)
        bars = os.path.join(work, "bars.y4m")
        write_bars_y4m(bars, 2)
        encode(encoder, os.path.join(folder, "bars.ogv"), bars)
        big = os.path.join(work, "big.y4m")
        write_y4m(big, 640, 480, 96, 24)
        encode(encoder, os.path.join(folder, "bench_640.ogv"), big, long_wav, keyframes=64)
    open(os.path.join(folder, ".made"), "w").close()


if __name__ == "__main__":
    main()
