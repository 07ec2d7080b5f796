// Serial peers: the micro-controller behind the MCU node, the M-Bus node, the driver's UARTs, the boot loaders and
// receivers of peripheral upgrades, the camera module, and the slave board as its master hears it.
#include "fuzz/answered.h"
#include "fuzz/rows/ports.h"
#include "sim/serial/mcu_chip.h"
#include "sim/serial/serial_line.h"
#include "sim/serial/serial_ports.h"
#include "sim/serial/uart.h"

#include <kel/lens_link.h>
#include <kel/mbus.h>
#include <kel/mcu.h>
#include <kel/mcu_device.h>
#include <kel/peripheral_upgrade.h>
#include <kel/serial_map.h>
#include <kel/serial_port.h>
#include <kel/two_board.h>
#include <kel/uart.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

FUZZ_ROWS(kSerialRows);

namespace {

namespace answers = sim::fuzzed;

constexpr char kMcuNode[] = "/dev/kemMcu";
sim::Board mcuBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitWaitableNode(board, kMcuNode);
    return board;
}

/// The micro-controller of the board of mcuChipBoard(), which lasts as long as the board.
sim::McuChip* mcuChip = nullptr;

/// A camera whose micro-controller keeps what arrives on each of its UART channels and its CAN channel.
sim::Board mcuChipBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    mcuChip = &sim::fitMcuChip(board);
    return board;
}

void mcuChannels(const sim::Board& /*board*/)
{
    McuObj* object = nullptr;
    if (KEL_mcuCreate(0, &object) != 0 || !object)
        return;
    constexpr uint32_t kChannels = 4;
    std::vector<uint8_t> room(fuzz::kRoom);
    for (int turn = 0; turn < 4; ++turn) {
        // What the peers on the micro-controller's channels send.
        const bool can = fuzz::value() % 2 == 1;
        const uint32_t channel = fuzz::value() % kChannels;
        if (const std::optional<sim::Bytes> arrived = answers::frame(answers::SerialFrames, fuzz::kRoom))
            mcuChip->send(channel, *arrived, can);
        McuUartData transfer{.reserved = 0,
                             .channel = fuzz::value() % kChannels,
                             .length = fuzz::value() % fuzz::kRoom,
                             .data = room.data()};
        KEL_McuGetInfo(object, can ? MCU_GET_CAN : MCU_GET_UART, &transfer);
        McuUartData uart{};
        KEL_readMcuUartData(object, static_cast<int>(fuzz::value() % 100), &uart);
        std::vector<uint8_t> sent = fuzz::bytes(fuzz::value() % fuzz::kRoom);
        McuUartData sending{.reserved = 0,
                            .channel = fuzz::value() % kChannels,
                            .length = static_cast<uint32_t>(sent.size()),
                            .data = sent.data()};
        KEL_mcuSendInfo(object, can ? MCU_SEND_CAN_SEND : MCU_SEND_UART_SEND, &sending);
    }
    KEL_mcuDelete(object);
}

