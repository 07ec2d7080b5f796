// The frames that arrive on the library's own serial links: from the master board at the slave board of a two-board
// camera, and from the lens micro-controller. Each input is bytes on one line, which the link's receive thread takes.
#include "fuzz/harness.h"
#include "sim/serial/serial_line.h"
#include "sim/serial/serial_ports.h"

#include <kel/lens_link.h>
#include <kel/two_board.h>

namespace {

constexpr char kTwoBoardTty[] = "/dev/ttyS2";
constexpr char kLensTty[] = "/dev/ttyS3";
constexpr char kTwoBoardNode[] = "/dev/kemTwoEyesCom";
constexpr uint32_t kGetDevType = 0xc0045409;
constexpr uint32_t kSlaveBoard = 0;
constexpr uint32_t kLensFunction = 22;

sim::Board board()
{
    const sim::Board camera = sim::Board::ipCamera();
    camera.node(kTwoBoardNode).answer(kGetDevType, sim::words({kSlaveBoard, 7, TWOEYES_MODE_SERIAL}));
    sim::setSerialMap(
        camera,
        {{.port = 0}, {.port = 1, .function = 1, .rs485 = true}, {.port = 2}, {.port = 3, .function = kLensFunction}});
    camera.writeFile("/mnt/mtd/Config/network", "");
    sim::fitSerialLine(camera, kTwoBoardTty);
    sim::fitSerialLine(camera, kLensTty);
    return camera;
}

struct Links {
    TwoEyesComObj* twoBoard = nullptr;
    void* lens = nullptr;
};

const Links& links()
{
    static const Links opened = [] {
        Links made;
        MasterSlaveDevInfo info{};
        const TwoEyesComDesc desc{0};
        if (getMasterSlaveDevInfo(&info) != 0 || createMasterSlaveCom(&desc, &made.twoBoard) != 0 ||
            KEL_commlenCreate(nullptr, &made.lens) != 0)
            sim::fatal("the links do not open");
        return made;
    }();
    return opened;
}

void feed(const sim::Board& board, fuzz::Input input)
{
    const Links& open = links();
    FuzzedDataProvider data{input.data(), input.size()};
    const bool lens = data.ConsumeBool();
    const auto code = data.ConsumeIntegralInRange<uint8_t>(0, COMMLEN_READ_CODES);
    const std::vector<uint8_t> bytes = data.ConsumeRemainingBytes<uint8_t>();
    sim::lineAt(board, lens ? kLensTty : kTwoBoardTty).send(bytes);
    if (lens) {
        // The receiver hands the controller's own frames to a reader that waits for their code.
        CommLenMsg msg{.commandCode = code, .timeoutMs = 0, .answerWanted = 0};
        KEL_commlenRead(open.lens, &msg);
        return;
    }
    sim::sleepMs(5);
    std::vector<uint8_t> room(TWOEYES_FRAME_SIZE);
    TwoEyesTransData received{.data = room.data()};
    open.twoBoard->readSlaveTransData(open.twoBoard, &received);
    uint8_t addresses[12];
    open.twoBoard->readNetpara(open.twoBoard, addresses);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
