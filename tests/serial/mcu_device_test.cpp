/*
 * Creates the device object over a simulated micro-controller and compares what its function
 * pointers send to the driver, and hand back from it, byte by byte. The object holds the shared
 * link to the micro-controller and counts its own references in its private data, so tests that
 * end normally release what they created. With another product category the same factory gives an
 * object that talks to a reader on a USB serial line instead.
 */
#include "sim/serial/mcu_chip.h"
#include "tests/serial/mcu_holders.h"
#include "tests/serial/serial_test.h"

#include <kel/mcu.h>
#include <kel/mcu_device.h>

namespace {

// A failed creation is only recorded here and does not end the test, so callers check the pointer
// before they use it.
MCU_Device* makeDevice()
{
    const uint32_t desc[4]{};
    MCU_Device* device = nullptr;
    EXPECT_EQ(createMcuDevice(desc, &device), 0);
    return device;
}

} // namespace

TEST(McuDevice, EachSendReachesItsRequestWithItsRecord)
{
    const Board board = Board::ipCamera();
    McuChip& mcu = fitMcuChip(board);
    board.boot();
    MCU_Device* device = makeDevice();
    ASSERT_NE(device, nullptr);
    // The first four bytes read as the little-endian word 0x11223344 and the fifth as 1. The last
    // three lie beyond the length of 5: were they taken along, the second word would be 0xCCBBAA01
    // and not 1.
    uint8_t power[8] = {0x44, 0x33, 0x22, 0x11, 0x01, 0xAA, 0xBB, 0xCC};
    char lcd[1025]{};
    uint8_t time[28];
    std::ranges::fill(time, 0x5A);

    const struct {
        McuSendData data;
        uint32_t request;
        Bytes argument; // The first bytes of what the request got.
    } sends[] = {
        {{MCU_DEVICE_SEND_LCD, lcd, 1024, 0}, 0x00, join({words({0, 0, 1024}), bytesAt(&lcd, 0)})},
        {{MCU_DEVICE_SEND_TIME, time, 28, 0}, 0x01, Bytes(time, time + 28)},
        {{MCU_DEVICE_SEND_ACK, nullptr, 0, 0}, 0x17, Bytes(32)},
        {{MCU_DEVICE_SEND_POWER, power, 5, 0}, 0x16, words({0x11223344, 1})},
        {{MCU_DEVICE_SEND_RFID, lcd, 12, 0x77}, 0x1a, words({0x77, 0, 12})},
    };
    // Only as many bytes as the row lists are compared, so a row can leave the rest of a record
    // open.
    for (const auto& [data, request, argument] : sends) {
        EXPECT_EQ(device->send(device, &data), 0) << request;
        EXPECT_EQ(slice(mcu.lastArgument(request), 0, argument.size()), argument) << request;
    }
    // The RFID record carries the data's address after its length, and zeros after that.
    EXPECT_EQ(slice(mcu.lastArgument(0x1a), 16, 16), Bytes(16));

    // 1025 is one byte more than the longest text sent above. The next record has the right length
    // but no data; both end in the same log message, hence its count of 2.
    const McuSendData tooLong{MCU_DEVICE_SEND_LCD, lcd, 1025, 0};
    const McuSendData noTime{MCU_DEVICE_SEND_TIME, nullptr, 28, 0};
    const McuSendData unknown{5, lcd, 1, 0};
    EXPECT_EQ(device->send(device, &tooLong), -1);
    EXPECT_EQ(device->send(device, &noTime), -1);
    EXPECT_EQ(device->send(device, &unknown), -1);
    EXPECT_EQ(board.logged("pData->len too long or pData->pData is NULL"), 2);
    EXPECT_EQ(board.logged("unknow pData->type"), 1);

    EXPECT_EQ(device->reset(device), 0);
    EXPECT_EQ(mcu.lastArgument(0x11), words({0xFFFFFFFF}));
    // From here the driver fails the reset request, and the same call that just succeeded must
    // report it.
    mcu.node().refuse(0xc0044d11);
    EXPECT_EQ(device->reset(device), -1);
    EXPECT_EQ(board.logged("CMD_MCU_RESET failed"), 1);
    EXPECT_EQ(device->release(device), 0);
}

