#!/usr/bin/env bash
# Regenerates the tiny media files under fixtures/ that deps_smoke decodes.
# The pixel values and tone parameters here are the ones deps_smoke.cpp checks.
# Run by hand; the outputs are checked in.
set -euo pipefail

# The tools come from scripts/setup.sh (its fixture-generator group).
for tool in convert-im6.q16 sox oggenc opusenc theora_encoder_example python3; do
  command -v "$tool" >/dev/null || { echo "make-fixtures: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

out=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# PNG (8x8 RGB, exact) and TIFF (8x4 RGB, Deflate, exact), written directly
# so every pixel value is known; plus a 16x16 PPM of four flat 8x8 colour
# quadrants as the source of the lossy JPEG files; plus a 16x16 4:2:0 Y4M of
# two frames, neutral chroma: top half Y=60 and bottom half Y=180, then the
# other way round.
/usr/bin/python3 - "$out" "$tmp" <<'PY'
import struct, sys, zlib
out, tmp = sys.argv[1], sys.argv[2]

def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
raw = b"".join(b"\0" + bytes(v for x in range(8) for v in (x * 32, y * 32, 255 - (x + y) * 16))
               for y in range(8))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open(f"{out}/rgb8x8.png", "wb").write(png)

w, h = 8, 4
pix = zlib.compress(bytes(v for y in range(h) for x in range(w) for v in (x * 30, y * 60, 7)), 9)
tags = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, None), (259, 3, 1, 8), (262, 3, 1, 2),
        (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, h), (279, 4, 1, len(pix)), (284, 3, 1, 1)]
ifd_off = 8
ifd_len = 2 + 12 * len(tags) + 4
bps_off = ifd_off + ifd_len
data_off = bps_off + 6
ifd = struct.pack("<H", len(tags))
for tag, typ, count, val in tags:
    if tag == 258: val = bps_off
    if tag == 273: val = data_off
    ifd += struct.pack("<HHI", tag, typ, count) + (struct.pack("<HH", val, 0) if typ == 3 and count == 1 else struct.pack("<I", val))
tif = b"II*\0" + struct.pack("<I", ifd_off) + ifd + struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + pix
open(f"{out}/rgb8x4-deflate.tif", "wb").write(tif)

quads = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (128, 128, 128)]
ppm = bytes(v for y in range(16) for x in range(16) for v in quads[(y >= 8) * 2 + (x >= 8)])
open(f"{tmp}/quads.ppm", "wb").write(b"P6\n16 16\n255\n" + ppm)

frames = b"".join(b"FRAME\n" + bytes([a] * 128 + [b] * 128) + bytes([128] * 128)
                  for a, b in ((60, 180), (180, 60)))
open(f"{tmp}/clip.y4m", "wb").write(b"YUV4MPEG2 W16 H16 F4:1 Ip A1:1 C420jpeg\n" + frames)
PY

/usr/bin/convert "$tmp/quads.ppm" -strip -quality 95 -sampling-factor 1x1 "$out/quads16.jpg"
/usr/bin/convert "$tmp/quads.ppm" -strip -compress JPEG -quality 95 -sampling-factor 1x1 "$out/quads16-jpeg.tif"

# 0.25 s of a 440 Hz sine at half scale, 8 kHz mono.
sox -n -r 8000 -c 1 -b 16 "$tmp/tone.wav" synth 0.25 sine 440 vol 0.5
oggenc -Q -q 0 --serial 1 -o "$out/tone.ogg" "$tmp/tone.wav"
opusenc --quiet --bitrate 24 --serial 1 "$tmp/tone.wav" "$out/tone.opus"

theora_encoder_example -v 10 -o "$out/clip.ogv" "$tmp/clip.y4m" 2>/dev/null

ls -l "$out"
