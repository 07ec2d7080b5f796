// The files of the video system's settings, and the look-ups that the video input makes in them.
#pragma once

#include "core/util/key_lookup.h"

#include <kel/key_value.h>

#include <cstdint>
#include <optional>
#include <span>

namespace kel::video {

/// The settings, in two copies.
inline constexpr char kSysConfigPrimary[] = "/mnt/mtd/Config/SysConfig1";
inline constexpr char kSysConfigBackup[] = "/mnt/backup/Config/SysConfig1";
/// The product's capabilities and its configuration, which give the defaults.
inline constexpr char kSysCaps[] = "/var/custom/SysCaps";
inline constexpr char kSysConfig[] = "/var/custom/SysConfig";

inline constexpr uint32_t kBusinessQb = 1;
inline constexpr uint32_t kBusinessMr = 0;

/// The group of the product's capability file that holds the defaults of a business type.
inline const char* defaultGroupOf(uint32_t businessType)
{
    return businessType == kBusinessQb ? "DefaultCfg_QB" : "DefaultCfg_MR";
}

/// The decimal number that a key's value begins with. Nothing when the file lacks the key.
std::optional<int32_t> readNumber(const char* path, const char* key, KeyMatch match = KeyMatch::Anywhere);
/// The same for an unsigned number in the base that its text gives: "0x10", "020" or "16".
std::optional<uint32_t> readUnsigned(const char* path, const char* key);
/// The same for "key=number" in the block "tag:" of a capability file.
std::optional<int32_t> readTagNumber(const char* path, const char* tag, const char* key);

/// Stores the entries in the primary copy and then in the backup. False when neither took them.
bool saveSysConfig(std::span<const KeyValueEntry> entries);

} // namespace kel::video
