#include "storage/slave/medium.h"

#include <algorithm>

namespace kel::slave {

Descriptor Medium::openNode(const char* path)
{
    Descriptor node = Descriptor::open(path);
    if (!node)
        KEL_WARN_BARE("open %s fail\n", path);
    return node;
}

int Medium::adopt(Descriptor& node, uint32_t blockSize, Caller caller)
{
    block_ = Buffer<>{blockSize};
    if (!block_)
        return fail(caller, "calloc %#x\n", blockSize);
    node_ = std::move(node);
    return 0;
}

int Medium::checkStart(uint32_t offset, Caller caller) const
{
    if (!node_)
        return fail(caller, "fd not open\n");
    if (offset % block_.size() != 0)
        return fail(caller, "address doesn't  align 0x%zx", block_.size());
    return 0;
}

int Medium::read(void* buffer, int length, uint32_t offset, Caller caller) const
{
    if (checkStart(offset, caller) != 0)
        return OSA_EFAIL;
    const size_t blockSize = block_.size();
    if (length % blockSize != 0)
        return fail(caller, "len doesn't  align 0x%zx", blockSize);
    if (length < 1)
        return length;
    if (!buffer)
        return fail(caller, "buffer is NULL\n");

    uint64_t position = offset;
    for (Bytes rest = bytesAt(buffer, length); !rest.empty(); rest = rest.subspan(blockSize), position += blockSize) {
        if (position >= kSignedReach || !node_.seek(position))
            return fail(caller, "lseek error\n");
        if (node_.read(rest.first(blockSize)) != std::ssize(block_))
            return fail(caller, "read error\n");
    }
    return length;
}

int Medium::write(const void* buffer, int length, uint32_t offset, uint64_t reach, Caller caller) const
{
    if (checkStart(offset, caller) != 0)
        return OSA_EFAIL;
    if (length < 1)
        return 0;
    if (!buffer)
        return fail(caller, "buffer is NULL\n");
    if (uint64_t{offset} + length > reach)
        return fail(caller, "lseek error\n");

    int64_t position = offset;
    for (ConstBytes rest = bytesAt(buffer, length); !rest.empty(); position += block_.size()) {
        const ConstBytes piece = rest.first(std::min(rest.size(), block_.size()));
        rest = rest.subspan(piece.size());

        if (!node_.seek(position))
            return fail(caller, "lseek error\n");
        const ssize_t known = node_.read(block_);
        if (known < 0)
            return fail(caller, "read error\n");
        if (known >= std::ssize(piece) && memcmp(block_.data(), piece.data(), piece.size()) == 0)
            continue;

        std::fill(std::ranges::copy(piece, block_.begin()).out, block_.end(), 0);
        if (!node_.seek(position))
            return fail(caller, "lseek error\n");
        if (node_.write(block_) != std::ssize(block_))
            return fail(caller, "write error\n");
    }
    return 0;
}

} // namespace kel::slave
