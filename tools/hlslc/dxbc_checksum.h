/* DXBC container checks shared by the shader compiler driver and its tests. */
#ifndef RZ_DXBC_CHECKSUM_H
#define RZ_DXBC_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Byte offset of the 16-byte checksum in a container, and of the first byte it covers. */
#define RZ_DXBC_CHECKSUM_OFFSET 4u
#define RZ_DXBC_HASHED_OFFSET 20u

/* Checksum of a container: the MD5 variant computed over bytes [20, size). The four
 * words are in the order they are stored after the magic. size must be >= 20. */
void rz_dxbc_checksum(const void *container, size_t size, uint32_t out[4]);

/* Checks a whole container: magic, version, declared size, chunk table bounds and the
 * stored checksum. Returns NULL when sound, otherwise a short reason. */
const char *rz_dxbc_validate(const void *container, size_t size);

#ifdef __cplusplus
}
#endif

#endif
