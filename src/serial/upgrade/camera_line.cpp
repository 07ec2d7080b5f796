#include "serial/upgrade/camera_line.h"

#include <kel/product.h>
#include <kel/serial_upgrade.h>
#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kel::upgrade {

TextFile processList(Caller caller)
{
    if (KEL_sysCallVfork("ps > /var/ps") < 0) {
        logError(caller, "Call cmd 'ps' Failed!\n");
        return TextFile{nullptr};
    }
    TextFile list{"/var/ps"};
    if (!list)
        logError(caller, "Open ps Failed!\n");
    return list;
}

bool listsMainApplication(TextFile& list, size_t lineRoom)
{
    std::array<char, 129> line{};
    const std::span<char> room{line.data(), std::min(lineRoom, line.size())};
    while (list.readLine(room)) {
        // The shell that started the list and bracketed kernel-thread names are no application.
        if (strstr(line.data(), "sh -c") || strstr(line.data(), "marlo]"))
            continue;
        if (strstr(line.data(), "marlo"))
            return true;
    }
    return false;
}

int releaseCameraModules(Caller caller)
{
    constexpr uint32_t kReleaseSerialLine = 401;
    constexpr int kWaitMs = 10000;
    const int channels = getVideoInputChannels();
    for (int channel = 0; channel < channels; ++channel) {
        if (KEL_productGetHwidInfoByChn(static_cast<unsigned>(channel), HWID_CATEGORY) != PRODUCT_SPEED_DOME)
            continue;
        std::array<uint32_t, 71> message{};
        message[0] = static_cast<uint32_t>(channel);
        message[1] = kReleaseSerialLine;
        uint32_t replyLength = sizeof message;
        const int sent = VISCA_sendMsg(message.data(), &replyLength, kWaitMs, 1);
        if (sent != 0 || message[2] != 0)
            return fail(caller, "Send to Visca failed %d %d!\n", sent, static_cast<int>(message[2]));
    }
    return 0;
}

} // namespace kel::upgrade
