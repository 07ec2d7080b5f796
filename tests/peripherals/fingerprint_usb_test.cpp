#include "tests/test.h"

#include "sim/peripherals/usb_finger.h"

#include <kel/fingerprint_usb.h>

#include <dirent.h>
#include <scsi/sg.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <set>
#include <thread>

namespace {

constexpr uint32_t kImageSize = 256 * 288;
constexpr uint32_t kTemplateSize = 810;

Board doorStation()
{
    return *Board::named("door-station");
}

const UsbFingerModule& moduleOf(const Board& board)
{
    return board.part<UsbFingerModule>();
}

/// The USB module's object, as createFingerPrint() makes it for a driver that reports the module.
QX_PAL_FingerPrint* createUsbFinger(uint32_t readMode = 0)
{
    const FingerDevInfo info{.kind = FINGER_KIND_USB,
                             .type = FINGER_TYPE_BR6211,
                             .readMode = readMode,
                             .mcuType = 0,
                             .mcuIndex = 0,
                             .reserved = {}};
    const int desc = 0;
    QX_PAL_FingerPrint* finger = nullptr;
    EXPECT_EQ(createFingerPrintBR6211(&desc, &finger, &info), 0);
    // The keep-alive thread reads the module's version first; faults that a test queues are for its own calls.
    settle();
    return finger;
}

BRxAlgDevice* openModule()
{
    return static_cast<FingerUsbOps*>(exportedData("KEL_fingerBR6211UsbAlgOps"))->priv;
}

std::string hexOf(ByteView bytes)
{
    std::string digits;
    for (const uint8_t byte : bytes) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", byte);
        digits += pair;
    }
    return digits;
}

/// Python's own CRC-CCITT (XMODEM) judges each packet's last two bytes, low byte first; it prints the packets it
/// refuses and then the count of those it took.
std::string judgeChecksums(const std::vector<Bytes>& packets)
{
    std::string lines;
    for (const Bytes& packet : packets)
        lines += hexOf(packet) + "\n";
    const Board& board = *Board::current();
    board.writeFile("/tmp/packets", lines);
    board.writeFile("/tmp/judge.py", "import binascii, sys\n"
                                     "good = 0\n"
                                     "for line in open('/tmp/packets'):\n"
                                     "    p = bytes.fromhex(line.strip())\n"
                                     "    if binascii.crc_hqx(p[:-2], 0) == p[-2] | p[-1] << 8:\n"
                                     "        good += 1\n"
                                     "    else:\n"
                                     "        print('refused', line.strip())\n"
                                     "print('good', good)\n");
    return shell("python3 /tmp/judge.py").output;
}

std::vector<Bytes> requestsOf(const UsbFingerModule& module, uint16_t code)
{
    std::vector<Bytes> found;
    for (const Journal::Entry& entry : module.requests().entries()) {
        if (entry.tag == code)
            found.push_back(entry.data);
    }
    return found;
}

size_t entriesIn(const char* folder)
{
    size_t count = 0;
    DIR* listing = opendir(folder);
    while (listing && readdir(listing))
        ++count;
    if (listing)
        closedir(listing);
    return count;
}

} // namespace

