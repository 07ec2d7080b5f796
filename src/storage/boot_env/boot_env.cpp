// The boot environment: one copy in shared memory for every process, written through to the partition "hwid".
#include "base/buffer.h"
#include "base/ipc.h"
#include "base/lasting.h"
#include "base/lists.h"
#include "base/sync.h"
#include "storage/boot_env/image.h"
#include "storage/flash/blocks.h"

#include <kel/boot_env.h>
#include <kel/product.h>
#include <kel/record.h>

#include <algorithm>
#include <cstdlib>
#include <span>

using namespace kel;
using namespace kel::flash;

namespace {

constexpr char kKeyFile[] = "/var/tmp/envfile";
constexpr int kSemaphoreProject = 1;
constexpr int kMemoryProject = 2;
constexpr int32_t kFixedSemaphoreKey = 0x010D00C6;
constexpr int32_t kFixedMemoryKey = 0x020D00C6;

constexpr int kValueLimit = 512;
/// Only while it exists may a traffic camera's MAC addresses change.
constexpr char kMacMarker[] = "/var/tmp/ethaddr";
constexpr uint8_t kReversedWordsSoc = 18;

constexpr char kSaving[] = "Save environment to flash ,Please wait ..\nNote!! don't power off\n";

/// What this process has opened. The partition stays open until the process ends.
struct State {
    Partition partition;
    uint32_t imageSize = 0;
    uint32_t chunk = 0;
    uint8_t* shared = nullptr;