void mcu(const sim::Board& board)
{
    McuObj* object = nullptr;
    if (KEL_mcuCreate(0, &object) != 0 || !object)
        return;
    // What the micro-controller has sent and waits to be read.
    // As much of it as the driver's buffer holds.
    std::vector<uint8_t> room(fuzz::kRoom);
    if (const std::optional<sim::Bytes> waiting = answers::frame(answers::SerialFrames, 512)) {
        const int node = open(board.path(kMcuNode).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const ssize_t written = write(node, waiting->data(), waiting->size());
        close(node);
        // The wait for an event has no limit: it is made only when an event waits.
        if (written > 0)
            KEL_McuGetEvent(object, room.data());
    }
    for (uint32_t command = 0; command <= MCU_GET_MODULE_READ; ++command) {
        if (command == MCU_GET_UART || command == MCU_GET_CAN || command == MCU_GET_SPI)
            continue;
        std::ranges::fill(room, 0);
        KEL_McuGetInfo(object, command, room.data());
    }
    std::vector<uint8_t> sent = fuzz::bytes(fuzz::kRoom);
    KEL_mcuSendInfo(object, fuzz::value() % (MCU_SEND_17 + 1), sent.data());
    McuUartData uart{};
    KEL_readMcuUartData(object, static_cast<int>(fuzz::value() % 100), &uart);
    KEL_McuGetData(object, room.data());
    KEL_McuGetGaps(object, room.data());
    uint32_t state = 0;
    KEL_mcuGetNetLinkState(object, &state);
    uint32_t port = fuzz::value();
    KEL_clearComExtFifo(object, &port);
    KEL_mcuDelete(object);
}

/// The micro-controller as a device object: its sends and readings of each type, with the input's bytes.
void mcuDevice(const sim::Board& /*board*/)
{
    static const uint32_t desc = 0;
    MCU_Device* device = nullptr;
    if (createMcuDevice(&desc, &device) != 0 || !device)
        return;
    device->addRef(device);
    std::vector<uint8_t> room(fuzz::kRoom);
    device->getCaps(device, room.data());
    for (uint32_t turn = fuzz::value() % 4; turn > 0; --turn) {
        // A power switch is a word and the byte after it, whatever the length says.
        std::vector<uint8_t> data = fuzz::bytes(8 + fuzz::value() % 1100);
        const McuSendData sending{.type = fuzz::value() % 8,
                                  .data = fuzz::value() % 8 == 0 ? nullptr : data.data(),
                                  .length = static_cast<uint32_t>(data.size()),
                                  .extra = fuzz::value()};
        device->send(device, &sending);
        McuPowerState power{.selector = fuzz::value() % 8};
        const uint32_t type = fuzz::value() % 4;
        McuRecvData receiving{.type = type,
                              .data = type == MCU_DEVICE_RECV_POWER_STATE ? static_cast<void*>(&power) : room.data(),
                              .length = fuzz::value() % fuzz::kRoom};
        device->recvData(device, &receiving);
    }
    uint8_t state = 0;
    device->getState(device, &state);
    device->reset(device);
    std::vector<char> version(fuzz::kRoom);
    version[MCU_VERSION_SELECTOR] = static_cast<char>(fuzz::value() % 4);
    device->getVersion(device, version.data());
    if (device->radarRecv) {
        McuUpgradeData radar{
            .target = fuzz::value() % 4, .address = 0, .length = fuzz::value() % 512, .data = room.data(), .extra = 0};
        McuRecvData receiving{.type = fuzz::value() % 2 == 0 ? MCU_DEVICE_RECV_RADAR : 0u, .data = &radar, .length = 0};
        device->radarRecv(device, &receiving);
    }
    device->release(device);
    device->release(device);
}

constexpr char kRfidLine[] = "/dev/ttyUSB0";

/// A speed dome, whose micro-controller's object is the RFID reader on a USB serial adapter.
sim::Board rfidDome()
{
    const sim::Board board = sim::Board::speedDome();
    sim::fitSerialLine(board, kRfidLine);
    return board;
}

/// The RFID reader, opened once, as its object is kept: what the reader answers comes from the input.
void rfidReader(const sim::Board& board)
{
    static MCU_Device* reader = [] {
        static const uint32_t desc = 0;
        MCU_Device* made = nullptr;
        return createMcuDevice(&desc, &made) == 0 ? made : nullptr;
    }();
    if (!reader)
        return;
    std::vector<uint8_t> room = fuzz::bytes(fuzz::kRoom);
    const McuSendData sending{
        .type = MCU_DEVICE_SEND_RFID, .data = room.data(), .length = fuzz::value() % 64, .extra = 0};
    reader->send(reader, &sending);
    // The reader's read waits for its tty without end: it is made only when the reader has sent something.
    const std::optional<sim::Bytes> answer = answers::frame(answers::SerialFrames, fuzz::kRoom);
    if (answer && !answer->empty()) {
        sim::lineAt(board, kRfidLine).send(*answer);
        McuRecvData receiving{.type = MCU_DEVICE_RECV_RFID, .data = room.data(), .length = fuzz::value() % 8192};
        reader->recvData(reader, &receiving);
    }
    reader->getCaps(reader, room.data());
    reader->recv(reader, room.data());
    uint8_t state = 0;
    reader->getState(reader, &state);
    reader->getVersion(reader, reinterpret_cast<char*>(room.data()));
    reader->reset(reader);
}

sim::Board mbusBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitMbus(board, 2, {1, 2});
    return board;
}

