// The micro-controller as a device object, and the RFID reader that a speed dome has in its place.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/kept.h"
#include "base/log.h"

#include <kel/mcu.h>
#include <kel/mcu_device.h>
#include <kel/misc.h>
#include <kel/product.h>

#include <osa.h>

#include <algorithm>
#include <cstring>

static_assert(sizeof(McuSendData) == 16 && sizeof(McuRecvData) == 12 && sizeof(McuPowerState) == 20);
static_assert(offsetof(MCU_Device, radarRecv) == 10 * 4);

using namespace kel;

namespace {

constexpr uint32_t KEM_MISC_IOCGET_MCU_CAPS = 0xc0044d34;
constexpr uint32_t kCapabilities = 6;
constexpr size_t kCapsByteFromBoard = 4;
constexpr uint32_t kLcdMost = 1024;
constexpr uint32_t kTimeRecordSize = 28;
constexpr uint32_t kSpiChannel = 3;
constexpr uint32_t kResetAll = static_cast<uint32_t>(-1);
constexpr size_t kRfidReadMost = 4096;
constexpr uint32_t kRfidSettleMs = 500;
constexpr uint32_t kRfidRate = 115200;

constexpr uint8_t kRfidFirstFrame[] = {0xAA, 0xAA, 0x00, 0x0A, 0x00, 0xFF, 0xFF, 0xFF,
                                       0xFE, 0xFF, 0x00, 0x0A, 0xF6, 0xFE, 0x00};
constexpr uint8_t kRfidSecondFrame[] = {0xAA, 0xAA, 0x00, 0x0F, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF,
                                        0x00, 0x15, 0x01, 0x3C, 0x01, 0x7F, 0x02, 0x50, 0x18};

/// The 32-byte record of the commands that select with their first word and answer in the rest.
struct McuRecord {
    uint32_t words[8];
};

/// What the RFID reader's send takes: the bytes stay the caller's, and the link reads them through the pointer.
struct RfidSendRecord {
    uint32_t extra;
    uint32_t reserved0;
    uint32_t length;
    const void* data;
    uint32_t reserved[4];
};
static_assert(sizeof(RfidSendRecord) == sizeof(McuRecord) && offsetof(RfidSendRecord, data) == 12);

/// The count is the signed first word of the private data that word 0 shows.
struct McuDevice : Counted<McuDevice, MCU_Device, CountPolicy{.signedCount = true}> {
    McuDevice();
    ~McuDevice();

