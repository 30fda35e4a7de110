/* The container checksum is MD5 (RFC 1321) with a different final block: the bit
 * count goes into the first word instead of the last two, and the last word holds
 * (byte count * 2) | 1. */
#include "dxbc_checksum.h"

#include <string.h>

/* Computes the checksum of a DXBC container and checks a container's structure against its own
   header. rz_dxbc_checksum runs md5_block over the full 64-byte blocks and then over one or two
   padded ones, carrying the result in a four-word state. rz_dxbc_validate tests sizes and offsets
   before it reads through them, and hashes the data last. Container fields are read as
   little-endian bytes, so neither host byte order nor alignment matters. */
static uint32_t load_u32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void store_u32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* n must be 1 to 31, because with 0 the right shift would be by 32, which is undefined in C. The
   shift table stays within 4 to 23. */
static uint32_t rotl(uint32_t v, unsigned int n)
{
    return (v << n) | (v >> (32 - n));
}

static void md5_block(uint32_t state[4], const unsigned char block[64])
{
    static const uint32_t k[64] =
    {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
    };
    /* Four amounts a round, used in turn: step 17 is in round 1 with 17 % 4 = 1, so it takes entry
       5, which is 9. */
    static const unsigned char shift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16], a = state[0], b = state[1], c = state[2], d = state[3];
    unsigned int i;

    for (i = 0; i < 16; ++i)
        m[i] = load_u32(block + 4 * i);

    for (i = 0; i < 64; ++i)
    {
        uint32_t f, t;
        unsigned int g, round = i / 16;

        /* g picks the message word. The factors 5, 3 and 7 are odd, so each round still uses all
           16 words once, in another order. */
        switch (round)
        {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        /* The old d is kept for a, which must be set last because the line for b still reads it. */
        t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + k[i] + m[g], shift[round * 4 + i % 4]);
        a = t;
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void rz_dxbc_checksum(const void *container, size_t size, uint32_t out[4])
{
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const unsigned char *data = (const unsigned char *)container + RZ_DXBC_HASHED_OFFSET;
    /* Wraps to a huge length if size is below 20, hence the caller's precondition. */
    size_t len = size - RZ_DXBC_HASHED_OFFSET, rest;
    unsigned char block[64];

    for (rest = len; rest >= 64; rest -= 64, data += 64)
        md5_block(state, data);

    memset(block, 0, sizeof(block));
    if (rest >= 56)
    {
        /* No room for the trailer: pad this block, then a block of trailer only. */
        memcpy(block, data, rest);
        block[rest] = 0x80;
        md5_block(state, block);
        memset(block, 0, sizeof(block));
    }
    else
    {
        /* The tail starts at byte 4, after the bit count. With the largest rest here, 55, the 0x80
           lands at byte 59, just before the last word. */
        memcpy(block + 4, data, rest);
        block[4 + rest] = 0x80;
    }
    /* For a size of 120, len is 100: one full block, a tail of 36, then 800 in the first word and
       201 in the last. */
    store_u32(block, (uint32_t)(len * 8));
    store_u32(block + 60, (uint32_t)(len * 2) | 1);
    md5_block(state, block);

    memcpy(out, state, sizeof(state));
}

const char *rz_dxbc_validate(const void *container, size_t size)
{
    const unsigned char *p = container;
    uint32_t stored[4], computed[4], chunk_count, i;

    /* Comes first because the fixed fields read below reach up to byte 31. */
    if (size < 32)
        return "too small for a container header";
    if (memcmp(p, "DXBC", 4))
        return "bad magic";
    if (load_u32(p + 20) != 1)
        return "unknown container version";
    if (load_u32(p + 24) != size)
        return "declared size differs from the data size";
    chunk_count = load_u32(p + 28);
    /* Divides the space instead of multiplying the count, which could overflow 32 bits. */
    if (chunk_count > (size - 32) / 4)
        return "chunk table exceeds the container";
    for (i = 0; i < chunk_count; ++i)
    {
        uint32_t offset = load_u32(p + 32 + 4 * i);

        /* A chunk must start after the table and leave room for its own 8-byte header. This also
           keeps the subtraction below from wrapping. */
        if (offset < 32 + 4 * chunk_count || offset > size - 8 || (offset & 3))
            return "chunk offset out of bounds";
        if (load_u32(p + offset + 4) > size - 8 - offset)
            return "chunk data exceeds the container";
    }
    for (i = 0; i < 4; ++i)
        stored[i] = load_u32(p + RZ_DXBC_CHECKSUM_OFFSET + 4 * i);
    rz_dxbc_checksum(container, size, computed);
    if (memcmp(stored, computed, sizeof(stored)))
        return "checksum mismatch";
    return NULL;
}
