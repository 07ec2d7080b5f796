// The USB fingerprint module's open state, and the packet commands that its operations combine.
#pragma once

#include "base/buffer.h"
#include "base/bytes.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/fingerprint_usb.h>

#include <scsi/sg.h>

#include <atomic>
#include <memory>
#include <span>
#include <unistd.h>

namespace kel::finger {

/// A grey image of 256 x 288 pixels, one byte each: the module's largest transfer.
constexpr uint32_t kImageWidth = 256;
constexpr uint32_t kImageHeight = 288;
constexpr uint32_t kImageSize = kImageWidth * kImageHeight;
constexpr uint32_t kCommandBufferSize = 64;
constexpr uint32_t kSenseSize = 16;
/// A template, in every direction.
constexpr uint32_t kTemplateSize = 810;
constexpr int kPeripheralType = 5;

/// What the operations are doing, so that stopOperation can end a wait from another thread.
enum Mode : int { Opened = 0, Capturing = 1, Idle = 2, Closed = 3, Busy = 4, StopAsked = 7 };

struct HeaderDeleter {
    void operator()(sg_io_hdr* header) const { sg_destroy_io_hdr(header); }
};

} // namespace kel::finger

/// The module's open state. Every field but the mutex is touched under it; read also looks at the mode without it.
struct BRxAlgDevice {
    BRxAlgDevice() = default;
    BRxAlgDevice(const BRxAlgDevice&) = delete;
    /// Closing gives the node back with the rest.
    ~BRxAlgDevice()
    {
        if (fd > 0)
            close(fd);
    }

    int fd = -1;
    int opened = 0;
    kel::Mutex mutex;
    std::unique_ptr<sg_io_hdr, kel::finger::HeaderDeleter> header;
    kel::Buffer<uint8_t> data;
    kel::Buffer<uint8_t> command;
    kel::Buffer<uint8_t> image;
    kel::Buffer<uint8_t> sense;
    char name[32] = {};
    char version[32] = {};
    int32_t capacity = 0;
    uint8_t serial[4] = {};
    std::atomic<int> mode = kel::finger::Opened;
    int imageCaptured = 0;
    uint32_t readMode = 0;
};

namespace kel::finger {

/// A packet's command code and the length of its answer, with the lines that a failed request and a failed status
/// log (null for none). A status line takes the status.
struct Command {
    uint16_t code;
    uint16_t answerLength;
    const char* requestFailed;
    const char* statusFailed;
};

// The module's commands. Codes and answer lengths are the module's; each line keeps the text that the device's
// tools match.
inline constexpr Command kDetectFinger{803, 21, nullptr, nullptr};
inline constexpr Command kUploadImage{804, 0, "UPLOAD_IMAGE falied ret=%d\n", nullptr};
inline constexpr Command kGenChar{805, 21, "GEN_CHAR falied ret=%d\n", "GEN_CHAR error rtCode=[0x%x]\n"};
inline constexpr Command kStoreChar{807, 25, "STORE_CHAR falied ret=%d\n", "STORE_CHAR error rtCode=[0x%x] \n"};
inline constexpr Command kSearchChar{808, 25, nullptr, "SEARCH_CHAR error rtCode=[0x%x] \n"};
inline constexpr Command kDeleteChar{809, 21, "DELETE_CHAR falied ret=%d\n", "DELETE_CHAR error rtCode=[0x%x] \n"};
inline constexpr Command kDeleteAll{810, 21, "DELETE_all_CHAR falied ret=%d\n",
                                    "DELETE_all_CHAR error rtCode=[0x%x]\n"};
inline constexpr Command kGetChar{812, 831, nullptr, "GET_CHAR error rtCode=[0x%x] \n"};
inline constexpr Command kReadParTable{817, 145, "GetDevPTable falied ret=%d\n",
                                       "CMD_READ_PAR_TABLE error rtCode=[0x%x] \n"};
inline constexpr Command kMergeChar{822, 23, "MERGE_CHAR falied ret=%d\n", "MERGE_CHAR error rtCode=[0x%x]\n"};
inline constexpr Command kStoreCharDirect{834, 21, "STORE_CHAR falied ret=%d\n",
                                          "STORE_CHAR_DIRECT error rtCode=[0x%x] \n"};
inline constexpr Command kReadCharDirect{835, 831, nullptr, "READ_CHAR_DIRECT error rtCode=[0x%x] \n"};
inline constexpr Command kFirstValidAddress{836, 25, "GET_FIRSTVALID_ADD falied ret=%d\n",
                                            "GET_FIRSTVALID_ADD error rtCode=[0x%x]"};

/// The module's answers: statuses 4 and 5 of 803 mean no finger yet, 18 of the store commands a finger stored already.
constexpr uint16_t kNoFinger = 4;
constexpr uint16_t kNoFingerEither = 5;
constexpr uint16_t kAlreadyStored = 18;
/// Where an answer's status and data begin.
constexpr size_t kStatusAt = 17;
constexpr size_t kAnswerDataAt = 19;

constexpr bool noFinger(uint16_t status)
{
    return status == kNoFinger || status == kNoFingerEither;
}

/// The CRC-16/XMODEM of the bytes.
uint16_t packetChecksum(ConstBytes bytes);
/// Sends the command's request with its payload. A transport result (negative) is logged with the command's line.
int sendRequest(BRxAlgDevice& device, const Command& command, ConstBytes payload, Caller caller = {});
/// Fetches an answer of `length` bytes into the data buffer, tried again while the module is busy. 0, a transport
/// result, or -1 for an answer that is not a sound packet.
int readPacket(BRxAlgDevice& device, uint32_t length);

/// The outcome of one request and its answer.
struct Answer {
    int result;      ///< 0, or the negative result of the request or the fetch.
    uint16_t status; ///< The module's status, when the result is 0.

    bool succeeded() const { return result == 0 && status == 0; }
};

/// Sends the request and reads its answer. A failed request and a status other than 0 log the command's lines,
/// unless the status is `quiet`.
Answer exchange(BRxAlgDevice& device, const Command& command, ConstBytes payload, Caller caller = {}, int quiet = -1);
/// The answer's data in the data buffer.
std::span<const uint8_t> answerData(const BRxAlgDevice& device, const Command& command);

/// Fills the module's name, version, capacity and serial number from its parameter table.
int readParameterTable(BRxAlgDevice& device);
/// Builds a feature from the image into the module's buffer `buffer`.
int generateFeature(BRxAlgDevice& device, uint32_t buffer);
/// Searches the module's library for the feature in buffer 1, and gives the finger's index.
int searchFeature(BRxAlgDevice& device, uint32_t& index);
/// The first free index, or a negative result.
int firstFreeIndex(BRxAlgDevice& device);
/// Fetches the image into `destination`, which holds kImageSize bytes.
int uploadImage(BRxAlgDevice& device, uint8_t* destination);
/// Switches the module's power off and on, and opens it again.
int resetByPower(BRxAlgDevice& device);

} // namespace kel::finger