    uint32_t caps[MCU_DEVICE_CAPS_SIZE / 4]{kCapabilities}; ///< What getCaps copies.
    McuObj* mcu = nullptr;
    McuDevice* keptNext = nullptr;
};

/// The RFID reader's release does nothing, so its objects, and their ttys, last as long as the process.
constinit KeptList<McuDevice> rfidReaders;

McuDevice* checked(MCU_Device* thiz, const char* name)
{
    return verify_para_comm(thiz, VERIFY_PRIVATE_DATA, name) == 0 ? McuDevice::of(thiz) : nullptr;
}

McuDevice* logged(MCU_Device* thiz, Caller caller = {})
{
    McuDevice* self = McuDevice::of(thiz);
    if (!self)
        logError(caller, "Parameter pThz or pThz->priv is NULL!\n");
    return self;
}

int KEL_mcuAddref(MCU_Device* thiz)
{
    McuDevice* self = checked(thiz, __func__);
    return self ? self->addRef() : OSA_EFAIL;
}

int KEL_mcuRelease(MCU_Device* thiz)
{
    McuDevice* self = checked(thiz, __func__);
    if (!self)
        return OSA_EFAIL;
    return self->release() == 0 ? 0 : KEL_FAIL("release error\n");
}

int KEL_mcuGetcaps(MCU_Device* thiz, void* caps)
{
    McuDevice* self = checked(thiz, __func__);
    if (!self || !caps)
        return OSA_EFAIL;
    memcpy(caps, self->caps, sizeof self->caps);
    if (uint32_t board = 0; KEL_miscIoctl(KEM_MISC_IOCGET_MCU_CAPS, &board) == 0)
        static_cast<uint8_t*>(caps)[kCapsByteFromBoard] = static_cast<uint8_t>(board);
    return 0;
}

int sent(int result, const char* failure, Caller caller = {})
{
    return result >= 0 ? 0 : fail(caller, "%s", failure);
}

int KEL_mcuSend(MCU_Device* thiz, const McuSendData* data)
{
    McuDevice* self = checked(thiz, __func__);
    if (!self || !data)
        return OSA_EFAIL;
    switch (data->type) {
    case MCU_DEVICE_SEND_LCD: {
        if (data->length > kLcdMost || !data->data)
            return KEL_FAIL("pData->len too long or pData->pData is NULL\n");
        McuUartData text{.reserved = 0, .channel = 0, .length = data->length, .data = data->data};
        return sent(KEL_mcuSendInfo(self->mcu, MCU_SEND_WRITE_LCD, &text), "MCU_SEND_LCD failed\n");
    }
    case MCU_DEVICE_SEND_TIME: {
        if (data->length > kTimeRecordSize || !data->data)
            return KEL_FAIL("pData->len too long or pData->pData is NULL\n");
        uint8_t time[kTimeRecordSize]{};
        memcpy(time, data->data, data->length);
        return sent(KEL_mcuSendInfo(self->mcu, MCU_SEND_SET_TIME, time), "MCU_SEND_TIME failed\n");
    }
    case MCU_DEVICE_SEND_ACK: {
        McuRecord unfilled{};
        return sent(KEL_mcuSendInfo(self->mcu, MCU_SEND_ACK_ADAPTER, &unfilled), "MCU_SEND_ADAPTER failed\n");
    }
    case MCU_DEVICE_SEND_POWER:
        if (!data->data)
            return KEL_FAIL("CMD_MCU_CTRL_POWER failed\n");
        // The link reads the word and the byte after it, and sends them as two words.
        return sent(KEL_mcuSendInfo(self->mcu, MCU_SEND_POWER_SWITCH, data->data), "CMD_MCU_CTRL_POWER failed\n");
    case MCU_DEVICE_SEND_RFID: {
        RfidSendRecord record{.extra = data->extra, .length = data->length, .data = data->data};
        return sent(KEL_mcuSendInfo(self->mcu, MCU_SEND_RFID, &record), "MCU_SEND_RFID failed\n");
    }
    default:
        return KEL_FAIL("unknow pData->type\n");
    }
}

int KEL_mcuRecv(MCU_Device* thiz, void* event)
{
    McuDevice* self = checked(thiz, __func__);
    if (!self || !event)
        return OSA_EFAIL;
    uint8_t received[MCU_DEVICE_EVENT_SIZE]{};
    if (KEL_McuGetEvent(self->mcu, received) < 0)
        return OSA_EFAIL;
    memcpy(event, received, sizeof received);
    return 0;
}

int KEL_mcuGetState(MCU_Device* thiz, uint8_t* state)
{
    if (!logged(thiz) || !state)
        return OSA_EFAIL;
    *state = 1;
    return 0;
}

int KEL_mcuRecvData(MCU_Device* thiz, McuRecvData* data)
{
    McuDevice* self = logged(thiz);
    if (!self || !data)
        return OSA_EFAIL;
    switch (data->type) {
    case MCU_DEVICE_RECV_POWER_STATE: {
        auto* state = static_cast<McuPowerState*>(data->data);
        if (!state)
            return KEL_FAIL("CMD_MCU_GET_POWRE_STATE failed\n");
        McuRecord record{{state->selector}};
        if (KEL_McuGetInfo(self->mcu, MCU_GET_POWER_STATE, &record) < 0)
            return KEL_FAIL("CMD_MCU_GET_POWRE_STATE failed\n");
        std::copy_n(&record.words[1], 3, state->values);
        state->flag = static_cast<uint8_t>(record.words[4]);
        return 0;
    }
    case MCU_DEVICE_RECV_SPI: {
        McuRecord record{{kSpiChannel, 0, data->length}};
        memcpy(&record.words[3], &data->data, sizeof data->data);
        if (KEL_McuGetInfo(self->mcu, MCU_GET_SPI, &record) < 0)
            return KEL_FAIL("CMD_MCU_RECDATA_RFID failed\n");
        data->length = std::min(record.words[2], data->length);
        return 0;
    }
    case MCU_DEVICE_RECV_RFID:
        if (!data->data || KEL_McuGetInfo(self->mcu, MCU_GET_KEY_STATE_2, data->data) < 0)
            return KEL_FAIL("CMD_MCU_RECDATA_RFID failed\n");
        data->length = 1;
        return 0;
    default:
        return KEL_FAIL("unknow pData->type\n");
    }
}

int KEL_mcuReset(MCU_Device* thiz)
{
    McuDevice* self = logged(thiz);
    if (!self)
        return OSA_EFAIL;
    uint32_t all = kResetAll;
    return sent(KEL_mcuSendInfo(self->mcu, MCU_SEND_RESET_MCU, &all), "CMD_MCU_RESET failed\n");
}

int KEL_mcuGetVersion(MCU_Device* thiz, char* version)
{
    McuDevice* self = logged(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!version)
        return KEL_FAIL("pVer is NULL\n");
    McuRecord record{{static_cast<uint8_t>(version[MCU_VERSION_SELECTOR])}};
    if (KEL_McuGetInfo(self->mcu, MCU_GET_VERSION, &record) < 0)
        return KEL_FAIL("CMD_MCU_GET_VER failed\n");
    // The driver fills the record, with or without a terminator; the caller's buffer has room for all of it.
    const auto* text = reinterpret_cast<const char*>(record.words);
    const size_t length = strnlen(text, sizeof record);
    memcpy(version, text, length);
    version[length] = '\0';
    return 0;
}

int KEL_RadarmcuRecv(MCU_Device* thiz, McuRecvData* data)
{
    McuDevice* self = logged(thiz);
    if (!self || !data)
        return OSA_EFAIL;
    if (data->type != MCU_DEVICE_RECV_RADAR)
        return KEL_FAIL("unknow pData->type\n");
    if (KEL_McuRead(self->mcu, static_cast<const McuUpgradeData*>(data->data)) != 0)
        return OSA_EFAIL;
    data->length = 1;
    return 0;
}

// The RFID reader: its tty is open for the object's life.

int rfidDoesNothing(MCU_Device* /*thiz*/)
{
    return 0;
}

int rfidHasNoCaps(MCU_Device* /*thiz*/, void* /*caps*/)
{
    return 0;
}

int rfidHasNoEvents(MCU_Device* /*thiz*/, void* /*event*/)
{
    return 0;
}

int rfidHasNoState(MCU_Device* /*thiz*/, uint8_t* /*state*/)
{
    return 0;
}

int rfidHasNoVersion(MCU_Device* /*thiz*/, char* /*version*/)
{
    return 0;
}

int KEL_rfidSend(MCU_Device* thiz, const McuSendData* data)
{
    const McuDevice* self = McuDevice::of(thiz);
    if (!self || !data || !data->data || FileRef{self->common.fd}.write(bytesAt(data->data, data->length)) < 0)
        return KEL_FAIL("Wirte sbuf error\n");
    return 0;
}

int KEL_rfidRecvData(MCU_Device* thiz, McuRecvData* data)
{
    const McuDevice* self = McuDevice::of(thiz);
    if (!self || !data || !data->data)
        return OSA_EFAIL;
    uint8_t received[kRfidReadMost];
    const ssize_t count =
        FileRef{self->common.fd}.read(bytesAt(received, std::min<size_t>(data->length, kRfidReadMost)));
    if (count <= 0)
        return OSA_EFAIL;
    memcpy(data->data, received, count);
    data->length = static_cast<uint32_t>(count);
    return 0;
}

McuDevice::McuDevice()
{
    table = {.priv = &common,
             .addRef = KEL_mcuAddref,
             .release = KEL_mcuRelease,
             .getCaps = KEL_mcuGetcaps,
             .send = KEL_mcuSend,
             .recv = KEL_mcuRecv,
             .getState = KEL_mcuGetState,
             .recvData = KEL_mcuRecvData,
             .reset = KEL_mcuReset,
             .getVersion = KEL_mcuGetVersion,
             .radarRecv = KEL_RadarmcuRecv};
}

McuDevice::~McuDevice()
{
    if (common.fd > 0)
        Descriptor{common.fd}.close();
    if (mcu)
        KEL_mcuDelete(mcu);
}

/// Opens the reader's adapter and sets it up: its speed, 8 data bits, no parity, and the two frames that wake it.
Descriptor openRfidReader(Caller caller = {})
{
    Descriptor tty = Descriptor::open("/dev/ttyXRUSB0", O_RDWR | O_NOCTTY);
    if (!tty) {
        logWarning(caller, " open ttyXRUSB fail,Fail to create mcu!\n");
        tty = Descriptor::open("/dev/ttyUSB0", O_RDWR | O_NOCTTY);
    }
    if (!tty) {
        logWarning(caller, " open ttyUSB fail,Fail to create mcu!\n");
        return {};
    }
    OSA_msleep(kRfidSettleMs);
    if (KEL_setTtyUsbSpeed(tty.fd(), kRfidRate) != 0) {
        logError(caller, "set_USB speed failed\n");
        return {};
    }
    if (KEL_setTtyUsbParity(tty.fd(), 8, 1, 's') != 0) {
        logError(caller, "set no parity failed\n");
        return {};
    }
    if (tty.write(kRfidFirstFrame) < 0) {
        logError(caller, "Fail to create mcu!\n");
        return {};
    }
    OSA_msleep(kRfidSettleMs);
    if (tty.write(kRfidSecondFrame) < 0) {
        logError(caller, "Fail to write mcu!\n");
        return {};
    }
    return tty;
}

} // namespace

