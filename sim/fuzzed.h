// Answers that come from a fuzzer's input in place of the models' own. A fuzz target names the kinds of answer that
// its input gives; each model that serves such an answer takes its bytes from the one input, in the order the library
// asks, in whatever process the model runs. Once the input is used up, every model answers as it would without it.
#pragma once

#include "sim/bytes.h"

#include <optional>

namespace sim::fuzzed {

/// The kinds of answer, as bits.
enum Answer : uint32_t {
    /// The record and the result of each request on a generic node (sim/node.h), and its subclasses.
    NodeRecords = 1U << 0,
    /// The flash driver's description of a partition and its bad-block answers.
    FlashDescriptions = 1U << 1,
    /// A disk's ATA identify data and SCSI answers.
    DiskAnswers = 1U << 2,
    /// The EEPROM driver's description of its chip.
    EepromDescription = 1U << 3,
    /// The replies of binder peers.
    BinderReplies = 1U << 4,
    /// What the far end of a serial line sends after each of the library's writes.
    SerialFrames = 1U << 5,
    /// The files that another process or the system writes: the fuzz target writes them.
    Files = 1U << 6,
    /// Names, paths, texts and values that callers hand to exported calls.
    Arguments = 1U << 7,
    /// What another process writes into memory that it shares with the library.
    SharedMemory = 1U << 8,
    /// The answers of the kernel's netlink services that the board models (the flash driver's counters, rtnetlink).
    NetlinkAnswers = 1U << 9,
    /// What the words under /dev/mem read as: the OTP controller's registers after each mapping, and the physical
    /// memory that a row asks for (PhysicalMemory::answerFromInput()).
    MemoryWords = 1U << 10,
    /// What the PTZ-control process does with each command it takes from the library: its answer or none, and the
    /// dome's states and line bytes that it publishes besides.
    PtzControl = 1U << 11,
    /// The replies of a slave chip to the master's requests on the adapter's channel (sim/core/slave_chip.h).
    SlaveReplies = 1U << 12,
    /// What the coax transmitter's far end sends, one frame for each read of its node, and the length that its driver
    /// reports for it (sim/video/outputs.h).
    TriloFrames = 1U << 13,
    /// The packets that the Wi-Fi collector module sends over its USB link, and where the driver says they lie
    /// (sim/peripherals/wifi_module.h).
    UsbModulePackets = 1U << 17,
    /// What the fingerprint node gives: its device information record, and each frame of the module behind the
    /// micro-controller with the driver's count of it (sim/peripherals/finger_module.h).
    FingerFrames = 1U << 18,
    /// How each SCSI exchange of the USB fingerprint module ends: its answer packet or raw bytes, sense data, or host
    /// and driver statuses (sim/peripherals/usb_finger.h).
    UsbFingerAnswers = 1U << 19,
    /// What the auto-fix lamp board on serial port 0 sends back for each frame that it takes
    /// (sim/peripherals/lamp_board.h).
    LampBoardFrames = 1U << 24,
};

/// From now on the models give these answers from the input. Call it before the board starts; the processes that the
/// board starts later see it too.
void consult(uint32_t answers);
/// The input of the next run of calls, kept in memory that every process of the board shares. Longer inputs are cut.
void begin(ByteView input);
/// The models answer on their own again.
void end();

/// For a model: true when its answers of this kind come from the input and some of it is left.
bool consults(Answer answer);
/// Fills the record from the input, and gives true; false when `consults()` would. A record that the input ends in the
/// middle of keeps the rest of what it held.
bool fill(Answer answer, std::span<uint8_t> record);
/// One byte from the input, or nothing.
std::optional<uint8_t> byte(Answer answer);
/// A frame of at most `most` bytes, its length given by the input; nothing when `consults()` would give false.
std::optional<Bytes> frame(Answer answer, size_t most);

/// What a driver's request gives, from the input's next byte: 0 mostly, at times a small count or a failure's errno
/// (negative), or nothing at all when the input is used up.
std::optional<int> result(Answer answer);

} // namespace sim::fuzzed
