// The iris devices: what the iris driver, the stepper and lens drivers, the lens micro-controller and the FPGA get for
// each kind of iris, and the module's start and stop.
#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/motion/lens_boards.h"
#include "sim/serial/link_peers.h"
#include "tests/serial/serial_test.h"

#include <kel/iris.h>
#include <kel/product.h>

namespace {

// A request number has meaning only together with its node: kMotorStep equals kDevType and
// kMotorSize equals kPara, and kSelect goes to both the iris driver and the stepper driver.
constexpr char kIrisNode[] = "/dev/kemIris";
constexpr char kMotorIrisNode[] = "/dev/motorIris";
constexpr char kLensDriverNode[] = "/dev/len_drv";
constexpr uint32_t kCount = 0xc0044905;
constexpr uint32_t kSelect = 0xc0044904;
constexpr uint32_t kType = 0xc0044900;
constexpr uint32_t kDevType = 0xc0044901;
constexpr uint32_t kDriverSize = 0xc0044903;
constexpr uint32_t kPara = 0xc0044902;
constexpr uint32_t kAdjust = 0xc0014900;
constexpr uint32_t kMotorStep = 0xc0044901;
constexpr uint32_t kMotorSize = 0xc0044902;
constexpr uint32_t kMotorRange = 0xc0204903;
constexpr uint32_t kFpgaMotorMode = 0xc004991a;
constexpr uint32_t kFpgaMotorWord = 0xc004991b;

// What the simulated driver answers for one device: type to kType, devType to kDevType.
struct Iris {
    uint32_t type;
    uint32_t devType;
};

/// An iris driver with these devices, each answering its types once selected, and a stepper driver whose range is
/// 100 to 900.
Node& fitIrises(const Board& board, std::vector<Iris> irises, uint32_t reported = 0)
{
    // A reported count other than 0 replaces the real one, so that the driver can claim more
    // devices than the list holds.
    Node& node = board.node(kIrisNode);
    // Shared with the handlers, which live on in the node after this function has returned.
    auto selected = std::make_shared<uint32_t>(0);
    node.answer(kCount, words({reported != 0 ? reported : uint32_t(irises.size())}), 4);
    node.onValue(kSelect, [selected](uint32_t index) {
        *selected = index;
        return 0;
    });
    // Builds the handler for one member of Iris, so that both type requests follow the same
    // selection. An index past the end of the list answers as the last iris does, which lets a
    // driver that claims too many devices still answer for each. The list must not be empty.
    const auto field = [selected, irises](uint32_t Iris::*member) {
        return [selected, irises, member](void* argument) {
            *static_cast<uint32_t*>(argument) = irises.at(std::min<size_t>(*selected, irises.size() - 1)).*member;
            return 0;
        };
    };
    node.on(kType, 4, field(&Iris::type));
    node.on(kDevType, 4, field(&Iris::devType));
    node.accept(kDriverSize, 32).accept(kPara, 8).accept(kAdjust, 1);
    board.node(kMotorIrisNode)
        .answer(kMotorRange, words({100, 900, 0, 0, 0, 0, 0, 0}), 32)
        .accept(kMotorStep, 4)
        .accept(kMotorSize, 4)
        .accept(kSelect, 8);
    // An ordinary file takes the place of the lens driver, so a test can read back the bytes
    // written to it.
    board.writeFile(kLensDriverNode, "");
    return node;
}

// Null stands for a failed create; a handle that is returned holds a reference until
// KEL_irisDelete().
IrisDev* irisOf(uint32_t index)
{
    const IrisDesc desc{index};
    IrisDev* handle = nullptr;
    return KEL_irisCreate(&desc, &handle) == 0 ? handle : nullptr;
}

} // namespace