void mbus(const sim::Board& /*board*/)
{
    KEL_mbussDevInit();
    uint32_t count = 0;
    if (getMbusChannelCount(&count) != 0)
        return;
    // The driver table's own calls, which programs built against the table make directly on a table of their own. The
    // first user opens the node.
    MbussDevTable table{.fd = -1};
    if (KEL_mbusCreate(&table) == 0) {
        uint32_t caps = 0;
        KEL_mbusGetCaps(fuzz::value() % (MBUS_MAX_CHANNELS + 2), &caps, &table);
        std::vector<uint8_t> room = fuzz::bytes(fuzz::kRoom);
        const int length = static_cast<int>(fuzz::value() % fuzz::kRoom) - 1;
        KEL_mbusWrite(room.data(), length, &table);
        KEL_mbusRead(room.data(), length, &table);
        KEL_mbusDestroy(&table);
    }
    // The channels' objects live side by side, and share the node's descriptor.
    std::vector<MbusObject_t*> objects;
    for (uint32_t channel = 0; channel <= count + 1; ++channel) {
        const MbusDesc desc{channel};
        MbusObject_t* object = nullptr;
        if (createMbus(&desc, &object) != 0 || !object)
            continue;
        uint32_t caps = 0;
        object->getCaps(object, &caps);
        std::vector<uint8_t> room = fuzz::bytes(fuzz::kRoom);
        object->write(object, room.data(), static_cast<int>(fuzz::value() % fuzz::kRoom));
        object->read(object, room.data(), static_cast<int>(fuzz::value() % fuzz::kRoom));
        // The family's count leaves the creator out: a holder that took a reference frees the object with its
        // release.
        if (fuzz::value() % 2 == 0) {
            object->addRef(object);
            object->release(object);
        } else {
            objects.push_back(object);
        }
    }
    for (MbusObject_t* object : objects)
        object->release(object);
}

sim::Board uartBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitUart(board, 1);
    for (const char* line : {"/dev/ttyS1", "/dev/ttyS2"})
        sim::fitSerialLine(board, line);
    return board;
}

/// A port's round: settings, a write that the peer answers, and reads.
template <class Object, class Port>
void useLine(Object* object, const Port& port)
{
    ComAttribute attribute{.baudRate = fuzz::value(), .dataBits = 8, .parity = 0, .stopBits = 1};
    port.set(object, &attribute);
    port.get(object, &attribute);
    std::vector<uint8_t> room = fuzz::bytes(fuzz::kRoom);
    ComIoParam io{.buffer = room.data(), .length = static_cast<int32_t>(fuzz::value() % fuzz::kRoom), .timeoutMs = 20};
    port.write(object, &io);
    for (int read = 0; read < 2; ++read) {
        io = {.buffer = room.data(), .length = static_cast<int32_t>(fuzz::value() % fuzz::kRoom), .timeoutMs = 20};
        port.read(object, &io);
    }
    port.purge(object, fuzz::value() % 4);
}

