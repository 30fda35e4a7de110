/* hlslc: build-time HLSL compiler for the engine's Direct3D 11 and 9 shaders.
 *
 *   hlslc -T <profile> [-E <entry>] [-D NAME[=VALUE]]... [-I <dir>]...
 *         [-Fh <header> -Vn <array name>] [-Fo <raw output>] [-Fc <listing>]
 *         [-MF <depfile>] <source.hlsl>
 *   hlslc -batch <list> [-D NAME[=VALUE]]... [-I <dir>]... [-MF <depfile>] <source.hlsl>
 *
 * A batch compiles one source many times in one process: every line of the list is
 * "<profile> <entry> <raw output> [NAME=VALUE]...", its macros added to the -D ones.
 * The build's permutation sets use it, so thousands of variants cost a few processes.
 *
 * Shader model 4/5 profiles produce a DXBC container, whose checksum is verified
 * before anything is written. Shader model 2/3 profiles produce Direct3D 9 bytecode,
 * which is refused when it exceeds what the profile guarantees on every device:
 * the compiler core accepts such shaders, the Direct3D 9 runtime does not. */
#include <errno.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vkd3d_shader.h"

#include "dxbc_checksum.h"
#include "sm1_optimize.h"

/* Read by the compiler core's debug channel. */
const char *const vkd3d_dbg_env_name = "VKD3D_SHADER_DEBUG";

static const char *g_source_path = "";
/* The batch line being compiled, for messages. */
static const char *g_batch_output;

static void fail(const char *fmt, ...)
{
    va_list args;

    if (g_batch_output)
        fprintf(stderr, "hlslc: %s (for %s): error: ", g_source_path, g_batch_output);
    else
        fprintf(stderr, "hlslc: %s: error: ", g_source_path);
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

static void *xmalloc(size_t size)
{
    void *p = malloc(size ? size : 1);

    if (!p)
        fail("out of memory");
    return p;
}

static char *xstrdup(const char *s)
{
    size_t n = strlen(s) + 1;

    return memcpy(xmalloc(n), s, n);
}

static bool read_file(const char *path, char **data, size_t *size)
{
    size_t capacity = 4096, used = 0, got;
    char *buffer;
    FILE *f;

    if (!(f = fopen(path, "rb")))
        return false;
    buffer = xmalloc(capacity);
    while ((got = fread(buffer + used, 1, capacity - used, f)) > 0)
    {
        used += got;
        if (used == capacity)
        {
            capacity *= 2;
            if (!(buffer = realloc(buffer, capacity)))
                fail("out of memory");
        }
    }
    if (ferror(f))
    {
        fclose(f);
        free(buffer);
        return false;
    }
    fclose(f);
    *data = buffer;
    *size = used;
    return true;
}

/* Writes through a temporary file so a failed run never leaves a partial output. */
static void write_file(const char *path, const void *data, size_t size)
{
    size_t len = strlen(path);
    char *tmp = xmalloc(len + 16);
    FILE *f;

    snprintf(tmp, len + 16, "%s.tmp%ld", path, (long)getpid());
    if (!(f = fopen(tmp, "wb")))
        fail("cannot write %s: %s", tmp, strerror(errno));
    if (fwrite(data, 1, size, f) != size || fclose(f))
    {
        remove(tmp);
        fail("cannot write %s", tmp);
    }
    if (rename(tmp, path))
    {
        remove(tmp);
        fail("cannot rename %s to %s: %s", tmp, path, strerror(errno));
    }
    free(tmp);
}

struct text
{
    char *data;
    size_t size, capacity;
};

static void text_append(struct text *t, const char *fmt, ...)
{
    va_list args;
    int n;

    for (;;)
    {
        size_t room = t->capacity - t->size;

        va_start(args, fmt);
        n = vsnprintf(t->data ? t->data + t->size : NULL, room, fmt, args);
        va_end(args);
        if (n < 0)
            fail("formatting failed");
        if ((size_t)n < room)
            break;
        t->capacity = (t->capacity + n + 1) * 2;
        if (!(t->data = realloc(t->data, t->capacity)))
            fail("out of memory");
    }
    t->size += (size_t)n;
}

/* ---- include handling ---- */

struct opened_file
{
    char *path;
    const char *data;
};

struct include_state
{
    const char **dirs;
    size_t dir_count;
    struct opened_file *files;
    size_t file_count;
};

static char *dir_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    char *dir;

    if (!slash)
        return xstrdup(".");
    dir = xmalloc(slash - path + 1);
    memcpy(dir, path, slash - path);
    dir[slash - path] = 0;
    return dir;
}

