// What the reserved-memory back-ends of the chip families share: the platform, the address that a size query keeps
// for exMalloc, the video daemon's stop, and mappings of the media memory.
#pragma once

#include "base/log.h"

#include <kel/system.h>

#include <cstddef>
#include <cstdint>

namespace kel::memory {

struct Platform {
    int dsp;      ///< The SoC type.
    int category; ///< The product category.
};
Platform platform();

constexpr uint32_t kPage = 4096;

/// The mapping, or the video daemon's address, that a size query kept for exMalloc. Never cleared.
void keep(void* address);
void* kept();

/// The video daemon's message: channel, command, and the command's fields.
struct FerrowMsg {
    uint32_t channel;
    uint32_t command;
    uint32_t words[64];
};
static_assert(sizeof(FerrowMsg) == 264);

constexpr uint32_t kStopMedia = 15;  ///< Stop encoding and capture, and give the media memory up.
constexpr uint32_t kFreeMemory = 31; ///< The free media memory: address in word 2, length in word 3 of the reply.

/// Sends the command on channel 0 and waits for the reply, which must carry the command back. 0, or -1 after
/// logging under the caller's name.
int askVideoDaemon(uint32_t command, FerrowMsg& reply, Caller caller = {});
/// Asks the video daemon to stop, where only the send's result counts: the reply is not looked at.
int sendStop();

/// Maps `length` bytes of a memory node at a physical address, shared and writable, through a descriptor opened with
/// O_SYNC and closed again. With `stepDown`, a mapping that the kernel refuses for want of memory is tried again
/// 5 MiB shorter while it is longer than that, and `length` tells what was mapped. Null after logging.
void* mapMemory(const char* node, uint64_t address, uint32_t& length, bool stepDown, Caller caller = {});

/// Reserves `size` bytes of address space that nothing else can take, to be mapped over piece by piece.
void* reserveRange(size_t size);
/// Maps `length` bytes of the open memory node at `address` over the reserved range at `at`. False when it failed.
bool mapOver(int fd, void* at, uint64_t address, size_t length);

/// The size queries and reservations of the chip families, each logging under its own name.
uint32_t System_getMaxExtMemMMZ();
uint32_t System_getMaxExtMemHi3519V101();
uint32_t System_getMaxExtMemHi3519AV100();
uint32_t System_getMaxBufMemHi3519V101();
uint32_t System_getMaxBufMemHi3516DV300();
uint32_t System_getMaxBufMemHi3559AV100();
uint32_t System_getHi3559AV100FreeMMZ();
uint32_t System_getMaxExtMemHi351xV2();
uint32_t System_getMaxExtMemQX7200();
/// The MMZ area mapped at its base; with `stopAfter`, the video daemon is then asked to stop.
void* System_exMallocHi351xMMZ(uint32_t length, bool stopAfter);
void* System_exMallocHi351xV2();
void* System_exMallocQX7200(uint32_t length);
void* System_exMallocDM814xIPC(uint32_t length);
void* System_exMallocDM814xSD(uint32_t length);
void* System_exMallocCorvx(uint32_t length);
void* System_exMallocApq8053(uint32_t length);

} // namespace kel::memory
