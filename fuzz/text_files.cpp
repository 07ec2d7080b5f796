// The settings files of keys and values, the two copies of a configuration record, and the install description of an
// upgrade package: what a user, a tool, an earlier firmware or a power cut left.
#include "fuzz/harness.h"

#include <kel/cfg_file.h>
#include <kel/install.h>
#include <kel/key_value.h>

#include <string>

namespace {

constexpr char kFile[] = "/mnt/mtd/Config/settings";

void readKeys(const sim::Board& board, FuzzedDataProvider& data)
{
    const std::string key = data.ConsumeRandomLengthString(140);
    const std::string tag = data.ConsumeRandomLengthString(40);
    const auto separator = data.ConsumeIntegral<char>();
    const auto section = data.ConsumeIntegralInRange<unsigned>(0, 9);
    const auto count = data.ConsumeIntegralInRange<int8_t>(-1, 20);
    board.writeFile(kFile, data.ConsumeRemainingBytesAsString());

    // The rooms that the interface promises, on the heap, so that a byte past them is seen.
    std::vector<char> word(KEY_VALUE_TEXT_SIZE);
    std::vector<char> text(KEY_VALUE_TEXT_SIZE);
    string_get_value(kFile, key.c_str(), separator, word.data(), text.data());
    KEL_strGetValIdx(kFile, section, key.c_str(), separator, word.data(), text.data());
    KEL_strGetValCheckSum(kFile, key.c_str(), separator, word.data(), text.data());
    int value = 0;
    KEL_getTagKeyVal(kFile, tag.c_str(), key.c_str(), &value);
    std::vector<int> values(std::max<int>(count, 0) + 1);
    KEL_getGropKeyVal(kFile, tag.c_str(), key.c_str(), values.data(), count);

    KeyValueEntry entry{.value = value};
    key.copy(entry.key, sizeof entry.key - 1);
    KEL_saveKeysValue(kFile, &entry, 1);
}

void parseInstallFile(FuzzedDataProvider& data)
{
    std::string deviceText = data.ConsumeRandomLengthString(200);
    std::string text = data.ConsumeRemainingBytesAsString();
    InstallParser* parser = nullptr;
    const int desc = 0;
    if (createInstallParser(&desc, &parser) != 0)
        return;
    if (parser->LoadInstallFile(parser, text.data(), deviceText.data()) == 0) {
        for (int index = 0; index < 30; ++index) {
            InstallDevice device;
            InstallCommand command;
            parser->GetSupportedDevice(parser, index, &device);
            parser->GetCommand(parser, index, &command);
        }
    }
    parser->release(parser);
}

/// A copy of a configuration record: the data, then a 128-byte trailer of a 16-bit sum of the data, "QX", a version
/// and, last, 'E'. The target mends the trailer of most copies, so that the fuzzer gets past the sum.
std::string recordCopy(FuzzedDataProvider& data)
{
    constexpr size_t kTrailer = 128;
    const bool mended = data.ConsumeProbability<float>() < 0.8f;
    const uint32_t version = data.ConsumeIntegralInRange<uint32_t>(0, 3);
    std::string copy = data.ConsumeRandomLengthString(600);
    if (!mended || copy.size() < kTrailer)
        return copy;
    const size_t length = copy.size() - kTrailer;
    uint16_t sum = 0;
    for (size_t at = 0; at < length; ++at)
        sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(copy[at]));
    copy[length] = static_cast<char>(sum);
    copy[length + 1] = static_cast<char>(sum >> 8);
    copy[length + 2] = 'Q';
    copy[length + 3] = 'X';
    for (size_t byte = 0; byte < sizeof version; ++byte)
        copy[length + 4 + byte] = static_cast<char>(version >> 8 * byte);
    copy.back() = 'E';
    return copy;
}

void readRecord(const sim::Board& board, FuzzedDataProvider& data)
{
    const int size = data.ConsumeIntegralInRange(-1, 700);
    for (const char* folder : {"/mnt/mtd/Config/", "/mnt/backup/Config/"}) {
        if (data.ConsumeProbability<float>() < 0.9f)
            board.writeFile(std::string{folder} + "record", recordCopy(data));
        else
            board.remove(std::string{folder} + "record");
    }
    CfgFileHandle record = nullptr;
    if (KEL_CfgFileOpen("record", &record) != 0)
        return;
    std::vector<uint8_t> buffer(std::max(size, 0));
    KEL_CfgFileRead(record, buffer.data(), size);
    KEL_CfgFileClose(record);
}

void feed(const sim::Board& board, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    switch (data.ConsumeIntegralInRange(0, 2)) {
    case 0:
        readKeys(board, data);
        break;
    case 1:
        readRecord(board, data);
        break;
    default:
        parseInstallFile(data);
    }
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = sim::Board::ipCamera, .feed = feed};
