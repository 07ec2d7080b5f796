#include "peripherals/wifi/packet.h"

#include <kel/crc.h>

namespace kel::wifi {

uint32_t crcOf(const uint8_t* payload, uint32_t length)
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, payload, static_cast<int>(length));
    return crc;
}

void seal(uint8_t* packet, uint32_t command, uint32_t length)
{
    putWireWord(packet, kToken);
    putWireWord(packet + 4, command);
    putWireWord(packet + 8, length);
    putWireWord(packet + 12, crcOf(packet + kHeaderSize, length));
}

Header headerOf(const uint8_t* packet)
{
    return {wireWord(packet), wireWord(packet + 4), wireWord(packet + 8), wireWord(packet + 12)};
}

} // namespace kel::wifi
