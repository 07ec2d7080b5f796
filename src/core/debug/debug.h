// What the debug server, its clients and the on-screen text share.
#pragma once

#include <osa.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace kel::debug {

inline constexpr int kLockTimeoutMs = 3000;

inline constexpr char kModules[][20] = {"encDebug", "viscaDebug", "audioDebug", "ivfDebug",
                                        "afDebug",  "zqvDebug",   "lenDebug"};

inline std::optional<size_t> findModule(std::string_view name)
{
    for (size_t index = 0; index < std::size(kModules); ++index) {
        if (name == kModules[index])
            return index;
    }
    return std::nullopt;
}

struct Message {
    char module[20];
    char text[660];
};

/// The ring from one client at a time to the server. Any process can write to it, so nothing in it is trusted.
struct ShmObj {
    static constexpr int32_t kKey = static_cast<int32_t>(0x82129101);
    static constexpr uint32_t kMagic = 0xC5821D;
    static constexpr uint32_t kSlots = 10;

    std::atomic<uint32_t> rd;
    std::atomic<uint32_t> wr;
    std::atomic<uint32_t> count;
    std::atomic<uint32_t> magic;
    Message slots[kSlots];
    std::atomic<uint32_t> serverNum;
    std::atomic<uint32_t> clientNum;
};
static_assert(sizeof(ShmObj) == 6824 && offsetof(ShmObj, slots) == 16 && offsetof(ShmObj, serverNum) == 6816);

struct Detach {
    void operator()(ShmObj* ring) const { OSA_ipcShmClose(ring); }
};
using Attachment = std::unique_ptr<ShmObj, Detach>;

inline Attachment attachRing(int flags = 0)
{
    return Attachment{static_cast<ShmObj*>(OSA_ipcShmOpen(ShmObj::kKey, sizeof(ShmObj), flags))};
}

void DBG_osdDispInit();
void DBG_osdDispDeinit();

} // namespace kel::debug
