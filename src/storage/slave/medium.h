// Another processor's storage, read and written in whole blocks.
#pragma once

#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/log.h"

namespace kel::slave {

inline constexpr uint32_t kSectorSize = 512;
/// How far a signed and an unsigned 32-bit offset reach.
inline constexpr uint64_t kSignedReach = 1ULL << 31;
inline constexpr uint64_t kUnsignedReach = 1ULL << 32;

class Medium {
public:
    /// Opens the node, and logs a failure.
    static Descriptor openNode(const char* path);

    /// Takes the node over. It stays the caller's when memory is short.
    int adopt(Descriptor& node, uint32_t blockSize, Caller caller = {});
    FileRef node() const { return FileRef{node_.fd()}; }

    /// The length, or -1.
    int read(void* buffer, int length, uint32_t offset, Caller caller = {}) const;
    /// Writes the blocks that differ. 0, or -1.
    int write(const void* buffer, int length, uint32_t offset, uint64_t reach, Caller caller = {}) const;

private:
    int checkStart(uint32_t offset, Caller caller) const;

    Descriptor node_;
    Buffer<> block_;
};

} // namespace kel::slave
