// The "updateflag" partition, which the boot loader, the library and the backup-boot service share.
#include "base/buffer.h"
#include "base/bytes.h"
#include "storage/flash/module.h"
#include "storage/flash/state.h"

#include <kel/slave_storage.h>

#include <algorithm>
#include <cstring>

uint8_t gBackupState = UPDATE_STATE_NONE;

namespace kel::flash {
namespace {

constexpr char kFlagPartition[] = "updateflag";
constexpr uint32_t kNorFlagPage = 64;
constexpr uint32_t kSlavePage = 512;
constexpr uint32_t kSlaveBlock = 16384;
constexpr int kProgressBlock = 0;
constexpr int kBootBlock = 1;
constexpr int kCrcBlock = 2;
constexpr int kCryptoBlock = 3;

constexpr char kNoTable[] = "createPartionTab or LookupTab failed! \n";
constexpr char kNoSeek[] = "Fail to lseek !\n";
constexpr char kNoSeekFd[] = "lseek fd Failed\n";
constexpr char kNoRead[] = "red data failed\n";
constexpr char kNoPage[] = " This page cannot be written!\n";
constexpr char kReadLine[] = "Read: blkIndex: %x,pageIndex: %x,byteIndex: %x ,fLag: %x\n";
constexpr char kWriteLine[] = "Write: blkIndex: %x,pageIndex: %x,byteIndex: %x ,fLag: %x\n";

bool isErased(ConstBytes bytes)
{
    return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == kErased; });
}

/// Where the flags lie, for one call.
struct FlagBlock {
    Partition partition;
    uint64_t physical = kNoBlock; ///< Of the block.
    uint32_t pageSize = 0;
    bool emmc = false;
};

enum Opened { kReady, kAbsent, kFailed };

/// A missing partition is logged here and is no failure.
Opened openFlags(int block, FlagBlock& flags, Caller caller, const char* noTable = kNoTable)
{
    if (partitionNamed(kFlagPartition) < 0) {
        KEL_INFO("Not support backup partition !!!\n");
        return kAbsent;
    }
    flags.partition = Partition{kFlagPartition};
    if (!flags.partition)
        return kFailed;
    flags.emmc = isEmmc();
    flags.pageSize = isNor() ? kNorFlagPage : geometry().rwSize;
    if (block < 0 || flags.partition.lookUp(uint64_t(block) * geometry().ersSize, flags.physical) != 0) {
        logError(caller, "%s", noTable);
        return kFailed;
    }
    return kReady;
}

int resultOf(Opened opened)
{
    return opened == kAbsent ? 0 : OSA_EFAIL;
}

/// Reads a page into `page`, which has its size.
int readPage(FileRef node, uint64_t at, Bytes page, Caller caller, const char* noSeek = kNoSeek,
             const char* noRead = kNoRead)
{
    const Transfer read = readAt(node, at, page);
    if (read.seekFailed)
        return fail(caller, "%s", noSeek);
    return read ? 0 : fail(caller, "%s", noRead);
}

/// Sets one byte of a page. NOR and NAND take a page once between erasures; eMMC takes it again.
int setFlagByte(FileRef node, uint64_t at, uint32_t pageSize, bool emmc, int byte, char flag, std::array<int, 3> where,
                Caller caller, const char* noRead = kNoRead)
{
    const Buffer<> page{pageSize};
    if (!page)
        return fail(caller, emmc ? "OSA_memCalloc buf error!\n" : " OSA_memCalloc buf error!!\n");
    if (byte < 0 || static_cast<uint32_t>(byte) >= pageSize)
        return fail(caller, "byteIndex %d is outside the page\n", byte);
    if (readPage(node, at, page, caller, kNoSeek, noRead) != 0)
        return OSA_EFAIL;
    KEL_INFO(kReadLine, where[0], where[1], where[2], page[byte]);
    if (page[byte] == static_cast<uint8_t>(flag)) {
        KEL_INFO("same, backUpFLag=%d\n", flag);
        return 0;
    }
    if (!emmc && !isErased(page))
        return fail(caller, kNoPage);
    page[byte] = static_cast<uint8_t>(flag);
    if (!writeAt(node, at, page))
        return fail(caller, " write backUpFLag: %d !!\n", flag);
    if (readPage(node, at, page, caller, kNoSeek, noRead) != 0)
        return OSA_EFAIL;
    KEL_INFO(kWriteLine, where[0], where[1], where[2], page[byte]);
    return 0;
}

