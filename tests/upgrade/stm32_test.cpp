#include "sim/serial/boot_loaders.h"
#include "tests/test.h"
#include "tests/upgrade/process_list.h"

#include <kel/serial_upgrade.h>

namespace {

constexpr char kLine[] = "/dev/ttyS1";
/// An STM32's boot loader on port 1, with the port open and the power control that puts the part into it.
class BootLoader {
public:
    explicit BootLoader(uint16_t pid = 0x410, Bytes offered = hex("00 01 02 11 21 31 32 44"))
        : peer_{board, kLine, pid, std::move(offered)}
    {
        board.boot();
        const CommPortDesc desc{.port = 1};
        EXPECT_EQ(createCommPort(&desc, &port), 0);
        if (port) {
            EXPECT_EQ(port->open(port), 0);
        }
        EXPECT_EQ(KEL_powerOnCreate(nullptr, &power), 0);
    }
    ~BootLoader() { KEL_powerOnDelete(power); }
    BootLoader(const BootLoader&) = delete;

    void become(uint16_t pid, Bytes offered) { peer_.become(pid, std::move(offered)); }
    void refuse(uint8_t code, bool silently = false) { peer_.refuse(code, silently); }
    Bytes flash(uint32_t address, size_t size) const { return peer_.flash(address, size); }

    std::vector<Bytes> writes() const
    {
        std::vector<Bytes> all;
        for (const Journal::Entry& entry : lineAt(board, kLine).wire().entries())
            all.push_back(entry.data);
        return all;
    }

    Board board = Board::ipCamera();

private:
    Stm32BootLoader peer_;

public:
    CommPort* port = nullptr;
    PowerOnHandle power = nullptr;
    bool& erased = peer_.erased;
    bool& shortRead = peer_.shortRead;
    bool& synchronised = peer_.synchronised;
};

} // namespace

TEST(Stm32Upgrade, WritesAndReadsBackTheFlashThroughTheBootLoader)
{
    BootLoader loader;
    uint32_t size = 0;
    ASSERT_EQ(MCU_ugGetCaps(&size), 0);
    EXPECT_EQ(size, 256U);

    const Node& power = loader.board.node(kPowerNode);
    power.forgetCalls();
    ASSERT_EQ(MCU_ugBegin(loader.power, loader.port, 1), 0);
    EXPECT_TRUE(loader.erased);
    // Boot select to the boot loader, then a reset pulse.
    constexpr uint32_t kBootSelect = 0xc0045006;
    constexpr uint32_t kReset = 0xc0045007;
    EXPECT_THAT(power.calls(), ElementsAre(Call{kBootSelect, words({1, 1})}, Call{kReset, words({0, 1})},
                                           Call{kReset, words({1, 1})}));
    const auto* state = static_cast<const Stm32BootState*>(exportedData("mcuObj"));
    EXPECT_EQ(state->commands[STM32_CMD_WRITE_MEMORY], 0x32);
    EXPECT_EQ(state->commands[STM32_CMD_ERASE], 0x44);
    EXPECT_EQ(state->pid, 0x410);
    EXPECT_EQ(loader.board.logged("Device ID    : 0x0410 (Medium-density)"), 1);
    // The extended erase of the whole flash.
    std::vector<Bytes> sent = loader.writes();
    ASSERT_GE(sent.size(), 2U);
    EXPECT_EQ(sent[sent.size() - 2], hex("44 bb"));
    EXPECT_EQ(sent.back(), hex("ff ff 00"));

    lineAt(loader.board, kLine).wire().clear();
    const Bytes image = noise(256);
    EXPECT_EQ(MCU_ugWrite(0x100, image.data(), 256), 256);
    sent = loader.writes();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0], hex("32 cd"));
    EXPECT_EQ(sent[1], hex("08 00 01 00 09"));
    uint8_t check = 0xFF;
    for (uint8_t byte : image)
        check ^= byte;
    EXPECT_EQ(sent[2], join({hex("ff"), image, Bytes{check}}));
    EXPECT_EQ(loader.flash(0x08000100, 256), image);

    Bytes back(256);
    EXPECT_EQ(MCU_ugRead(0x100, back.data(), 256), 256);
    EXPECT_EQ(back, image);
    // The part stops halfway through a read.
    loader.shortRead = true;
    EXPECT_EQ(MCU_ugRead(0x100, back.data(), 256), -1);
    EXPECT_EQ(loader.board.logged("read 127, len 256"), 1);
    EXPECT_EQ(MCU_ugBegin(loader.power, loader.port, 1), -1);
    EXPECT_EQ(loader.board.logged("Already exist a instance, must exit!"), 1);

    power.forgetCalls();
    EXPECT_EQ(MCU_ugEnd(loader.power, 1), 0);
    EXPECT_EQ(state->state, 0U);
    EXPECT_THAT(power.calls(), ElementsAre(Call{kBootSelect, words({0, 1})}, Call{kReset, words({0, 1})},
                                           Call{kReset, words({1, 1})}));
    // Back in its firmware, the controller takes no writes from the upgrade.
    lineAt(loader.board, kLine).wire().clear();
    EXPECT_EQ(MCU_ugWrite(0, image.data(), 4), -1);
    EXPECT_THAT(loader.writes(), IsEmpty());
    EXPECT_EQ(MCU_ugBegin(loader.power, loader.port, 1), 0);
}

