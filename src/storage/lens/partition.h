// The lens partition under the lens file system: its flash, and the whole image read from and written to it.
#pragma once

#include "base/bytes.h"
#include "base/lasting.h"
#include "storage/flash/blocks.h"
#include "storage/lens/lens_fs.h"

namespace kel::lens {

struct State {
    bool initialised = false;
    flash::Partition partition;
    FlashInfo geometry{};
    PartionEntry entry{};
};

/// Empty until the file system is opened, and again after it is closed.
extern Lasting<State> state;

uint32_t partitionSize();

/// Opens the partition "lens" and learns its flash's geometry into `state`.
int openPartition();
/// Writes an empty file system over a partition that does not hold one.
int formatIfForeign();
/// Makes `head` the header of an empty file system.
void setEmpty(GlobalHead& head);

/// Reads the whole partition into `image`, skipping a NAND's bad blocks. `headerOnly`: the blocks that hold files count
/// as lost data only for a user of the image, not for the format check.
int readPartition(Bytes image, bool headerOnly);
/// Erases the partition and writes `image` over it whole.
int writePartition(ConstBytes image);

} // namespace kel::lens
