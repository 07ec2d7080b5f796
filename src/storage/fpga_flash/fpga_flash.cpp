// The configuration image and the FPN data in the FPGA's flash.
#include "base/text.h"
#include "storage/fpga_flash/chip.h"

#include <kel/fpga_flash.h>
#include <kel/product.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace kel;
using namespace kel::fpga_flash;

namespace {

constexpr Request<void> FPGA_FLASH_IOC_START_PROGRAM{0xc0046501};
constexpr Request<void> FPGA_FLASH_IOC_END_PROGRAM{0xc0046502};
constexpr Request<void> FPGA_FLASH_IOC_OPEN_PROTECT{0xc004650b};
constexpr Request<uint32_t> FPGA_FLASH_IOCSET_WP_STATE{0xc004650f};
constexpr Request<void> FPGA_PCIE_IOC_DISABLE_INT{0xc0047306};
constexpr Request<void> FPGA_PCIE_IOC_ENABLE_INT{0xc0047307};

/// The first chunk of a configuration image. Entries for the products that it suits follow.
struct ImageHeader {
    char magic[9];
    char length[23];
};

struct ProductEntry {
    char name[128];
    char label[16]; ///< Begins with 'p'.
};
static_assert(sizeof(ImageHeader) == 32 && sizeof(ProductEntry) == 144);

constexpr uint32_t kReadUnit = 4096;
constexpr char kNotOpen[] = "fd not open\n";
constexpr char kNullBuffer[] = "data buf is NULL\n";
constexpr char kMisaligned[] = "address doesn't  align 0x%x";

/// The configuration image that is being streamed. It is never reset: a process writes one image.
struct Stream {
    int64_t length;
    int64_t position;
};

constinit DeviceNode chip{"/dev/qx_flash"};
constinit DeviceNode pcie{"/dev/qxspuerdevice"};
constinit std::optional<Stream> stream;

bool openNode(DeviceNode& node)
{
    if (!node.open())
        KEL_WARN_BARE("open %s fail\n", node.path());
    return static_cast<bool>(node);
}

int switchInterrupt(Request<void> request, const char* verb, Caller caller = {})
{
    if (!openNode(pcie))
        return OSA_EFAIL;
    return pcie.request(request) >= 0 ? 0 : fail(caller, "%s pcie interrupt failed\n", verb);
}

/// The record at the front of `bytes`, with zeros for what lies beyond them.
template <class Record>
Record takeRecord(ConstBytes& bytes)
{
    Record record{};
    const size_t size = std::min(sizeof record, bytes.size());
    std::copy_n(bytes.begin(), size, bytesOf(record).begin());
    bytes = bytes.subspan(size);
    return record;
}

/// Starts the stream when the chunk is the header of an image for this product.
void takeHeader(ConstBytes chunk, Caller caller = {})
{
    const auto header = takeRecord<ImageHeader>(chunk);
    if (textIn(header.magic) != "fpgastart")
        return;
    for (ProductEntry entry; (entry = takeRecord<ProductEntry>(chunk)).label[0] == 'p';) {
        const char* product = nullptr;
        if (KEL_productGetName(&product) != 0)
            logWarning(caller, "Failed to get product name!\n");
        KEL_INFO("FPGA check %.16s:%.128s\n", entry.label, entry.name);
        if (product && textIn(entry.name) == product) {
            const int length = strtol(FixedText<24>{"%.23s", header.length}.c_str(), nullptr, 10);
            KEL_INFO("Match the FPGA bin  IMG len = %d \n", length);
            stream = Stream{.length = length, .position = 0};
            return;
        }
    }
}

int readInto(void* buffer, int length, uint32_t offset, uint32_t unit, Caller caller = {})
{
    if (length < 1)
        return length;
    if (!buffer)
        return fail(caller, kNullBuffer);
    return readUnits(chip, bytesAt(buffer, length), offset, unit, caller) ? length : OSA_EFAIL;
}

} // namespace

int KEL_fpgaPcieIntDisable()
{
    return switchInterrupt(FPGA_PCIE_IOC_DISABLE_INT, "disable");
}

int KEL_fpgaPcieIntEnable()
{
    return switchInterrupt(FPGA_PCIE_IOC_ENABLE_INT, "enable");
}

