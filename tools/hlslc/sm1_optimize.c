/*
 * A clean-up pass over Direct3D 9 (shader model 2 and 3) bytecode.
 *
 * The compiler core lowers every swizzle and partial write through temporary
 * registers one component at a time, so a ps_2_0 shader of a few dozen real
 * operations comes out with as many plain copies and runs past the profile's
 * 64 arithmetic slots. Straight-line code (no flow control, no predication,
 * no relative addressing; anything else is left untouched) is cleaned in two
 * passes:
 *  - copy propagation: a read of temporary components that are plain copies
 *    of components of one other register reads that register directly, its
 *    swizzle composed;
 *  - dead-code removal: instructions whose written temporary components are
 *    never read again are dropped, and so are copies of a register onto itself.
 * Results are unchanged: every rewrite reads the very values the copies held.
 */
#include "sm1_optimize.h"

#include <stdbool.h>
#include <string.h>

enum
{
    OP_NOP = 0x00, OP_MOV = 0x01, OP_DP3 = 0x08, OP_DP4 = 0x09, OP_CALL = 0x19, OP_CALLNZ = 0x1a,
    OP_LOOP = 0x1b, OP_RET = 0x1c, OP_ENDLOOP = 0x1d, OP_LABEL = 0x1e, OP_DCL = 0x1f,
    OP_REP = 0x26, OP_ENDREP = 0x27, OP_IF = 0x28, OP_IFC = 0x29, OP_ELSE = 0x2a, OP_ENDIF = 0x2b,
    OP_BREAK = 0x2c, OP_BREAKC = 0x2d, OP_DEFB = 0x2f, OP_DEFI = 0x30, OP_TEXKILL = 0x41, OP_TEX = 0x42,
    OP_DEF = 0x51, OP_DP2ADD = 0x5a, OP_SETP = 0x5e, OP_BREAKP = 0x60,
    OP_ABS = 0x23, OP_ADD = 0x02, OP_SUB = 0x03, OP_MAD = 0x04, OP_MUL = 0x05, OP_MIN = 0x0a,
    OP_MAX = 0x0b, OP_SLT = 0x0c, OP_SGE = 0x0d, OP_FRC = 0x13, OP_LRP = 0x12, OP_CND = 0x50,
    OP_CMP = 0x58, OP_M4x4 = 0x14, OP_M4x3 = 0x15, OP_M3x4 = 0x16, OP_M3x3 = 0x17, OP_M3x2 = 0x18,
    OP_COMMENT = 0xfffe, OP_END = 0xffff,
};

enum { REG_TEMP = 0, REG_TEXTURE = 3 };

#define MAX_INSTRUCTIONS 4096
#define MAX_TEMPS 32
#define MAX_PARAMS 15

struct instruction
{
    size_t start;   /* token index of the opcode token */
    unsigned int length;  /* parameter tokens */
    bool removed;
};

struct copy
{
    bool valid;
    bool negate;   /* the copy was negated */
    uint32_t reg;  /* register type and index of the copied register (a parameter token's bits) */
    unsigned int component;
};

static unsigned int reg_type(uint32_t param)
{
    return ((param >> 28) & 0x7) | ((param >> 8) & 0x18);
}

static unsigned int reg_index(uint32_t param)
{
    return param & 0x7ff;
}

/* The register of a parameter token: its type and index bits. */
static uint32_t reg_key(uint32_t param)
{
    return param & (0x7ff | 0x1800 | 0x70000000);
}

static unsigned int swizzle_of(uint32_t param, unsigned int position)
{
    return (param >> (16 + 2 * position)) & 3;
}

static unsigned int write_mask(uint32_t param)
{
    return (param >> 16) & 0xf;
}

/* Flow control, and the matrix macros that read registers after the one named:
 * code with them is left as it is. */
static bool is_unmodelled(unsigned int opcode)
{
    switch (opcode)
    {
        case OP_M4x4: case OP_M4x3: case OP_M3x4: case OP_M3x3: case OP_M3x2:
        case OP_CALL: case OP_CALLNZ: case OP_LOOP: case OP_RET: case OP_ENDLOOP: case OP_LABEL:
        case OP_REP: case OP_ENDREP: case OP_IF: case OP_IFC: case OP_ELSE: case OP_ENDIF:
        case OP_BREAK: case OP_BREAKC: case OP_SETP: case OP_BREAKP:
            return true;
        default:
            return false;
    }
}

/* Operations that work component by component on the written components. */
static bool is_componentwise(unsigned int opcode)
{
    switch (opcode)
    {
        case OP_MOV: case OP_ADD: case OP_SUB: case OP_MAD: case OP_MUL: case OP_MIN: case OP_MAX:
        case OP_SLT: case OP_SGE: case OP_FRC: case OP_ABS: case OP_LRP: case OP_CND: case OP_CMP:
            return true;
        default:
            return false;
    }
}

static bool has_no_registers(unsigned int opcode)
{
    return opcode == OP_DCL || opcode == OP_DEF || opcode == OP_DEFI || opcode == OP_DEFB;
}

/* The positions (bit per position x, y, z, w) of a source parameter that the
 * operation reads. */