static char *join_path(const char *dir, const char *name)
{
    size_t n = strlen(dir) + strlen(name) + 2;
    char *p = xmalloc(n);

    if (name[0] == '/')
        snprintf(p, n, "%s", name);
    else
        snprintf(p, n, "%s/%s", dir, name);
    return p;
}

static bool try_open(struct include_state *state, const char *dir, const char *name,
        struct vkd3d_shader_code *out)
{
    char *path = join_path(dir, name), *data;
    size_t size;

    if (!read_file(path, &data, &size))
    {
        free(path);
        return false;
    }
    state->files = realloc(state->files, (state->file_count + 1) * sizeof(*state->files));
    if (!state->files)
        fail("out of memory");
    state->files[state->file_count].path = path;
    state->files[state->file_count].data = data;
    ++state->file_count;
    out->code = data;
    out->size = size;
    return true;
}

/* "name" looks next to the including file first, <name> only in the -I directories. */
static int open_include(const char *filename, bool local, const char *parent_data,
        void *context, struct vkd3d_shader_code *out)
{
    struct include_state *state = context;
    size_t i;

    if (local)
    {
        const char *parent = g_source_path;
        bool found;
        char *dir;

        for (i = 0; parent_data && i < state->file_count; ++i)
        {
            if (state->files[i].data == parent_data)
                parent = state->files[i].path;
        }
        dir = dir_of(parent);
        found = try_open(state, dir, filename, out);
        free(dir);
        if (found)
            return VKD3D_OK;
    }
    for (i = 0; i < state->dir_count; ++i)
    {
        if (try_open(state, state->dirs[i], filename, out))
            return VKD3D_OK;
    }
    return VKD3D_ERROR_NOT_FOUND;
}

/* Included files stay alive until exit so parent lookups and the depfile can use them. */
static void close_include(const struct vkd3d_shader_code *code, void *context)
{
}

/* ---- Direct3D 9 budgets ---- */

enum sm1_opcode
{
    SM1_NOP = 0x00, SM1_MOV, SM1_ADD, SM1_SUB, SM1_MAD, SM1_MUL, SM1_RCP, SM1_RSQ, SM1_DP3, SM1_DP4,
    SM1_MIN, SM1_MAX, SM1_SLT, SM1_SGE, SM1_EXP, SM1_LOG, SM1_LIT, SM1_DST, SM1_LRP, SM1_FRC,
    SM1_M4x4, SM1_M4x3, SM1_M3x4, SM1_M3x3, SM1_M3x2, SM1_CALL, SM1_CALLNZ, SM1_LOOP, SM1_RET,
    SM1_ENDLOOP, SM1_LABEL, SM1_DCL, SM1_POW, SM1_CRS, SM1_SGN, SM1_ABS, SM1_NRM, SM1_SINCOS,
    SM1_REP, SM1_ENDREP, SM1_IF, SM1_IFC, SM1_ELSE, SM1_ENDIF, SM1_BREAK, SM1_BREAKC, SM1_MOVA,
    SM1_DEFB, SM1_DEFI,
    SM1_TEXKILL = 0x41, SM1_TEX = 0x42,
    SM1_EXPP = 0x4e, SM1_LOGP = 0x4f, SM1_CND = 0x50, SM1_DEF = 0x51,
    SM1_CMP = 0x58, SM1_BEM, SM1_DP2ADD, SM1_DSX, SM1_DSY, SM1_TEXLDD, SM1_SETP, SM1_TEXLDL,
    SM1_BREAKP,
    SM1_COMMENT = 0xfffe, SM1_END = 0xffff,
};

/* Instruction slots of each opcode as listed in the shader model 2 and 3 instruction
 * tables; macro instructions cost their expansion. */
static unsigned int sm1_slots(unsigned int opcode)
{
    switch (opcode)
    {
        case SM1_DCL: case SM1_DEF: case SM1_DEFB: case SM1_DEFI: case SM1_LABEL:
            return 0;
        case SM1_CRS: case SM1_LRP: case SM1_M3x2: case SM1_DP2ADD: case SM1_CALL:
        case SM1_ENDLOOP: case SM1_ENDREP: case SM1_DSX: case SM1_DSY: case SM1_TEXLDL:
            return 2;
        case SM1_M3x3: case SM1_M4x3: case SM1_NRM: case SM1_POW: case SM1_LIT: case SM1_SGN:
        case SM1_CALLNZ: case SM1_LOOP: case SM1_REP: case SM1_IF: case SM1_IFC:
        case SM1_BREAKC: case SM1_BREAKP: case SM1_TEXLDD:
            return 3;
        case SM1_M3x4: case SM1_M4x4:
            return 4;
        case SM1_SINCOS:
            return 8;
        default:
            return 1;
    }
}

