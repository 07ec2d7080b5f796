// The door station's readers: the fingerprint node's device information, and the frames of the fingerprint module
// behind the micro-controller, which its receive thread sorts into FIFOs and its operations parse; the IC-card
// reader's records from the micro-controller, and the telephone line's command records.
#include "fuzz/answered.h"
#include "sim/peripherals/finger_module.h"
#include "sim/serial/mcu_chip.h"

#include <kel/card_reader.h>
#include <kel/fingerprint.h>
#include <kel/fingerprint_usb.h>
#include <kel/pstn.h>

#include <array>

FUZZ_ROWS(kReaderRows);

namespace {

namespace answers = sim::fuzzed;

constexpr size_t kTemplate = 810;
const int kDesc = 0;

sim::Board algbrStation()
{
    const sim::Board board = *sim::Board::named("door-station");
    board.part<sim::AlgbrModule>();
    return board;
}

/// The input tells the node what module is fitted.
sim::Board describedStation()
{
    const sim::Board board = algbrStation();
    sim::fingerNode(board).infoFromInput();
    return board;
}

/// The operations that both modules have and that end by themselves, into records on the heap, so that a byte written
/// past one is seen; the template to download is up to `most` bytes of the input.
void moveTemplates(QX_PAL_FingerPrint* object, size_t most)
{
    const auto index = static_cast<int32_t>(fuzz::value());
    auto found = fuzz::room<std::array<uint8_t, kTemplate>>();
    object->find(object, index, kTemplate, found->data());
    auto count = fuzz::room<uint32_t>();
    object->getCapacity(object, count.get());
    object->remove(object, index);
    object->removeAll(object);
    object->collect(object, fuzz::value());
    object->compose(object);
    auto record = fuzz::room<FingerRecord>();
    record->index = -1;
    object->insert(object, record.get());
    std::vector<uint8_t> data = fuzz::bytes(most);
    FingerRecord download{
        .data = data.data(), .length = static_cast<uint32_t>(data.size()), .reserved = 0, .index = -1};
    object->insertData(object, &download);
}

/// Each operation that reads an answer. read waits for a recognised finger without end, so it is left out.
void fingerFrames(const sim::Board& /*board*/)
{
    static QX_PAL_FingerPrint* object = [] {
        QX_PAL_FingerPrint* made = nullptr;
        return createFingerPrint(&kDesc, &made) == 0 ? made : nullptr;
    }();
    if (object)
        moveTemplates(object, 2 * kTemplate);
}

/// A start from the node's record, once in a process's life for the count.
void fingerDevInfo(const sim::Board& /*board*/)
{
    KEL_fingerGetCount();
    QX_PAL_FingerPrint* object = nullptr;
    if (createFingerPrint(&kDesc, &object) == 0) {
        auto count = fuzz::room<uint32_t>();
        object->getCapacity(object, count.get());
        object->release(object);
    }
    KEL_fingerExit();
}

/// The door station's USB module. A finger lies on its sensor, so that the waits for one end once the input is used
/// up.
sim::Board usbStation()
{
    return *sim::Board::named("door-station");
}

const FingerDevInfo kUsbModule{.kind = 1, .type = 1, .readMode = 0, .mcuType = 0, .mcuIndex = 0, .reserved = {}};

/// Each operation of the USB module, whose answers, sense data and SCSI statuses come from the input. A failed
/// exchange may power-cycle the module, which comes back at once; read ends once the input is used up, as a finger
/// lies on the sensor.
void usbFingerAnswers(const sim::Board& /*board*/)
{
    static QX_PAL_FingerPrint* object = [] {
        QX_PAL_FingerPrint* made = nullptr;
        return createFingerPrintBR6211(&kDesc, &made, &kUsbModule) == 0 ? made : nullptr;
    }();
    if (!object)
        return;
    object->isFingerPresent(object);
    auto image = fuzz::room<std::array<uint8_t, 256 * 288>>();
    object->getFingerImage(object, image->data(), image->size());
    auto feature = fuzz::room<std::array<uint8_t, kTemplate>>();
    object->getChar(object, kTemplate, feature->data());
    auto info = fuzz::room<FingerModuleInfo>();
    object->getDevinfo(object, info.get());
    moveTemplates(object, kTemplate);
    auto recognised = fuzz::room<FingerRecord>();
    object->read(object, recognised.get());
}

/// The module's open, its parameter table and the keep-alive thread's first look, then the last release.
void usbFingerOpen(const sim::Board& /*board*/)
{
    QX_PAL_FingerPrint* object = nullptr;
    if (createFingerPrintBR6211(&kDesc, &object, &kUsbModule) == 0)
        object->release(object);
}

sim::Board doorStation()
{
    return sim::Board::named("door-station").value();
}

void cardReader(const sim::Board& board)
{
    getICCardCount();
    const ICCardDesc desc{0};
    ICCard* card = nullptr;
    if (createICCard(&desc, &card) != 0 || !card)
        return;
    // The read waits for a card without end: once the input is used up, the reader gives the one held to it.
    std::vector<uint8_t> held = fuzz::bytes(fuzz::value() % (2 * ICCARD_NUMBER_BYTES));
    if (held.empty())
        held.push_back(1);
    board.part<sim::McuChip>().holdCard(held);
    if (card->readCard)
        card->readCard(card, fuzz::room<ICCardNo>().get());
    if (card->readPassword)
        card->readPassword(card, fuzz::room<ICCardPassword>().get());
    if (card->putCardNo)
        card->putCardNo(card, fuzz::given<ICCardNo>().get());
    if (card->setConfig)
        card->setConfig(card, fuzz::given<ICCardConfig>().get());
    if (card->setCardStatus)
        card->setCardStatus(card, fuzz::value());
    card->setCardSecretKey(card, fuzz::given<ICCardKey>().get());
    card->release(card);
}

void line(const sim::Board& /*board*/)
{
    uint32_t count = 0;
    getPstnChannelCount(&count);
    const PstnDesc desc{static_cast<int32_t>(fuzz::value() % 3)};
    Pstn* pstn = nullptr;
    if (createPstn(&desc, &pstn) != 0 || !pstn)
        return;
    uint32_t state = 0;
    pstn->connectWithDet(pstn);
    pstn->sendData(pstn, fuzz::given<PstnData>().get());
    pstn->ackCheck(pstn, fuzz::value() % 3);
    pstn->stateDet(pstn, &state);
    pstn->bellHangOn(pstn, fuzz::given<PstnData>().get());
    const std::string name = fuzz::text(2 * PSTN_BELL_NAME_SIZE);
    pstn->sendBell(pstn, name.c_str(), fuzz::value());
    pstn->bellHangUp(pstn);
    pstn->upDownPstn(pstn, fuzz::value());
    pstn->sendAT(pstn, fuzz::value(), fuzz::value());
    pstn->switchDownLinkPort(pstn, fuzz::value() % 3);
    pstn->disConnect(pstn);
    if (fuzz::value() % 2 == 0)
        destroyPstn(nullptr, &pstn);
    else
        pstn->release(pstn);
}

} // namespace

const std::initializer_list<fuzz::Row> kReaderRows = {
    {.name = "usb_finger_answers",
     .board = usbStation,
     .answers = answers::UsbFingerAnswers,
     .calls = usbFingerAnswers},
    {.name = "usb_finger_open", .board = usbStation, .answers = answers::UsbFingerAnswers, .calls = usbFingerOpen},
    {.name = "finger_frames", .board = algbrStation, .answers = answers::FingerFrames, .calls = fingerFrames},
    {.name = "finger_devinfo",
     .board = describedStation,
     .answers = answers::FingerFrames,
     .calls = fingerDevInfo,
     .inChild = true},
    {.name = "card_reader", .board = doorStation, .answers = answers::NodeRecords, .calls = cardReader},
    {.name = "pstn_line", .board = doorStation, .answers = answers::NodeRecords, .calls = line},
};