static unsigned int read_positions(unsigned int opcode, unsigned int source, uint32_t dst)
{
    if (is_componentwise(opcode))
        return write_mask(dst);
    if (opcode == OP_DP3)
        return 0x7;
    if (opcode == OP_DP2ADD)
        return source < 2 ? 0x3 : 0xf;
    return 0xf;
}

enum { MOD_NONE = 0, MOD_NEG = 1 };

static unsigned int source_modifier(uint32_t param)
{
    return (param >> 24) & 0xf;
}

/* A copy source: plain or negated. */
static bool copy_source(uint32_t param)
{
    return !(param & 0x2000) && (source_modifier(param) == MOD_NONE || source_modifier(param) == MOD_NEG);
}

static bool plain_source(uint32_t param)
{
    return !(param & 0x2000) && source_modifier(param) == MOD_NONE;
}

static bool plain_destination(uint32_t param)
{
    return !(param & 0x2000) && !((param >> 20) & 0xff);
}

/* Whether a register may stand in a source of the operation. */
static bool register_allowed(unsigned int opcode, unsigned int source, uint32_t reg)
{
    /* The texture coordinate comes from a texture or temporary register. */
    if (opcode == OP_TEX && source == 0)
        return reg_type(reg) == REG_TEMP || reg_type(reg) == REG_TEXTURE;
    return true;
}