TEST(Iris, AStepperOnAnIpCameraTakesSizesAsStepsOfItsRange)
{
    const Board board = Board::ipCamera();
    fitIrises(board, {{IRIS_TYPE_STEPPER, 4}});
    Node& motor = board.node(kMotorIrisNode);
    board.boot();
    // The handling of a stepper depends on the product category, so the test first makes sure of
    // the one it relies on.
    ASSERT_EQ(KEL_productGetHwidInfo(HWID_CATEGORY), PRODUCT_IP_CAMERA);
    IrisDev* iris = irisOf(0);
    ASSERT_NE(iris, nullptr);
    uint32_t type = 0;
    ASSERT_EQ(KEL_irisGetType(iris, &type), 0);
    EXPECT_EQ(type, 1U) << "an IP camera reports its stepper as a driven iris";
    IrisRange range{};
    ASSERT_EQ(KEL_irisGetRange(iris, &range), 0);
    EXPECT_TRUE(range.min == 100 && range.max == 900);

    // With a range of 100 to 900, size 5000 becomes step 500. Size 0 is sent as step 0, not as the
    // minimum of 100. Size 20000 is above the limit of 10000: it is logged, still returns 0, and
    // ends at the maximum of 900.
    for (const uint32_t size : {5000U, 0U, 20000U})
        EXPECT_EQ(KEL_irisSetSize(iris, size), 0) << size;
    EXPECT_THAT(motor.calls(kMotorStep), ElementsAre(words({500}), words({0}), words({900})));
    EXPECT_EQ(board.logged("iris size[20000] > max[10000]!"), 1);
    // A step is not fitted to the range: 77 is below the minimum of 100 and reaches the driver as
    // it is.
    EXPECT_EQ(KEL_irisSetStep(iris, 77), 0);
    EXPECT_EQ(motor.calls(kMotorStep).back(), words({77}));

    // The operations allocate nothing.
    const size_t heap = heapInUse();
    // The sizes run from 0 to 9900, so none of them passes the limit and logs.
    for (uint32_t size = 0; size < 100; ++size) {
        ASSERT_EQ(KEL_irisSetSize(iris, size * 100), 0);
        ASSERT_EQ(KEL_irisGetRange(iris, &range), 0);
        ASSERT_EQ(KEL_irisGetType(iris, &type), 0);
    }
    EXPECT_EQ(heapInUse(), heap);
}

TEST(Iris, ADomesStepperKeepsItsTypeAndHasNoWayToTakeASize)
{
    // The same device as on the IP camera above; only the board differs, and with it the type
    // reported and whether a size is accepted.
    const Board board = Board::speedDome();
    fitIrises(board, {{IRIS_TYPE_STEPPER, 4}});
    board.boot();
    IrisDev* iris = irisOf(0);
    ASSERT_NE(iris, nullptr);
    uint32_t type = 0;
    ASSERT_EQ(KEL_irisGetType(iris, &type), 0);
    EXPECT_EQ(type, 4U);
    EXPECT_EQ(KEL_irisSetSize(iris, 10), -1);
    EXPECT_EQ(board.logged("KEL_irisSetSize fail"), 1);
}

TEST(Iris, EachDriversSizeIsInItsOwnForm)
{
    const Board board = Board::ipCamera();
    // A DRV8835 and an iris on the lens micro-controller.
    Node& node = fitIrises(board, {{1, 7}, {IRIS_TYPE_LENS_MCU, 0}});
    // The link to the lens micro-controller is looked up in the serial map at start-up, so map and
    // peer come before the boot.
    setSerialMap(board, {{.port = 0}, {.port = 3, .function = 22}});
    LensMcu mcu{board, "/dev/ttyS3"};
    board.boot();
    IrisDev* drv = irisOf(0);
    IrisDev* onController = irisOf(1);
    ASSERT_TRUE(drv != nullptr && onController != nullptr);
    // Drops the start-up's traffic on both paths, since the checks below name the first frame and
    // the complete list of calls.
    node.forgetCalls();
    mcu.line().wire().clear();

    ASSERT_EQ(KEL_irisSetSize(drv, 0x1234), 0);
    ASSERT_EQ(KEL_irisSetSize(onController, 0x0a0b), 0);
    // The size fills the first word of a 32-byte record after device 0 has been selected. The
    // second iris adds nothing to this list: its size travels as a frame with two bytes, the high
    // one first, so 0x0a0b is sent as 0a 0b.
    EXPECT_THAT(node.calls(),
                ElementsAre(Call{kSelect, words({0})}, Call{kDriverSize, words({0x1234, 0, 0, 0, 0, 0, 0, 0})}));
    EXPECT_EQ(mcu.line().wire().entries().at(0).data, LensMcu::frame(1, 18, hex("0a0b")));

    // An adjustment goes to the selected device.
    node.forgetCalls();
    // The adjustment is a single byte, unlike the size.
    EXPECT_EQ(KEL_irisAdjustSize(drv, 0x7f), 0);
    EXPECT_THAT(node.calls(), ElementsAre(Call{kSelect, words({0})}, Call{kAdjust, hex("7f")}));
    // From here on the selection fails, and the adjustment must not go on to whichever device was
    // selected last.
    node.refuse(kSelect);
    EXPECT_EQ(KEL_irisAdjustSize(drv, 1), -1) << "with several devices a failed selection counts";
    EXPECT_EQ(board.logged("set device err!"), 1);
}

