// The video-mode command of the coax transmitters whose companion micro-controller sets the mode: a short frame on
// the serial port that the port map gives to that controller.
#include "base/log.h"
#include "base/sync.h"

#include <kel/crc.h>
#include <kel/serial_map.h>
#include <kel/serial_port.h>
#include <kel/trilo.h>

#include <atomic>
#include <cstring>
#include <string_view>

using namespace kel;

namespace {

/// The port map's function of the controller's port.
constexpr uint32_t kVideoModeFunction = 27;
constexpr uint32_t kMapEntries = 10;
constexpr ComAttribute kLine{.baudRate = 115200, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = COM_STOP_BITS_1};
constexpr int32_t kWriteTimeoutMs = 2000;

/// The frame: a header of 01 19 00, the text's length, the text, and the CRC of bytes 2 to the text's end, high byte
/// first.
constexpr uint8_t kHeader[] = {0x01, 0x19, 0x00};
constexpr size_t kFrameRoom = 128;

struct ModeText {
    uint32_t mode;
    std::string_view text;
};
constexpr ModeText kModeTexts[] = {{TRILO_VIDEO_720P, "720p"},
                                   {TRILO_VIDEO_720N, "720n"},
                                   {TRILO_VIDEO_960P, "960p"},
                                   {TRILO_VIDEO_960N, "960n"},
                                   {TRILO_VIDEO_DISABLE, "disable"}};

/// Opened once, and kept for the process's life.
constinit std::atomic<ComObj*> videoModePort = nullptr;
constinit Mutex portLock;

/// CRC-16 with the polynomial 0x1021, starting at 0xFFFF, most significant bit first, without a final XOR.
uint16_t frameCrc(const uint8_t* bytes, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t at = 0; at < length; ++at)
        crc = uint16_t(crc << 8) ^ wCRC16Table[((crc >> 8) ^ bytes[at]) & 0xFF];
    return crc;
}

} // namespace

int KEL_videoOutComInit()
{
    const Lock lock{portLock};
    if (videoModePort)
        return 0;
    ComMapInfo map{};
    if (KEL_comGetMapInfo(&map) != 0)
        return KEL_FAIL("KEL_comGetMapInfo failed!\n");
    const ComMapEntry* found = nullptr;
    for (uint32_t at = 0; at < kMapEntries && !found; ++at) {
        const ComMapEntry& entry = map.entries[at];
        if (entry.portNumber == COM_MAP_END)
            break;
        if (entry.function == kVideoModeFunction)
            found = &entry;
    }
    if (!found) {
        KEL_WARN("search com port failed!\n");
        return OSA_EFAIL;
    }

    ComObj* port = nullptr;
    const ComCreateDesc desc{.id = found->portNumber};
    if (KEL_comCreate(&port, &desc) != 0)
        return KEL_FAIL("KEL_comCreate failed!\n");
    if (KEL_comOpen(port) != 0) {
        KEL_comDelete(port);
        return KEL_FAIL("KEL_comOpen failed!\n");
    }
    if (KEL_comSetAttribute(port, &kLine, 0) != 0) {
        KEL_comClose(port);
        KEL_comDelete(port);
        return KEL_FAIL("KEL_comSetAttribute failed!\n");
    }
    videoModePort = port;
    return 0;
}

int KEL_VideoModeComSend(uint32_t mode)
{
    const ModeText* known = nullptr;
    for (const ModeText& entry : kModeTexts) {
        if (entry.mode == mode)
            known = &entry;
    }
    if (!known)
        return KEL_FAIL("videoMode[%d] is not supported.\n", mode);

    uint8_t frame[kFrameRoom] = {};
    memcpy(frame, kHeader, sizeof kHeader);
    const size_t n = known->text.size();
    frame[3] = uint8_t(n);
    known->text.copy(reinterpret_cast<char*>(frame + 4), n);
    const uint16_t crc = frameCrc(frame + 2, n + 2);
    frame[4 + n] = uint8_t(crc >> 8);
    frame[5 + n] = uint8_t(crc);
    KEL_INFO("videoMode: %d\n", mode);

    ComIoParam write{.buffer = frame, .length = int32_t(n + 6), .timeoutMs = kWriteTimeoutMs};
    if (KEL_comWrite(videoModePort, &write) < 0)
        return KEL_FAIL("KEL_comWrite fail!\n");
    return 0;
}
