// The lens module's calibration files in the flash partition "lens": the readers over any image, the changes that
// rewrite it, and the object that copies the files out under their stored names.
#include "fuzz/harness.h"
#include "sim/storage/flash.h"

#include <kel/lens_flash.h>

#include <filesystem>

namespace {

uint32_t partitionSize()
{
    static const uint32_t size = [] {
        LenFsDesc desc{};
        if (LenFS_Init(&desc) != 0)
            sim::fatal("the board has no lens partition");
        return desc.partSize;
    }();
    return size;
}

void readImage(FuzzedDataProvider& data, std::vector<uint8_t>& image)
{
    const int change = data.ConsumeIntegralInRange(0, 15);
    const std::string name = data.ConsumeRandomLengthString(48);
    const std::string content = data.ConsumeRandomLengthString(256);
    const std::vector<uint8_t> bytes = data.ConsumeRemainingBytes<uint8_t>();
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());

    LenFS_checkState(image.data());
    const int count = LenFS_getFilesCount(image.data());
    LenFS_getFilesIndex(name.c_str(), image.data());
    for (int index = -1; index <= count; ++index) {
        LenFsFile file{};
        if (LenFS_getSingleFileInfo(image.data(), index, &file) == 0 && file.data)
            check_dataSum(static_cast<const uint8_t*>(file.data), static_cast<int>(file.length));
    }
    LenFS_dumpFsInfo(image.data());

    // The changes erase and write the whole partition, so only some inputs make one.
    const LenFsFile file{
        .name = name.c_str(),
        .data = content.data(),
        .length = static_cast<uint32_t>(content.size()),
        .sum = check_dataSum(reinterpret_cast<const uint8_t*>(content.data()), static_cast<int>(content.size()))};
    if (change == 1)
        LenFS_addFile2Tail(&file, image.data());
    else if (change == 2)
        LenFS_updateFiles(data.ConsumeIntegralInRange(-1, 8), &file, image.data());
}

void copyFilesOut(const sim::Board& board, FuzzedDataProvider& data)
{
    board.part<sim::Flash>().write("lens", 0, data.ConsumeRemainingBytes<uint8_t>());
    std::filesystem::remove_all("/tmp/lens");
    std::filesystem::create_directories("/tmp/lens");
    LenFlash_t* object = nullptr;
    const int desc = 0;
    if (createRawLenFlash(&desc, &object) != 0)
        return;
    object->read(object, nullptr, "/tmp/lens");
    object->release(object);
}

void feed(const sim::Board& board, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    if (data.ConsumeIntegralInRange(0, 7) == 0) {
        copyFilesOut(board, data);
        return;
    }
    // Erased flash after the input's bytes, in a buffer of the partition's size, so that a byte read past it is seen.
    std::vector<uint8_t> image(partitionSize(), 0xff);
    readImage(data, image);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = sim::Board::ipCamera, .feed = feed};
