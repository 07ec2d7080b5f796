// What the tests of the PTZ command channel share.
#pragma once

#include "sim/serial/ptz_controller.h"
#include "tests/test.h"

#include <kel/ptz_state.h>

#include <cerrno>
#include <semaphore.h>
#include <thread>

inline ViscaCommHandle* openChannel(uint32_t channel = 0, uint32_t createFlag = 0)
{
    const ViscaCommDesc desc{.createFlag = createFlag, .channel = channel};
    ViscaCommHandle* handle = nullptr;
    EXPECT_EQ(KEL_commViscaInit(&desc, &handle), 0);
    return handle;
}

/// Boots a board on which the test plays the PTZ-control side itself.
inline ViscaCommHandle* bootAndCreate(const Board& board)
{
    board.boot();
    return openChannel(0, 1);
}

/// The shared block, by offset.
template <class Field = uint32_t>
Field& inBlock(ViscaCommHandle* handle, size_t offset)
{
    return *reinterpret_cast<Field*>(reinterpret_cast<uint8_t*>(handle->block) + offset);
}

/// A word of the ring read under the ring's own lock, which the library's threads hold while they change it.
inline uint32_t inRing(ViscaCommHandle* handle, size_t offset)
{
    sem_t& lock = inBlock<sem_t>(handle, 0);
    while (sem_wait(&lock) != 0 && errno == EINTR) {
    }
    const uint32_t value = inBlock(handle, offset);
    sem_post(&lock);
    return value;
}

inline Bytes blockBytes(ViscaCommHandle* handle, size_t offset, size_t size)
{
    return bytesAt(&inBlock<uint8_t>(handle, offset), size);
}

/// Two chips, with the dome on the slave as channel 1.
inline Board domeOnSlave()
{
    const Board board = Board::twoChipCamera();
    board.chip(1).part<Identity>().setItem(19, 3);
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 1, 41, 0, 3}});
    return board;
}