TEST(UsbFinger, SendsLiteralPacketsInTheVendorCommandsAndPythonAgreesWithEveryChecksum)
{
    const Board board = doorStation();
    const UsbFingerModule& module = moduleOf(board);
    module.placeFinger(3);
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();
    ASSERT_NE(finger, nullptr);

    ASSERT_EQ(finger->removeAll(finger), 0);
    EXPECT_EQ(requestsOf(module, 810).back(), hex("ef 02 ff ff ff ff ff ff ff ff 00 00 2a 03 01 00 00 9d 49"));
    ASSERT_EQ(finger->remove(finger, 5), 0);
    const Bytes remove = requestsOf(module, 809).back();
    ASSERT_EQ(remove.size(), 21U);
    EXPECT_EQ(slice(remove, 12, 7), hex("29 03 01 02 00 05 00"));
    ASSERT_EQ(finger->collect(finger, 1), 0);
    EXPECT_EQ(slice(requestsOf(module, 803).back(), 12, 6), hex("23 03 01 01 00 00"));
    EXPECT_EQ(slice(requestsOf(module, 805).back(), 12, 9), hex("25 03 01 04 00 01 00 00 00"));

    // Every exchange is one of the two vendor blocks, whatever it carries.
    std::set<Bytes> blocks;
    for (const Journal::Entry& entry : module.commandBlocks().entries())
        blocks.insert(entry.data);
    EXPECT_EQ(blocks, (std::set<Bytes>{hex("86 00 00 00 00 00"), hex("85 00 00 00 00 00")}));

    // The library's requests and the answers that it took, each judged by Python.
    std::vector<Bytes> packets;
    for (const Journal::Entry& entry : module.requests().entries())
        packets.push_back(entry.data);
    const size_t requests = packets.size();
    packets.push_back(UsbFingerModule::packet(803, hex("00 00")));
    packets.push_back(UsbFingerModule::packet(836, hex("00 00 07 00 00 00")));
    EXPECT_EQ(judgeChecksums(packets), "good " + std::to_string(requests + 2) + "\n");
    // And a checksum one off is refused.
    Bytes spoilt = packets.front();
    spoilt.back() ^= 1;
    EXPECT_THAT(judgeChecksums({spoilt}), HasSubstr("refused"));
    EXPECT_EQ(finger->release(finger), 0);
}

TEST(UsbFinger, FindsTheModuleBehindTheFirstNodeOfItsType)
{
    const Board board = doorStation();
    board.boot();

    // sg0 is a disk; the module answers at sg1.
    const int fd = KEL_fingerBR6211UsbIntfOpen(5);
    ASSERT_GT(fd, 0);
    close(fd);
    EXPECT_EQ(board.logged("[libkel] dev path:/dev/sg0 \n"), 1);
    EXPECT_EQ(board.logged("error  type =[0]"), 1);
    EXPECT_EQ(board.logged("[libkel] type: 5 \n"), 1);
    EXPECT_EQ(KEL_fingerBR6211UsbIntfOpen(3), -1);
}

