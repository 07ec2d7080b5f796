/** @file
 *  The external GM crypto module: a USB key, a crypto SD card or the software implementation. The module present is
 *  found on each call, its library under /usr/lib is loaded for the life of an interface object, and the device's
 *  certificate public keys are offered to the module's manager. Calls on different objects may run at once. */
#ifndef KEL_GM_CRYPTO_H
#define KEL_GM_CRYPTO_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The module's manager factory: a zero-filled 256-byte buffer and where the manager goes. @return 0 on success. */
typedef int (*GMCryptoManagerFactory)(void *buffer, void **manager);
/** The module's other factories, handed to the caller as found. */
typedef void *(*GMCryptoFactory)(void);

/** What creatGMCryptoInterface() hands out. */
typedef struct GMCryptoInterface {
    void *priv;                                /**< The library's record; the caller leaves it alone. */
    GMCryptoManagerFactory getGMCryptoManager; /**< Null when the library lacks it. */
    GMCryptoFactory getGMAsymmetricCrypto2;    /**< Null when the library lacks it. */
    GMCryptoFactory createGMSymmetricCrypto2;  /**< Null when the library lacks it. */
} GMCryptoInterface;

/** The module found. Both 0: none. */
typedef struct GMCryptoHarInfo {
    uint32_t cryptoType; /**< 1 USB key, 2 crypto SD card, 3 software. */
    uint32_t prodType;   /**< The module's maker: 1, 2, or 0 for the software implementation. */
} GMCryptoHarInfo;

/** Loads the library of the module found and hands out its factories. Its manager's word 8 then reads the device's
 *  certificate keys with GMCrypto_getCertPublicKeyByIdInner(). @return 0, or -1 with `*object` untouched. */
KEL_API int creatGMCryptoInterface(GMCryptoInterface **object);
/** Unloads the library, frees the object and clears `*object`. */
KEL_API void releaseGMCryptoInterface(GMCryptoInterface **object);
/** Finds the module present without loading its library. */
KEL_API int getGMCrypetoHarInfo(GMCryptoHarInfo *info);
/** Reads the 64-byte public key of device `id` from its certificate file: key type 0 the signing key, 1 the
 *  encryption key. An id that names another folder is refused. */
KEL_API int GMCrypto_getCertPublicKeyByIdInner(void *manager, const char *id, uint32_t keyType, uint8_t *key);
/** Converts `length` hexadecimal characters (an even count, all present) into length / 2 bytes. */
KEL_API int GMCrypto_palStrtoh(const char *text, int length, uint8_t *bytes);

KEL_END_DECLS

#endif
