#!/usr/bin/env python3
# Turns the raw RGBA bytes a reference test writes (RZ_REFERENCE_OUT) into an
# opaque PNG: rgba_to_png.py <raw> <width> <height> <out.png>
import struct
import sys
import zlib

raw = open(sys.argv[1], 'rb').read()
width, height = int(sys.argv[2]), int(sys.argv[3])
rows = b''.join(b'\x00' + b''.join(raw[(y * width + x) * 4:(y * width + x) * 4 + 3] for x in range(width))
                for y in range(height))


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)


png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))
open(sys.argv[4], 'wb').write(png)
