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

/// The "defaultExp" that marks the stored "Exposure" as the factory's, which the application's may differ from.
inline constexpr int32_t kFactoryExposure = 90;

inline constexpr uint32_t kBusinessQb = 1;
inline constexpr uint32_t kBusinessMr = 0;

/// The keys of the product's capability file that belong to one business type.
struct ProductLineKeys {
    const char* defaultGroup; ///< The group that holds the defaults.
    const char* rotateMode;
    const char* denoise[3]; ///< The default denoise levels; the third serves the fourth mode too.
};
inline constexpr ProductLineKeys kQbKeys{
    "DefaultCfg_QB", "RotateMode_QB", {"QB_Denoise1", "QB_Denoise2", "QB_Denoise3"}};
inline constexpr ProductLineKeys kMrKeys{
    "DefaultCfg_MR", "RotateMode_MR", {"MR_Denoise1", "MR_Denoise2", "MR_Denoise3"}};

/// Those of kBusinessQb, and of the common type for any other.
constexpr const ProductLineKeys& productLineOf(uint32_t businessType)
{
    return businessType == kBusinessQb ? kQbKeys : kMrKeys;
}

/// The group of the product's capability file that holds the defaults of a business type.
inline const char* defaultGroupOf(uint32_t businessType)
{
    return productLineOf(businessType).defaultGroup;
}

/// Puts the default denoise levels that the capability file gives for the product line over the record's four.
void readDenoiseLevels(const ProductLineKeys& keys, uint32_t (&levels)[4]);

/// The decimal number that a key's value begins with. Nothing when the file lacks the key.
std::optional<int32_t> readNumber(const char* path, const char* key, KeyMatch match = KeyMatch::Anywhere);
/// The same for an unsigned number in the base that its text gives: "0x10", "020" or "16".
std::optional<uint32_t> readUnsigned(const char* path, const char* key);
/// The same for "key=number" in the block "tag:" of a capability file.
std::optional<int32_t> readTagNumber(const char* path, const char* tag, const char* key);

/// The decimal number of a key in the settings file, or in its backup copy when the first cannot give it; each copy
/// counts only when its checksum holds. Nothing when neither gives it.
std::optional<int32_t> readSetting(const char* key);

/// Stores the entries in the primary copy and then in the backup. False when neither took them.
bool saveSysConfig(std::span<const KeyValueEntry> entries);

} // namespace kel::video