TEST(UsbFinger, TurnsEachScsiOutcomeIntoItsResultAsSgDecodeSenseReadsTheSense)
{
    const Board board = doorStation();
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();
    BRxAlgDevice* device = openModule();
    ASSERT_NE(device, nullptr);

    const Bytes shortSense = slice(ScsiFault::senseKey(5, 0x20, 0).sense, 0, 8);
    const struct {
        ScsiFault fault;
        int result;
        const char* decoded; ///< What sg_decode_sense makes of the sense bytes.
    } kCases[] = {
        {ScsiFault::senseKey(0), 0, "No Sense"},
        {ScsiFault::senseKey(5, 0x20, 0), -4, "Invalid command operation code"},
        {ScsiFault::senseKey(5, 0x20, 1), -5, "Illegal Request"},
        {{.sense = shortSense}, -5, "Illegal Request"},
        {{.sense = hex("72 05 20 00 00 00 00 00")}, -4, "Invalid command operation code"},
        {ScsiFault::senseKey(7), -7, "Data Protect"},
        {ScsiFault::senseKey(10), -6, "Copy Aborted"},
        {ScsiFault::senseKey(11, 0x10, 1), -7, "Aborted Command"},
        {ScsiFault::senseKey(11, 0x47), -6, "Aborted Command"},
        {ScsiFault::senseKey(3, 0x11), -1, "Medium Error"},
        {{.sense = hex("70 00")}, -1, nullptr},
        {{.sense = hex("40 00 05 00 00 00 00 0a 00 00 00 00 20 00")}, -1, nullptr},
        {{.hostStatus = 3}, -2, nullptr},
        {{.hostStatus = 1}, -2, nullptr},
        {{.hostStatus = 5}, -1, nullptr},
        {{.hostStatus = 7}, -1, nullptr},
        {{.hostStatus = 4}, -8, nullptr},
        {{.hostStatus = 4, .driverStatus = 6}, -2, nullptr},
        {{.driverStatus = 6}, -2, nullptr},
        {{.driverStatus = 4}, -8, nullptr},
        {{.status = 2, .driverStatus = 1}, -8, nullptr},
        {{.ioctlError = EIO}, -2, nullptr},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(hexOf(each.fault.sense) + " host " + std::to_string(each.fault.hostStatus) + " driver " +
                     std::to_string(each.fault.driverStatus));
        moduleOf(board).failFetch(each.fault);
        EXPECT_EQ(
            KEL_fingerBR6211UsbIntfTransCmd(device, SG_DXFER_FROM_DEV, nullptr, 21, SG_BUFFER_DATA, SG_COMMAND_FETCH),
            each.result);
        if (each.decoded) {
            std::string bytes;
            for (const uint8_t byte : each.fault.sense)
                bytes += " " + hexOf({&byte, 1});
            EXPECT_THAT(shell("sg_decode_sense" + bytes).output, HasSubstr(each.decoded));
        }
    }
    EXPECT_EQ(board.logged("Sending SCSI Command failed."), 1);
    // A selector beyond the two buffers, and a transfer larger than the command buffer, are refused.
    EXPECT_EQ(KEL_fingerBR6211UsbIntfTransCmd(device, SG_DXFER_FROM_DEV, nullptr, 21, 2, SG_COMMAND_FETCH), -1);
    EXPECT_EQ(KEL_fingerBR6211UsbIntfTransCmd(device, SG_DXFER_FROM_DEV, nullptr, 65, 1, SG_COMMAND_FETCH), -1);
    EXPECT_EQ(board.logged("sd_build_sgio_hdr erro xfer sz"), 2);

    SgCommandBlock block{};
    EXPECT_EQ(sg_build_cdb(&block, 0x8606, 0, 0), 0);
    EXPECT_EQ(Bytes(block.bytes, block.bytes + 7), hex("86 00 00 00 00 00 00"));
    EXPECT_EQ(block.length, 6);
    EXPECT_EQ(sg_build_cdb(&block, 0x850A, 0, 0), -1);
    EXPECT_EQ(sg_build_cdb(&block, 0x8506, 0x123456, 256), 0);
    EXPECT_EQ(Bytes(block.bytes, block.bytes + 6), hex("85 12 34 56 00 00"));
    // A count beyond 256 is refused once the opcode and address stand, and the length is left as it was.
    EXPECT_EQ(sg_build_cdb(&block, 0x8606, 0x010203, 257), -1);
    EXPECT_EQ(Bytes(block.bytes, block.bytes + 6), hex("86 01 02 03 00 00"));
    EXPECT_EQ(block.length, 6);

    // Bytes that are no sense data leave the record cleared.
    SgSense sense{.responseCode = 1, .senseKey = 2, .asc = 3, .ascq = 4, .reserved = {5, 6, 7}, .additionalLength = 8};
    const Bytes notSense = hex("45 00 05 00 00 00 00 0a 00 00 00 00 20 00");
    EXPECT_EQ(sg_scsi_normalize_sense(notSense.data(), uint32_t(notSense.size()), &sense), 0);
    EXPECT_EQ(bytesOf(sense), Bytes(8, 0));
    finger->release(finger);
}

TEST(UsbFinger, TriesABusyFetchAgainAndRefusesAnAnswerThatIsNoSoundPacket)
{
    const Board board = doorStation();
    const UsbFingerModule& module = moduleOf(board);
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();

    // Data protect twice, then the answer: two pauses of 200 ms.
    module.failFetch(ScsiFault::senseKey(7)).failFetch(ScsiFault::senseKey(7));
    uint64_t start = nowMs();
    EXPECT_EQ(finger->removeAll(finger), 0);
    EXPECT_THAT(nowMs() - start, AboutMs(400));

    // Fifteen time-outs end the fetch with the last one's result.
    for (int attempt = 0; attempt < 15; ++attempt)
        module.failFetch({.hostStatus = 3});
    start = nowMs();
    EXPECT_EQ(finger->removeAll(finger), -1);
    EXPECT_EQ(board.logged("DELETE_all_CHAR falied"), 0);
    EXPECT_THAT(nowMs() - start, AboutMs(14 * 200));

    // A checksum one off fails though the status says 0; so does a fetch that brings nothing, whose cleared buffer
    // would pass the checksum.
    module.failFetch({.badChecksum = true});
    EXPECT_EQ(finger->removeAll(finger), -1);
    EXPECT_EQ(board.logged("check sum error temp["), 1);
    module.failFetch({.empty = true});
    EXPECT_EQ(finger->removeAll(finger), -1);
    EXPECT_EQ(board.logged("(Read_packet|"), 2);
    // Nor is an answer of the whole length without its EF 02, though its checksum matches.
    module.failFetch({.unframed = true});
    EXPECT_EQ(finger->removeAll(finger), -1);
    EXPECT_EQ(board.logged("(Read_packet|"), 3);
    EXPECT_EQ(board.logged("BRxAlg_removeAll all id failed !"), 4);
    EXPECT_EQ(finger->removeAll(finger), 0);
    finger->release(finger);
}