TEST(Iris, ASecondDriverTakesTheSizeAsItsKindWants)
{
    {
        // The same request number is a value on the iris driver and a record on the motor's.
        const Board board = Board::ipCamera();
        // Device type 11 takes a record of two words, the channel and then the size, under the
        // number that selects a device on the iris driver.
        fitIrises(board, {{1, 11}});
        Node& motor = board.node(kMotorIrisNode);
        board.run([&] {
            IrisDev* iris = irisOf(0);
            ASSERT_NE(iris, nullptr);
            ASSERT_EQ(KEL_irisSetSize(iris, 1234), 0);
            EXPECT_THAT(motor.calls(kSelect), ElementsAre(words({0, 1234})));
            EXPECT_EQ(board.logged("size=[1234],channel=[0]"), 1);
        });
    }
    {
        // Device type 4 takes the bare size as one word, through a request of its own. The board
        // of the block before has ended with its scope.
        const Board board = Board::ipCamera();
        fitIrises(board, {{1, 4}});
        Node& motor = board.node(kMotorIrisNode);
        board.run([&] {
            ASSERT_EQ(KEL_irisSetSize(irisOf(0), 1234), 0);
            EXPECT_THAT(motor.calls(kMotorSize), ElementsAre(words({1234})));
        });
    }
    // A lens driver takes the four bytes of the size.
    const Board board = Board::ipCamera();
    fitIrises(board, {{1, 3}});
    board.run([&] {
        ASSERT_EQ(KEL_irisSetSize(irisOf(0), 0x01020304), 0);
        // The bytes are in the processor's order, lowest first: 0x01020304 is stored as 04 03 02
        // 01.
        EXPECT_EQ(text(board.readFile(kLensDriverNode)), hex("04030201"));
    });
}

TEST(Iris, TheFpgaMotorOpensAndClosesByTwelveBitsOfSteps)
{
    const Board board = Board::ipCamera();
    fitIrises(board, {{IRIS_TYPE_DC, 0}});
    Node& fpga = board.node("/dev/kemFpga");
    fpga.accept(kFpgaMotorMode, 4).accept(kFpgaMotorWord, 4);
    board.boot();
    IrisDev* iris = irisOf(0);
    ASSERT_NE(iris, nullptr);
    // The sign chooses the upper bits and the low 12 bits take the magnitude: -5 gives 0x300005
    // and 5 gives 0x500005. Of 0x1002 only 0x002 fits, so the word is 0x500002.
    EXPECT_EQ(KEL_autoIrisAdjustSize(iris, -5), 0);
    EXPECT_EQ(KEL_autoIrisAdjustSize(iris, 5), 0);
    EXPECT_EQ(KEL_autoIrisAdjustSize(iris, 0x1002), 0);
    EXPECT_THAT(fpga.calls(kFpgaMotorWord), ElementsAre(words({0x300005}), words({0x500005}), words({0x500002})));
    EXPECT_THAT(fpga.calls(kFpgaMotorMode), Each(words({0x110})));
    // Once the FPGA is open, an adjustment sets its motor mode first.
    EXPECT_EQ(KEL_irisAdjustSize(iris, 3), 0);
    // This path sets mode 16, where the moves above set 0x110.
    EXPECT_EQ(fpga.calls(kFpgaMotorMode).back(), words({16}));
    EXPECT_EQ(KEL_autoIrisGetStep(iris), 0);
}

TEST(Iris, TooManyDevicesAreCutToEight)
{
    const Board board = Board::ipCamera();
    // Two devices are listed and twelve reported: the module keeps eight, and those past the
    // second answer as the last one listed.
    fitIrises(board, {{IRIS_TYPE_DC, 0}, {IRIS_TYPE_PLAIN, 0}}, 12);
    board.boot();
    EXPECT_NE(irisOf(7), nullptr);
    // Index 8 is the first one out of range; it is refused with a log line of its own, apart from
    // the one about the count.
    EXPECT_EQ(irisOf(8), nullptr);
    EXPECT_EQ(board.logged("iris devnum = 12 > 8"), 1);
    EXPECT_EQ(board.logged("channel = 8 > 8"), 1);
    const IrisCfgs* cfgs = nullptr;
    ASSERT_EQ(KEL_irisGetCfgs(&cfgs, sizeof(IrisCfgs)), 0);
    EXPECT_EQ(cfgs->devNum, 8U);
    EXPECT_EQ(cfgs->devices[0].irisType, 0U);
    // Device 5 is past the two listed, so it carries the type of the last.
    EXPECT_EQ(cfgs->devices[5].irisType, 2U);
    EXPECT_EQ(KEL_irisGetCfgs(&cfgs, 128), -1);
}

