// The bridge service's start-up file, rsbridgeinit.conf: the bridges it makes at the next start, their members and STP.
#pragma once

#include "base/log.h"

#include <cstddef>

namespace kel::net {

inline constexpr char kBridgeConfig[] = "/mnt/mtd/Config/rsbridgeinit.conf";
inline constexpr size_t kBridgeConfigLineSize = 128;

/// The lines of the file that an update keeps: those of the keys that the bridge service knows.
struct BridgeConfig {
    static constexpr size_t kMostLines = 34;
    char lines[kMostLines][kBridgeConfigLineSize];
    size_t count = 0;
};

/// Reads the file, making it first when there is none.
bool readBridgeConfig(BridgeConfig& config, Caller caller = {});

/// Writes the file again from `config`, with a key set to `value`: "stp_state" and "BRIDGES" once for every bridge, any
/// other key for bridge `index`.
int writeBridgeConfig(const BridgeConfig& config, int index, const char* key, const char* value, Caller caller = {});

} // namespace kel::net
