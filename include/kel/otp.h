/** @file
 *  Factory data of the device: the commands of the one-time-programmable memory (hash, hardware TEE switch, hardware
 *  security version, language), which a product's own back-end serves, and the reads of the crypto chip (hardware id,
 *  language, user attribute). Every call is thread-safe; a crypto-chip read is one driver request. */
#ifndef KEL_OTP_H
#define KEL_OTP_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The commands of KEL_otpCmd(). */
typedef enum OtpCommand {
    OTP_CMD_SET_HASH = 0,
    OTP_CMD_HASH_WRITABLE = 1,
    OTP_CMD_ENABLE_HTEE = 2,
    OTP_CMD_HTEE_ENABLED = 3,
    OTP_CMD_SET_LANG = 7,
    OTP_CMD_LANG_WRITABLE = 8,
    OTP_CMD_GET_LANG = 9,
    OTP_CMD_GET_ERR_MSG = 10, /**< Input: a 32-bit result code; output: its name, at most 128 bytes. */
    OTP_CMD_HW_SEC_VER_WRITABLE = 11,
    OTP_CMD_SET_HW_SEC_VER = 12,
    OTP_CMD_GET_HW_SEC_VER = 13,
    OTP_CMD_IS_REGISTERED = 14 /**< Output: a 32-bit word, 1 when a back-end serves the commands. */
} OtpCommand;

/** The results of KEL_otpCmd(). */
typedef enum OtpErrorCode {
    OEC_SUCC = 0,
    OEC_FAIL = 1,
    OEC_ARG_INVALID = 2,
    OEC_CMD_INVALID = 3, /**< Outside the set, or not served. */
    OEC_OTP_LOCKED = 4,
    OEC_GET_CRYPTO_FAIL = 5,
    OEC_LANG_MISMATCH = 6,
    OEC_NOT_ERR_CODE = 7
} OtpErrorCode;

/** One entry of otp_err_msg. */
typedef struct OtpErrMsg {
    int32_t code;
    const char *name; /**< "OEC_SUCC" ... */
    uint8_t reserved[508];
} OtpErrMsg;

/** The names of the result codes, in their order. */
KEL_API extern const OtpErrMsg otp_err_msg[8];

/** Start-up step: forgets any back-end. @return 0. */
KEL_API int KEL_otpInit(void);
/** Shut-down step: the same. @return 0. */
KEL_API int KEL_otpDeinit(void);
/** @return 0 when a back-end serves the commands, -1 when none does. */
KEL_API int KEL_otpIsExist(void);
/** Runs @p command (an OtpCommand) with the caller's buffers. @return An OtpErrorCode, or the back-end's result. */
KEL_API int KEL_otpCmd(uint32_t command, const void *input, uint32_t inputLength, void *output, uint32_t *outputLength);
/** Writes the factory language's name ("SimpChinese", "English") into @p buffer, which holds at least 17 bytes.
 *  @return 0, or -1 when no back-end serves it or the language is not set or not known. */
KEL_API int KEL_getLanguageInfo(char *buffer);

/** A buffer of the crypto chip's reads. */
typedef struct CryptBuffer {
    void *data;
    uint32_t length;
} CryptBuffer;

/** Reads the crypto chip's hardware id. @return 0, also on a board without the chip (the buffer is then untouched);
 *  -1 for a null or empty buffer, or when the driver refuses. */
KEL_API int KEL_cryptGetHwid(CryptBuffer *buffer);
/** Reads the crypto chip's language text, as KEL_cryptGetHwid() does. */
KEL_API int KEL_cryptGetLanguage(CryptBuffer *buffer);
/** Reads the crypto chip's user attribute: non-zero when set. @return 0, also on a board without the chip (the word is
 *  then untouched); -1 when the driver refuses. */
KEL_API int KEL_cryptGetUserAttr(uint32_t *attribute);

KEL_END_DECLS

#endif