    Bytes image() const { return {shared, imageSize}; }
};

constinit Lasting<State> state;
constinit IpcSemaphore semaphore;
constinit int32_t memoryKey = kFixedMemoryKey;

class SemaphoreHold {
public:
    SemaphoreHold()
    {
        // Going on unlocked is better than leaving a value unread or unset at start-up.
        if (const int status = semaphore.lock(); status != 0)
            logWarning(Caller{"ENV_SemLock"}, "Can't lock the sem, status=%d \n", status);
        else
            held_ = true;
    }
    ~SemaphoreHold()
    {
        if (!held_)
            return;
        if (const int status = semaphore.unlock(); status != 0)
            logWarning(Caller{"ENV_SemUnlock"}, "Can't unlock the sem, status=%d \n", status);
    }
    SemaphoreHold(const SemaphoreHold&) = delete;

private:
    bool held_ = false;
};

constexpr uint32_t kSmallEnvironment = 0x4000;
constexpr uint32_t kEnvironment = 0x20000;
constexpr uint32_t kLargeEnvironment = 0x40000;
/// The SoCs whose boot loader keeps the environment of the usual size on NOR, whatever the product.
constexpr int kSocsWithUsualEnvironment[] = {15, 16, 22, 24, 25, 32, 33, 37, 41};
/// The door station whose boot loader keeps a small environment.
constexpr int kDoorStationSocWithSmallEnvironment = 5;
/// The SoCs whose boot loader fills the whole partition with the environment.
constexpr int kSocsWithWholePartition[] = {14, 17, 18, 19, 23, 26, 28, 29, 30, 31, 35, 40, 42, 43, 44, 45, 48,
                                           52, 56, 57, 58, 59, 60, 61, 63, 64, 65, 67, 69, 70, 73, 76, 77};

/// The boot loader of each product family keeps an environment of its own size. 0 for an unknown flash.
uint32_t imageSizeOf(const PartionEntry& entry, Caller caller = {})
{
    if (isNand() || isEmmc())
        return kEnvironment;
    if (!isNor()) {
        logError(caller, "unknown Flash Type: %d !\n", geometry().flashType);
        return 0;
    }
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    // Each later rule that matches replaces the size of the earlier ones.
    uint32_t size = kEnvironment;
    if (category == PRODUCT_IP_CAMERA || category == PRODUCT_SPEED_DOME)
        size = kLargeEnvironment;
    if (isOneOf(soc, kSocsWithUsualEnvironment))
        size = kEnvironment;
    if (category == PRODUCT_DOOR_STATION && soc == kDoorStationSocWithSmallEnvironment)
        size = kSmallEnvironment;
    if (isOneOf(soc, kSocsWithWholePartition))
        size = static_cast<uint32_t>(entry.size);
    return size;
}

/// A chunk never runs past the image, even where the image is not a whole number of units.
uint32_t lengthAt(uint64_t offset)
{
    return static_cast<uint32_t>(std::min<uint64_t>(state->chunk, state->imageSize - offset));
}

bool ENV_readenv(Bytes into)
{
    const Partition& partition = state->partition;
    const uint32_t chunk = state->chunk;
    if (isNand()) {
        for (uint32_t index = 0; uint64_t{index} * chunk < into.size(); ++index) {
            const uint64_t logical = uint64_t{index} * chunk;
            uint64_t physical = 0;
            if (partition.lookUp(logical, physical) != 0) {
                // The blocks that are left hold the rest of the environment, if any.
                if (physical == kNoBlock)
                    return true;
                print("get hwid pation flash info error!\n");
                return false;
            }
            const Transfer read = partition.read(physical, into.subspan(logical, lengthAt(logical)));
            if (read.seekFailed) {
                print("Fail to lseek env section\n");
                return false;
            }
            if (!read) {
                print("Fail to read env section %u,%llx,%llx,%d,%x\n", index, physical, logical, partition.node().fd(),
                      static_cast<unsigned>(read.count));
                return false;
            }
        }
        return true;
    }
    if (!isNor() && !isEmmc()) {
        KEL_ERROR("unknown Flash Type: %d !\n", geometry().flashType);
        return false;
    }

    for (uint32_t index = 0; uint64_t{index} * chunk < into.size(); ++index) {
        const uint64_t offset = uint64_t{index} * chunk;
        if (const Transfer read = partition.read(offset, into.subspan(offset, lengthAt(offset))); !read) {
            print("Fail to read env section: %u, fd = %d, ret = %x\n", index, partition.node().fd(),
                  static_cast<unsigned>(read.count));
            return false;
        }
    }
    // This chip's boot loader stores words in the other byte order, and writes its own copy so.
    if (KEL_productGetHwidInfo(HWID_SOC_TYPE) == kReversedWordsSoc) {
        for (size_t at = 0; at + 4 <= into.size(); at += 4)
            std::reverse(into.begin() + at, into.begin() + at + 4);
    }
    return true;
}

bool writeChunk(uint64_t physical, ConstBytes from)
{
    const Transfer written = state->partition.write(physical, from);
    if (written.seekFailed)
        print("Fail to lseek env section\n");
    else if (!written)
        print("Fail to write env section\n");
    return static_cast<bool>(written);
}

bool writeChunks(ConstBytes image)
{
    const Partition& partition = state->partition;
    for (uint64_t offset = 0; offset < image.size(); offset += state->chunk) {
        uint64_t physical = offset;
        if (isNand() && partition.lookUp(offset, physical) != 0) {
            if (physical == kNoBlock)
                return true;
            print("get hwid pation flash info error!\n");
            return false;
        }
        if (!writeChunk(physical, image.subspan(offset, lengthAt(offset))))
            return false;
    }
    return true;
}

/// NAND: every good block of the partition, up to the last.
bool eraseGoodBlocks()
{
    const Partition& partition = state->partition;
    for (uint64_t offset = 0; offset < partition.entry().size; offset += geometry().ersSize) {
        uint64_t physical = 0;
        if (partition.lookUp(offset, physical) != 0) {
            if (physical == kNoBlock)
                return true;
            print("erase hwid pation error!\n");
            return false;
        }
        if (!partition.eraseBlock(physical)) {
            print("erase hwid pation error!\n");
            return false;
        }
    }
    return true;
}

/// There is one copy: a power cut between the erase and the last write leaves no environment.
bool ENV_writeenv(ConstBytes image)
{
    bool written = false;
    if (isNor()) {
        written = state->partition.eraseWhole();
        if (!written)
            print("Fail to erase env section\n");
        written = written && writeChunks(image);
    } else if (isNand()) {
        written = eraseGoodBlocks() && writeChunks(image);
    } else if (isEmmc()) {
        written = writeChunks(image);
    } else {
        KEL_ERROR("unknown Flash Type !\n");
    }
    if (!written) {
        print("Fail to write env\n");
        return false;
    }
    KEL_WARN("env save ok. please check if it is necessary!\n");

    const Buffer<> check{image.size()};
    if (!check) {
        print("Cannot malloc memory for buff\n");
        return false;
    }
    if (!ENV_readenv(Bytes{check.data(), check.size()})) {
        print("Fail to read env\n");
        return false;
    }
    if (!std::ranges::equal(check, image)) {
        print("Fail to check env\n");
        return false;
    }
    return true;
}

/// Opens the partition and fills the shared copy from it, once in each process. Runs under the semaphore.
bool ENV_getPlatformInfo()
{
    if (state->shared)
        return true;

    Partition partition{"hwid"};
    if (!partition) {
        KEL_ERROR("Open Hwid Partition Failed !!\n");
        print("Get EnvPlatInfo  Failed ");
        return false;
    }
    const uint32_t imageSize = imageSizeOf(partition.entry());
    const uint32_t unit = isNor() ? geometry().rwSize : geometry().ersSize;
    if (imageSize < env::Image::kMinimumSize || unit == 0) {
        print("Get EnvPlatInfo  Failed ");
        return false;
    }

    auto* shared = static_cast<uint8_t*>(attachSharedMemory(memoryKey, imageSize));
    if (!shared) {
        logError(Caller{"ENV_init"}, "Failed to create share memory for EVN.\n");
        return false;
    }
    *state = {std::move(partition), imageSize, std::min(imageSize, unit), shared};
    // A process that has not read the partition must not use the copy: the next call starts again.
    AtExit unstarted{[] {
        OSA_ipcShmClose(state->shared);
        *state = {};
    }};
    if (!ENV_readenv(state->image())) {
        print("Fail to read env partition!\n");
        return false;
    }
    unstarted.cancel();
    return true;
}

bool isMacName(std::string_view key)
{
    return key == "ethaddr" || key == "ethaddr1" || key == "wifiaddr";
}

/// The driver's record keeps the history of MAC addresses. Bytes that the text lacks are 0.
void recordMacChange(std::string_view key, const char* value)
{
    RecordMacChange change{.kind = key == "ethaddr"    ? uint32_t{RECORD_MAC_ETHADDR}
                                   : key == "ethaddr1" ? uint32_t{RECORD_MAC_ETHADDR1}
                                                       : uint32_t{RECORD_MAC_WIFIADDR}};
    const char* at = value;
    for (uint8_t& byte : change.mac) {
        if (*at == '\0')
            break;
        char* end = nullptr;
        byte = static_cast<uint8_t>(strtoul(at, &end, 16));
        at = *end != '\0' ? end + 1 : end;
    }
    KEL_recordSetMacChange(&change);
}

/// Stores the CRC, and warns the console before the flash is written.
void seal(env::Image& image)
{
    image.seal();
    print(kSaving);
}

int save()
{
    if (!ENV_writeenv(state->image())) {
        print("Fail to save env\n");
        return OSA_EFAIL;
    }
    print("Save Ok\n");
    return 0;
}

} // namespace