TEST(Stm32Upgrade, RefusesBadTransfersBeforeSendingAnything)
{
    BootLoader loader;
    const Bytes data(300, 0x11);
    EXPECT_EQ(MCU_ugWrite(0, data.data(), 4), -1);
    EXPECT_EQ(MCU_ugRead(0, Bytes(4).data(), 4), -1);
    EXPECT_THAT(loader.writes(), IsEmpty());

    ASSERT_EQ(MCU_ugBegin(loader.power, loader.port, 1), 0);
    lineAt(loader.board, kLine).wire().clear();
    const struct {
        uint32_t address, length;
        const char* message;
    } cases[] = {
        {0, 6, "WRITE length must be 4 byte aligned"},
        {2, 4, "WRITE address must be 4 byte aligned"},
        {0, 260, "WRITE length limit at 256 bytes"},
        {0x20000 - 4, 8, "address 134348796 + len 8 > cap 131072 "},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(MCU_ugWrite(each.address, data.data(), each.length), -1) << each.message;
        EXPECT_EQ(loader.board.logged(each.message), 1) << each.message;
    }
    Bytes back(300);
    EXPECT_EQ(MCU_ugRead(0, back.data(), 300), -1);
    EXPECT_EQ(loader.board.logged("READ length limit at 256 bytes"), 1);
    EXPECT_THAT(loader.writes(), IsEmpty());
    EXPECT_EQ(MCU_ugWrite(0x20000 - 4, data.data(), 4), 4);
}

TEST(Stm32Upgrade, BeginFailsOnAnUnknownPart)
{
    BootLoader loader{0x999};
    EXPECT_EQ(MCU_ugBegin(loader.power, loader.port, 1), -1);
    EXPECT_EQ(loader.board.logged("Unknown device (Device ID: 0x999)"), 1);
    EXPECT_FALSE(loader.erased);
}

