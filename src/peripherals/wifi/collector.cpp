// The Wi-Fi collector: the USB link to the module, the shared block that keeps what it reports, and the receive thread
// that fills it. It starts once per process and never stops; its block outlives every process.
#include "peripherals/wifi/collector.h"

#include "base/ipc.h"
#include "base/log.h"
#include "peripherals/wifi/packet.h"
#include "peripherals/wifi/usb_pipes.h"

#include <kel/misc.h>
#include <kel/wifi_collector.h>

#include <osa.h>

#include <arpa/inet.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>

using namespace kel;
using namespace kel::wifi;

static_assert(sizeof(WifiDevMacInfo) == 128 && offsetof(WifiDevMacInfo, mac) == 36 &&
              offsetof(WifiDevMacInfo, word0) == 56 && offsetof(WifiDevMacInfo, word3) == 64 &&
              offsetof(WifiDevMacInfo, word1) == 69 && offsetof(WifiDevMacInfo, word2) == 70 &&
              offsetof(WifiDevMacInfo, secondMac) == 71 && offsetof(WifiDevMacInfo, word4) == 92 &&
              offsetof(WifiDevMacInfo, word5) == 96);
static_assert(sizeof(WifiDevVirtualInfo) == 512 && offsetof(WifiDevVirtualInfo, byteA) == 24 &&
              offsetof(WifiDevVirtualInfo, mac) == 26 && offsetof(WifiDevVirtualInfo, secondMac) == 44 &&
              offsetof(WifiDevVirtualInfo, text1) == 64 && offsetof(WifiDevVirtualInfo, text2) == 192 &&
              offsetof(WifiDevVirtualInfo, text3) == 256 && offsetof(WifiDevVirtualInfo, text4) == 320 &&
              offsetof(WifiDevVirtualInfo, text5) == 352 && offsetof(WifiDevVirtualInfo, text6) == 384 &&
              offsetof(WifiDevVirtualInfo, text9) == 432 && offsetof(WifiDevVirtualInfo, reserved) == 448);
static_assert(sizeof(void*) != 4 || sizeof(WifiInfoObj) == 16 * 4);

constinit WifiInfoObj gWifiInfoObj{};