bool sm1_optimize(uint32_t *tokens, size_t *count)
{
    static struct instruction code[MAX_INSTRUCTIONS];
    struct copy copies[MAX_TEMPS][4];
    bool live[MAX_TEMPS][4];
    size_t i = 1, n = 0, out;
    unsigned int k, c, p, s;

    if (!*count || (tokens[0] >> 8 & 0xff) < 2)
        return false;

    /* Split into instructions; give up on anything this pass does not model. */
    while (i < *count)
    {
        uint32_t token = tokens[i];
        unsigned int opcode = token & 0xffff, length;

        if (opcode == OP_END)
            break;
        if (opcode == OP_COMMENT)
        {
            i += 1 + ((token >> 16) & 0x7fff);
            continue;
        }
        length = (token >> 24) & 0xf;
        if (i + 1 + length > *count || n == MAX_INSTRUCTIONS || length > MAX_PARAMS)
            return false;
        if (is_unmodelled(opcode) || (token & 0x10000000))
            return false;
        if (!has_no_registers(opcode))
        {
            for (p = 0; p < length; ++p)
            {
                uint32_t param = tokens[i + 1 + p];

                if (param & 0x2000)
                    return false;
                if (reg_type(param) == REG_TEMP && reg_index(param) >= MAX_TEMPS)
                    return false;
            }
        }
        code[n].start = i;
        code[n].length = length;
        code[n].removed = false;
        ++n;
        i += 1 + length;
    }
    if (i >= *count)
        return false;

    /* Copy propagation, in program order. */
    memset(copies, 0, sizeof(copies));
    for (k = 0; k < n; ++k)
    {
        uint32_t *t = &tokens[code[k].start];
        unsigned int opcode = t[0] & 0xffff, length = code[k].length;
        unsigned int first_source = opcode == OP_TEXKILL ? length : 1;
        uint32_t dst = length ? t[1] : 0;

        if (has_no_registers(opcode) || !length)
            continue;
        for (s = first_source; s < length; ++s)
        {
            uint32_t src = t[1 + s], reg = 0;
            unsigned int positions = read_positions(opcode, s - 1, dst), composed[4], first = 4, modifier;
            bool ok = true, negate = false;

            if (reg_type(src) != REG_TEMP || !positions)
                continue;
            modifier = source_modifier(src);
            for (p = 0; p < 4 && ok; ++p)
            {
                const struct copy *cp;

                if (!(positions & (1u << p)))
                    continue;
                cp = &copies[reg_index(src)][swizzle_of(src, p)];
                if (!cp->valid || (first < 4 && (cp->reg != reg || cp->negate != negate)))
                    ok = false;
                else
                {
                    reg = cp->reg;
                    negate = cp->negate;
                    composed[p] = cp->component;
                    if (first == 4)
                        first = p;
                }
            }
            /* A negated copy only goes where the modifier can take the sign. */
            if (negate && modifier != MOD_NONE && modifier != MOD_NEG)
                ok = false;
            if (!ok || first == 4 || !register_allowed(opcode, s - 1, reg))
                continue;
            if (negate)
                modifier = modifier == MOD_NEG ? MOD_NONE : MOD_NEG;
            /* Positions the operation does not read repeat a read one. */
            for (p = 0; p < 4; ++p)
            {
                if (!(positions & (1u << p)))
                    composed[p] = composed[first];
            }
            src &= ~(0x7ffu | 0x1800u | 0x70000000u | 0xff0000u | 0xf000000u);
            src |= reg | composed[0] << 16 | composed[1] << 18 | composed[2] << 20 | composed[3] << 22 | modifier << 24;
            t[1 + s] = src;
        }

        if (opcode == OP_TEXKILL || reg_type(dst) != REG_TEMP)
            continue;
        /* A copy of a register onto itself changes nothing. */
        if (opcode == OP_MOV && plain_destination(dst) && plain_source(t[2]) && reg_key(t[2]) == reg_key(dst))
        {
            bool identity = true;

            for (c = 0; c < 4; ++c)
            {
                if ((write_mask(dst) & (1u << c)) && swizzle_of(t[2], c) != c)
                    identity = false;
            }
            if (identity)
            {
                code[k].removed = true;
                continue;
            }
        }
        for (c = 0; c < 4; ++c)
        {
            unsigned int r, q;

            if (!(write_mask(dst) & (1u << c)))
                continue;
            copies[reg_index(dst)][c].valid = false;
            /* Copies of the overwritten component are copies no longer. */
            for (r = 0; r < MAX_TEMPS; ++r)
            {
                for (q = 0; q < 4; ++q)
                {
                    if (copies[r][q].valid && copies[r][q].reg == reg_key(dst) && copies[r][q].component == c)
                        copies[r][q].valid = false;
                }
            }
        }
        if (opcode == OP_MOV && plain_destination(dst) && copy_source(t[2]))
        {
            for (c = 0; c < 4; ++c)
            {
                unsigned int from = swizzle_of(t[2], c);

                if (!(write_mask(dst) & (1u << c)))
                    continue;
                /* Within one register only a component the move leaves alone can be the source. */
                if (reg_key(t[2]) == reg_key(dst) && (write_mask(dst) & (1u << from)))
                    continue;
                copies[reg_index(dst)][c].valid = true;
                copies[reg_index(dst)][c].negate = source_modifier(t[2]) == MOD_NEG;
                copies[reg_index(dst)][c].reg = reg_key(t[2]);
                copies[reg_index(dst)][c].component = from;
            }
        }
    }

    /* A saturating copy of what the operation before it just wrote becomes that
     * operation's own saturation. */
    for (k = 1; k < n; ++k)
    {
        uint32_t *t = &tokens[code[k].start], *prev;
        unsigned int j = k;

        if (code[k].removed || (t[0] & 0xffff) != OP_MOV || code[k].length != 2)
            continue;
        if (((t[1] >> 20) & 0xff) != 1 || (t[1] & 0x2000) || reg_type(t[1]) != REG_TEMP || !plain_source(t[2])
                || reg_key(t[2]) != reg_key(t[1]))
            continue;
        while (j-- > 0 && code[j].removed)
            ;
        if (j >= k)
            continue;
        prev = &tokens[code[j].start];
        if (!is_componentwise(prev[0] & 0xffff) || !plain_destination(prev[1]) || prev[1] != (t[1] & ~0xf00000u))
            continue;
        for (c = 0; c < 4; ++c)
        {
            if ((write_mask(t[1]) & (1u << c)) && swizzle_of(t[2], c) != c)
                break;
        }
        if (c < 4)
            continue;
        prev[1] |= 1u << 20;
        code[k].removed = true;
    }

    /* Dead-code removal, backwards. */
    memset(live, 0, sizeof(live));
    for (k = n; k-- > 0;)
    {
        uint32_t *t = &tokens[code[k].start];
        unsigned int opcode = t[0] & 0xffff, length = code[k].length;
        unsigned int first_source = opcode == OP_TEXKILL ? 0 : 1;
        uint32_t dst = length ? t[1] : 0;

        if (code[k].removed || has_no_registers(opcode) || !length)
            continue;
        if (opcode != OP_TEXKILL && reg_type(dst) == REG_TEMP)
        {
            bool needed = false;

            for (c = 0; c < 4; ++c)
            {
                if ((write_mask(dst) & (1u << c)) && live[reg_index(dst)][c])
                    needed = true;
            }
            if (!needed)
            {
                code[k].removed = true;
                continue;
            }
            for (c = 0; c < 4; ++c)
            {
                if (write_mask(dst) & (1u << c))
                    live[reg_index(dst)][c] = false;
            }
        }
        for (s = first_source; s < length; ++s)
        {
            uint32_t src = t[1 + s];
            unsigned int positions = opcode == OP_TEXKILL ? 0xf : read_positions(opcode, s - 1, dst);

            if (reg_type(src) != REG_TEMP)
                continue;
            for (p = 0; p < 4; ++p)
            {
                if (positions & (1u << p))
                    live[reg_index(src)][opcode == OP_TEXKILL ? p : swizzle_of(src, p)] = true;
            }
        }
    }

    /* Write the kept instructions back, comments and declarations in place. */
    out = 1;
    i = 1;
    k = 0;
    while (i < *count)
    {
        uint32_t token = tokens[i];
        unsigned int opcode = token & 0xffff;
        size_t length;

        if (opcode == OP_END)
            break;
        length = opcode == OP_COMMENT ? (token >> 16) & 0x7fff : (token >> 24) & 0xf;
        if (opcode == OP_COMMENT || !code[k++].removed)
        {
            memmove(&tokens[out], &tokens[i], (1 + length) * sizeof(*tokens));
            out += 1 + length;
        }
        i += 1 + length;
    }
    tokens[out++] = 0x0000ffff;
    *count = out;
    return true;
}