TEST(UsbFinger, AnUploadThatFailsAtItsSecondPartKeepsTheFirst)
{
    const Board board = doorStation();
    const UsbFingerModule& module = moduleOf(board);
    module.placeFinger(2);
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();
    std::vector<uint8_t> image(kImageSize);

    ASSERT_EQ(finger->isFingerPresent(finger), 0);
    ASSERT_EQ(finger->getFingerImage(finger, image.data(), kImageSize), 0);
    EXPECT_EQ(image, UsbFingerModule::fingerImage(2));

    // The answer to 803 and the first part come; the second does not.
    module.placeFinger(4).failFetch({.hostStatus = 5}, 2);
    EXPECT_EQ(finger->isFingerPresent(finger), -1);
    EXPECT_EQ(board.logged("(UPLOAD_IMAGE|"), 1);
    EXPECT_EQ(board.logged("read img part[1] error"), 1);
    ASSERT_EQ(finger->getFingerImage(finger, image.data(), kImageSize), 0);
    EXPECT_EQ(slice(image, 0, 32768), slice(UsbFingerModule::fingerImage(4), 0, 32768));
    EXPECT_THAT(slice(image, 32768, kImageSize - 32768), Each(0));
    EXPECT_EQ(finger->getFingerImage(finger, image.data(), kImageSize - 1), -1);

    FingerImageFormat format{};
    ASSERT_EQ(finger->getImageFormat(finger, &format), 0);
    EXPECT_EQ(bytesOf(format), hex("01 00 00 01 20 01"));
    finger->release(finger);
}