int KEL_fpgaGetCaps(FpgaFlashCaps* caps)
{
    if (!openNode(chip))
        return OSA_EFAIL;
    Info info{};
    if (!caps || getInfo(chip, info) != 0)
        return KEL_FAIL("get fpga_flash flash info failed\n");
    *caps = {.driverWords = {info.driverWords[0], info.driverWords[1]}, .eraseSize = info.blockSize};
    return 0;
}

int KEL_fpgaFlashOpen()
{
    if (KEL_fpgaPcieIntDisable() != 0)
        KEL_WARN("KEL_fpgaPcieIntDisable  failed\n");
    if (!openNode(chip))
        return OSA_EFAIL;

    if (chip.request(FPGA_FLASH_IOC_START_PROGRAM) < 0)
        KEL_ERROR("start  fpga_flash Program  failed\n");
    else if (chip.request(FPGA_FLASH_IOC_OPEN_PROTECT) < 0)
        KEL_ERROR("open Protect failed\n");
    else
        return 0;
    chip.close();
    return OSA_EFAIL;
}

int KEL_fpgaFlashClose()
{
    if (KEL_fpgaPcieIntEnable() != 0)
        KEL_WARN("KEL_fpgaPcieIntEnable fail\n");
    if (chip && chip.request(FPGA_FLASH_IOC_END_PROGRAM) < 0)
        KEL_ERROR("end  fpga_flash Program  failed\n");
    chip.close();
    return 0;
}

int KEL_fpgaFlashWrite(const void* buffer, int length)
{
    if (!chip)
        return KEL_FAIL(kNotOpen);
    if (!buffer || length < 0)
        return KEL_FAIL(kNullBuffer);
    const ConstBytes chunk = bytesAt(buffer, length);
    if (!stream) {
        takeHeader(chunk);
        return length;
    }
    if (stream->position >= stream->length)
        return length;

    Info info{};
    if (const int result = getInfo(chip, info); result != 0) {
        stream->position += length;
        return result;
    }
    const Writer writer{chip, info};
    if (!writer)
        return OSA_EFAIL;
    const auto offset = static_cast<uint32_t>(stream->position);
    if (offset % info.blockSize != 0)
        return KEL_FAIL(kMisaligned, info.blockSize);
    stream->position += length;
    return writer.write(chunk, offset) == chunk.size() ? length : OSA_EFAIL;
}

int KEL_fpgaFlshRead(void* buffer, int length, uint32_t offset)
{
    if (!chip)
        return KEL_FAIL(kNotOpen);
    if (offset % kReadUnit != 0)
        return KEL_FAIL(kMisaligned, kReadUnit);
    return readInto(buffer, length, offset, kReadUnit);
}

int KEL_fpgaFPNFlashOpen()
{
    return openNode(chip) ? 0 : OSA_EFAIL;
}

int KEL_fpgaFPNFlashClose()
{
    return chip ? 0 : KEL_FAIL(kNotOpen);
}

int KEL_fpgaFPNFlashWRSet(uint32_t state)
{
    if (!chip)
        return KEL_FAIL(kNotOpen);
    uint32_t word = state;
    const int result = chip.request(FPGA_FLASH_IOCSET_WP_STATE, word);
    if (result != 0)
        KEL_ERROR("set WPState failed 0x%x\n", state);
    return result;
}

int KEL_fpgaFPNFlashWrite(const void* buffer, int length, uint32_t offset)
{
    if (!chip)
        return KEL_FAIL(kNotOpen);
    if (!buffer || length < 0)
        return KEL_FAIL(kNullBuffer);
    Info info{};
    if (getInfo(chip, info) != 0)
        return 0;
    const Writer writer{chip, info};
    if (!writer)
        return OSA_EFAIL;
    if (offset % info.pageSize != 0)
        return KEL_FAIL("address doesn't align 0x%x, pAddr = 0x%x\n", info.pageSize, offset);
    return static_cast<int>(writer.write(bytesAt(buffer, length), offset));
}

int KEL_fpgaFPNFlashRead(void* buffer, int length, uint32_t offset)
{
    if (!chip)
        return KEL_FAIL(kNotOpen);
    Info info{};
    if (getInfo(chip, info) != 0)
        return OSA_EFAIL;
    if (offset % info.pageSize != 0)
        return KEL_FAIL("address doesn't align 0x%x\n", info.pageSize);
    return readInto(buffer, length, offset, info.pageSize);
}
