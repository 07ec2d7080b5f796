// The USB fingerprint module's SCSI generic transport: one vendor command per exchange, and its outcome as one
// small result code.
#include "peripherals/fingerprint/usb_module.h"

#include "base/descriptor.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

static_assert(sizeof(sg_io_hdr) == 64, "the driver lays the header out with 32-bit pointers");
static_assert(sizeof(SgSense) == 8 && sizeof(SgCommandBlock) == 17);
static_assert(sizeof(FingerUsbOps) == 20 * 4 && sizeof(FingerUsbDevice) == 8);

using namespace kel;
using namespace kel::finger;

namespace {

constexpr char kDevFolder[] = "/dev/";
constexpr uint32_t kTimeoutMs = 4000;
constexpr uint32_t kHeaderFlags = 2;
constexpr uint8_t kSixByteBlock = 6;
constexpr uint32_t kMostBlocks = 256;

// The outcome bits that the driver reports.
constexpr uint8_t kStatusMask = 0x7E;
constexpr uint16_t kDriverMask = 0x0F;
constexpr uint16_t kDriverTimeout = 6;
constexpr uint16_t kDriverSense = 8;
constexpr uint16_t kHostNoConnect = 1;
constexpr uint16_t kHostTimeout = 3;
constexpr uint16_t kHostReset = 5;
constexpr uint16_t kHostError = 7;
// Sense keys, and the codes that tell their cases apart.
constexpr uint8_t kNoSense = 0;
constexpr uint8_t kIllegalRequest = 5;
constexpr uint8_t kDataProtect = 7;
constexpr uint8_t kCopyAborted = 10;
constexpr uint8_t kAbortedCommand = 11;
constexpr uint8_t kInvalidOpcode = 0x20;
constexpr uint8_t kProtectionCheck = 0x10;
constexpr uint8_t kFixedFormat = 0x70;
constexpr uint8_t kDescriptorFormat = 0x72;

/// The process's one command block, at which every SG_IO header points.
constinit SgCommandBlock commandBlock{};

int senseResult(const SgSense& sense)
{
    switch (sense.senseKey) {
    case kNoSense:
        return SG_RESULT_OK;
    case kIllegalRequest:
        return sense.asc == kInvalidOpcode && sense.ascq == 0 ? SG_RESULT_BAD_OPCODE : SG_RESULT_ILLEGAL;
    case kDataProtect:
        return SG_RESULT_BUSY;
    case kCopyAborted:
        return SG_RESULT_ABORTED;
    case kAbortedCommand:
        return sense.asc == kProtectionCheck ? SG_RESULT_BUSY : SG_RESULT_ABORTED;
    default:
        return SG_RESULT_FAILED;
    }
}

/// What an SG_IO request that the driver completed came to.
int outcome(const sg_io_hdr& header)
{
    const uint16_t driver = header.driver_status & kDriverMask;
    if ((header.status & kStatusMask) == 0 && header.host_status == 0 && driver == 0)
        return SG_RESULT_OK;
    if (driver == kDriverSense) {
        // The driver's count of sense bytes is bounded by the buffer it wrote them into.
        const uint32_t written = std::min<uint32_t>(header.sb_len_wr, header.mx_sb_len);
        SgSense sense{};
        if (!header.sbp || written <= 2 ||
            !sg_scsi_normalize_sense(static_cast<const uint8_t*>(header.sbp), written, &sense))
            return SG_RESULT_FAILED;
        return senseResult(sense);
    }
    const int unclean = driver == kDriverTimeout ? SG_RESULT_TIMEOUT : SG_RESULT_OTHER;
    if (header.host_status >= kHostNoConnect && header.host_status <= kHostTimeout)
        return SG_RESULT_TIMEOUT;
    if (header.host_status == kHostReset || header.host_status == kHostError)
        return SG_RESULT_FAILED;
    return unclean;
}

/// The bytes of a debug dump, on one line.
void dumpBytes(const uint8_t* bytes, uint32_t length)
{
    for (uint32_t at = 0; bytes && at < length; ++at)
        logUntagged(Level::Debug, "0x%x ", bytes[at]);
    logUntagged(Level::Debug, "\n ");
}

} // namespace

sg_io_hdr* sg_init_io_hdr()
{
    auto* header = static_cast<sg_io_hdr*>(OSA_memUCallocAlign(sizeof(sg_io_hdr), 0));
    if (!header) {
        KEL_ERROR("sg_init_io_hdr malloc failed \n");
        return nullptr;
    }
    header->interface_id = 'S';
    header->timeout = kTimeoutMs;
    header->flags = kHeaderFlags;
    return header;
}

void sg_destroy_io_hdr(sg_io_hdr* header)
{
    OSA_memUFree(header);
}

void sg_set_xfer_data(sg_io_hdr* header, void* buffer, uint32_t length)
{
    if (!header)
        return;
    header->dxferp = buffer;
    header->dxfer_len = length;
}

void sg_set_sense_data(sg_io_hdr* header, void* buffer, uint32_t length)
{
    if (!header)
        return;
    header->sbp = static_cast<unsigned char*>(buffer);
    header->mx_sb_len = static_cast<unsigned char>(std::min<uint32_t>(length, UCHAR_MAX));
}

