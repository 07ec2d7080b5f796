// The master chip's SYSTEM requests to this chip, the reboot and the factory reset among them. A reset takes its lists
// of what to keep and what to clean, and its flag, from the firmware's files; each input lays down those files, then
// sends one request. A reboot ends the process, so the requests that reboot run in a child process.
#include "fuzz/harness.h"

#include <kel/adapter.h>
#include <kel/reboot.h>

#include <cstring>
#include <string>

namespace {

constexpr size_t kLargestPayload = 512;
constexpr char kResetFlagFile[] = "/mnt/mtd/Config/resetFlag";
constexpr size_t kFlagCovered = 23;
constexpr size_t kFlagCheckAt = 24;
constexpr size_t kFlagSize = 34;
constexpr const char* kListFolders[] = {"/mnt/pd/", "/mnt/custom/"};
constexpr const char* kKeepLists[] = {"FactoryDefault.WhiteList", "FactoryDefault.WhiteListEX"};
constexpr uint32_t kCommands[] = {SYSTEM_SLAVE_REBOOT, SYSTEM_SLAVE_RESET, SYSTEM_SLAVE_GET_HWID};

sim::Board board()
{
    const sim::Board camera = sim::Board::ipCamera();
    // The board ends a process that reboots; the child hands over what it covered first.
    camera.onSystemCall([](const std::string& call) {
        if (call == "reboot" || call == "power off")
            fuzz::keepChildCoverage();
        return 0;
    });
    return camera;
}

/// The reflected CRC-32 as zlib has it, which the reset flag carries in decimal.
uint32_t crc32Of(std::string_view bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

/// The folders that a reset cleans, each under /mnt: the sandbox keeps the corpus elsewhere, and a list that named it
/// would take it away.
std::string underMnt(std::string_view text)
{
    std::string list;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string line{text.substr(0, end)};
        text.remove_prefix(std::min(end + 1, text.size()));
        std::erase_if(line, [](char c) { return c == ' ' || c == '\r'; });
        if (line.find("..") == std::string::npos && line.find('\0') == std::string::npos)
            list += "/mnt/" + line + "\n";
    }
    return list;
}

void layDownFiles(const sim::Board& board, FuzzedDataProvider& data)
{
    for (const char* folder : kListFolders) {
        for (const char* name : kKeepLists)
            board.remove(std::string{folder} + name);
        board.remove(std::string{folder} + "FactoryDefault.ResetDir");
    }
    board.remove(kResetFlagFile);
    if (data.ConsumeBool()) {
        std::string flag = data.ConsumeBytesAsString(kFlagSize);
        if (flag.size() == kFlagSize && data.ConsumeBool())
            flag.replace(kFlagCheckAt, kFlagSize - kFlagCheckAt,
                         std::to_string(crc32Of(std::string_view{flag}.substr(0, kFlagCovered))));
        board.writeFile(kResetFlagFile, flag);
    }
    if (data.ConsumeProbability<float>() < 0.8f) {
        const std::string folder = data.PickValueInArray(kListFolders);
        board.writeFile(folder + data.PickValueInArray(kKeepLists), data.ConsumeRandomLengthString(400));
        board.writeFile(folder + "FactoryDefault.ResetDir", underMnt(data.ConsumeRandomLengthString(400)));
    }
    // Something for the reset to clean or keep.
    for (const char* file : {"/mnt/mtd/Config/network", "/mnt/mtd/Config/Account1Sec", "/mnt/mtd/Log/a/b",
                             "/mnt/data/intell/x", "/mnt/custom/kept/y"})
        board.writeFile(file, "1");
}

void feed(const sim::Board& board, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    const uint32_t command =
        data.ConsumeProbability<float>() < 0.9f ? data.PickValueInArray(kCommands) : data.ConsumeIntegral<uint32_t>();
    AdapterMsgHeader header{
        .nChipId = 1,
        .timeout = data.ConsumeIntegral<int32_t>(),
        .needReply = data.ConsumeBool(),
        .isReply = ADAPTER_REQUEST,
        .module = data.ConsumeProbability<float>() < 0.95f ? uint32_t{ADAPTER_MODULE_SYSTEM}
                                                           : data.ConsumeIntegral<uint32_t>(),
        .command = command,
        .length = 0,
        .threadId = data.ConsumeIntegral<uint32_t>(),
    };
    layDownFiles(board, data);
    const std::vector<uint8_t> payload = data.ConsumeBytes<uint8_t>(kLargestPayload);
    // The receiving task hands over no more than what arrived.
    header.length = static_cast<uint32_t>(payload.size());

    std::vector<uint8_t> message(sizeof header + payload.size());
    memcpy(message.data(), &header, sizeof header);
    std::copy(payload.begin(), payload.end(), message.begin() + sizeof header);
    const auto request = [&message] { SYSTEM_adapterSlaveProc(reinterpret_cast<AdapterMsgHeader*>(message.data())); };
    if (command == SYSTEM_SLAVE_REBOOT || command == SYSTEM_SLAVE_RESET)
        fuzz::inChild(request);
    else
        request();
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