TEST(UsbFinger, EnrolsAFingerAndRecognisesItThroughTheSlots)
{
    const Board board = doorStation();
    const UsbFingerModule& module = moduleOf(board);
    module.store(0, UsbFingerModule::fingerTemplate(1)).store(1, UsbFingerModule::fingerTemplate(2));
    board.boot();
    // The driver reports the USB module, so the one factory hands out its object.
    const int desc = 0;
    QX_PAL_FingerPrint* finger = nullptr;
    ASSERT_EQ(createFingerPrint(&desc, &finger), 0);
    ASSERT_NE(finger->getChar, nullptr);
    settle();
    uint32_t capacity = 0;
    ASSERT_EQ(finger->getCapacity(finger, &capacity), 0);
    EXPECT_EQ(capacity, 100U);
    EXPECT_EQ(finger->getSize(finger, &capacity), -1);
    FingerModuleInfo info{};
    ASSERT_EQ(finger->getDevinfo(finger, &info), 0);
    EXPECT_STREQ(info.name, "BR6211");
    EXPECT_STREQ(info.version, "xAlg_V1.50.0.2");
    EXPECT_EQ(Bytes(info.serial, info.serial + 4), hex("01 02 03 04"));

    // Place the finger twice, merge, store where the module finds room.
    module.placeFinger(7);
    ASSERT_EQ(finger->collect(finger, 1), 0);
    ASSERT_EQ(finger->collect(finger, 2), 0);
    ASSERT_EQ(finger->compose(finger), 0);
    FingerRecord record{.data = nullptr, .length = 0, .reserved = 0, .index = -1};
    ASSERT_EQ(finger->insert(finger, &record), 0);
    EXPECT_EQ(record.index, 2);
    EXPECT_EQ(module.stored(2), UsbFingerModule::fingerTemplate(7));
    EXPECT_EQ(board.logged("[libkel] [insert id = 2]\n"), 1);

    // The same finger again: the module says it holds it, and where.
    module.placeFinger(2);
    ASSERT_EQ(finger->collect(finger, 1), 0);
    ASSERT_EQ(finger->collect(finger, 2), 0);
    ASSERT_EQ(finger->compose(finger), 0);
    record.index = 9;
    EXPECT_EQ(finger->insert(finger, &record), -2);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(board.logged("STORE_CHAR error rtCode=[0x12]"), 1);
    // Fifteen time-outs of the store's answer end its read with -2, which insert takes as the finger held already.
    for (int attempt = 0; attempt < 15; ++attempt)
        module.failFetch({.hostStatus = 3});
    const size_t searches = requestsOf(module, 808).size();
    record.index = 9;
    EXPECT_EQ(finger->insert(finger, &record), -2);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(requestsOf(module, 808).size(), searches + 1);

    // Recognition; after a look for a finger, read builds its feature from that capture without asking again.
    module.placeFinger(7);
    FingerRecord read{.data = nullptr, .length = 0, .reserved = 0, .index = -1};
    ASSERT_EQ(finger->read(finger, &read), 0);
    EXPECT_EQ(read.index, 2);
    ASSERT_EQ(finger->isFingerPresent(finger), 0);
    const size_t detections = requestsOf(module, 803).size();
    read.index = -1;
    ASSERT_EQ(finger->read(finger, &read), 0);
    EXPECT_EQ(read.index, 2);
    EXPECT_EQ(requestsOf(module, 803).size(), detections);

    // A template moves both ways, and a buffer one byte short is refused.
    std::array<uint8_t, kTemplateSize> bytes{};
    EXPECT_EQ(finger->find(finger, 2, kTemplateSize, bytes.data()), 810);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), UsbFingerModule::fingerTemplate(7));
    EXPECT_EQ(finger->find(finger, 2, kTemplateSize - 1, bytes.data()), -1);
    // The capacity itself is asked for (nothing lies there); an index beyond it is refused unsent.
    const size_t reads = requestsOf(module, 835).size();
    EXPECT_EQ(finger->find(finger, 100, kTemplateSize, bytes.data()), -1);
    EXPECT_EQ(finger->find(finger, 101, kTemplateSize, bytes.data()), -1);
    EXPECT_EQ(requestsOf(module, 835).size(), reads + 1);
    EXPECT_EQ(slice(requestsOf(module, 835).back(), 17, 4), hex("64 00 00 00"));
    EXPECT_EQ(finger->remove(finger, 101), -1);
    EXPECT_EQ(finger->remove(finger, 100), -1);
    EXPECT_EQ(requestsOf(module, 809).size(), 1U);
    EXPECT_EQ(board.logged("ID number [101] is bigger than capacity [100] failed !"), 1);
    EXPECT_EQ(finger->getChar(finger, kTemplateSize - 1, bytes.data()), -2);
    EXPECT_EQ(finger->getChar(finger, kTemplateSize, bytes.data()), 810);
    const Bytes other = UsbFingerModule::fingerTemplate(9);
    FingerRecord download{.data = const_cast<uint8_t*>(other.data()), .length = 810, .reserved = 0, .index = -1};
    ASSERT_EQ(finger->insertData(finger, &download), 0);
    EXPECT_EQ(download.index, 3);
    EXPECT_EQ(module.stored(3), other);
    download.index = 4;
    EXPECT_EQ(finger->insertData(finger, &download), -1);
    EXPECT_EQ(board.logged("STORE_CHAR_DIRECT error"), 0);
    // Without a free index nothing is sent, and the record gets none.
    module.answerStatus(836, 1);
    download.index = -1;
    EXPECT_EQ(finger->insertData(finger, &download), -1);
    EXPECT_EQ(download.index, -1);
    EXPECT_EQ(board.logged("GET_FIRSTVALID_ADD error rtCode=[0x1]"), 1);
    download.length = 811;
    EXPECT_EQ(finger->insertData(finger, &download), -1);
    EXPECT_EQ(requestsOf(module, 834).size(), 2U);
    finger->release(finger);
}