int sg_build_cdb(SgCommandBlock* store, uint32_t command, uint32_t address, uint32_t count)
{
    const uint32_t length = command & 0xFF;
    if (!store)
        return -1;
    if (length != kSixByteBlock) {
        KEL_INFO(" cdb size %d is not supported yet!!", static_cast<int>(length));
        return -1;
    }
    store->bytes[0] = static_cast<uint8_t>(command >> 8);
    store->bytes[1] = static_cast<uint8_t>(address >> 16);
    store->bytes[2] = static_cast<uint8_t>(address >> 8);
    store->bytes[3] = static_cast<uint8_t>(address);
    if (count > kMostBlocks) {
        KEL_INFO("for 6 byte commands, maximum number of blocks is 256\n");
        return -1;
    }
    // A count of 256 is written as 0.
    store->bytes[4] = static_cast<uint8_t>(count);
    store->bytes[5] = 0;
    store->length = kSixByteBlock;
    return 0;
}

int sg_build_sgio_hdr(BRxAlgDevice* device, int direction, const void* data, uint32_t length, int buffer)
{
    if (!device || !device->header)
        return -1;
    const Buffer<uint8_t>& chosen = buffer == SG_BUFFER_DATA ? device->data : device->command;
    // A transfer must fit the buffer that the driver writes into.
    if ((buffer != SG_BUFFER_DATA && buffer != SG_BUFFER_COMMAND) || !chosen || length > chosen.size())
        return KEL_FAIL("sd_build_sgio_hdr erro xfer sz\n");
    sg_io_hdr& header = *device->header;
    header.dxfer_direction = direction;
    header.cmdp = commandBlock.bytes;
    header.cmd_len = commandBlock.length;
    if (direction == SG_DXFER_TO_DEV && data)
        memcpy(chosen.data(), data, length);
    else
        memset(chosen.data(), 0, length);
    sg_set_xfer_data(&header, chosen.data(), length);
    sg_set_sense_data(&header, device->sense.data(), kSenseSize);
    return 0;
}

int sg_scsi_normalize_sense(const uint8_t* bytes, uint32_t length, SgSense* sense)
{
    if (!sense)
        return 0;
    *sense = {};
    if (!bytes || length == 0)
        return 0;
    const uint8_t responseCode = bytes[0] & 0x7F;
    if ((responseCode & kFixedFormat) != kFixedFormat)
        return 0;
    sense->responseCode = responseCode;
    if (sense->responseCode >= kDescriptorFormat) {
        if (length > 1)
            sense->senseKey = bytes[1] & 0x0F;
        if (length > 2)
            sense->asc = bytes[2];
        if (length > 3)
            sense->ascq = bytes[3];
        if (length > 7)
            sense->additionalLength = bytes[7];
        return 1;
    }
    if (length > 2)
        sense->senseKey = bytes[2] & 0x0F;
    if (length > 7) {
        // The sense tells how much of it there is.
        const uint32_t usable = std::min<uint32_t>(length, bytes[7] + 8U);
        if (usable > 12)
            sense->asc = bytes[12];
        if (usable > 13)
            sense->ascq = bytes[13];
    }
    return 1;
}

void dump_buf(const char* title, const uint8_t* bytes, uint32_t length)
{
    KEL_INFO("[%s] len[%d]\n ", title ? title : "", static_cast<int>(length));
    dumpBytes(bytes, length);
}

void dump_cdb(const uint8_t* bytes, uint32_t length)
{
    KEL_INFO("dump_cdb:\n ");
    dumpBytes(bytes, length);
}

int KEL_fingerBR6211UsbIntfOpen(int type)
{
    Folder folder{kDevFolder};
    if (!folder)
        return KEL_FAIL("couldn't open directory '/dev/'\n");
    while (const dirent* entry = folder.next()) {
        if (strncmp(entry->d_name, "sg", 2) != 0)
            continue;
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "/dev/%s", entry->d_name) >= static_cast<int>(sizeof path))
            continue;
        Descriptor node = Descriptor::open(path);
        if (!node) {
            KEL_ERROR("can't open  file:[%s] fd=[%d]\n", path, node.fd());
            continue;
        }
        KEL_INFO("dev path:/dev/%s \n", entry->d_name);
        sg_scsi_id identity{};
        if (const int result = node.rawRequest(SG_GET_SCSI_ID, &identity); result < 0) {
            KEL_ERROR("SG_GET_SCSI_ID  falied =[%d]\n", result);
            continue;
        }
        KEL_INFO("type: %d \n", identity.scsi_type);
        if (identity.scsi_type == type)
            return node.release();
        KEL_ERROR("error  type =[%d]\n", identity.scsi_type);
    }
    return -1;
}

int KEL_fingerBR6211UsbIntfTransCmd(BRxAlgDevice* device, int direction, const void* data, uint32_t length, int buffer,
                                    uint32_t command)
{
    if (!device || !device->header)
        return SG_RESULT_FAILED;
    if (sg_build_cdb(&commandBlock, command, 0, 0) != 0)
        return SG_RESULT_FAILED;
    if (const int result = sg_build_sgio_hdr(device, direction, data, length, buffer); result != 0)
        return result;
    // sg_execute_sgio_hdr
    if (FileRef{device->fd}.rawRequest(SG_IO, device->header.get()) < 0) {
        logError(Caller{"sg_execute_sgio_hdr"}, "Sending SCSI Command failed.\n");
        return SG_RESULT_TIMEOUT;
    }
    return outcome(*device->header);
}
