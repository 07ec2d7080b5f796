// The door station's readers: the fingerprint node's device information, and the frames of the fingerprint module
// behind the micro-controller, which its receive thread sorts into FIFOs and its operations parse.
#include "fuzz/answered.h"
#include "sim/peripherals/finger_module.h"

#include <kel/fingerprint.h>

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

/// Each operation that reads an answer, into records on the heap, so that a byte written past one is seen. read waits
/// for a recognised finger without end, so it is left out.
void fingerFrames(const sim::Board& /*board*/)
{
    static QX_PAL_FingerPrint* object = [] {
        QX_PAL_FingerPrint* made = nullptr;
        return createFingerPrint(&kDesc, &made) == 0 ? made : nullptr;
    }();
    if (!object)
        return;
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
    std::vector<uint8_t> data = fuzz::bytes(2 * kTemplate);
    FingerRecord download{
        .data = data.data(), .length = static_cast<uint32_t>(data.size()), .reserved = 0, .index = -1};
    object->insertData(object, &download);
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

} // namespace

const std::initializer_list<fuzz::Row> kReaderRows = {
    {.name = "finger_frames", .board = algbrStation, .answers = answers::FingerFrames, .calls = fingerFrames},
    {.name = "finger_devinfo",
     .board = describedStation,
     .answers = answers::FingerFrames,
     .calls = fingerDevInfo,
     .inChild = true},
};