struct sm1_budget
{
    const char *profile;
    bool pixel;
    unsigned int major;
    unsigned int arithmetic_slots; /* 0: no separate arithmetic/texture split */
    unsigned int texture_slots;
    unsigned int total_slots;
    unsigned int temps;
    unsigned int float_constants;
};

/* The minimum every device of the profile must offer. */
static const struct sm1_budget sm1_budgets[] =
{
    {"vs_2_0", false, 2, 0, 0, 256, 12, 256},
    {"ps_2_0", true, 2, 64, 32, 96, 12, 32},
    {"vs_3_0", false, 3, 0, 0, 512, 32, 256},
    {"ps_3_0", true, 3, 0, 0, 512, 32, 224},
};

enum sm1_register_type
{
    SM1_REG_TEMP = 0,
    SM1_REG_CONST = 2,
    SM1_REG_CONST2 = 11,
    SM1_REG_CONST3 = 12,
    SM1_REG_CONST4 = 13,
};

static unsigned int sm1_register_type(uint32_t token)
{
    return ((token >> 28) & 0x7) | ((token >> 8) & 0x18);
}

static void check_sm1_budget(const struct sm1_budget *budget, const uint32_t *tokens, size_t count)
{
    unsigned int arithmetic = 0, texture = 0, temps = 0, constants = 0;
    uint32_t expected_version = (budget->pixel ? 0xffff0000u : 0xfffe0000u) | budget->major << 8;
    size_t i = 1;

    if (!count || tokens[0] != expected_version)
        fail("unexpected Direct3D 9 version token %#x", count ? tokens[0] : 0);

    while (i < count)
    {
        uint32_t token = tokens[i];
        unsigned int opcode = token & 0xffff, length, p, first_reg = 0, reg_count;

        if (opcode == SM1_END)
            break;
        if (opcode == SM1_COMMENT)
        {
            i += 1 + ((token >> 16) & 0x7fff);
            continue;
        }
        length = (token >> 24) & 0xf;
        if (i + 1 + length > count)
            fail("truncated Direct3D 9 bytecode");

        if (opcode == SM1_TEX || opcode == SM1_TEXKILL || opcode == SM1_TEXLDD || opcode == SM1_TEXLDL)
            texture += sm1_slots(opcode);
        else
            arithmetic += sm1_slots(opcode);

        /* Every token after the opcode is a register, except the usage token of dcl and
         * the immediate values of def, defi and defb. */
        reg_count = length;
        if (opcode == SM1_DCL)
            first_reg = 1;
        else if (opcode == SM1_DEF || opcode == SM1_DEFI || opcode == SM1_DEFB)
            reg_count = length ? 1 : 0;
        for (p = first_reg; p < reg_count; ++p)
        {
            uint32_t param = tokens[i + 1 + p];
            unsigned int type = sm1_register_type(param), index = param & 0x7ff;

            if (type == SM1_REG_TEMP && index + 1 > temps)
                temps = index + 1;
            else if (type == SM1_REG_CONST && index + 1 > constants)
                constants = index + 1;
            else if (type == SM1_REG_CONST2 || type == SM1_REG_CONST3 || type == SM1_REG_CONST4)
                fail("constant register bank %u is not available in %s", type, budget->profile);
        }
        i += 1 + length;
    }
    if (i >= count)
        fail("Direct3D 9 bytecode has no end token");

    if (budget->arithmetic_slots)
    {
        if (arithmetic > budget->arithmetic_slots)
            fail("%s allows %u arithmetic instruction slots, the shader needs %u",
                    budget->profile, budget->arithmetic_slots, arithmetic);
        if (texture > budget->texture_slots)
            fail("%s allows %u texture instruction slots, the shader needs %u",
                    budget->profile, budget->texture_slots, texture);
    }
    if (arithmetic + texture > budget->total_slots)
        fail("%s allows %u instruction slots, the shader needs %u",
                budget->profile, budget->total_slots, arithmetic + texture);
    if (temps > budget->temps)
        fail("%s allows %u temporary registers, the shader needs %u", budget->profile, budget->temps, temps);
    if (constants > budget->float_constants)
        fail("%s allows %u float constant registers, the shader uses %u",
                budget->profile, budget->float_constants, constants);
}