TEST(McuDevice, AnswersComeBackBoundedAndTheLastReleaseLetsTheLinkGo)
{
    const Board board = Board::ipCamera();
    McuChip& mcu = fitMcuChip(board);
    board.node(kMiscNode).answer(0xc0044d34, words({0x2B}));
    board.boot();
    // Start-up may have left other holders on the link, so the counts below are compared with this
    // number and not with zero.
    const int holders = mcuHolders();
    MCU_Device* device = makeDevice();
    ASSERT_NE(device, nullptr);

    uint8_t caps[128];
    // All 128 bytes are compared afterwards, so a byte the call failed to write would show up as
    // 0xEE.
    std::ranges::fill(caps, 0xEE);
    ASSERT_EQ(device->getCaps(device, caps), 0);
    EXPECT_EQ(bytesAt(caps, 128), Record{128}.u32(0, 6).u8(4, 0x2B));

    // A version that fills the driver's 32 bytes ends at them; the caller's byte 32 chose the micro-controller.
    mcu.setVersion(text("V1.2.3-0123456789abcdefghijklmno"));
    char version[40];
    memset(version, '#', sizeof version);
    version[MCU_VERSION_SELECTOR] = 3;
    ASSERT_EQ(device->getVersion(device, version), 0);
    EXPECT_EQ(std::string(version), "V1.2.3-0123456789abcdefghijklmno");
    // The 32 characters fill bytes 0 to 31 and the terminator replaces the selector in byte 32, so
    // byte 33 is the first that must stay untouched.
    EXPECT_EQ(version[33], '#');
    EXPECT_EQ(slice(mcu.lastArgument(0x12), 0, 4), words({3}));

    mcu.setPowerState({7, 8, 9, 0x1FF});
    McuPowerState state{.selector = 2};
    McuRecvData data{MCU_DEVICE_RECV_POWER_STATE, &state, 0};
    ASSERT_EQ(device->recvData(device, &data), 0);
    // The selector stays in front, and the driver's fourth word is cut to its low byte: 0x1FF
    // becomes 0xff.
    EXPECT_EQ(bytesOf(state), join({words({2, 7, 8, 9}), hex("ff 00 00 00")}));
    EXPECT_EQ(slice(mcu.lastArgument(0x15), 0, 4), words({2}));

    uint8_t stateByte = 0;
    EXPECT_EQ(device->getState(device, &stateByte), 0);
    EXPECT_EQ(stateByte, 1);

    // The object counts its references; the last release drops the link, which may then shut down.
    const auto release = device->release;
    // The count goes from 1 to 2, and two releases take it back to 0. The link keeps its extra
    // holder after the first of them and loses it only after the second. The function pointer was
    // copied beforehand because the last call passes null and has no object to fetch it from.
    EXPECT_EQ(device->addRef(device), 0);
    EXPECT_EQ(release(device), 0);
    EXPECT_EQ(mcuHolders(), holders + 1);
    EXPECT_EQ(release(device), 0);
    EXPECT_EQ(mcuHolders(), holders);
    EXPECT_EQ(release(nullptr), -1);
}

TEST(McuDevice, ACountThatReadsNegativeTakesNoReferenceAndGivesNoneBack)
{
    const Board board = Board::ipCamera();
    fitMcuChip(board);
    board.boot();
    MCU_Device* device = makeDevice();
    ASSERT_NE(device, nullptr);
    // The count is the signed first word of the private data, which a caller can see.
    uint32_t& count = static_cast<uint32_t*>(device->priv)[0];
    ASSERT_EQ(count, 1U);
    // As a signed number this is the lowest there is. Both calls must refuse it and leave it as it
    // stands, neither adding to it nor subtracting from it.
    count = 0x80000000;
    EXPECT_EQ(device->addRef(device), -1);
    EXPECT_EQ(device->release(device), -1);
    EXPECT_EQ(board.logged("release error"), 1);
    EXPECT_EQ(count, 0x80000000U);
    // With a count of 1 again, the release succeeds and ends the object's life.
    count = 1;
    EXPECT_EQ(device->release(device), 0);
}

TEST(McuDevice, OnASpeedDomeItIsTheRfidReader)
{
    const Board board = Board::ipCamera();
    // This category has to be set before the board boots and the device is created; it is what
    // makes the factory choose the reader.
    board.part<Identity>().setItem(19, 3);
    SerialLine& reader = fitSerialLine(board, "/dev/ttyUSB0");
    board.boot();
    MCU_Device* device = makeDevice();
    ASSERT_NE(device, nullptr);

    // Creation itself writes both set-up frames, about half a second apart, so they are on the
    // wire before the test sends anything.
    const auto frames = reader.wire().entries();
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].data, hex("AA AA 00 0A 00 FF FF FF FE FF 00 0A F6 FE 00"));
    EXPECT_EQ(frames[1].data, hex("AA AA 00 0F 00 FF FF FF FE FF 00 15 01 3C 01 7F 02 50 18"));
    EXPECT_THAT(frames[1].timeMs - frames[0].timeMs, AboutMs(500));
    const termios settings = reader.settings();
    EXPECT_EQ(cfgetospeed(&settings), B115200);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);

    EXPECT_EQ(device->radarRecv, nullptr);
    char version[40] = "untouched";
    // The call reports success here without writing to the buffer, so a caller cannot tell from
    // the result that a version was filled in.
    EXPECT_EQ(device->getVersion(device, version), 0);
    EXPECT_STREQ(version, "untouched");

    const McuSendData card{0, const_cast<char*>("card"), 4, 0};
    EXPECT_EQ(device->send(device, &card), 0);
    // The card's four bytes go out without a frame around them, after the two set-up frames of 15
    // and 19 bytes.
    EXPECT_EQ(reader.received().size(), 15U + 19U + 4U);
    // A receive takes at most 4096 bytes, however many are asked for.
    reader.send(noise(5000));
    std::vector<uint8_t> got(10000);
    McuRecvData data{MCU_DEVICE_RECV_RFID, got.data(), 10000};
    ASSERT_EQ(device->recvData(device, &data), 0);
    // The length is both input and output: 10000 goes in as the room offered, and 4096 comes back
    // as the bytes received.
    EXPECT_EQ(data.length, 4096U);
    EXPECT_EQ(slice(got, 0, 4096), slice(noise(5000), 0, 4096));

    board.remove("/dev/ttyUSB0");
    // The pointer starts out non-null so that the null found below shows that a failed creation
    // clears it.
    MCU_Device* none = device;
    const uint32_t desc = 0;
    EXPECT_EQ(createMcuDevice(&desc, &none), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(board.logged("open ttyUSB fail,Fail to create mcu!"), 1);
}
