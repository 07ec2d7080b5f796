// The USB fingerprint module, a SCSI generic device of type 5 behind /dev/sg1, beside a disk of type 0 on /dev/sg0.
#pragma once

#include "sim/board.h"

#include <string_view>

namespace sim {

/// What a SCSI exchange of the module gives in place of its own answer.
struct ScsiFault {
    int ioctlError = 0; ///< SG_IO itself fails with this errno.
    uint8_t status = 0;
    uint16_t hostStatus = 0;
    uint16_t driverStatus = 0;
    Bytes sense{};            ///< Sense data, written with driver status 8 unless another is given.
    bool empty = false;       ///< The fetch brings nothing, and leaves the whole length as residue.
    bool badChecksum = false; ///< The answer's checksum is off by one.
    bool unframed = false;    ///< The answer begins with 00 00 in place of EF 02, under a checksum that matches.

    /// Fixed-format sense data of 18 bytes with that key, code and qualifier.
    static ScsiFault senseKey(uint8_t key, uint8_t asc = 0, uint8_t ascq = 0);
};

/// `board.part<UsbFingerModule>()`. It keeps templates by index and answers each request packet with one answer
/// packet, whose checksum is its own, as the module does: the image in three raw parts after 804. A finger lies on
/// the sensor while the test says so; its feature and template are fingerTemplate(finger). The driver's power reset
/// on /dev/kemFinger (fingerNode(), which it fits as the USB module) takes the module away until it has refused some
/// opens, or for good.
class UsbFingerModule {
public:
    explicit UsbFingerModule(const Board& board);

    static constexpr char kModuleNode[] = "/dev/sg1";
    static constexpr char kDiskNode[] = "/dev/sg0";

    /// The module's parameter table.
    const UsbFingerModule& identity(std::string_view name, std::string_view version, int32_t capacity,
                                    uint32_t serial) const;
    /// Another version, from the next parameter table on.
    const UsbFingerModule& setVersion(std::string_view version) const;
    /// A finger on the sensor (a number from 1), or none (0).
    const UsbFingerModule& placeFinger(uint32_t finger) const;
    /// A template stored under the index, as STORE_CHAR_DIRECT stores it.
    const UsbFingerModule& store(uint32_t index, ByteView bytes) const;
    /// The next `times` answers to the command carry this status.
    const UsbFingerModule& answerStatus(uint16_t code, uint16_t status, int times = 1) const;
    /// The next fetches, after `skip` sound ones, end so. Faults queue up.
    const UsbFingerModule& failFetch(const ScsiFault& fault, int skip = 0) const;
    /// The next request packet's exchange ends so.
    const UsbFingerModule& failRequest(const ScsiFault& fault) const;
    /// After a power reset the node refuses this many opens, then serves again; -1: it never comes back.
    const UsbFingerModule& absentAfterReset(int opens) const;
    /// A module that is away comes back at once.
    const UsbFingerModule& comeBack() const;

    /// Each request packet as it came, and each command block; an entry's tag is the packet's code.
    const Journal& requests() const;
    const Journal& commandBlocks() const;
    /// The template under the index, or empty.
    Bytes stored(uint32_t index) const;
    int powerResets() const;

    /// The template that the module builds from a finger.
    static Bytes fingerTemplate(uint32_t finger);
    /// The image of a finger.
    static Bytes fingerImage(uint32_t finger);
    /// A packet as the module frames it: its code, its payload and the checksum.
    static Bytes packet(uint16_t code, ByteView payload);

    struct State;

private:
    State* state_;
};

} // namespace sim