/* ---- outputs ---- */

static bool valid_identifier(const char *s)
{
    if (!*s || (*s >= '0' && *s <= '9'))
        return false;
    for (; *s; ++s)
    {
        if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_'))
            return false;
    }
    return true;
}

static void write_header(const char *path, const char *name, const char *profile, const char *entry,
        const unsigned char *code, size_t size)
{
    struct text t = {0};
    const char *base = strrchr(g_source_path, '/');
    size_t i;

    text_append(&t, "// Generated by hlslc from %s (%s, entry %s). Do not edit.\n",
            base ? base + 1 : g_source_path, profile, entry);
    text_append(&t, "#pragma once\n\n");
    /* Aligned so Direct3D 9 can read the tokens as DWORDs. */
    text_append(&t, "#ifdef __cplusplus\nalignas(4) static const unsigned char %s[%zu] = {\n", name, size);
    text_append(&t, "#else\nstatic _Alignas(4) const unsigned char %s[%zu] = {\n#endif\n", name, size);
    for (i = 0; i < size; ++i)
        text_append(&t, "%s0x%02x,%s", i % 16 ? " " : "    ", code[i], i % 16 == 15 || i + 1 == size ? "\n" : "");
    text_append(&t, "};\n");
    write_file(path, t.data, t.size);
    free(t.data);
}

static void append_make_path(struct text *t, const char *path)
{
    for (; *path; ++path)
    {
        if (*path == ' ' || *path == '#')
            text_append(t, "\\");
        else if (*path == '$')
            text_append(t, "$");
        text_append(t, "%c", *path);
    }
}

static void write_depfile(const char *path, const char *target, const struct include_state *state)
{
    struct text t = {0};
    size_t i, j;

    append_make_path(&t, target);
    text_append(&t, ": \\\n  ");
    append_make_path(&t, g_source_path);
    for (i = 0; i < state->file_count; ++i)
    {
        bool seen = false;

        for (j = 0; j < i; ++j)
            seen |= !strcmp(state->files[i].path, state->files[j].path);
        if (seen)
            continue;
        text_append(&t, " \\\n  ");
        append_make_path(&t, state->files[i].path);
    }
    text_append(&t, "\n");
    write_file(path, t.data, t.size);
    free(t.data);
}

static void usage(void)
{
    fputs("usage: hlslc -T <profile> [-E <entry>] [-D NAME[=VALUE]]... [-I <dir>]...\n"
          "             [-Fh <header> -Vn <name>] [-Fo <file>] [-Fc <listing>] [-MF <depfile>]\n"
          "             <source.hlsl>\n"
          "       hlslc -batch <list> [-D NAME[=VALUE]]... [-I <dir>]... [-MF <depfile>] <source.hlsl>\n",
          stderr);
    exit(2);
}

/* Accepts both "-X value" and "-Xvalue". */
static const char *option_value(int argc, char **argv, int *i, const char *flag)
{
    size_t n = strlen(flag);

    if (strncmp(argv[*i], flag, n))
        return NULL;
    if (argv[*i][n])
        return argv[*i] + n;
    if (*i + 1 >= argc)
        usage();
    return argv[++*i];
}

struct job
{
    const char *profile, *entry;
    const char *header, *array_name, *raw_out, *listing;
    const struct vkd3d_shader_macro *macros;
    unsigned int macro_count;
};

