#include "storage/fpga_flash/chip.h"

#include <algorithm>

namespace kel::fpga_flash {
namespace {

struct EraseRange {
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(Info) == 16 && sizeof(EraseRange) == 8);

constexpr Request<EraseRange> FPGA_FLASH_IOC_ERASE{0xc0046508};
constexpr Request<Info> FPGA_FLASH_IOCGET_INFO{0xc004650d};

bool check(bool succeeded, const char* step, Caller caller)
{
    if (!succeeded)
        logError(caller, "%s error\n", step);
    return succeeded;
}

Buffer<> allocate(size_t size, Caller caller)
{
    Buffer<> buffer{size};
    if (!buffer)
        logError(caller, "malloc failed \n");
    return buffer;
}

bool readAt(FileRef chip, Bytes into, uint32_t offset, Caller caller)
{
    return check(chip.seek(offset), "lseek", caller) && check(chip.read(into) == std::ssize(into), "read", caller);
}

ConstBytes upTo(size_t limit, ConstBytes data)
{
    return data.first(std::min(limit, data.size()));
}

} // namespace

int getInfo(FileRef chip, Info& info)
{
    const int result = chip.request(FPGA_FLASH_IOCGET_INFO, info);
    if (result < 0)
        return result;
    return info.pageSize > 0 && info.blockSize > 0 && info.blockSize % info.pageSize == 0 ? 0 : OSA_EFAIL;
}

bool readUnits(FileRef chip, Bytes into, uint32_t offset, uint32_t unit, Caller caller)
{
    for (; into.size() >= unit; into = into.subspan(unit), offset += unit) {
        if (!readAt(chip, into.first(unit), offset, caller))
            return false;
    }
    if (into.empty())
        return true;
    const Buffer<> last = allocate(unit, caller);
    if (!last || !readAt(chip, last, offset, caller))
        return false;
    std::copy_n(last.begin(), into.size(), into.begin());
    return true;
}

Writer::Writer(FileRef chip, const Info& info, Caller caller)
    : chip_{chip}, info_{info}, caller_{caller}, page_{allocate(info.pageSize, caller)}
{
}

size_t Writer::write(ConstBytes data, uint32_t offset) const
{
    const uint32_t block = info_.blockSize;
    if (offset != 0 || data.size() <= block)
        return updateBlocks(data, offset);

    // The FPGA loads nothing from a chip whose first page is blank, so that block goes last, and the page last of
    // all: a power cut before it leaves a chip that the FPGA does not load, rather than the start of a broken image.
    if (!erase(0))
        return 0;
    const size_t rest = updateBlocks(data.subspan(block), block);
    const uint32_t page = info_.pageSize;
    const bool last =
        block + rest == data.size() && program(data.subspan(page, block - page), page) && program(data.first(page), 0);
    return last ? data.size() : rest;
}

size_t Writer::updateBlocks(ConstBytes data, uint32_t offset) const
{
    size_t done = 0;
    while (done < data.size()) {
        const uint32_t at = offset + done;
        const ConstBytes inBlock = upTo(info_.blockSize - at % info_.blockSize, data.subspan(done));
        if (!updateBlock(inBlock, at))
            break;
        done += inBlock.size();
    }
    return done;
}

bool Writer::updateBlock(ConstBytes data, uint32_t offset) const
{
    for (size_t done = 0; done < data.size(); done += info_.pageSize) {
        const ConstBytes wanted = upTo(info_.pageSize, data.subspan(done));
        const Bytes found{page_.data(), wanted.size()};
        if (!readAt(chip_, found, offset + done, caller_))
            return false;
        if (!std::ranges::equal(found, wanted))
            return rewriteBlock(data, offset);
    }
    return true;
}

bool Writer::rewriteBlock(ConstBytes data, uint32_t offset) const
{
    const uint32_t inside = offset % info_.blockSize;
    const uint32_t start = offset - inside;
    if (inside == 0)
        return erase(start) && program(data, start);

    const Buffer<> block = allocate(info_.blockSize, caller_);
    if (!block || !readUnits(chip_, block, start, info_.pageSize, caller_))
        return false;
    std::ranges::copy(data, block.begin() + inside);
    return erase(start) && program(block, start);
}

bool Writer::erase(uint32_t offset) const
{
    EraseRange range{offset, info_.blockSize};
    return check(chip_.request(FPGA_FLASH_IOC_ERASE, range) >= 0, "erase", caller_);
}

bool Writer::program(ConstBytes data, uint32_t offset) const
{
    for (size_t done = 0; done < data.size(); done += info_.pageSize) {
        const ConstBytes page = upTo(info_.pageSize, data.subspan(done));
        if (!check(chip_.seek(offset + done), "lseek", caller_) ||
            !check(chip_.write(page) == std::ssize(page), "write", caller_))
            return false;
    }
    return true;
}

} // namespace kel::fpga_flash
