/*
 * Sends a fixed series of ioctl, seek, read and write requests to an MTD node and prints the
 * answers as text. Both entry functions open the node through a Steps object and compute their
 * offsets from the size, erase block and page that it learned from the device. The order of the
 * steps matters: erases prepare blocks for later writes, and later reads show what earlier writes,
 * failures and bad-block marks left. A step that fails prints its error and the series goes on; a
 * failed open alone ends it.
 */
#include "tests/storage/flash/judge/sequences.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace judge {
namespace {

using Bytes = std::vector<uint8_t>;

/// Bytes that differ from block to block and from erased flash.
Bytes pattern(uint32_t seed, size_t size)
{
    Bytes bytes(size);
    // The multiplication spreads neighbouring seeds far apart, and the added 1 keeps seed 0 from
    // starting at state 0.
    uint32_t state = seed * 2654435761U + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245U + 12345U;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few
        // steps.
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

/// FNV-1a: enough to tell two reads apart.
uint32_t digest(const uint8_t* bytes, size_t size)
{
    uint32_t hash = 2166136261U;
    for (size_t at = 0; at < size; ++at)
        hash = (hash ^ bytes[at]) * 16777619U;
    // With no bytes the start value comes back, so a read of 0 bytes prints digest 811c9dc5.
    return hash;
}

// Owns the descriptor from start() to destruction. The requests assume that start() returned true,
// since they pass fd_ on without checking it.
class Steps {
public:
    Steps(const char* device, FILE* out) : device_{device}, out_{out} {}

    /// Opens the node, and describes the device and its statistics before anything changes.
    bool start(const char* node)
    {
        fd_ = ::open(node, O_RDWR);
        if (fd_ < 0) {
            // Written directly, because the node's path takes the place of the case name here.
            fprintf(out_, "%s open %s | -1 %s\n", device_, node, strerrorname_np(errno));
            return false;
        }
        info();
        eccStats("at-start");
        return true;
    }
    ~Steps()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    /// The fields that the library reads.
    void info()
    {
        mtd_info_user info{};
        const int result = ioctl(fd_, MEMGETINFO, &info);
        // On failure size_ stays 0 while block_ and page_ keep the NAND constants, so the division
        // by the block size in runNandSteps still works and its loop over the blocks runs zero
        // times.
        if (result != 0)
            return print("info", "device", "%s", answer(result));
        size_ = info.size;
        block_ = info.erasesize;
        page_ = info.writesize;
        // Sizes are hexadecimal: 8 blocks of 128 KiB with 2 KiB pages print as size 100000 erase
        // 20000 write 800.
        print("info", "device", "type %u size %x erase %x write %x", info.type, info.size, info.erasesize,
              info.writesize);
    }

    void eccStats(const char* caseName)
    {
        mtd_ecc_stats stats{};
        const int result = ioctl(fd_, ECCGETSTATS, &stats);
        if (result != 0)
            return print("ecc", caseName, "%s", answer(result));
        print("ecc", caseName, "corrected %u failed %u bad %u bbt %u", stats.corrected, stats.failed, stats.badblocks,
              stats.bbtblocks);
    }

    void isBad(const char* caseName, uint64_t offset)
    {
        // The request takes a pointer to a 64-bit offset. A positive answer means a bad block, 0 a
        // good one.
        const int result = ioctl(fd_, MEMGETBADBLOCK, &offset);
        print("isbad", caseName, "%s", answer(result));
    }

    void markBad(const char* caseName, uint64_t offset)
    {
        const int result = ioctl(fd_, MEMSETBADBLOCK, &offset);
        print("markbad", caseName, "%s", answer(result));
    }

    void erase(const char* caseName, uint32_t offset, uint32_t length)
    {
        // This structure holds 32-bit fields, hence the narrower parameters than in the other
        // requests.
        erase_info_user range{offset, length};
        const int result = ioctl(fd_, MEMERASE, &range);
        print("erase", caseName, "%s", answer(result));
    }

    void seek(const char* caseName, uint64_t offset)
    {
        const off_t result = lseek(fd_, offset, SEEK_SET);
        // Success prints a word instead of the position; any other result goes through answer().
        print("seek", caseName, "%s", result == static_cast<off_t>(offset) ? "at" : answer(result));
    }

    /// Writes `size` bytes of the pattern `seed` at `offset`.
    void write(const char* caseName, uint64_t offset, size_t size, uint32_t seed)
    {
        const Bytes bytes = pattern(seed, size);
        // answer(-1) picks up errno from the failed seek, so nothing may come between the two.
        if (lseek(fd_, offset, SEEK_SET) < 0)
            return print("write", caseName, "seek %s", answer(-1));
        const ssize_t result = ::write(fd_, bytes.data(), bytes.size());
        print("write", caseName, "%s", answer(result));
    }

    /// Reads `size` bytes at `offset`, and says whether the ECC statistics counted an error on the way. With `seed`,
    /// says whether the bytes are that pattern instead of giving their digest: a device that damages them may damage
    /// them differently each time.
    void read(const char* caseName, uint64_t offset, size_t size, int64_t seed = -1)
    {
        Bytes bytes(size);
        if (lseek(fd_, offset, SEEK_SET) < 0)
            return print("read", caseName, "seek %s", answer(-1));
        mtd_ecc_stats before{};
        const bool counts = ioctl(fd_, ECCGETSTATS, &before) == 0;
        const ssize_t result = ::read(fd_, bytes.data(), bytes.size());
        // The second statistics request below can overwrite errno, so the read's value is kept and
        // put back before answer() uses it.
        const int error = errno;
        mtd_ecc_stats after{};
        // If the second request fails, the read counts as having changed nothing. Uncorrected
        // errors are tested before corrected ones, so a read that raises both counters prints "ecc
        // failed".
        if (counts && ioctl(fd_, ECCGETSTATS, &after) != 0)
            after = before;
        // Where the device keeps no statistics, the "ecc" steps show it.
        const char* ecc = !counts                               ? ""
                          : after.failed != before.failed       ? " ecc failed"
                          : after.corrected != before.corrected ? " ecc corrected"
                                                                : "";
        errno = error;
        if (result < 0)
            return print("read", caseName, "%s%s", answer(result), ecc);
        // The seed is 64 bits wide so that -1 can mean "none" beside every 32-bit seed. The digest
        // covers just the bytes that the read returned.
        if (seed < 0)
            return print("read", caseName, "%zd digest %08x%s", result, digest(bytes.data(), result), ecc);
        const Bytes expected = pattern(static_cast<uint32_t>(seed), size);
        // The whole buffer is compared, including the zeros that a short read leaves at its end.
        print("read", caseName, "%zd %s%s", result, bytes == expected ? "intact" : "damaged", ecc);
    }

    uint64_t size() const { return size_; }
    uint32_t block() const { return block_; }
    uint32_t page() const { return page_; }

private:
    /// A count or 0, or -1 with errno's name.
    const char* answer(long long result)
    {
        // The text lives in answer_, so a second call overwrites the first one's result; a print()
        // may use one answer at most.
        if (result >= 0)
            snprintf(answer_, sizeof answer_, "%lld", result);
        else
            snprintf(answer_, sizeof answer_, "-1 %s", strerrorname_np(errno));
        return answer_;
    }
    // The attribute counts the hidden object pointer as argument 1, which makes the format the
    // fourth.
    [[gnu::format(printf, 4, 5)]] void print(const char* request, const char* caseName, const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        fprintf(out_, "%s %s %s | ", device_, request, caseName);
        vfprintf(out_, format, arguments);
        fputc('\n', out_);
        // Flushed line by line, so that the finished steps stay on record if a later one hangs or
        // crashes the machine.
        fflush(out_);
        va_end(arguments);
    }

    const char* device_;
    FILE* out_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint32_t block_ = kNandBlockSize;
    uint32_t page_ = kNandPageSize;
    char answer_[32] = {};
};

} // namespace

// Uses the fault blocks of the header by number. They must differ from blocks 0 and 1, which serve
// the plain writes.
bool runNandSteps(const char* node, FILE* out)
{
    Steps steps{"nand", out};
    if (!steps.start(node))
        return false;
    const uint64_t size = steps.size();
    const uint32_t block = steps.block();
    const uint32_t page = steps.page();
    // Widened before the multiplication, so that the product is formed in 64 bits.
    const auto at = [block](uint32_t index) { return uint64_t{index} * block; };

    char caseName[32];
    for (uint32_t index = 0; index < size / block; ++index) {
        snprintf(caseName, sizeof caseName, "block-%u", index);
        steps.isBad(caseName, at(index));
    }
    steps.isBad("inside-a-bad-block", at(kBadBlock) + 100);
    steps.isBad("past-the-end", size);

    steps.erase("good-block", at(0), block);
    steps.erase("two-good-blocks", at(0), 2 * block);
    // Covers blocks 1, 2 and 3, with the bad one in the middle.
    steps.erase("over-a-bad-block", at(kBadBlock - 1), 3 * block);
    steps.erase("bad-block", at(kBadBlock), block);
    steps.erase("misaligned-start", page, block);
    steps.erase("misaligned-length", at(0), block + page);
    steps.erase("past-the-end", size - block, 2 * block);
    steps.erase("failing-block", at(kEraseFailsBlock), block);
    // Blocks 3, 5, 6 and 7 are erased here, so that the later writes to them and the read over
    // blocks 1 to 3 start from erased flash.
    for (const uint32_t index : {kBadBlock + 1, kWriteFailsBlock, kReadFailsBlock, kMarkedBlock}) {
        snprintf(caseName, sizeof caseName, "block-%u", index);
        steps.erase(caseName, at(index), block);
    }

    steps.write("page", at(0), page, 1);
    steps.read("page", at(0), page);
    // Begins at 0x1f800 with the usual sizes: the last page of block 0, then the first page of
    // block 1.
    steps.write("across-two-blocks", at(1) - page, 2 * page, 2);
    steps.read("across-two-blocks", at(1) - page, 2 * page);
    steps.write("half-a-page", at(0) + 2 * page, page / 2, 3);
    // Reads the whole page, so the digest also covers the half that was not written.
    steps.read("half-a-page", at(0) + 2 * page, page);
    steps.write("not-whole-sectors", at(0) + 3 * page, 1000, 3);
    steps.write("misaligned", at(0) + 100, page, 3);
    steps.write("over-the-end", size - page, 2 * page, 4);
    steps.read("over-the-end", size - page, 2 * page);
    steps.write("at-the-end", size, page, 5);
    steps.read("at-the-end", size, page);
    steps.seek("to-the-end", size);
    steps.seek("past-the-end", size + page);
    steps.read("across-a-bad-block", at(kBadBlock - 1), 3 * block);

    steps.write("bad-block", at(kBadBlock), page, 6);
    steps.write("block-whose-erase-failed", at(kEraseFailsBlock), page, 7);
    steps.write("again-without-erase", at(kEraseFailsBlock), page, 8);
    steps.read("block-whose-erase-failed", at(kEraseFailsBlock), page);
    steps.write("failing-page", at(kWriteFailsBlock), page, 9);
    steps.write("page-after-the-failing-one", at(kWriteFailsBlock) + page, page, 10);

    // Taken before the marking steps, so that their effect on the bad-block count shows by itself.
    steps.eccStats("after-writes");

    // The page is filled before its block is marked, so that the read afterwards shows whether a
    // marked block still gives its data.
    steps.write("block-to-mark", at(kMarkedBlock), page, 12);
    steps.markBad("good-block", at(kMarkedBlock));
    steps.isBad("marked-block", at(kMarkedBlock));
    steps.read("marked-block", at(kMarkedBlock), page);
    steps.markBad("bad-block", at(kBadBlock));
    steps.markBad("past-the-end", size);
    steps.eccStats("after-marking");

    // Last: the kernel's simulator damages the page at random, so the statistics can count one ECC step more or less.
    steps.write("page-that-will-not-read", at(kReadFailsBlock), page, 11);
    // Seed 11 matches the write before it, so the answer is "intact" or "damaged" and no digest.
    steps.read("failing-page", at(kReadFailsBlock), page, 11);
    steps.read("page-after-the-failing-one", at(kReadFailsBlock) + page, page);
    return true;
}

bool runNorSteps(const char* node, FILE* out)
{
    Steps steps{"nor", out};
    if (!steps.start(node))
        return false;
    const uint64_t size = steps.size();
    const uint32_t block = steps.block();

    steps.isBad("block-0", 0);
    steps.isBad("past-the-end", size);
    steps.erase("good-block", 0, block);
    steps.erase("misaligned-start", 100, block);
    steps.erase("past-the-end", size - block, 2 * block);
    steps.write("bytes", 100, 1000, 1);
    steps.read("bytes", 100, 1000);
    // Overlays a second pattern on the first without an erase; the digest that follows shows what
    // the device made of the two.
    steps.write("again-without-erase", 100, 1000, 2);
    steps.read("again-without-erase", 100, 1000);
    steps.erase("written-block", 0, block);
    steps.read("erased-block", 0, block);
    // Ten of the 20 bytes fit before the end.
    steps.write("over-the-end", size - 10, 20, 3);
    steps.write("at-the-end", size, 20, 3);
    steps.markBad("block-0", 0);
    steps.eccStats("at-the-end");
    return true;
}

} // namespace judge
