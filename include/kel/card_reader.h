/** @file
 *  The contact-less IC-card reader of door stations and access-control devices, which hangs on the board's
 *  micro-controller.
 *
 *  The card operations are requests to the micro-controller through the process's link (kel/mcu.h); the secret key
 *  and the number of readers go through the misc node. The object is the process's one for reader 0. putCardNo,
 *  setConfig and setCardStatus hold the object's lock around their request; readCard and readPassword take none,
 *  since the driver serialises the requests. Card passwords and keys are never logged. */
#ifndef KEL_CARD_READER_H
#define KEL_CARD_READER_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The most bytes of a card number that the driver hands over at once. */
enum { ICCARD_NUMBER_BYTES = 44 };

/** What createICCard() reads. */
typedef struct ICCardDesc {
    int32_t index; /**< The reader. Only reader 0 exists. */
} ICCardDesc;

/** A card number, as text. */
typedef struct ICCardNo {
    uint8_t value;  /**< The caller's: putCardNo sends it first, before the number's bytes. */
    uint8_t length; /**< The number of hexadecimal characters in @p text. */
    char text[254]; /**< Lower-case hexadecimal, two characters per byte; readCard ends it with a NUL. */
} ICCardNo;

/** A card's password block. */
typedef struct ICCardPassword {
    uint8_t data[32];
    uint32_t length; /**< The bytes that the reader gave. */
} ICCardPassword;

/** The reader's configuration. */
typedef struct ICCardConfig {
    uint32_t selector; /**< Only 0 is sent; any other does nothing. */
    uint32_t value;    /**< Its low byte is sent. */
    uint16_t first;
    uint16_t second;
} ICCardConfig;

/** A secret key, handed to the driver as it stands. */
typedef struct ICCardKey {
    uint8_t kind; /**< Must be ICCARD_KEY_KIND. */
    uint8_t data[31];
} ICCardKey;

enum { ICCARD_KEY_KIND = 10 };

typedef struct ICCard ICCard;

/** The card reader. Without a micro-controller only the key's slot is set; test a slot before calling it. Every
 *  operation gives -1 for a null object or argument. */
struct ICCard {
    void *priv;
    /** Counts one more holder. @return 0, or -1. */
    int (*addRef)(ICCard *thiz);
    /** Drops a holder; the last frees the object and gives back its link to the micro-controller, so that the next
     *  create makes another. @return 0, or -1 when no holder is left. */
    int (*release)(ICCard *thiz);
    void *reserved;
    /** Does nothing. @return 0. */
    int (*open)(ICCard *thiz);
    /** Does nothing. @return 0. */
    int (*close)(ICCard *thiz);
    /** Tells the reader the card's status, which its firmware defines. @return The driver's result. */
    int (*setCardStatus)(ICCard *thiz, uint32_t status);
    /** Loads the card's secret key into the driver. @return The driver's result, or -1 when the key's kind is not
     *  ICCARD_KEY_KIND. */
    int (*setCardSecretKey)(ICCard *thiz, const ICCardKey *key);
    /** Hands a card number to the reader: @p cardNo's value, then the bytes of its length / 2 pairs of characters.
     *  @return The first word of what the reader left in those bytes, or -1 when the driver refuses. */
    int (*putCardNo)(ICCard *thiz, const ICCardNo *cardNo);
    /** Reads the presented card's password block. @return 0, or -1 when the driver refuses, gives nothing, or counts
     *  more bytes than the block holds (the length is then left as it was). */
    int (*readPassword)(ICCard *thiz, ICCardPassword *password);
    /** Sets the reader's configuration. @return 0, or -1 when the driver refuses. */
    int (*setConfig)(ICCard *thiz, const ICCardConfig *config);
    /** Waits, without end, for a card, asking every 100 ms while the driver refuses or has none, and gives its
     *  number in @p cardNo. The number is logged.
     *  @return 0, or -1 when the driver gives more than ICCARD_NUMBER_BYTES bytes (nothing is written). */
    int (*readCard)(ICCard *thiz, ICCardNo *cardNo);
};

/** The number of readers that the driver reports. @return It, or 0 when the driver refuses. */
KEL_API int getICCardCount(void);
/** Hands out the reader's object; a second create gives the same object with one more reference.
 *  @param desc An ICCardDesc.
 *  @return 0, or -1 for a null pointer, a reader other than 0, or when memory is short. */
KEL_API int createICCard(const void *desc, ICCard **card);

KEL_END_DECLS

#endif
