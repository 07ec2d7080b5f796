// The boot environment as the boot loader left it in the partition "hwid": the library's readers and writers over any
// image. The library reads the partition into its shared copy once, and parses only that copy, so each input is put
// straight into the copy.
#include "fuzz/harness.h"

#include <kel/boot_env.h>

#include <algorithm>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

constexpr size_t kImageSize = 0x20000; // On NAND.
constexpr int kLongestValue = 600;

std::span<uint8_t> sharedCopy()
{
    static std::span<uint8_t> copy = [] {
        char value[8];
        getBootParameter("baudrate", value, sizeof value); // Makes the copy.
        const int id = shmget(ftok("/var/tmp/envfile", 2), 0, 0);
        void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (at == reinterpret_cast<void*>(-1))
            sim::fatal("the library made no shared copy of the boot environment");
        return std::span{static_cast<uint8_t*>(at), kImageSize};
    }();
    return copy;
}

void feed(const sim::Board& /*board*/, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    const int operation = data.ConsumeIntegralInRange(0, 2);
    const std::string name = data.ConsumeRandomLengthString(40);
    const std::string value = data.ConsumeRandomLengthString(kLongestValue);
    const int room = data.ConsumeIntegralInRange(0, kLongestValue);
    const std::vector<uint8_t> image = data.ConsumeRemainingBytes<uint8_t>();

    const std::span<uint8_t> copy = sharedCopy();
    const size_t used = std::min(image.size(), copy.size());
    std::copy_n(image.begin(), used, copy.begin());
    // What an erased flash holds after the image.
    std::fill(copy.begin() + used, copy.end(), 0xff);

    std::vector<char> buffer(room);
    getBootParameter(name.c_str(), buffer.data(), room);
    if (operation == 1)
        setBootParameter(name.c_str(), value.c_str());
    else if (operation == 2)
        KEL_delBootParameter(name.c_str());
    getBootParameter(value.c_str(), buffer.data(), room);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = sim::Board::ipCamera, .feed = feed};
