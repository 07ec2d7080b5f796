// The cramfs image of an upgrade package, which carries the partition text file that the flash object applies.
#include "fuzz/harness.h"

#include <kel/flash.h>

namespace {

RawFlash* flash()
{
    static RawFlash* object = [] {
        const RawFlashDesc desc{};
        RawFlash* made = nullptr;
        if (createRawFlashLocal(&desc, &made) != 0)
            sim::fatal("the board has no flash object");
        return made;
    }();
    return object;
}

void feed(const sim::Board& /*board*/, fuzz::Input input)
{
    // A copy of its own size, so that a byte read past the image is seen.
    const std::vector<uint8_t> image{input.begin(), input.end()};
    flash()->setPartitionMap(flash(), image.data(), static_cast<uint32_t>(image.size()));
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = sim::Board::ipCamera, .feed = feed};
