// Blocks for the slave chip's eMMC. A raw image is written block by block; a sparse image can only be expanded whole,
// so its blocks are collected into a buffer of the partition's size and written at its last block.
#include "base/buffer.h"
#include "base/lasting.h"
#include "serial/upgrade/local.h"

#include <kel/slave_storage.h>

#include <cstring>

namespace kel::upgrade {
namespace {

/// The file header of a sparse image: its magic, version 1.0, a 28-byte file header and 12-byte chunk headers.
constexpr uint8_t kSparseHeader[] = {0x3A, 0xFF, 0x26, 0xED, 0x01, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x0C, 0x00};

struct SparseImage {
    bool collecting = false;
    /// A collection failed: its later blocks must not reach the eMMC as raw data.
    bool refused = false;
    uint32_t position = 0;
    uint32_t target = 0;
    Buffer<> buffer;
};
constinit Lasting<SparseImage> sparse;

void abandon()
{
    sparse->buffer = {};
    sparse->collecting = false;
    sparse->refused = true;
}

int start(const Info& info, Caller caller)
{
    sparse->buffer = Buffer<>{info.location};
    if (!sparse->buffer) {
        abandon();
        return fail(caller, "pTmpBuf malloc failed\n");
    }
    sparse->target = info.target;
    return 0;
}

/// Bounded by the buffer, whatever the later records say the partition's size is.
int append(const void* data, uint32_t length, Caller caller)
{
    if (length > sparse->buffer.size() - sparse->position) {
        abandon();
        return fail(caller, "sparse image is larger than its partition\n");
    }
    memcpy(sparse->buffer.data() + sparse->position, data, length);
    sparse->position += length;
    return 0;
}

int finish(const Info& info, Caller caller)
{
    if (sparse->position != info.location) {
        logError(caller, "curPos[%d] != info->tx1.partSize[%d]\n", static_cast<int>(sparse->position),
                 static_cast<int>(info.location));
        abandon();
        return OSA_EFAIL;
    }
    const int result =
        KEL_slvEmmcSparseWrite(sparse->buffer.data(), static_cast<int>(sparse->position), sparse->target);
    if (result < 0) {
        logError(caller, "KEL_slvEmmcWrite failed\n");
        abandon();
        return result;
    }
    sparse->buffer = {};
    sparse->collecting = false;
    return result;
}

} // namespace

int writeSlaveEmmc(const Info& info, const void* data, uint32_t length, Caller caller)
{
    if (!data && length > 0)
        return fail(caller, "data is NULL\n");
    const uint32_t state = info.mode;
    if (state == UPGRADE_PACKET_FIRST || state == UPGRADE_PACKET_WHOLE) {
        sparse->collecting = length >= sizeof kSparseHeader && memcmp(data, kSparseHeader, sizeof kSparseHeader) == 0;
        sparse->refused = false;
        sparse->position = 0;
        sparse->buffer = {};
        logLine(Level::Info, "sparseFlag = %d\n", sparse->collecting ? 1 : 0);
    }
    if (!sparse->collecting) {
        if (sparse->refused)
            return fail(caller, "sparse image failed, waiting for its first block\n");
        const int result = KEL_slvEmmcRawWrite(data, static_cast<int>(length), info.target);
        if (result < 0)
            logError(caller, "KEL_slvEmmcWrite failed\n");
        return result;
    }
    switch (state) {
    case UPGRADE_PACKET_FIRST:
        return start(info, caller) == 0 ? append(data, length, caller) : OSA_EFAIL;
    case UPGRADE_PACKET_MIDDLE:
        return append(data, length, caller);
    case UPGRADE_PACKET_LAST:
        return append(data, length, caller) == 0 ? finish(info, caller) : OSA_EFAIL;
    case UPGRADE_PACKET_WHOLE:
        if (start(info, caller) != 0 || append(data, length, caller) != 0)
            return OSA_EFAIL;
        return finish(info, caller);
    default:
        return 0;
    }
}

void dropSparseImage()
{
    *sparse = {};
}

} // namespace kel::upgrade