int readFlagByte(int block, int page, int byte, uint8_t& flag, Caller caller)
{
    FlagBlock flags;
    if (const Opened opened = openFlags(block, flags, caller); opened != kReady)
        return resultOf(opened);
    const Buffer<> bytes{flags.pageSize};
    if (!bytes)
        return fail(caller, flags.emmc ? "OSA_memCalloc buf error!\n" : " OSA_memCalloc buf error!!\n");
    if (byte < 0 || static_cast<uint32_t>(byte) >= flags.pageSize || page < 0)
        return fail(caller, "byteIndex %d is outside the page\n", byte);
    if (readPage(flags.partition.node(), flags.physical + uint64_t(page) * flags.pageSize, bytes, caller,
                 flags.emmc ? kNoSeek : "lseek fd Failed\n") != 0)
        return OSA_EFAIL;
    flag = bytes[byte];
    KEL_INFO(kReadLine, block, page, byte, flag);
    return 0;
}

/// Erases a block of the partition: on eMMC, writes it full of 0xFF.
int clearBlock(int block, Caller caller, const char* noSeek = kNoSeek)
{
    FlagBlock flags;
    if (const Opened opened = openFlags(block, flags, caller); opened != kReady)
        return resultOf(opened);
    const FileRef node = flags.partition.node();
    if (!node.seek(flags.physical))
        return fail(caller, "%s", noSeek);
    if (!flags.emmc) {
        if (!eraseAt(node, flags.physical, geometry().ersSize))
            return fail(caller, " Flash erase error!, erase_info.start = %x\n", static_cast<uint32_t>(flags.physical));
        return 0;
    }
    Buffer<> erased{geometry().ersSize};
    if (!erased)
        return fail(caller, "malloc fail\n");
    std::ranges::fill(erased, kErased);
    // An eMMC block that keeps its old flags would let the boot loader act on a finished upgrade.
    return writeAt(node, flags.physical, erased)
               ? 0
               : fail(caller, " Flash erase error!, erase_info.start = %x\n", static_cast<uint32_t>(flags.physical));
}

} // namespace
} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int KEL_flashWriteBackUpFlag(int block, int page, int byte, char flag)
{
    const Caller caller{isEmmc() ? "KEL_emmcWriteBackUpFlag" : "KEL_flashWriteBackUpFlag"};
    FlagBlock flags;
    if (const Opened opened = openFlags(block, flags, caller); opened != kReady)
        return resultOf(opened);
    if (page < 0)
        return fail(caller, kNoSeek);
    return setFlagByte(flags.partition.node(), flags.physical + uint64_t(page) * flags.pageSize, flags.pageSize,
                       flags.emmc, byte, flag, {block, page, byte}, caller);
}

int KEL_flashReadBackUpFlag(int block, int page, int byte, uint8_t* flag)
{
    const Caller caller{isEmmc() ? "KEL_emmcReadBackUpFlag" : "KEL_flashReadBackUpFlag"};
    uint8_t read = 0;
    if (!flag)
        return fail(caller, "flag is NULL\n");
    const int result = readFlagByte(block, page, byte, read, caller);
    if (result == 0 && partitionNamed(kFlagPartition) >= 0)
        *flag = read;
    return result;
}

int KEL_flashClearBackUpFlag(int block)
{
    const int result = clearBlock(block, Caller{});
    if (result == 0) {
        const Lock lock{module.mutex};
        module.updateState = UPDATE_STATE_NONE;
    }
    return result;
}

int KEL_flashClearCrc()
{
    return clearBlock(kCrcBlock, Caller{}, kNoSeekFd);
}

