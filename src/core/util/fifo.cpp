#include <kel/fifo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

Fifo* fifo_init(void* buffer, unsigned size)
{
    return new (std::nothrow) Fifo{static_cast<uint8_t*>(buffer), size, 0, 0, PTHREAD_MUTEX_INITIALIZER};
}

Fifo* fifo_alloc(unsigned size)
{
    std::unique_ptr<Fifo> fifo{fifo_init(nullptr, size)};
    if (!fifo)
        return nullptr;
    // The ring's interface hands out and takes buffers from malloc(): fifo_free() cannot tell ours from a caller's.
    fifo->buffer = static_cast<uint8_t*>(malloc(size)); // malloc(), as the ring's interface says.
    return fifo->buffer ? fifo.release() : nullptr;
}

void fifo_free(Fifo* fifo)
{
    // The caller's buffer of fifo_init() comes from malloc(), as the interface says, and is the ring's to free.
    if (fifo)
        free(fifo->buffer); // free(): the caller's buffer of fifo_init() comes from malloc(), as the interface says.
    delete fifo;
}

unsigned __fifo_put(Fifo* fifo, const void* data, unsigned len)
{
    if (!fifo || !data)
        return 0;
    const auto* from = static_cast<const uint8_t*>(data);
    const uint32_t count = std::min(len, fifo->size - (fifo->in - fifo->out));
    const uint32_t at = fifo->in & (fifo->size - 1);
    const uint32_t beforeWrap = std::min(count, fifo->size - at);
    std::copy_n(from, beforeWrap, fifo->buffer + at);
    std::copy_n(from + beforeWrap, count - beforeWrap, fifo->buffer);
    fifo->in += count;
    return count;
}

unsigned __fifo_get(Fifo* fifo, void* data, unsigned len)
{
    if (!fifo || !data)
        return 0;
    auto* to = static_cast<uint8_t*>(data);
    const uint32_t count = std::min(len, fifo->in - fifo->out);
    const uint32_t at = fifo->out & (fifo->size - 1);
    const uint32_t beforeWrap = std::min(count, fifo->size - at);
    std::copy_n(fifo->buffer + at, beforeWrap, to);
    std::copy_n(fifo->buffer, count - beforeWrap, to + beforeWrap);
    fifo->out += count;
    return count;
}
