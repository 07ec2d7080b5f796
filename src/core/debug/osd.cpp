// The debug text that the lens module shows on the video.
#include "base/lasting.h"
#include "base/text.h"
#include "core/debug/debug.h"

#include <kel/debug.h>

using namespace kel;
using namespace kel::debug;

static_assert(sizeof(DbgOsdDispInfo) == 520);

namespace {

constinit Lasting<Semaphore> textLock;
constinit DbgOsdDispInfo osd{};

/// Holds the text's lock to the end of the scope. False, and logged, when it could not be taken.
class TextLock {
public:
    explicit TextLock(Caller caller = {}) : held_{*textLock && textLock->wait(kLockTimeoutMs)}
    {
        if (!*textLock)
            logError(caller, "DBG Osd Display Error: sem has not been inited!\n");
        else if (!held_)
            logError(caller, "Failed to wait for sem of Osd Display Dbg function!\n");
    }
    ~TextLock()
    {
        if (held_)
            textLock->post();
    }
    TextLock(const TextLock&) = delete;

    explicit operator bool() const { return held_; }

private:
    bool held_;
};

} // namespace

void debug::DBG_osdDispInit()
{
    if (!textLock->create(1))
        KEL_ERROR("Failed to create sem of OSD display Dbg function!\n");
}

void debug::DBG_osdDispDeinit()
{
    if (!textLock->wait(kLockTimeoutMs)) {
        KEL_ERROR("Failed to wait for sem for OSD display Dbg function!\n");
        return;
    }
    osd = {};
    textLock->destroy();
}

int KEL_dbgOsdDispEnable(uint32_t enable)
{
    const TextLock lock;
    if (!lock)
        return OSA_EFAIL;
    osd.enable = enable;
    return 0;
}

int KEL_dbgOsdDispPrint(uint32_t line, const char* format, ...)
{
    if (line >= DBG_OSD_LINES || !format)
        return KEL_FAIL("Invalid input param!\n");
    const TextLock lock;
    if (!lock)
        return OSA_EFAIL;
    if (!osd.enable) {
        KEL_WARN("Osd display Dbg function: enable=%d\n", osd.enable);
        return OSA_EFAIL;
    }

    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(osd.lines[line], sizeof osd.lines[line], format, arguments);
    va_end(arguments);
    osd.validMask |= 1U << line;
    return length >= 0 ? 0 : KEL_FAIL("Failed to vsnprintf: %d\n", length);
}

int KEL_dbgOsdDispClear(uint32_t line)
{
    if (line >= DBG_OSD_LINES)
        return KEL_FAIL("Input index exceed max size: index=%d\n", line);
    const TextLock lock;
    if (!lock)
        return OSA_EFAIL;
    std::ranges::fill(osd.lines[line], '\0');
    osd.validMask &= ~(1U << line);
    return 0;
}

int KEL_dbgGetOsdDispInfo(DbgOsdDispInfo* info)
{
    if (!info)
        return KEL_FAIL("Invalid input param!\n");
    const TextLock lock;
    if (!lock)
        return OSA_EFAIL;
    *info = osd;
    return 0;
}