TEST(UsbFinger, StopOperationEndsAWaitingCollectWithinAPass)
{
    const Board board = doorStation();
    moduleOf(board).placeFinger(0);
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();
    // A module that has done nothing yet has nothing to stop.
    EXPECT_EQ(finger->stopOperation(finger), -1);
    EXPECT_EQ(board.logged("current mod=0 ,can not stop it!"), 1);

    uint64_t stoppedAt = 0;
    std::thread stopper([&] {
        sleepMs(500);
        stoppedAt = nowMs();
        EXPECT_EQ(finger->stopOperation(finger), 0);
    });
    EXPECT_EQ(finger->collect(finger, 1), -1);
    const uint64_t endedAt = nowMs();
    stopper.join();
    EXPECT_THAT(endedAt - stoppedAt, Le(12U));
    EXPECT_EQ(board.logged("BRxAlg_collect: finger module had entried other mode [7]\n"), 1);
    EXPECT_EQ(board.logged("GET_REDRESS_IMAGE result failtd!!!"), 1);

    // Without a finger a collect gives up after its 10 s.
    const uint64_t start = nowMs();
    EXPECT_EQ(finger->collect(finger, 1), -1);
    EXPECT_THAT(nowMs() - start, AllOf(Ge(9'900U), Le(11'100U)));

    // A read waits on through a stop, and the stop ends the next collect before it asks the module anything.
    moduleOf(board).store(0, UsbFingerModule::fingerTemplate(5));
    std::thread placer([&] {
        sleepMs(300);
        EXPECT_EQ(finger->stopOperation(finger), 0);
        sleepMs(300);
        moduleOf(board).placeFinger(5);
    });
    FingerRecord record{.data = nullptr, .length = 0, .reserved = 0, .index = -1};
    EXPECT_EQ(finger->read(finger, &record), 0);
    placer.join();
    EXPECT_EQ(record.index, 0);
    const size_t detections = requestsOf(moduleOf(board), 803).size();
    EXPECT_EQ(finger->collect(finger, 1), -1);
    EXPECT_EQ(board.logged("other mode [7] when start collect"), 1);
    EXPECT_EQ(requestsOf(moduleOf(board), 803).size(), detections);
    EXPECT_EQ(finger->collect(finger, 1), 0);
    finger->release(finger);
}

TEST(UsbFinger, AWaitingReadKeepsOutOfTheWayOfABusyOperation)
{
    const Board board = doorStation();
    const UsbFingerModule& module = moduleOf(board);
    module.store(0, UsbFingerModule::fingerTemplate(6)).placeFinger(0);
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();

    FingerRecord record{.data = nullptr, .length = 0, .reserved = 0, .index = -1};
    std::thread reader([&] { EXPECT_EQ(finger->read(finger, &record), 0); });
    sleepMs(100);
    // find holds the module through ten busy answers, 2 s; the read sees it busy and waits a second at a time.
    for (int attempt = 0; attempt < 10; ++attempt)
        module.failFetch(ScsiFault::senseKey(7));
    std::array<uint8_t, kTemplateSize> bytes{};
    EXPECT_EQ(finger->find(finger, 0, kTemplateSize, bytes.data()), 810);
    EXPECT_GE(board.logged("[libkel] finger module had entried other mode [4]\n"), 1);
    module.placeFinger(6);
    reader.join();
    EXPECT_EQ(record.index, 0);
    finger->release(finger);
}

TEST(UsbFinger, AModuleThatDoesNotComeBackFromAPowerResetFailsAfterItsTries)
{
    const Board board = doorStation();
    const UsbFingerModule& module = moduleOf(board);
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();

    module.absentAfterReset(3).setVersion("xAlg_V1.50.0.3");
    ASSERT_EQ(finger->reset(finger), 0);
    FingerModuleInfo info{};
    ASSERT_EQ(finger->getDevinfo(finger, &info), 0);
    EXPECT_STREQ(info.version, "xAlg_V1.50.0.3");
    EXPECT_EQ(board.logged("can't open  file:[/dev/sg1]"), 3);
    EXPECT_EQ(finger->removeAll(finger), 0);

    module.absentAfterReset(-1);
    const uint64_t start = nowMs();
    EXPECT_EQ(finger->reset(finger), -1);
    EXPECT_THAT(nowMs() - start, AllOf(Ge(10'100U), Le(10'200U)));
    EXPECT_EQ(board.logged("can't open  file:[/dev/sg1]"), 3 + 102);
    EXPECT_EQ(board.logged("reset device failed"), 1);
    EXPECT_EQ(module.powerResets(), 2);
    EXPECT_EQ(finger->removeAll(finger), -1);

    // A read whose module answers with an error is power-cycled, and gives up when the module stays away.
    module.absentAfterReset(0).comeBack();
    ASSERT_EQ(finger->reset(finger), 0);
    module.absentAfterReset(-1).answerStatus(803, 1);
    FingerRecord record{.data = nullptr, .length = 0, .reserved = 0, .index = -1};
    EXPECT_EQ(finger->read(finger, &record), -6);
    EXPECT_EQ(board.logged("GET_REDRESS_IMAGE error rtCode=[0x1]"), 1);
    EXPECT_EQ(board.logged("usb controller reset  failed!!!"), 1);
    finger->release(finger);
}

