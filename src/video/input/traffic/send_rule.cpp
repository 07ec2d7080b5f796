#include "video/input/traffic/send_rule.h"

namespace {

constinit std::array<bool, kel::video::traffic::kSentOnceGroups> flags{};

} // namespace

bool& kel::video::traffic::sentOnce(SentOnce group)
{
    return flags[group];
}
