/* Copy propagation and dead-code removal over Direct3D 9 bytecode (see sm1_optimize.c). */
#ifndef RZ_SM1_OPTIMIZE_H
#define RZ_SM1_OPTIMIZE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Rewrites the token stream in place and updates *count; false (nothing
 * changed) for shaders the pass does not handle. */
bool sm1_optimize(uint32_t *tokens, size_t *count);

#endif