int ENV_fileInit()
{
    return ensureKeyFile(kKeyFile) ? 0 : OSA_EFAIL;
}

int ENV_preInit()
{
    *state = {};
    int32_t semaphoreKey = kFixedSemaphoreKey;
    memoryKey = kFixedMemoryKey;
    if (ENV_fileInit() != 0) {
        KEL_ERROR("ENV_fileInit fail\n");
    } else {
        semaphoreKey = OSA_ipcMakeKey(kKeyFile, kSemaphoreProject);
        if (semaphoreKey == OSA_EFAIL) {
            KEL_WARN("Fail to create semlock key.\n");
            semaphoreKey = kFixedSemaphoreKey;
        }
        memoryKey = OSA_ipcMakeKey(kKeyFile, kMemoryProject);
        if (memoryKey == OSA_EFAIL) {
            KEL_WARN("Fail to create env share memory key.\n");
            memoryKey = kFixedMemoryKey;
        }
    }
    if (!semaphore.open(semaphoreKey))
        KEL_ERROR("OSA_ipcSemOpen() \n");
    return 0;
}

int getBootParameter(const char* pName, char* pBuf, int bufLen)
{
    if (!pName || !pBuf)
        return KEL_FAIL("pName or pBuf is NULL\n");
    const SemaphoreHold hold;
    if (!ENV_getPlatformInfo()) {
        print("Fail to init env resource!\n");
        return OSA_EFAIL;
    }
    const auto value = env::Image{state->image()}.find(pName);
    if (!value) {
        print("Fail to get env %s!\n", pName);
        return OSA_EFAIL;
    }
    if (std::ssize(*value) >= std::min(bufLen, kValueLimit)) {
        print("pName %s\n", pName);
        print("Recieve buffer is too small\n");
        print("Fail to get env %s!\n", pName);
        return OSA_EFAIL;
    }
    *std::ranges::copy(*value, pBuf).out = '\0';
    return 0;
}

int setBootParameter(const char* pName, const char* pValue)
{
    if (!pName || !pValue)
        return KEL_FAIL("pName or pValue is NULL\n");
    const SemaphoreHold hold;
    if (!ENV_getPlatformInfo()) {
        print("Fail to init evn resource!\n");
        return OSA_EFAIL;
    }

    // The name stands for the entry that it matches: "ethaddr=" is "ethaddr".
    const std::string_view name = pName;
    const std::string_view key = name.substr(0, name.find('='));
    if (KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA && !exists(kMacMarker) && isMacName(key)) {
        logError(Caller{"ENV_setVal"}, "nonsupport set ethaddr!!!\n");
        print("set environment to flash fail\n");
        return OSA_EFAIL;
    }

    env::Image image{state->image()};
    image.remove(name);
    if (!image.append(name, pValue)) {
        print("environment overflow, \"%s\" deleted\n", pName);
        print("set environment to flash fail\n");
        return OSA_EFAIL;
    }
    seal(image);
    // The record keeps the history of addresses, whatever the flash does next.
    if (isMacName(key))
        recordMacChange(key, pValue);
    return save();
}

int KEL_delBootParameter(const char* pName)
{
    if (!pName)
        return KEL_FAIL("pName is NULL\n");
    const SemaphoreHold hold;
    if (!ENV_getPlatformInfo()) {
        print("Fail to init evn resource!\n");
        return OSA_EFAIL;
    }
    env::Image image{state->image()};
    image.remove(pName);
    seal(image);
    return save();
}

int get_armboot_para(const char* pName, char* pBuf, int bufLen)
{
    return getBootParameter(pName, pBuf, bufLen);
}

int set_armboot_para(const char* pName, const char* pValue)
{
    return setBootParameter(pName, pValue);
}