void uart(const sim::Board& /*board*/)
{
    struct UartCalls {
        int (*set)(UartObj*, ComAttribute*) = [](UartObj* o, ComAttribute* a) { return KEL_uartSetAttribute(o, a); };
        int (*get)(UartObj*, ComAttribute*) = [](UartObj* o, ComAttribute* a) { return KEL_uartGetAttribute(o, a); };
        int (*write)(UartObj*, ComIoParam*) = [](UartObj* o, ComIoParam* p) { return KEL_uartWrite(o, p); };
        int (*read)(UartObj*, ComIoParam*) = [](UartObj* o, ComIoParam* p) { return KEL_uartRead(o, p); };
        int (*purge)(UartObj*, uint32_t) = [](UartObj* o, uint32_t f) { return KEL_uartPurge(o, f); };
    };
    struct ComCalls {
        int (*set)(ComObj*, ComAttribute*) = [](ComObj* o, ComAttribute* a) { return KEL_comSetAttribute(o, a, 0); };
        int (*get)(ComObj*, ComAttribute*) = [](ComObj* o, ComAttribute* a) { return KEL_comGetAttribute(o, a); };
        int (*write)(ComObj*, ComIoParam*) = [](ComObj* o, ComIoParam* p) { return KEL_comWrite(o, p); };
        int (*read)(ComObj*, ComIoParam*) = [](ComObj* o, ComIoParam* p) { return KEL_comRead(o, p); };
        int (*purge)(ComObj*, uint32_t) = [](ComObj* o, uint32_t f) { return KEL_comPurge(o, f); };
    };
    const UartCreateDesc desc{.id = 1, .halfDuplex = fuzz::value() % 2, .rs485Ctl = 0};
    if (UartObj* port = nullptr; KEL_uartCreate(&port, &desc) == 0 && port) {
        if (KEL_uartOpen(port) == 0) {
            useLine(port, UartCalls{});
            KEL_uartClose(port);
        }
        KEL_uartDelete(port);
    }
    const ComCreateDesc line{.id = 1 + fuzz::value() % 2, .halfDuplex = fuzz::value() % 2, .rs485Ctl = 0};
    if (ComObj* port = nullptr; KEL_comCreate(&port, &line) == 0 && port) {
        if (KEL_comOpen(port) == 0) {
            useLine(port, ComCalls{});
            ComPrivInfo info{};
            KEL_comGetPriv(port, &info);
            KEL_comClose(port);
        }
        KEL_comDelete(port);
    }
}

/// The kinds of upgrade that speak with a peer on a serial line.
constexpr uint32_t kSerialUpgrades[] = {
    UPGRADE_DEVICE_POWER_BOARD_MCU,
    UPGRADE_DEVICE_CAMERA_MODULE,
    UPGRADE_DEVICE_STM32,
    UPGRADE_DEVICE_STM8,
    UPGRADE_DEVICE_POWER_MODULE,
    UPGRADE_DEVICE_ULTRASONIC,
    UPGRADE_DEVICE_XMODEM_1K,
    UPGRADE_DEVICE_IBEACON,
    UPGRADE_DEVICE_MCU,
};

sim::Board upgradeBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    for (const char* line : {"/dev/ttyS1", "/dev/ttyS2"})
        sim::fitSerialLine(board, line);
    sim::fitWaitableNode(board, kMcuNode);
    return board;
}

void peripheralUpgrade(const sim::Board& /*board*/)
{
    const PeripheralUpgradeDesc desc{};
    PeripheralUpgrade* object = nullptr;
    if (createPeripheralUpgrade(&desc, &object) != 0 || !object)
        return;
    PeripheralUpgradeInfo info{};
    info.deviceType = kSerialUpgrades[fuzz::value() % std::size(kSerialUpgrades)];
    info.target = fuzz::value() % 4;
    info.location = fuzz::value() % 4;
    info.mode = fuzz::value();
    std::vector<uint8_t> room(fuzz::kRoom);
    if (object->getCaps)
        object->getCaps(object, static_cast<int>(info.deviceType), room.data());
    if (object->getVer) {
        std::vector<char> version(fuzz::kRoom);
        uint32_t length = fuzz::kRoom;
        object->getVer(object, &info, version.data(), &length);
    }
    if (object->begin && object->begin(object, &info) == 0) {
        for (int chunk = 0; chunk < 3; ++chunk) {
            const std::vector<uint8_t> data = fuzz::bytes(1 + fuzz::value() % 2048);
            if (object->write(object, &info, data.data(), data.size()) != 0)
                break;
        }
        if (object->read)
            object->read(object, &info, room.data(), fuzz::value() % fuzz::kRoom);
        object->end(object, &info);
    }
    object->release(object);
}