namespace {

constexpr unsigned KEM_MISC_IOCGET_WIFI_COLLECT = 0xC0044D2A;
constexpr char kKeyFile[] = "/var/tmp/wififile";
constexpr int32_t kFixedSemaphoreKey = 0x030D00C6;
constexpr int32_t kFixedMemoryKey = 0x040D00C6;
constexpr int kSemaphoreProject = 1;
constexpr int kMemoryProject = 2;

constexpr uint32_t kOpenRetryMs = 1000;
constexpr uint32_t kOpenGiveUpMs = 30'000;
constexpr uint32_t kLinkRetryMs = 2000;
constexpr uint32_t kLinkReady = 2;
constexpr uint32_t kSendBufferSize = 0xC0000;
constexpr int32_t kNoTimeout = -1;
/// A driver that refuses to hand out buffers is asked again after this long, so that the thread does not spin.
constexpr uint32_t kTakeRetryMs = 10;
/// The module puts no record beyond this far into a payload.
constexpr uint32_t kRecordsEnd = 0xA0000;

constexpr uint32_t kMacType = 0x4D414300;     // "MAC"
constexpr uint32_t kVirtualType = 0x56494400; // "VID"

// The module's answers to an upgrade, and the status that each leaves for the module upgrade.
constexpr uint32_t kStartTaken = 4;
constexpr uint32_t kUpgradeFailed = 5;
constexpr uint32_t kUpgradeDone = 6;

struct Collector {
    /// Starts in the process take turns.
    Mutex start;
    Mutex records;
    std::atomic<bool> running = false;
    // Set once, by the start that succeeds, and kept until the process ends.
    FileRef device;
    Bytes regions[2];
    SharedBlock* block = nullptr;
};
constinit Collector collector;

/// The mappings of the driver's regions, which the start keeps only once it has succeeded.
struct Regions {
    Mapping mapped[2];
};

/// The attached block, detached at the end of a failed start.
class Attached {
public:
    Attached() = default;
    Attached(const Attached&) = delete;
    ~Attached()
    {
        if (block_)
            OSA_ipcShmClose(block_);
    }
    void attach(void* memory) { block_ = static_cast<SharedBlock*>(memory); }
    SharedBlock* get() const { return block_; }
    SharedBlock* keep() { return std::exchange(block_, nullptr); }

private:
    SharedBlock* block_ = nullptr;
};

/// The low 32 bits of an address, which is what a pipe record holds.
uint32_t wordOf(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

bool mapRegion(FileRef device, uint32_t address, uint32_t length, Mapping& into, const char* name, Caller caller)
{
    into = Mapping{device, address, length, PROT_READ | PROT_WRITE};
    if (into)
        return true;
    logError(caller, "mmap fail!, errno=-%d\n", errno);
    logWarning(caller, "%s=%p\n", name, nullptr);
    return false;
}

/// Waits for the link, without limit, and maps the driver's regions.
int KEL_WifiUsbInit(FileRef device, SharedBlock* block, Regions& regions)
{
    if (!block)
        return KEL_FAIL("pShmObj is null\n");
    for (;;) {
        LinkStatus status{};
        if (device.request(USB_GET_STATUS, status) < 0)
            KEL_WARN("USB get system status ioctl failed!\n");
        else if (status.words[1] < kLinkReady)
            KEL_WARN("USB system no ready......\n");
        else
            break;
        OSA_msleep(kLinkRetryMs);
    }
    LinkSetup setup{};
    if (device.request(USB_SET_UP, setup) < 0)
        return KEL_FAIL("USB_ioctl failed!\n");
    KEL_INFO("READ pInitBuf->phyAddr = %lx, Length = %xpInitBuf->phyAddr1 = %lx, Length = %x",
             static_cast<unsigned long>(setup.address[0]), setup.length[0],
             static_cast<unsigned long>(setup.address[1]), setup.length[1]);
    if (!mapRegion(device, setup.address[0], setup.length[0], regions.mapped[0], "baseAddr", {}))
        return -1;
    if (setup.length[1] != 0 &&
        !mapRegion(device, setup.address[1], setup.length[1], regions.mapped[1], "baseAddr1", {}))
        return -1;
    block->linkWordA = setup.linkWordA;
    block->linkWordB = setup.linkWordB;
    return 0;
}

/// Makes one pipe and fills its record. A mapping of its buffer stays with the process for good, as the record names
/// it.
bool createPipe(FileRef device, PipeRecord& record, uint32_t direction, uint32_t flags, Mapping& buffer, Caller caller)
{
    PipeCreate create{.number = record.number, .direction = direction, .bufferSize = record.bufferSize, .flags = flags};
    if (device.request(USB_CREATE_PIPE, create) < 0) {
        logError(caller, "USB_ioctl failed!\n");
        return false;
    }
    if (create.flags & kMapped) {
        KEL_INFO("pCreChn->phyAddr=0x%lx\n", static_cast<unsigned long>(create.address));
        KEL_INFO("pCreChn->mapLength=0x%x\n", create.mapLength);
        if (!mapRegion(device, create.address, create.mapLength, buffer, "baseAddr", caller))
            return false;
        record.address = wordOf(buffer.bytes().data());
        record.mapLength = create.mapLength;
    } else {
        record.address = 0;
        KEL_INFO("Do not mmap!\n");
    }
    return true;
}

int baseInit(FileRef device, SharedBlock* block, Regions& regions, Caller caller = {"KEL_WifiBaseInit"})
{
    if (KEL_WifiUsbInit(device, block, regions) != 0)
        return fail(caller, "USB_open fail!\n");
    block->receive = {.number = kReceivePipe, .bufferSize = 0, .linkWordA = block->linkWordA};
    Mapping receiveBuffer;
    if (!createPipe(device, block->receive, kToHost, 0, receiveBuffer, caller))
        return fail(caller, "create receive usb pipe fail \n");
    KEL_INFO("create pCreChn->chnId:%d\n", block->receive.number);

    block->send = {.number = kSendPipe, .bufferSize = kSendBufferSize, .linkWordA = block->linkWordA};
    Mapping sendBuffer;
    if (!createPipe(device, block->send, kToModule, kMapped, sendBuffer, caller)) {
        logError(caller, "USB_create fail!\n");
        receiveBuffer = {};
        PipeDelete remove{.number = kReceivePipe};
        if (device.request(USB_DELETE_PIPE, remove) < 0)
            logError(caller, "USB_ioctl failed!\n");
        return -1;
    }
    // The records name the buffers' addresses in this process, which keeps them mapped for as long as it lives.
    receiveBuffer.release();
    sendBuffer.release();
    KEL_INFO("create pCreChn->chnId:%d\n", block->send.number);
    KEL_INFO("wifi info collect init sucessful \n");
    return 0;
}

/// The keys of the semaphore and the block, from the key file or the fixed ones.
void makeKeys(int32_t& semaphoreKey, int32_t& memoryKey)
{
    semaphoreKey = kFixedSemaphoreKey;
    memoryKey = kFixedMemoryKey;
    if (!ensureKeyFile(kKeyFile)) {
        logWarning({"KEL_WifiCollectInit"}, "KEL_wifiFileInit fail\n");
        return;
    }
    if (const int32_t key = OSA_ipcMakeKey(kKeyFile, kSemaphoreProject); key != -1)
        semaphoreKey = key;
    else
        logWarning({"KEL_WifiCollectInit"}, "Fail to create semlock key.\n");
    if (const int32_t key = OSA_ipcMakeKey(kKeyFile, kMemoryProject); key != -1)
        memoryKey = key;
    else
        logWarning({"KEL_WifiCollectInit"}, "Fail to create wifi share memory key.\n");
}

/// Opens the node, retrying while it is absent.
Descriptor openNode(Caller caller = {"KEL_WifiCollectInit"})
{
    const uint32_t first = OSA_getCurTimeInMsec();
    for (;;) {
        Descriptor device = Descriptor::open(kUsbNode, O_RDWR);
        if (device) {
            return device;
        }
        logWarning(caller, "Can't open file, fd:%d!\n", device.fd());
        if (OSA_getCurTimeInMsec() - first > kOpenGiveUpMs) {
            logWarning(caller, "open /dev/usbcdev time out!\n");
            return {};
        }
        OSA_msleep(kOpenRetryMs);
    }
}

/// Attaches the block, or makes it with its pipes; under the semaphore that orders the starts of all processes.
bool attachBlock(FileRef device, int32_t key, Attached& block, Regions& regions,
                 Caller caller = {"KEL_WifiCollectInit"})
{
    bool created = false;
    block.attach(attachSharedMemory(key, sizeof(SharedBlock), &created));
    if (!block.get()) {
        logError(caller, "Failed to create share memory for EVN.\n");
        return false;
    }
    // An existing block has its pipes: only this process's mappings of the regions are missing.
    if (!created)
        return KEL_WifiUsbInit(device, block.get(), regions) == 0;
    if (baseInit(device, block.get(), regions) == 0)
        return true;
    logError(caller, "Fail to init \n");
    // A block without pipes would be taken as made by every later start.
    removeSharedMemory(key);
    return false;
}

/// Reads the misc device's enable word into `enabled`, which the caller keeps only once the start has succeeded.
int start(uint32_t& enabled, Caller caller = {"KEL_WifiCollectInit"})
{
    if (KEL_miscIoctl(KEM_MISC_IOCGET_WIFI_COLLECT, &enabled) < 0 || enabled == 0)
        return fail(caller, "wifi collect not enable\n");

    int32_t semaphoreKey = 0;
    int32_t memoryKey = 0;
    makeKeys(semaphoreKey, memoryKey);
    IpcSemaphore semaphore;
    if (!semaphore.open(semaphoreKey))
        return fail(caller, "OSA_ipcSemOpen() \n");
    const AtExit closeSemaphore{[&] { semaphore.close(); }};

    Descriptor device = openNode();
    if (!device)
        return fail(caller, "fail to open wifi usb\n");

    Attached block;
    Regions regions;
    if (const int status = semaphore.lock(); status != 0)
        logWarning(caller, "Can't lock the sem, status=%d \n", status);
    const bool attached = attachBlock(device, memoryKey, block, regions);
    if (const int status = semaphore.unlock(); status != 0)
        logWarning(caller, "Can't unlock the sem, status=%d \n", status);
    if (!attached)
        return fail(caller, "KEL_WifiInit fail\n");

    const OSA_ThrAttrs attrs = atLowestPriority("wifiCollect");
    OSA_ThrHandle thread = nullptr;
    // The thread takes what it reads from here, so it is in place before the thread starts.
    collector.device = FileRef{device.fd()};
    collector.regions[0] = regions.mapped[0].bytes();
    collector.regions[1] = regions.mapped[1].bytes();
    collector.block = block.get();
    if (OSA_thrCreate(&attrs, KEL_WifiInfolargeRcv, &block.get()->receive, &thread) != 0) {
        collector.device = FileRef{};
        collector.regions[0] = collector.regions[1] = {};
        collector.block = nullptr;
        return fail(caller, "OSA_thrCreate create gMasterThread fail!\n");
    }

    gWifiInfoObj.fd = device.release();
    gWifiInfoObj.key = memoryKey;
    gWifiInfoObj.mutex = &collector.records;
    gWifiInfoObj.shared = block.keep();
    gWifiInfoObj.thread = thread;
    for (int i = 0; i < 2; ++i) {
        const Bytes region = regions.mapped[i].release();
        gWifiInfoObj.region[i] = region.data();
        gWifiInfoObj.regionLength[i] = static_cast<uint32_t>(region.size());
    }
    return 0;
}

int KEL_WifiUsbPutEmpty(const PipeRecord* pipe, const FullBuffer& taken, uint32_t offset)
{
    if (!pipe)
        return KEL_FAIL("hUsbChn is NULL!\n");
    EmptyBuffer empty{.number = pipe->number,
                      .linkWordA = pipe->linkWordA,
                      .offset = offset,
                      .bytesUsed = taken.bytesUsed,
                      .minusOne = -1,
                      .descriptor = {taken.descriptor[0], taken.descriptor[1]}};
    if (collector.device.request(USB_PUT_EMPTY, empty) < 0)
        return KEL_FAIL("USB_putEmpty fail! errno = %d\n", errno);
    return 0;
}

/// Copies a record's body into its slot and turns its words into host order.
template <class Record>
void fromWire(Record& slot, const uint8_t* body)
{
    memcpy(&slot, body, sizeof slot);
    for (uint32_t& word : slot.words)
        word = ntohl(word);
}

void storeRecords(const uint8_t* payload, uint32_t length, Caller caller)
{
    SharedBlock& block = *collector.block;
    uint32_t at = 0;
    while (at < length && at < kRecordsEnd && length - at >= 4) {
        const uint32_t type = wireWord(payload + at);
        const uint8_t* body = payload + at + 4;
        const uint32_t room = length - at - 4;
        if (type == kMacType) {
            if (room < sizeof(MacRecord))
                return;
            macRing(block).push([body](MacRecord& slot) { fromWire(slot, body); });
            at += 4 + sizeof(MacRecord);
        } else if (type == kVirtualType) {
            if (room < sizeof(VirtualRecord))
                return;
            virtualRing(block).push([body](VirtualRecord& slot) { fromWire(slot, body); });
            at += 4 + sizeof(VirtualRecord);
        } else {
            logWarning(caller, "NO this type of data\n");
            return;
        }
    }
}

void takeAnswer(const uint8_t* payload, uint32_t length)
{
    // A payload too short to hold a sub-command and its value is no answer.
    if (length < 8 || wireWord(payload) != kUpgradeTopic)
        return;
    const std::atomic_ref status{collector.block->upgrade.status};
    switch (wireWord(payload + 4)) {
    case kStartTaken:
        status.store(1);
        KEL_INFO("recv upgrade ack, start to upgrade\n");
        break;
    case kUpgradeFailed:
        status.store(4);
        break;
    case kUpgradeDone:
        status.store(3);
        break;
    default:
        break;
    }
}

/// Checks one packet and keeps what it carries. The driver's offset and count, and every word of the packet, come from
/// outside: nothing is read that lies beyond the bytes used or the region.
void handlePacket(Bytes region, const FullBuffer& taken, Caller caller = {"KEL_WifiInfolargeRcv"})
{
    if (taken.offset > region.size() || taken.bytesUsed > region.size() - taken.offset ||
        taken.bytesUsed < kHeaderSize) {
        logError(caller, "KEL_WifiInfolargeRcv bytesUsed=%d\n", static_cast<int>(taken.bytesUsed));
        return;
    }
    const uint8_t* packet = region.data() + taken.offset;
    const Lock lock{collector.records};
    const Header header = headerOf(packet);
    if (header.token != kToken) {
        logError(caller, "KEL_WifiInfolargeRcv bytesUsed=%d\n", static_cast<int>(taken.bytesUsed));
        logError(caller, "KEL_WifiInfolargeRcv token=%d, cmd=%d\n", static_cast<int>(header.token),
                 static_cast<int>(header.command));
        return;
    }
    if (header.length > kMostPayload || header.length > taken.bytesUsed - kHeaderSize) {
        logError(caller, "pack len is exceed \n");
        return;
    }
    const uint8_t* payload = packet + kHeaderSize;
    if (crcOf(payload, header.length) != header.crc) {
        logError(caller, "mac data crc err\n");
        return;
    }
    switch (header.command) {
    case kRecords:
        storeRecords(payload, header.length, caller);
        break;
    case kHeartBeat:
        KEL_INFO("get heart msg\n");
        break;
    case kControl:
        takeAnswer(payload, header.length);
        break;
    default:
        break;
    }
}

template <size_t N>
void copyCut(char* into, const char (&from)[N])
{
    memcpy(into, from, strnlen(from, N));
}

void fill(WifiDevMacInfo& info, const MacRecord& record)
{
    info = {};
    copyCut(info.text, record.text);
    copyCut(info.mac, record.mac);
    info.word0 = record.words[0];
    info.word3 = static_cast<uint8_t>(record.words[3]);
    info.word1 = record.words[1] == 2 ? 0 : static_cast<uint8_t>(record.words[1]);
    info.word2 = static_cast<uint8_t>(record.words[2]);
    copyCut(info.secondMac, record.secondMac);
    info.word4 = record.words[4];
    info.word5 = record.words[5];
}

void fill(WifiDevVirtualInfo& info, const VirtualRecord& record)
{
    info = {};
    memcpy(info.words, record.words, sizeof info.words);
    info.byteA = record.byteA;
    info.byteB = record.byteB;
    copyCut(info.mac, record.mac);
    copyCut(info.secondMac, record.secondMac);
    copyCut(info.text1, record.text1);
    copyCut(info.text2, record.text2);
    copyCut(info.text3, record.text3);
    copyCut(info.text4, record.text4);
    copyCut(info.text5, record.text5);
    copyCut(info.text6, record.text6);
    copyCut(info.text7, record.text7);
    copyCut(info.text8, record.text8);
    copyCut(info.text9, record.text9);
}

template <class Info, class Ring>
int handOut(Info* table, uint32_t* count, Ring (*ringOf)(SharedBlock&))
{
    if (!running())
        return 0;
    const Lock lock{collector.records};
    *count = ringOf(*collector.block).drain([&](uint32_t i, const auto& record) { fill(table[i], record); });
    return 0;
}

} // namespace

bool kel::wifi::running()
{
    return collector.running.load(std::memory_order_acquire);
}

Mutex& kel::wifi::mutex()
{
    return collector.records;
}

SharedBlock* kel::wifi::block()
{
    return running() ? collector.block : nullptr;
}

int KEL_WifiCollectInit()
{
    const Lock lock{collector.start};
    // A second start would wipe the state that the running receive thread uses.
    if (running())
        return 0;
    gWifiInfoObj = {};
    gWifiInfoObj.fd = -1;
    uint32_t enabled = 0;
    if (start(enabled) != 0)
        return -1;
    // The enable word as the misc device gave it, which is never 0 here.
    gWifiInfoObj.running = enabled;
    collector.running.store(true, std::memory_order_release);
    return 0;
}

int KEL_WifiBaseInit(void* block)
{
    Regions regions;
    if (baseInit(collector.device, static_cast<SharedBlock*>(block), regions) != 0)
        return -1;
    for (Mapping& mapping : regions.mapped)
        mapping.release();
    return 0;
}

int KEL_WifiInfolargeRcv(void* argument)
{
    const auto* pipe = static_cast<const PipeRecord*>(argument);
    for (;;) {
        FullBuffer taken{.number = pipe->number, .timeout = kNoTimeout};
        if (collector.device.request(USB_GET_FULL, taken) < 0) {
            KEL_ERROR("KEL_WifiInfolargeRcv USB_read fail!\n");
            OSA_msleep(kTakeRetryMs);
            continue;
        }
        const Bytes region = collector.regions[taken.region == 0 ? 0 : 1];
        handlePacket(region, taken);
        // The driver counts the offset from the pipe's own mapping, as its record names it.
        const uint32_t offset = wordOf(region.data()) + taken.offset - pipe->address;
        KEL_WifiUsbPutEmpty(pipe, taken, offset);
    }
}

int KEL_WifiUsbMassSend(void* pipe, const void* data, uint32_t length, int timeout)
{
    const auto* record = static_cast<const PipeRecord*>(pipe);
    if (!record) {
        KEL_ERROR("hUsbChn is NULL!\n");
        return KEL_FAIL("fail to send by usb\n");
    }
    SendBuffer send{
        .number = record->number, .data = reinterpret_cast<uintptr_t>(data), .length = length, .timeout = timeout};
    const int result = collector.device.request(USB_SEND, send);
    if (result < 0) {
        KEL_ERROR("USB_write fail! errno = %d\n", errno);
        return KEL_FAIL("fail to send by usb\n");
    }
    if (result > 0)
        KEL_ERROR("fail to send by usb\n");
    return result;
}

int KEL_getWifiDevMacInfo(WifiDevMacInfo* table, uint32_t* count)
{
    if (!table || !count)
        return KEL_FAIL("input para is error \n");
    return handOut(table, count, macRing);
}

int KEL_getWifiDevVirtualInfo(WifiDevVirtualInfo* table, uint32_t* count)
{
    if (!table || !count)
        return KEL_FAIL("you para is error \n");
    return handOut(table, count, virtualRing);
}

int KEL_setWifiCollectChain(uint32_t chain, uint32_t value)
{
    SharedBlock* shared = block();
    if (!shared)
        return KEL_FAIL("pusb is null\n");
    uint8_t packet[kHeaderSize + 12];
    {
        const Lock lock{collector.records};
        putWireWord(packet + kHeaderSize, kCollectChain);
        putWireWord(packet + kHeaderSize + 4, chain);
        putWireWord(packet + kHeaderSize + 8, value);
        seal(packet, kControl, 12);
    }
    const int result = KEL_WifiUsbMassSend(&shared->send, packet, sizeof packet, kNoTimeout);
    if (result < 0) {
        KEL_INFO("fail to set chain!\n");
        return -1;
    }
    return result;
}