TEST(Iris, TheLastDeleteClosesTheDriversAndTheNextCreateOpensThemAgain)
{
    const Board board = Board::ipCamera();
    Node& node = fitIrises(board, {{IRIS_TYPE_STEPPER, 4}, {1, 3}});
    board.node("/dev/kemFpga").accept(kFpgaMotorMode, 4).accept(kFpgaMotorWord, 4);
    board.boot();
    // The FPGA, once open, stays the module's.
    IrisDev* first = irisOf(0);
    // This call opens the FPGA. It has to come before the descriptors are counted, because that
    // descriptor stays open when the module stops and would otherwise look like a leak.
    ASSERT_EQ(KEL_autoIrisGetStep(first), 0);
    EXPECT_EQ(KEL_irisDelete(first), 0);
    const int descriptors = openDescriptorCount();
    for (int round = 0; round < 3; ++round) {
        IrisDev* stepper = irisOf(0);
        IrisDev* driven = irisOf(1);
        ASSERT_TRUE(stepper != nullptr && driven != nullptr);
        // Three descriptors come with a start: the irises fitted here use the iris driver, the
        // stepper driver and the lens driver.
        EXPECT_EQ(openDescriptorCount(), descriptors + 3);
        EXPECT_EQ(KEL_irisDelete(stepper), 0);
        // A device without references refuses a further delete, even while the other one keeps the
        // module running.
        EXPECT_EQ(KEL_irisDelete(stepper), -1);
        EXPECT_EQ(openDescriptorCount(), descriptors + 3) << "a device is still held";
        EXPECT_EQ(KEL_irisDelete(driven), 0);
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
    // One start before the loop and one in each of the three rounds.
    EXPECT_EQ(node.calls(kCount).size(), 4U);
    EXPECT_EQ(board.logged("iris detele err!"), 3);
    // With the module stopped the delete fails for another reason than inside the loop, and the
    // log has a different line for it.
    EXPECT_EQ(KEL_irisDelete(first), -1);
    EXPECT_EQ(board.logged("iris init err!"), 1);
    // This works on a handle whose module has stopped, since the motor is driven through the
    // FPGA's descriptor alone.
    EXPECT_EQ(KEL_autoIrisAdjustSize(first, 1), 0) << "the FPGA is still open";
    EXPECT_EQ(KEL_irisSetSize(nullptr, 1), -1);
    EXPECT_EQ(board.logged("Para: hIris is NULL!"), 1);
}

TEST(Iris, SomeTrafficCamerasTakeTheirDriverKindFromTheParameters)
{
    const Board board = Board::ipCamera();
    // Category and SoC type together decide whether the parameters may change the driver kind; the
    // table in a later test has the combinations that do not.
    board.part<Identity>().setItem(HWID_CATEGORY, PRODUCT_TRAFFIC_CAMERA).setItem(HWID_SOC_TYPE, 52);
    Node& node = fitIrises(board, {{IRIS_TYPE_PLAIN, 0}});
    board.boot();
    IrisDev* iris = irisOf(0);
    ASSERT_NE(iris, nullptr);
    EXPECT_EQ(KEL_irisSetSize(iris, 5), -1) << "a plain iris takes no size";
    // The first word selects the kind: 257 turns the plain iris into type 257 with device type 5.
    // The second word goes to the driver with the first and does not affect the kind.
    uint32_t para[2] = {257, 9};
    ASSERT_EQ(KEL_irisSetPara(iris, para), 0);
    EXPECT_EQ(node.calls(kPara).back(), words({257, 9}));
    EXPECT_TRUE(iris->irisType == 257 && iris->devType == 5);
    node.forgetCalls();
    // The call that failed before the parameters now succeeds, and the size goes out in the
    // 32-byte record.
    ASSERT_EQ(KEL_irisSetSize(iris, 5), 0);
    EXPECT_THAT(node.calls(kDriverSize), ElementsAre(words({5, 0, 0, 0, 0, 0, 0, 0})));
}

TEST(Iris, ADomesBoundLensTakesTheSizeThroughTheLensProcess)
{
    // Two lens channels are set up, as the iris configuration below names channel 1 and not the
    // default 0.
    const Board board = lensDome({DomeChannel{}, DomeChannel{}});
    Node& node = fitIrises(board, {{IRIS_TYPE_DRIVEN, 3}});
    // The video input's channel word 8 says that the lens is bound to the lens process; the driver's configuration of
    // the iris names the lens channel at byte 22.
    board.part<VideoConfig>().input(0).words.u32(32, 0x40);
    node.answer(0xc0044906, Record{160}.u8(22, 1), 4);
    // A reference into the board, so it is valid only as long as the board is.
    const BinderPeer& lens = board.part<LensPeers>().lens;
    board.boot();
    IrisDev* iris = irisOf(0);
    ASSERT_NE(iris, nullptr);
    EXPECT_EQ(board.logged("KEL_irisInit has LenBndCaps!"), 1);
    ASSERT_EQ(KEL_irisSetSize(iris, 321), 0);
    // The lens process takes the message in its own time: nothing waits for it.
    ASSERT_TRUE(waitUntil([&] { return !lens.received().empty(); }));
    const std::vector<Bytes> sent = lens.received();
    // Only the first three words of the message are compared; the third is the size as it was
    // given, not scaled.
    EXPECT_EQ(slice(sent.back(), 0, 12), words({1, 144, 321}));
    // Device type 3 is the one whose size went into this file on the IP camera, so an empty file
    // shows that the bound lens replaces that path.
    EXPECT_EQ(text(board.readFile(kLensDriverNode)), Bytes{}) << "no lens driver is opened for a bound lens";
}

TEST(Iris, OnlyTheListedTrafficSocsTakeEitherParameterKind)
{
    // The first two rows change the iris: 258 gives device type 2 and 257 gives 5. The others
    // leave it plain: SoC 63 with 259, SoC 44 with 258, and an IP camera with the SoC that is
    // accepted on a traffic camera.
    const struct {
        int category;
        int soc;
        uint32_t first;
        uint32_t type;
        uint32_t devType;
    } cases[] = {
        {PRODUCT_TRAFFIC_CAMERA, 64, 258, 258, 2},
        {PRODUCT_TRAFFIC_CAMERA, 45, 257, 257, 5},
        {PRODUCT_TRAFFIC_CAMERA, 63, 259, IRIS_TYPE_PLAIN, 0},
        {PRODUCT_TRAFFIC_CAMERA, 44, 258, IRIS_TYPE_PLAIN, 0},
        {PRODUCT_IP_CAMERA, 52, 257, IRIS_TYPE_PLAIN, 0},
    };
    for (const auto& [category, soc, first, type, devType] : cases) {
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(HWID_CATEGORY, category).setItem(HWID_SOC_TYPE, soc);
        fitIrises(board, {{IRIS_TYPE_PLAIN, 0}});
        board.run([&] {
            IrisDev* iris = irisOf(0);
            ASSERT_NE(iris, nullptr);
            uint32_t para[2] = {first, 0};
            // Parameters that do not change the kind are no error: the call returns 0 in each row,
            // so only the handle's two fields tell the rows apart.
            ASSERT_EQ(KEL_irisSetPara(iris, para), 0);
            EXPECT_TRUE(iris->irisType == type && iris->devType == devType)
                << soc << " " << first << ": " << iris->irisType << "," << iris->devType;
        });
    }
}

TEST(Iris, AStartUpThatCannotReachTheLensControllerClosesWhatItOpened)
{
    // A stepper opens its driver first; the iris on the lens micro-controller then finds no link on this board.
    const Board board = Board::ipCamera();
    Node& node = fitIrises(board, {{IRIS_TYPE_STEPPER, 4}, {IRIS_TYPE_LENS_MCU, 0}});
    board.boot();
    // Counted after the boot and before the first create, so that the drivers opened by a failed
    // start-up would show.
    const int descriptors = openDescriptorCount();
    for (int round = 0; round < 2; ++round) {
        // Device 0 is the stepper, which could work by itself, but one device that fails to start
        // fails the whole start-up and with it each create.
        EXPECT_EQ(irisOf(0), nullptr);
        EXPECT_EQ(openDescriptorCount(), descriptors);
    }
    EXPECT_EQ(board.logged("ERROR  (KEL_irisInit|"), 2);
    EXPECT_EQ(board.logged("KEL_irisDevInit err!"), 2);
    EXPECT_EQ(board.logged("KEL_irisInit err!"), 2);
    // A failed start-up does not leave the module marked as started: the second create asks for
    // the device count again.
    EXPECT_EQ(node.calls(kCount).size(), 2U) << "each create tries the start-up again";
}