/// A camera with a port on each carrier that the serial map names: a UART of the driver's, channels of the
/// micro-controller, the SPI transceiver's node, a USB serial adapter and a plain tty. The micro-controller's ports 1
/// and 4 wait for whole reads without end, so the map leaves them out.
sim::Board commPortBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitUart(board, 1);
    sim::fitMcuChip(board);
    board.node("/dev/kemScm");
    for (const char* line : {"/dev/ttyUSB0", "/dev/ttyS2"})
        sim::fitSerialLine(board, line);
    sim::setSerialMap(board, {{.port = 0},
                              {.port = 1, .busType = COM_BUS_UART, .rs485 = true},
                              {.port = 2, .busType = COM_BUS_MCU},
                              {.port = 3, .busType = COM_BUS_MCU_2},
                              {.port = 4, .busType = COM_BUS_SCM},
                              {.port = 5, .busType = COM_BUS_MCU},
                              {.port = 6, .function = 3, .busType = COM_BUS_USB, .ttyIndex = 0, .usbRs485 = 1},
                              {.port = 7, .rs485 = true, .ttyIndex = 2},
                              {.port = 8, .function = COM_FUNCTION_PTZ, .busType = COM_BUS_SPI_PTZ}});
    return board;
}

/// The port objects: a round on one of them, whose peer answers from the input.
void commPorts(const sim::Board& /*board*/)
{
    static const std::vector<CommPort*> ports = fuzz::makePorts({1, 2, 3, 4, 5, 6, 7, 8, 9, COMM_PORT_DUMMY});
    fuzz::usePort(ports);
}

constexpr char kLensLine[] = "/dev/ttyS3";

/// A camera whose port 3 leads to the lens micro-controller.
sim::Board lensLinkBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::setSerialMap(board, {{.port = 0}, {.port = 1, .function = 1, .rs485 = true}, {.port = 3, .function = 22}});
    sim::fitSerialLine(board, kLensLine);
    return board;
}

/// Requests to the lens micro-controller, whose answers and own frames come from the input, and reads of its frames.
void lensLink(const sim::Board& board)
{
    static void* link = [] {
        void* made = nullptr;
        return KEL_commlenCreate(nullptr, &made) == 0 ? made : nullptr;
    }();
    if (!link)
        return;
    // The reader thread waits up to half a second for the line: an answer is in time within a second.
    constexpr uint32_t kAnswerMs = 1000;
    for (uint32_t turn = 1 + fuzz::value() % 3; turn > 0; --turn) {
        const std::vector<uint8_t> payload = fuzz::bytes(fuzz::value() % (COMMLEN_MAX_PAYLOAD + 2));
        CommLenMsg msg{.commandCode = static_cast<uint8_t>(fuzz::value()),
                       .length = static_cast<uint8_t>(payload.size()),
                       .payload = {},
                       .timeoutMs = kAnswerMs,
                       .answerWanted = fuzz::value() % 2};
        std::ranges::copy(payload.begin(), payload.begin() + std::min<size_t>(payload.size(), COMMLEN_MAX_PAYLOAD),
                          msg.payload);
        KEL_commlenWrite(link, &msg);
    }
    // A frame that the controller sends on its own.
    sim::lineAt(board, kLensLine).sendFromInput();
    CommLenMsg read{.commandCode = static_cast<uint8_t>(fuzz::value() % (COMMLEN_READ_CODES + 1))};
    KEL_commlenRead(link, &read);
    if (fuzz::value() % 8 == 0) {
        KEL_commlenSemLock();
        CommLenMsg paused{.commandCode = 1, .length = 0, .payload = {}, .timeoutMs = kAnswerMs, .answerWanted = 1};
        KEL_commlenWrite(link, &paused);
        KEL_commlenSemUnlock();
    }
}

