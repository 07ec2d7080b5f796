// What the network tests share.
#pragma once

#include "sim/net/links.h"
#include "sim/storage/rtc.h"
#include "tests/test.h"

#include <kel/net.h>

#include <dirent.h>

#include <string>
#include <utility>
#include <vector>

inline constexpr uint32_t kMiscWifiCfg = 0xC0044D09;
inline constexpr uint32_t kMiscWps = 0xC0044D0A;
inline constexpr uint32_t kMiscLongPoe = 0xC0044D30;

inline constexpr char kEth0File[] = "/mnt/mtd/Config/network";
inline constexpr char kEth0Backup[] = "/mnt/backup/Config/network";
inline constexpr char kEth1File[] = "/mnt/mtd/Config/network1";
inline constexpr char kEth1Backup[] = "/mnt/backup/Config/network1";

/// A camera with the folders of the settings files.
inline Board camera()
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    return board;
}

/// A camera whose kernel has these interfaces, each the end of a veth pair whose other end is "sideN".
inline Board cameraWithLinks(const std::vector<std::string>& names)
{
    const Board board = camera();
    int peer = 0;
    for (const std::string& name : names)
        addNetLink(name, "side" + std::to_string(peer++));
    return board;
}

/// qemu-arm takes every SIOCADDRT for an IPv4 route record and every SIOCSIFADDR for an IPv4 interface record, and
/// carries no neighbour messages of rtnetlink, so these IPv6 requests fail before the kernel sees them there.
inline bool ipv6RequestsReachTheKernel()
{
#if defined(__arm__)
    return false;
#else
    return true;
#endif
}

#define SKIP_WITHOUT_IPV6_REQUESTS()                                                                                   \
    if (!ipv6RequestsReachTheKernel())                                                                                 \
    GTEST_SKIP() << "qemu-arm does not carry these IPv6 requests to the kernel"

inline std::string str(const char* buffer)
{
    return buffer;
}

/// The descriptors this process holds now.
inline size_t openDescriptors()
{
    size_t count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (readdir(folder))
        ++count;
    closedir(folder);
    return count;
}
