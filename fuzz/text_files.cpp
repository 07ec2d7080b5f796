// The settings files of keys and values, and the install description of an upgrade package: text that a user, a
// tool or an earlier firmware wrote.
#include "fuzz/harness.h"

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

void feed(const sim::Board& board, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    if (data.ConsumeBool())
        readKeys(board, data);
    else
        parseInstallFile(data);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = sim::Board::ipCamera, .feed = feed};