constexpr char kTwoBoardNode[] = "/dev/kemTwoEyesCom";
constexpr uint32_t kGetDevType = 0xc0045409;
constexpr uint32_t kMasterBoard = 1;

/// The master board, linked to the slave over a serial line or through the driver, as the driver says.
sim::Board masterBoardOf(uint32_t mode)
{
    const sim::Board board = sim::Board::ipCamera();
    board.node(kTwoBoardNode).answer(kGetDevType, sim::words({kMasterBoard, 7, mode}));
    sim::setSerialMap(board, {{.port = 0}, {.port = 1, .function = 1, .rs485 = true}, {.port = 2}});
    board.writeFile("/mnt/mtd/Config/network", "");
    sim::fitSerialLine(board, "/dev/ttyS2");
    return board;
}

sim::Board masterBoard()
{
    return masterBoardOf(TWOEYES_MODE_SERIAL);
}

/// Through the driver, the slave's data and addresses come in the records of the node's requests.
sim::Board driverMasterBoard()
{
    return masterBoardOf(TWOEYES_MODE_DRIVER);
}

void masterSide(const sim::Board& board)
{
    static TwoEyesComObj* link = [] {
        MasterSlaveDevInfo info{};
        const TwoEyesComDesc desc{0};
        TwoEyesComObj* made = nullptr;
        getMasterSlaveDevInfo(&info);
        return createMasterSlaveCom(&desc, &made) == 0 ? made : nullptr;
    }();
    sim::lineAt(board, "/dev/ttyS2").sendFromInput();
    uint32_t states[4] = {};
    KEL_GetPeerDevState(static_cast<int>(fuzz::value() % 5), states);
    if (!link)
        return;
    std::vector<uint8_t> room(TWOEYES_FRAME_SIZE);
    TwoEyesTransData received{.data = room.data()};
    link->readSlaveTransData(link, &received);
    uint8_t addresses[12];
    link->readNetpara(link, addresses);
    KEL_WriteMSNet(static_cast<int>(fuzz::value() % 4), fuzz::text(20).c_str());
}

} // namespace

const std::initializer_list<fuzz::Row> kSerialRows = {
    {.name = "mcu", .board = mcuBoard, .answers = answers::NodeRecords | answers::SerialFrames, .calls = mcu},
    {.name = "mcu_device",
     .board = mcuChipBoard,
     .answers = answers::NodeRecords | answers::SerialFrames,
     .calls = mcuDevice},
    {.name = "rfid_reader", .board = rfidDome, .answers = answers::SerialFrames, .calls = rfidReader},
    {.name = "mcu_channels", .board = mcuChipBoard, .answers = answers::SerialFrames, .calls = mcuChannels},
    {.name = "mbus",
     .board = mbusBoard,
     .answers = answers::NodeRecords | answers::SerialFrames,
     .calls = mbus,
     .inChild = true},
    {.name = "uart", .board = uartBoard, .answers = answers::NodeRecords | answers::SerialFrames, .calls = uart},
    {.name = "peripheral_upgrade",
     .board = upgradeBoard,
     .answers = answers::NodeRecords | answers::SerialFrames,
     .calls = peripheralUpgrade,
     .inChild = true},
    {.name = "comm_ports",
     .board = commPortBoard,
     .answers = answers::NodeRecords | answers::SerialFrames,
     .calls = commPorts},
    {.name = "lens_link", .board = lensLinkBoard, .answers = answers::SerialFrames, .calls = lensLink},
    {.name = "two_board_master", .board = masterBoard, .answers = answers::SerialFrames, .calls = masterSide},
    {.name = "two_board_driver", .board = driverMasterBoard, .answers = answers::NodeRecords, .calls = masterSide},
};
