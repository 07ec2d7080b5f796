/** @file
 *  A ring buffer of bytes. No call blocks or locks: users on different threads hold the record's mutex. */
#ifndef KEL_FIFO_H
#define KEL_FIFO_H

#include <kel/api.h>
#include <pthread.h>

KEL_BEGIN_DECLS

/** A ring and its positions. */
typedef struct Fifo {
    uint8_t *buffer;
    uint32_t size; /**< A power of two. */
    uint32_t in;   /**< Bytes ever put; wraps. */
    uint32_t out;  /**< Bytes ever taken; wraps. */
    pthread_mutex_t mutex;
} Fifo;

/** Makes a ring over the caller's buffer. @return The ring, or null when memory is short. */
KEL_API Fifo *fifo_init(void *buffer, unsigned size);
/** Makes a ring with a buffer of its own. @return The ring, or null when memory is short. */
KEL_API Fifo *fifo_alloc(unsigned size);
/** Frees the ring and its buffer, which must have come from malloc(). */
KEL_API void fifo_free(Fifo *fifo);
/** Stores as many bytes as fit. @return Their count. */
KEL_API unsigned __fifo_put(Fifo *fifo, const void *data, unsigned len);
/** Takes up to @p len bytes. @return Their count. */
KEL_API unsigned __fifo_get(Fifo *fifo, void *data, unsigned len);

KEL_END_DECLS

#endif
