// The GM crypto modules: the USB device list, the SD cards' identification, and the makers' libraries in /usr/lib.
#pragma once

#include "sim/board.h"

#include <string>

namespace sim {

/// Puts a maker's library at `path` (under /usr/lib): the whole one, or one without its asymmetric factory.
void addGmCryptoLibrary(const Board& board, const std::string& path, bool whole = true);

/// Lists a USB device as the kernel's device list does, with its vendor, product and release.
void listUsbDevice(const Board& board, const std::string& vendorProductRelease);

/// An SD card on the mmc bus, as the kernel shows it: a bus entry that links to the card's folder, which holds its
/// identification and a link back up to the bus.
void insertSdCard(const Board& board, const std::string& name, const std::string& cid);

} // namespace sim
