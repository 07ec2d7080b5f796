// Reading and writing the FPGA's flash chip.
#pragma once

#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/log.h"

namespace kel::fpga_flash {

struct Info {
    uint32_t driverWords[2];
    uint32_t pageSize;
    uint32_t blockSize;
};

/// Gives the driver's result, or -1 for sizes that no chip has.
int getInfo(FileRef chip, Info& info);

/// Reads in whole units, as the driver wants, and stores no more than `into` holds.
bool readUnits(FileRef chip, Bytes into, uint32_t offset, uint32_t unit, Caller caller = {});

/// Writes the blocks that differ from the chip. False, and logged, when memory is short.
class Writer {
public:
    Writer(FileRef chip, const Info& info, Caller caller = {});

    explicit operator bool() const { return static_cast<bool>(page_); }
    /// Gives the number of bytes that are known to be in the chip: all, unless something failed.
    size_t write(ConstBytes data, uint32_t offset) const;

private:
    size_t updateBlocks(ConstBytes data, uint32_t offset) const;
    bool updateBlock(ConstBytes data, uint32_t offset) const;
    bool rewriteBlock(ConstBytes data, uint32_t offset) const;
    bool erase(uint32_t offset) const;
    bool program(ConstBytes data, uint32_t offset) const;

    FileRef chip_;
    Info info_;
    Caller caller_;
    Buffer<> page_;
};

} // namespace kel::fpga_flash