int Flash_flashWriteFlagPage(int block, int page, const void* data, uint32_t length)
{
    const Caller caller{isEmmc() ? "KEL_emmcWriteFlagPage" : "Flash_flashWriteFlagPage"};
    if (!data)
        return fail(caller, "pBuf is null\n");
    FlagBlock flags;
    if (const Opened opened = openFlags(block, flags, caller); opened != kReady)
        return resultOf(opened);
    if (length > flags.pageSize)
        return fail(caller, "write size %d is to long\n", static_cast<int>(length));
    const Buffer<> bytes{flags.pageSize};
    if (!bytes)
        return fail(caller, " OSA_memCalloc buf error!!\n");
    const uint64_t at = flags.physical + uint64_t(page) * flags.pageSize;
    if (page < 0 || readPage(flags.partition.node(), at, bytes, caller) != 0)
        return OSA_EFAIL;
    if (memcmp(bytes.data(), data, length) == 0) {
        KEL_INFO("The same content \n");
        return 0;
    }
    if (!flags.emmc && !isErased(bytes))
        return fail(caller, kNoPage);
    memcpy(bytes.data(), data, length);
    if (!writeAt(flags.partition.node(), at, bytes))
        return fail(caller, flags.emmc ? " write updateflag part fail !!\n" : " write updateflag fail\n");
    return 0;
}

int KEL_slvEmmcWriteBackUpFlag(int block, int page, int byte, char flag)
{
    int fd = -1;
    int number = -1;
    if (KEL_slvEmmcOpenPartion(kFlagPartition, &fd, &number) != 0) {
        // The partition was found and did not open: that is a failure, unlike a chip without it.
        if (number >= 0)
            return OSA_EFAIL;
        KEL_INFO("Not support backup partition !!!\n");
        return 0;
    }
    const Descriptor node{fd};
    if (block < 0 || page < 0)
        return KEL_FAIL(kNoSeek);
    return setFlagByte(node, uint64_t(block) * kSlaveBlock + uint64_t(page) * kSlavePage, kSlavePage, true, byte, flag,
                       {block, page, byte}, Caller{}, "read data failed\n");
}

int KEL_getUpdateState()
{
    constexpr uint8_t kV2[] = {UPDATE_STATE_START, UPDATE_STATE_END, UPDATE_STATE_VERIFIED, UPDATE_STATE_WAIT_BACKUP};
    constexpr uint8_t kV4[] = {UPDATE_STATE_V4_SET, UPDATE_STATE_V4_KERNEL, UPDATE_STATE_V4_FINAL};
    constexpr uint8_t kOther[] = {UPDATE_STATE_START, UPDATE_STATE_END, UPDATE_STATE_VERIFIED};

    uint8_t version = 0;
    const bool known = KEL_readBackupVer(&version) == 0;
    std::span<const uint8_t> expected = kOther;
    if (known && version == kBackupV2)
        expected = kV2;
    else if (known && version == kBackupV4)
        expected = kV4;
    int state = UPDATE_STATE_NONE;
    for (size_t page = 0; page < expected.size(); ++page) {
        uint8_t flag = kErased;
        if (KEL_flashReadBackUpFlag(kProgressBlock, page, 0, &flag) != 0)
            KEL_INFO("read flag failed\n");
        else if (flag == expected[page])
            state = flag;
    }
    return state;
}

int KEL_gotoStateWaitbackup()
{
    return KEL_flashWriteBackUpFlag(kProgressBlock, 3, 0, static_cast<char>(UPDATE_STATE_WAIT_BACKUP));
}

int KEL_gotoStateInit()
{
    return KEL_flashClearBackUpFlag(kProgressBlock);
}

int KEL_readErrCount(int* count)
{
    uint8_t flag = kErased;
    if (!count || KEL_flashReadBackUpFlag(kBootBlock, 0, 0, &flag) != 0) {
        KEL_INFO("read errCount fail !!!\n");
        return OSA_EFAIL;
    }
    // An erased count reads as -1.
    *count = signedByte(flag);
    return 0;
}

int KEL_readSysState()
{
    uint8_t flag = kErased;
    if (KEL_flashReadBackUpFlag(kBootBlock, 0, 0, &flag) != 0) {
        KEL_INFO("read errCount fail !!!\n");
        return OSA_EFAIL;
    }
    return flag == 0 ? 0 : OSA_EFAIL;
}

int KEL_readBootBackupVerFromFlash(uint8_t* version)
{
    return KEL_flashReadBackUpFlag(kBootBlock, 1, 0, version);
}