TEST(Stm32Upgrade, ErasesWithTheFrameThatThePartAndItsEraseCommandTake)
{
    // The one part with a page-by-page erase gets pages 0 to 247 in one frame; the XOR of its bytes is 0xF7.
    Bytes pages = hex("00 f7");
    for (int page = 0; page < 248; ++page) {
        pages.push_back(0);
        pages.push_back(static_cast<uint8_t>(page));
    }
    pages.push_back(0xF7);
    const struct {
        uint16_t pid;
        Bytes offered;
        bool synchronised;
        Bytes command, frame;
    } cases[] = {
        {0x410, hex("00 01 02 11 21 31 43"), false, hex("43 bc"), hex("ff 00")},
        {0x410, hex("00 01 02 11 21 31 45 44"), true, hex("45 ba"), hex("ff ff 00")},
        {0x416, hex("00 01 02 11 21 31 44"), false, hex("44 bb"), pages},
    };
    BootLoader loader;
    for (const auto& each : cases) {
        loader.become(each.pid, each.offered);
        loader.synchronised = each.synchronised;
        loader.erased = false;
        lineAt(loader.board, kLine).wire().clear();
        ASSERT_EQ(MCU_ugBegin(loader.power, loader.port, 1), 0) << each.pid;
        EXPECT_TRUE(loader.erased);
        const std::vector<Bytes> sent = loader.writes();
        ASSERT_GE(sent.size(), 2U);
        EXPECT_EQ(sent[0], hex("7f"));
        EXPECT_EQ(sent[sent.size() - 2], each.command) << each.pid;
        EXPECT_EQ(sent.back(), each.frame) << each.pid;
        EXPECT_EQ(MCU_ugEnd(loader.power, 1), 0);
    }
}

TEST(Stm32Upgrade, ARefusedEraseFailsTheBeginAndTheWritesAfterIt)
{
    BootLoader loader;
    loader.refuse(0x44);
    EXPECT_EQ(MCU_ugBegin(loader.power, loader.port, 1), -1);
    EXPECT_EQ(loader.board.logged("Can't initiate chip erase!"), 1);
    EXPECT_EQ(loader.board.logged("Failed to erase memory"), 1);
    const Bytes data(4, 0);
    lineAt(loader.board, kLine).wire().clear();
    EXPECT_EQ(MCU_ugWrite(0, data.data(), 4), -1);
    EXPECT_THAT(loader.writes(), IsEmpty());
}

TEST(Stm32Upgrade, ListsTheBoardsProcessesWithTheSystemsOwnPs)
{
    // No list of our own: the system's `ps` must find its processes under the board's /proc, or the list is empty
    // and the main application, which this board process is, is never seen.
    const BootLoader loader;
    EXPECT_EQ(MCU_ugPrepare(), 0);
    const std::string listed = loader.board.readFile("/var/ps");
    EXPECT_THAT(listed, HasSubstr("PID"));
    EXPECT_THAT(listed, HasSubstr(" ps\n")) << "ps lists itself among the board's processes";
    EXPECT_THAT(listed, HasSubstr(" marlo\n"));
    EXPECT_EQ(loader.board.logged("sending msg to visca"), 1);
}

TEST(Stm32Upgrade, PreparesOnceWhenTheMainApplicationRuns)
{
    const BootLoader loader;
    listProcesses("  PID USER  COMMAND\\n  100 root  ./marlo -d\\n");
    EXPECT_EQ(MCU_ugPrepare(), 0);
    EXPECT_THAT(loader.board.readFile("/var/ps"), HasSubstr("./marlo -d"));
    EXPECT_EQ(loader.board.logged("sending msg to visca"), 1);
    EXPECT_EQ(MCU_ugPrepare(), 0);
    EXPECT_EQ(loader.board.logged("MCU_ugPrepare enter"), 1);
    const auto* state = static_cast<const Stm32BootState*>(exportedData("mcuObj"));
    EXPECT_EQ(state->state, uint32_t{STM32_STATE_PREPARED});
}

TEST(Stm32Upgrade, PreparesWithoutTheCameraModulesWhenOnlyItsNameIsListed)
{
    const BootLoader loader;
    listProcesses("  100 root  sh -c marlo\\n    2 root  [kmarlo]\\n");
    EXPECT_EQ(MCU_ugPrepare(), 0);
    EXPECT_THAT(loader.board.readFile("/var/ps"), HasSubstr("[kmarlo]"));
    EXPECT_EQ(loader.board.logged("sending msg to visca"), 0);
}
