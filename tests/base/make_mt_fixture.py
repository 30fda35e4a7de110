#!/usr/bin/env python3
"""Writes fixtures/mt4357.bin: the first 10,000 outputs (little-endian u32) of
MT19937 seeded with 4357 by the 1998 reference seeding (two LCG steps of 69069
per word). The generator itself is CPython's own Mersenne twister, given the
seeded state through setstate(), so the oracle shares no code with the engine."""
import random
import struct
import sys
from pathlib import Path

def seeded_state(seed):
    s = seed & 0xFFFFFFFF
    words = []
    for _ in range(624):
        w = s & 0xFFFF0000
        s = (69069 * s + 1) & 0xFFFFFFFF
        w |= (s & 0xFFFF0000) >> 16
        s = (69069 * s + 1) & 0xFFFFFFFF
        words.append(w)
    return words

def main():
    gen = random.Random()
    # index 624: the first draw twists the whole block, as the reference does.
    gen.setstate((3, tuple(seeded_state(4357) + [624]), None))
    out = b"".join(struct.pack("<I", gen.getrandbits(32)) for _ in range(10000))
    target = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("fixtures") / "mt4357.bin")
    target.write_bytes(out)

if __name__ == "__main__":
    main()