int KEL_readBootBackupVer(uint8_t* version)
{
    if (!version)
        return OSA_EFAIL;
    *version = static_cast<uint8_t>(module.bootVersion);
    return 0;
}

int KEL_bootFromBackupPart(uint8_t* flag)
{
    if (!flag)
        return OSA_EFAIL;
    *flag = static_cast<uint8_t>(module.bootFromBack);
    return 0;
}

int KEL_flashWriteCrc(const void* records, uint32_t count)
{
    if (!records)
        return KEL_FAIL("pBuf is null\n");
    FlagBlock flags;
    if (const Opened opened = openFlags(kCrcBlock, flags, Caller{}); opened != kReady)
        return resultOf(opened);
    const uint32_t unit = geometry().rwSize;
    if (count > unit / 8)
        return KEL_FAIL("size=0x%x, rwsize=0x%x\n", count * 8, unit);
    const Buffer<> bytes{unit};
    if (!bytes)
        return KEL_FAIL(" OSA_memCalloc buf error!!\n");
    if (readPage(flags.partition.node(), flags.physical, bytes, Caller{}, kNoSeekFd) != 0)
        return OSA_EFAIL;
    if (!isErased(bytes))
        return KEL_FAIL(kNoPage);
    memcpy(bytes.data(), records, count * 8);
    return writeAt(flags.partition.node(), flags.physical, bytes) ? 0 : KEL_FAIL(" write crc\n");
}

int KEL_flashWriteCryptoUpFlag(const void* data, uint32_t length)
{
    if (!data)
        return KEL_FAIL("Crypto UpFlag is NULL!\n");
    FlagBlock flags;
    if (const Opened opened = openFlags(kCryptoBlock, flags, Caller{}); opened != kReady)
        return resultOf(opened);
    const uint32_t unit = geometry().rwSize;
    if (length > unit)
        return KEL_FAIL("size=0x%x, rwsize=0x%x\n", length, unit);
    const Buffer<> bytes{unit};
    const Buffer<> stored{unit};
    if (!bytes || !stored)
        return KEL_FAIL(" OSA_memCalloc buf error!!\n");
    memcpy(bytes.data(), data, length);
    if (!flags.emmc) {
        // NOR and NAND only clear bits: a second record over the first would leave neither, so it waits for an erase.
        if (readPage(flags.partition.node(), flags.physical, stored, Caller{}, kNoSeekFd) != 0)
            return OSA_EFAIL;
        if (std::ranges::equal(stored, bytes))
            return 0;
        if (!isErased(stored))
            return KEL_FAIL(kNoPage);
    }
    const Transfer written = writeAt(flags.partition.node(), flags.physical, bytes);
    if (written.seekFailed)
        return KEL_FAIL(kNoSeekFd);
    return written ? 0 : KEL_FAIL(" write crc\n");
}

int KEL_flashReadCryptoUpFlag(void* data, uint32_t length)
{
    if (!data)
        return KEL_FAIL("Crypto UpFlag is NULL!\n");
    if (partitionNamed(kFlagPartition) < 0) {
        KEL_INFO("flash Read Crypto UpFlag, Not support backup partition !!!\n");
        return 0;
    }
    FlagBlock flags;
    if (openFlags(kCryptoBlock, flags, Caller{},
                  "flash Read Crypto UpFlag, createPartionTab or LookupTab failed! \n") != kReady)
        return OSA_EFAIL;
    const uint32_t unit = geometry().rwSize;
    if (length > unit)
        return KEL_FAIL("flash Read Crypto UpFlag, size=0x%x, rwsize=0x%x\n", length, unit);
    const Buffer<> bytes{unit};
    if (!bytes)
        return KEL_FAIL(" OSA_memCalloc buf error!!\n");
    const Transfer read = readAt(flags.partition.node(), flags.physical, bytes);
    if (read.seekFailed)
        return KEL_FAIL("flash Read Crypto UpFlag, lseek fd Failed\n");
    if (!read)
        return KEL_FAIL("flash Read Crypto UpFlag, red data failed\n");
    memcpy(data, bytes.data(), length);
    return 0;
}
