// The Wi-Fi collector: the pipe driver's answers, the module's packets, the words of the block that every process of
// the chip writes, and the USB state file, all from outside.
#include "fuzz/answered.h"
#include "sim/peripherals/wifi_module.h"

#include <kel/wifi_collector.h>

#include <vector>

FUZZ_ROWS(kWifiRows);

namespace {

namespace answers = sim::fuzzed;

constexpr int kMostPackets = 8;
constexpr size_t kMostPacket = 0x20000;
/// The block's indexes, counts and upgrade fields.
constexpr size_t kWordsAt = 104;
constexpr size_t kWordsEnd = 140;

sim::Board wifiBoard()
{
    return *sim::Board::named("wifi-camera");
}

/// The module's packets: some as the input gives them, some in a sound header, so that the input reaches the records.
void sendPackets(const sim::Board& board)
{
    sim::UsbPipeDriver& driver = sim::usbPipeDriverOf(board);
    for (int i = 0; i < kMostPackets; ++i) {
        const std::optional<uint8_t> form = answers::byte(answers::UsbModulePackets);
        std::optional<sim::Bytes> frame = answers::frame(answers::UsbModulePackets, kMostPacket);
        if (!form || !frame)
            return;
        sim::WifiDelivery delivery{.region = *form & 1U};
        if (*form & 2U)
            delivery.offset = fuzz::value();
        if (*form & 4U)
            delivery.bytesUsed = fuzz::value();
        driver.send(*form & 8U ? *frame : sim::wifiPacket(*form >> 4 & 3U, *frame), delivery);
        driver.waitHandled(1'000);
    }
}

void collector(const sim::Board& board)
{
    const int desc = 0;
    MacSearcher* searcher = nullptr;
    if (createMacSearcher(&desc, &searcher) != 0)
        return;
    sendPackets(board);
    const auto& state = *static_cast<const WifiInfoObj*>(sim::exportedData("gWifiInfoObj"));
    if (auto* block = static_cast<uint8_t*>(state.shared))
        fuzz::fillShared({block + kWordsAt, kWordsEnd - kWordsAt});
    sendPackets(board);
    std::vector<WifiDevMacInfo> macs(WIFI_MAC_RECORDS);
    std::vector<WifiDevVirtualInfo> virtuals(WIFI_VIRTUAL_RECORDS);
    uint32_t count = 0;
    searcher->getMacInfo(searcher, macs.data(), &count);
    searcher->getVirtualInfo(searcher, virtuals.data(), &count);
    int32_t status = 0;
    searcher->getMacStatus(searcher, &status);
    searcher->setCollectionChain(searcher, fuzz::value(), fuzz::value());
    searcher->release(searcher);
}

} // namespace

const std::initializer_list<fuzz::Row> kWifiRows = {
    {.name = "wifi",
     .board = wifiBoard,
     .answers = answers::NodeRecords | answers::UsbModulePackets | answers::SharedMemory | answers::Files,
     .files = {"/proc/osa_root/usb/usbData"},
     .calls = collector,
     .inChild = true},
};
