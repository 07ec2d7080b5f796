// The USB fingerprint module's packets, carried in the vendor commands of its SCSI transport.
#include "peripherals/fingerprint/usb_module.h"

#include "base/bytes.h"
#include "base/descriptor.h"

#include <kel/crc.h>

#include <array>
#include <cstring>

using namespace kel;
using namespace kel::finger;

namespace {

/// The packet's frame: EF 02, an address of eight FF, two zero bytes, the code, 1, the payload's length.
constexpr size_t kCodeAt = 12;
constexpr size_t kKindAt = 14;
constexpr size_t kLengthAt = 15;
constexpr size_t kPayloadAt = 17;
constexpr size_t kChecksumSize = 2;
constexpr uint8_t kRequestKind = 1;
constexpr std::array<uint8_t, 12> kFrameStart{0xEF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
/// The largest request: STORE_CHAR_DIRECT's index and template.
constexpr size_t kLargestPayload = 4 + kTemplateSize;
constexpr size_t kLargestRequest = kPayloadAt + kLargestPayload + kChecksumSize;

/// The module is busy, or the bus timed out: worth another try.
constexpr bool worthRetrying(int result)
{
    return result == SG_RESULT_TIMEOUT || result == -3 || result == SG_RESULT_BUSY;
}
constexpr int kFetchAttempts = 15;
constexpr uint32_t kRetryPauseMs = 200;

/// The image comes as raw parts without framing, which fill the data buffer's first bytes.
constexpr uint32_t kImageParts[] = {32768, 32768, 8192};
static_assert(kImageParts[0] + kImageParts[1] + kImageParts[2] == kImageSize);

/// The parameter table's fields in its answer.
constexpr size_t kSerialAt = 19;
constexpr size_t kCapacityAt = 23;
constexpr size_t kNameAt = 63;
constexpr size_t kVersionAt = 83;
constexpr size_t kTextSize = 20;

constexpr char kFingerNode[] = "/dev/kemFinger";
/// Switches the module's power off and on; the argument is the value 0.
constexpr ValueRequest<uint32_t> KEM_FINGER_IOCPOWER_RESET{0xce475203};
constexpr int kReopenAttempts = 102;
constexpr uint32_t kReopenPauseMs = 100;

/// A fetch from the module into the data buffer, tried again while the module is busy.
int fetch(BRxAlgDevice& device, uint32_t length)
{
    for (int attempt = 1;; ++attempt) {
        const int result = KEL_fingerBR6211UsbIntfTransCmd(&device, SG_DXFER_FROM_DEV, nullptr, length, SG_BUFFER_DATA,
                                                           SG_COMMAND_FETCH);
        if (!worthRetrying(result) || attempt == kFetchAttempts)
            return result;
        OSA_msleep(kRetryPauseMs);
    }
}

/// Whether the whole answer arrived: a fetch that brought nothing leaves the cleared buffer, whose zeros would pass
/// the checksum.
bool arrivedWhole(const BRxAlgDevice& device, uint32_t length)
{
    return device.header->resid == 0 && length > kPayloadAt && memcmp(device.data.data(), kFrameStart.data(), 2) == 0;
}

void powerReset()
{
    const Caller caller{"power_reset"};
    const Descriptor node = Descriptor::open(kFingerNode);
    if (!node) {
        logError(caller, "Can't open finger device \n");
        return;
    }
    if (node.request(KEM_FINGER_IOCPOWER_RESET, 0) < 0)
        logError(caller, "power_reset failed\n");
}

} // namespace

uint16_t finger::packetChecksum(ConstBytes bytes)
{
    uint16_t crc = 0;
    for (const uint8_t byte : bytes)
        crc = static_cast<uint16_t>((crc << 8) ^ wCRC16Table[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

int finger::sendRequest(BRxAlgDevice& device, const Command& command, ConstBytes payload, Caller caller)
{
    if (payload.size() > kLargestPayload)
        return SG_RESULT_FAILED;
    std::array<uint8_t, kLargestRequest> packet;
    std::copy(kFrameStart.begin(), kFrameStart.end(), packet.begin());
    packet[kCodeAt] = static_cast<uint8_t>(command.code);
    packet[kCodeAt + 1] = static_cast<uint8_t>(command.code >> 8);
    packet[kKindAt] = kRequestKind;
    packet[kLengthAt] = static_cast<uint8_t>(payload.size());
    packet[kLengthAt + 1] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), packet.begin() + kPayloadAt);
    const size_t checked = kPayloadAt + payload.size();
    const uint16_t checksum = packetChecksum({packet.data(), checked});
    packet[checked] = static_cast<uint8_t>(checksum);
    packet[checked + 1] = static_cast<uint8_t>(checksum >> 8);
    const int result = KEL_fingerBR6211UsbIntfTransCmd(
        &device, SG_DXFER_TO_DEV, packet.data(), uint32_t(checked + kChecksumSize), SG_BUFFER_DATA, SG_COMMAND_SEND);
    if (result < 0 && command.requestFailed)
        logError(caller, command.requestFailed, result);
    return result;
}

int finger::readPacket(BRxAlgDevice& device, uint32_t length)
{
    const Caller caller{"Read_packet"};
    if (const int result = fetch(device, length); result < 0)
        return result;
    if (!arrivedWhole(device, length))
        return fail(caller, "answer without its packet, %d bytes missing\n", device.header->resid);
    const uint8_t* answer = device.data.data();
    const uint16_t received = static_cast<uint16_t>(answer[length - 2] | answer[length - 1] << 8);
    const uint16_t computed = packetChecksum({answer, length - kChecksumSize});
    if (received != computed)
        return fail(caller, "check sum error temp[%d] cs[%d]\n", received, computed);
    return 0;
}

Answer finger::exchange(BRxAlgDevice& device, const Command& command, ConstBytes payload, Caller caller, int quiet)
{
    if (const int result = sendRequest(device, command, payload, caller); result < 0)
        return {result, 0};
    if (const int result = readPacket(device, command.answerLength); result < 0)
        return {result, 0};
    const auto status = load<uint16_t>(device.data.data() + kStatusAt);
    if (status != 0 && command.statusFailed && status != quiet)
        logError(caller, command.statusFailed, status);
    return {0, status};
}

std::span<const uint8_t> finger::answerData(const BRxAlgDevice& device, const Command& command)
{
    return {device.data.data() + kAnswerDataAt, device.data.data() + command.answerLength - kChecksumSize};
}

int finger::readParameterTable(BRxAlgDevice& device)
{
    const Caller caller{"GetDevPTable"};
    const Answer answer = exchange(device, kReadParTable, {}, caller);
    if (answer.result < 0)
        return answer.result;
    if (answer.status != 0)
        return -1;
    const uint8_t* table = device.data.data();
    device.capacity = load<int32_t>(table + kCapacityAt);
    KEL_INFO("capacity: %d \n", device.capacity);
    // The fields hold 20 characters in 32 bytes, so they always end.
    memset(device.name, 0, sizeof device.name);
    memcpy(device.name, table + kNameAt, kTextSize);
    KEL_INFO("module: %s \n", device.name);
    memset(device.version, 0, sizeof device.version);
    memcpy(device.version, table + kVersionAt, kTextSize);
    KEL_INFO("Version : %s \n", device.version);
    memcpy(device.serial, table + kSerialAt, sizeof device.serial);
    KEL_INFO("SN: %x %x %x %x \n", device.serial[0], device.serial[1], device.serial[2], device.serial[3]);
    return 0;
}

int finger::generateFeature(BRxAlgDevice& device, uint32_t buffer)
{
    const Answer answer = exchange(device, kGenChar, bytesOf(buffer), Caller{"GEN_CHAR"});
    if (answer.result < 0)
        return answer.result;
    return answer.status == 0 ? 0 : -1;
}

int finger::searchFeature(BRxAlgDevice& device, uint32_t& index)
{
    const uint32_t buffer = 1;
    const Answer answer = exchange(device, kSearchChar, bytesOf(buffer), Caller{"SEARCH_CHAR"});
    if (answer.result < 0)
        return answer.result;
    if (answer.status != 0)
        return -1;
    index = load<uint16_t>(answerData(device, kSearchChar).data());
    return 0;
}

int finger::firstFreeIndex(BRxAlgDevice& device)
{
    const Answer answer = exchange(device, kFirstValidAddress, {}, Caller{"GET_FIRSTVALID_ADD"});
    if (answer.result < 0)
        return answer.result;
    if (answer.status != 0)
        return -1;
    const auto index = static_cast<int>(load<uint32_t>(answerData(device, kFirstValidAddress).data()));
    if (index >= 0)
        KEL_INFO("CMD_GET_FIRSTVALID_ADD  ID=%d \n", index);
    return index;
}

int finger::uploadImage(BRxAlgDevice& device, uint8_t* destination)
{
    const Caller caller{"UPLOAD_IMAGE"};
    if (const int result = sendRequest(device, kUploadImage, {}, caller); result < 0)
        return result;
    constexpr int kLastPart = std::size(kImageParts) - 1;
    for (int part = 0; part <= kLastPart; ++part) {
        if (const int result = fetch(device, kImageParts[part]); result < 0) {
            if (part < kLastPart)
                logError(caller, "read img part[%d] error \n", part);
            else
                logError(caller, "read img  error, leftlen=%d \n", kImageParts[part]);
            return result;
        }
        memcpy(destination, device.data.data(), kImageParts[part]);
        destination += kImageParts[part];
    }
    return 0;
}

int finger::resetByPower(BRxAlgDevice& device)
{
    const Caller caller{"reset_device_by_power"};
    Descriptor{std::exchange(device.fd, -1)}.close();
    powerReset();
    for (int attempt = 1;; ++attempt) {
        if (const int fd = KEL_fingerBR6211UsbIntfOpen(kPeripheralType); fd > 0) {
            device.fd = fd;
            break;
        }
        if (attempt == kReopenAttempts)
            return fail(caller, "reset device failed \n");
        OSA_msleep(kReopenPauseMs);
    }
    if (readParameterTable(device) != 0)
        return fail(caller, "GetDevPTable failed\n");
    return 0;
}
