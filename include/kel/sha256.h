/** @file
 *  SHA-256 digests: an incremental interface, the block transform, a one-shot digest, and a read-out of the state as it
 *  stands. The context is the caller's; calls on different contexts may run at once.
 *
 *  The context counts the message in a 32-bit byte count, and the padding carries that count in bits modulo 2^32 with
 *  the upper 32 bits of the length field 0: digests are the standard ones for messages below 512 MiB. */
#ifndef KEL_SHA256_H
#define KEL_SHA256_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** An incremental digest. */
typedef struct Sha256Ctx {
    uint32_t totalLength;   /**< Bytes absorbed in whole 64-byte blocks. */
    uint32_t pendingLength; /**< Bytes waiting in `block`, 0 to 63. */
    uint8_t block[128];     /**< Room for two blocks, so that the padding always fits. */
    uint32_t state[8];      /**< H0 to H7. */
} Sha256Ctx;

/** The 64 round constants. */
KEL_API extern const uint32_t sha256_k[64];
/** The initial hash values. */
KEL_API extern const uint32_t sha256_h0[8];

/** Starts a digest: the initial state, nothing absorbed. */
KEL_API void sha256_init(Sha256Ctx *ctx);
/** Absorbs `length` bytes. */
KEL_API void sha256_update(Sha256Ctx *ctx, const void *data, uint32_t length);
/** Pads, finishes and writes the 32-byte digest. The context must be started again before further use. */
KEL_API void sha256_final(Sha256Ctx *ctx, uint8_t *digest);
/** Compresses `blocks` consecutive 64-byte blocks into the state; a count of 0 or less does nothing. */
KEL_API void sha256_transf(Sha256Ctx *ctx, const uint8_t *data, int blocks);
/** The digest of `length` bytes. */
KEL_API void sha256(const void *data, uint32_t length, uint8_t *digest);
/** Writes the eight state words big-endian, H0 first, as they stand: no padding, and the pending bytes are not
 *  absorbed. The context is unchanged, so the caller may go on updating it. */
KEL_API void sha256_noPad(const Sha256Ctx *ctx, uint8_t *digest);

KEL_END_DECLS

#endif