/* Compiles one variant of the source text and writes its outputs. */
static void compile_job(const struct job *job, const char *text, size_t text_size, struct include_state *includes)
{
    const char *profile = job->profile;
    struct vkd3d_shader_compile_option options[1];
    struct vkd3d_shader_hlsl_source_info hlsl_info;
    struct vkd3d_shader_preprocess_info pp_info;
    struct vkd3d_shader_compile_info info;
    const struct sm1_budget *budget = NULL;
    struct vkd3d_shader_code code;
    char *messages = NULL;
    bool d3d9;
    int ret;

    if (strlen(profile) < 6)
        fail("profile %s is not supported", profile);
    d3d9 = strlen(profile) == 6 && profile[3] >= '1' && profile[3] <= '3';
    if (d3d9)
    {
        size_t b;

        for (b = 0; b < sizeof(sm1_budgets) / sizeof(sm1_budgets[0]); ++b)
        {
            if (!strcmp(sm1_budgets[b].profile, profile))
                budget = &sm1_budgets[b];
        }
        if (!budget)
            fail("Direct3D 9 profile %s is not supported (use vs_2_0, ps_2_0, vs_3_0 or ps_3_0)", profile);
    }
    else if (!strncmp(profile, "gs_", 3))
    {
        fail("geometry shaders are not supported by this compiler");
    }
    else if (strncmp(profile + 2, "_4_0", 4) && strncmp(profile + 2, "_4_1", 4) && strncmp(profile + 2, "_5_0", 4))
    {
        fail("profile %s is not supported", profile);
    }

    memset(&hlsl_info, 0, sizeof(hlsl_info));
    hlsl_info.type = VKD3D_SHADER_STRUCTURE_TYPE_HLSL_SOURCE_INFO;
    hlsl_info.entry_point = job->entry;
    hlsl_info.profile = profile;

    memset(&pp_info, 0, sizeof(pp_info));
    pp_info.type = VKD3D_SHADER_STRUCTURE_TYPE_PREPROCESS_INFO;
    pp_info.next = &hlsl_info;
    pp_info.macros = job->macros;
    pp_info.macro_count = job->macro_count;
    pp_info.pfn_open_include = open_include;
    pp_info.pfn_close_include = close_include;
    pp_info.include_context = includes;

    options[0].name = VKD3D_SHADER_COMPILE_OPTION_API_VERSION;
    options[0].value = VKD3D_SHADER_API_VERSION_1_14;

    memset(&info, 0, sizeof(info));
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.next = &pp_info;
    info.source.code = text;
    info.source.size = text_size;
    info.source_type = VKD3D_SHADER_SOURCE_HLSL;
    info.target_type = d3d9 ? VKD3D_SHADER_TARGET_D3D_BYTECODE : VKD3D_SHADER_TARGET_DXBC_TPF;
    info.options = options;
    info.option_count = 1;
    info.log_level = VKD3D_SHADER_LOG_WARNING;
    info.source_name = g_source_path;

    ret = vkd3d_shader_compile(&info, &code, &messages);
    if (messages && *messages)
        fputs(messages, stderr);
    vkd3d_shader_free_messages(messages);
    if (ret < 0)
        fail("compilation failed (%d)", ret);

    if (d3d9)
    {
        if (code.size % 4)
            fail("Direct3D 9 bytecode size %zu is not a whole number of tokens", code.size);
        size_t tokens = code.size / 4;

        if (sm1_optimize((uint32_t *)code.code, &tokens))
            code.size = tokens * 4;
        check_sm1_budget(budget, code.code, code.size / 4);
    }
    else
    {
        const char *problem = rz_dxbc_validate(code.code, code.size);

        if (problem)
            fail("the compiled container is unsound: %s", problem);
    }

    if (job->listing)
    {
        struct vkd3d_shader_compile_info asm_info = info;
        struct vkd3d_shader_code asm_code;

        asm_info.next = NULL;
        asm_info.source = code;
        asm_info.source_type = d3d9 ? VKD3D_SHADER_SOURCE_D3D_BYTECODE : VKD3D_SHADER_SOURCE_DXBC_TPF;
        asm_info.target_type = VKD3D_SHADER_TARGET_D3D_ASM;
        messages = NULL;
        ret = vkd3d_shader_compile(&asm_info, &asm_code, &messages);
        vkd3d_shader_free_messages(messages);
        if (ret < 0)
            fail("disassembly failed (%d)", ret);
        write_file(job->listing, asm_code.code, asm_code.size);
        vkd3d_shader_free_shader_code(&asm_code);
    }
    if (job->raw_out)
        write_file(job->raw_out, code.code, code.size);
    if (job->header)
        write_header(job->header, job->array_name, profile, job->entry, code.code, code.size);

    vkd3d_shader_free_shader_code(&code);
}