TEST(UsbFinger, PowerCyclesOnlyTheVersionThatHangsAndStopsWithTheLastRelease)
{
    const Board board = doorStation();
    const UsbFingerModule& module = moduleOf(board);
    module.setVersion("xAlg_V1.46.25.1");
    board.boot();
    QX_PAL_FingerPrint* finger = createUsbFinger();
    sleepMs(95'000);
    EXPECT_EQ(module.powerResets(), 3);
    EXPECT_EQ(board.logged("[libkel] BRxAlg_reset \n"), 3);
    ASSERT_EQ(finger->release(finger), 0);
    sleepMs(60'000);
    EXPECT_EQ(module.powerResets(), 3);

    // A release while the thread waits for the module to come back ends it as well.
    module.absentAfterReset(-1);
    const size_t threads = entriesIn("/proc/self/task");
    finger = createUsbFinger();
    ASSERT_NE(finger, nullptr);
    sleepMs(31'000);
    EXPECT_EQ(module.powerResets(), 4);
    const uint64_t start = nowMs();
    ASSERT_EQ(finger->release(finger), 0);
    EXPECT_THAT(nowMs() - start, Le(10'300U));
    // An emulator may show an ended thread for a moment.
    EXPECT_TRUE(waitUntil([&] { return entriesIn("/proc/self/task") <= threads; }, 1000));

    // Any other version, the same text with more after it among them, is left alone.
    module.absentAfterReset(0).comeBack().setVersion("xAlg_V1.46.25.10");
    finger = createUsbFinger();
    ASSERT_NE(finger, nullptr);
    sleepMs(95'000);
    EXPECT_EQ(module.powerResets(), 4);
    finger->release(finger);
}

TEST(UsbFinger, CreatesAndReleasesInLoopsWithoutLeavingDescriptorsOrThreads)
{
    const Board board = doorStation();
    board.boot();
    QX_PAL_FingerPrint* held = nullptr;
    const FingerDevInfo info{.kind = 1, .type = 1, .readMode = 0, .mcuType = 0, .mcuIndex = 0, .reserved = {}};
    const int desc = 0;
    // A null out-pointer fails before a held object would be written through it.
    EXPECT_EQ(createFingerPrintBR6211(&desc, nullptr, &info), -1);
    ASSERT_EQ(createFingerPrintBR6211(&desc, &held, &info), 0);
    EXPECT_EQ(createFingerPrintBR6211(&desc, nullptr, &info), -1);
    QX_PAL_FingerPrint* again = nullptr;
    ASSERT_EQ(createFingerPrintBR6211(&desc, &again, &info), 0);
    EXPECT_EQ(again, held);
    ASSERT_EQ(held->release(held), 0);

    const size_t descriptors = entriesIn("/proc/self/fd");
    const size_t threads = entriesIn("/proc/self/task");
    for (int round = 0; round < 5; ++round) {
        QX_PAL_FingerPrint* finger = createUsbFinger();
        ASSERT_NE(finger, nullptr);
        EXPECT_EQ(finger->addref(finger), 0);
        EXPECT_EQ(finger->release(finger), 0);
        EXPECT_NE(exportedData("gFingerDev"), nullptr);
        EXPECT_EQ(finger->release(finger), 0);
        EXPECT_EQ(*static_cast<void**>(exportedData("gFingerDev")), nullptr);
    }
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
    // An emulator may show an ended thread for a moment.
    EXPECT_TRUE(waitUntil([&] { return entriesIn("/proc/self/task") <= threads; }, 1000));

    // A type other than the module's one is refused, and leaves nothing behind.
    const FingerDevInfo other{.kind = 1, .type = 2, .readMode = 0, .mcuType = 0, .mcuIndex = 0, .reserved = {}};
    EXPECT_EQ(createFingerPrintBR6211(&desc, &held, &other), -1);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(board.logged("not support type"), 1);
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
}