int createMcuDevice(const void* desc, MCU_Device** device)
{
    if (!desc || !device)
        return OSA_EFAIL;
    *device = nullptr;
    auto self = McuDevice::make();
    if (!self)
        return KEL_FAIL("malloc(MCU_Device) failed \n");

    if (KEL_productGetHwidInfo(HWID_CATEGORY) != PRODUCT_SPEED_DOME) {
        if (KEL_mcuCreate(0, &self->mcu) != 0) {
            self->mcu = nullptr;
            return KEL_FAIL("Fail to create mcu!\n");
        }
        *device = &self.release()->table;
        return 0;
    }

    Descriptor tty = openRfidReader();
    if (!tty)
        return OSA_EFAIL;
    self->common.fd = tty.release();
    self->table = {.priv = &self->common,
                   .addRef = rfidDoesNothing,
                   .release = rfidDoesNothing,
                   .getCaps = rfidHasNoCaps,
                   .send = KEL_rfidSend,
                   .recv = rfidHasNoEvents,
                   .getState = rfidHasNoState,
                   .recvData = KEL_rfidRecvData,
                   .reset = rfidDoesNothing,
                   .getVersion = rfidHasNoVersion,
                   .radarRecv = nullptr};
    rfidReaders.keep(*self);
    *device = &self.release()->table;
    return 0;
}