/* One batch line: "<profile> <entry> <raw output> [NAME=VALUE]...", the macros after the -D ones. */
static void parse_batch_line(char *line, unsigned int line_number, struct job *job,
        const struct vkd3d_shader_macro *defines, unsigned int define_count)
{
    struct vkd3d_shader_macro *macros;
    char *fields[3], *word, *save = NULL;
    unsigned int n = 0, count = define_count;

    for (word = strtok_r(line, " \t\r", &save); word && n < 3; word = strtok_r(NULL, " \t\r", &save))
        fields[n++] = word;
    if (n < 3)
        fail("batch line %u: expected <profile> <entry> <output> [NAME=VALUE]...", line_number);
    macros = xmalloc((define_count + strlen(save ? save : "") / 2 + 2) * sizeof(*macros));
    memcpy(macros, defines, define_count * sizeof(*macros));
    for (; word; word = strtok_r(NULL, " \t\r", &save))
    {
        char *eq = strchr(word, '=');

        if (eq)
            *eq++ = 0;
        if (!valid_identifier(word))
            fail("batch line %u: bad macro name %s", line_number, word);
        macros[count].name = word;
        macros[count].value = eq ? eq : "1";
        ++count;
    }
    memset(job, 0, sizeof(*job));
    job->profile = fields[0];
    job->entry = fields[1];
    job->raw_out = fields[2];
    job->macros = macros;
    job->macro_count = count;
}

int main(int argc, char **argv)
{
    const char *depfile = NULL, *source = NULL, *batch = NULL;
    struct include_state includes = {0};
    struct vkd3d_shader_macro *macros;
    struct job single = {.entry = "main"};
    unsigned int macro_count = 0;
    char *text;
    size_t text_size;
    int i;

    macros = xmalloc(argc * sizeof(*macros));
    includes.dirs = xmalloc(argc * sizeof(*includes.dirs));

    for (i = 1; i < argc; ++i)
    {
        const char *a = argv[i];
        const char *value = NULL;
#define OPTION(flag) (value = option_value(argc, argv, &i, flag))
        if (OPTION("-batch"))
            batch = value;
        else if (OPTION("-T"))
            single.profile = value;
        else if (OPTION("-E"))
            single.entry = value;
        else if (OPTION("-Fh"))
            single.header = value;
        else if (OPTION("-Fo"))
            single.raw_out = value;
        else if (OPTION("-Fc"))
            single.listing = value;
        else if (OPTION("-Vn"))
            single.array_name = value;
        else if (OPTION("-MF"))
            depfile = value;
        else if (OPTION("-I"))
            includes.dirs[includes.dir_count++] = value;
        else if (OPTION("-D"))
        {
            char *def = xstrdup(value), *eq = strchr(def, '=');

            if (eq)
                *eq++ = 0;
            macros[macro_count].name = def;
            macros[macro_count].value = eq ? eq : "1";
            ++macro_count;
        }
        else if (a[0] == '-')
        {
            fprintf(stderr, "hlslc: unknown option %s\n", a);
            usage();
        }
        else if (source)
            usage();
        else
            source = a;
#undef OPTION
    }
    if (!source || (!single.profile && !batch))
        usage();
    g_source_path = source;

    if (batch)
    {
        char *list, *line, *save = NULL;
        const char *first_output = NULL;
        unsigned int line_number = 0;
        size_t list_size;

        if (single.profile || single.header || single.raw_out || single.listing)
            fail("-batch takes its profiles and outputs from the list");
        if (!read_file(batch, &list, &list_size))
            fail("cannot read the batch list %s: %s", batch, strerror(errno));
        list = realloc(list, list_size + 1);
        list[list_size] = 0;
        if (!read_file(source, &text, &text_size))
            fail("cannot read the source: %s", strerror(errno));
        for (line = strtok_r(list, "\n", &save); line; line = strtok_r(NULL, "\n", &save))
        {
            struct job job;

            ++line_number;
            if (!line[strspn(line, " \t\r")])
                continue;
            parse_batch_line(line, line_number, &job, macros, macro_count);
            g_batch_output = job.raw_out;
            compile_job(&job, text, text_size, &includes);
            g_batch_output = NULL;
            if (!first_output)
                first_output = job.raw_out;
            free((void *)job.macros);
        }
        if (!first_output)
            fail("the batch list %s is empty", batch);
        if (depfile)
            write_depfile(depfile, first_output, &includes);
        return 0;
    }

    if (!single.header && !single.raw_out && !single.listing)
        fail("nothing to write: give -Fh, -Fo or -Fc");
    if (single.header && !single.array_name)
        fail("-Fh needs -Vn <array name>");
    if (single.array_name && !valid_identifier(single.array_name))
        fail("-Vn %s is not a C identifier", single.array_name);
    if (!read_file(source, &text, &text_size))
        fail("cannot read the source: %s", strerror(errno));
    single.macros = macros;
    single.macro_count = macro_count;
    compile_job(&single, text, text_size, &includes);
    if (depfile)
        write_depfile(depfile, single.header ? single.header : single.raw_out ? single.raw_out : single.listing,
                &includes);
    return 0;
}
