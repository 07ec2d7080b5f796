#include "serial/upgrade/camera_line.h"

#include <kel/product.h>
#include <kel/serial_upgrade.h>
#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <algorithm>
#include <array>
#include <cstddef>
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

namespace {

/// A request to the main application's camera-module handler, whose answer comes back in the same bytes.
struct ModuleMessage {
    uint32_t channel;
    uint32_t type;
    uint32_t result; ///< The handler's answer: 0 when done.
    uint8_t reserved[272];
};
static_assert(sizeof(ModuleMessage) == 284 && offsetof(ModuleMessage, result) == 8);

} // namespace

int releaseCameraModules(Caller caller)
{
    constexpr uint32_t kReleaseSerialLine = 401;
    constexpr int kWaitMs = 10000;
    const int channels = getVideoInputChannels();
    for (int channel = 0; channel < channels; ++channel) {
        if (KEL_productGetHwidInfoByChn(static_cast<unsigned>(channel), HWID_CATEGORY) != PRODUCT_SPEED_DOME)
            continue;
        ModuleMessage message{.channel = static_cast<uint32_t>(channel), .type = kReleaseSerialLine};
        uint32_t replyLength = sizeof message;
        const int sent = VISCA_sendMsg(&message, &replyLength, kWaitMs, 1);
        if (sent != 0 || message.result != 0)
            return fail(caller, "Send to Visca failed %d %d!\n", sent, static_cast<int>(message.result));
    }
    return 0;
}

} // namespace kel::upgrade
