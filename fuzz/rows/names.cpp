// Names, paths and texts that callers hand to the library, where it makes a path or a command of them. Nothing the
// calls do may create a file outside the board's folders, so a new entry at the root of the board fails the input.
#include "fuzz/answered.h"
#include "sim/net/links.h"

#include <kel/cfg_file.h>
#include <kel/net.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

FUZZ_ROWS(kNameRows);

namespace {

namespace answers = sim::fuzzed;

constexpr char kCfgName[] = "Camera";

sim::Board bridgeCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    sim::addNetLink("eth0", "side0");
    sim::addNetLink("eth1", "side1");
    return board;
}

std::set<std::string> rootEntries()
{
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/"))
        names.insert(entry.path().filename());
    return names;
}

void names(const sim::Board& /*board*/)
{
    static const std::set<std::string> before = rootEntries();
    CfgFileHandle record = nullptr;
    // A name that the input gives, or the one whose two copies it wrote.
    const std::string name = fuzz::value() % 2 == 0 ? kCfgName : fuzz::text(80);
    if (KEL_CfgFileOpen(name.c_str(), &record) == 0 && record) {
        std::vector<uint8_t> back(fuzz::value() % fuzz::kRoom);
        KEL_CfgFileRead(record, back.data(), static_cast<int>(back.size()));
        const std::vector<uint8_t> content = fuzz::bytes(fuzz::value() % fuzz::kRoom);
        KEL_CfgFileWrite(record, content.data(), static_cast<int>(content.size()), static_cast<int>(fuzz::value() % 2));
        KEL_CfgFileRead(record, back.data(), static_cast<int>(back.size()));
        KEL_CfgFileClose(record);
    }
    std::vector<std::string> members;
    const uint32_t count = fuzz::value() % 4;
    for (uint32_t member = 0; member < count; ++member)
        members.push_back(fuzz::value() % 2 ? "eth" + std::to_string(member) : fuzz::text(20));
    std::vector<const char*> devices;
    for (const std::string& member : members)
        devices.push_back(member.c_str());
    const std::string bridgeName = fuzz::value() % 4 ? "br0" : fuzz::text(12);
    const NetBridgeDesc desc{bridgeName.c_str(), devices.data(), static_cast<int32_t>(devices.size())};
    NetBridge* bridge = nullptr;
    if (createNetBridge(&desc, &bridge) == 0 && bridge) {
        updateBrConfigFile(bridge, fuzz::text(20).c_str(), fuzz::text(40).c_str());
        uint32_t mask = 0;
        bridge->getBridgeDevicesInfo(bridge, &mask);
        bridge->release(bridge);
    }
    if (rootEntries() != before) {
        fputs("fuzz: a call made a file outside the board's folders\n", stderr);
        abort();
    }
}

} // namespace

const std::initializer_list<fuzz::Row> kNameRows = {
    {.name = "names",
     .board = bridgeCamera,
     .answers = answers::NodeRecords,
     .files = {"/mnt/mtd/Config/Camera", "/mnt/backup/Config/Camera"},
     .calls = names},
};
