// The two-board link: the module, the link object, and the calls that the driver carries or the serial link makes.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "serial/links/two_board_link.h"

#include <kel/net.h>

#include <osa.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <new>

static_assert(sizeof(TwoEyesTransData) == 12 && sizeof(TwoEyesNetPara) == 12 && sizeof(TwoEyesDevType) == 12 &&
              sizeof(TwoEyesTransfer) == 16 && sizeof(TwoEyesComObj) == 28);
static_assert(offsetof(TwoEyesComm, ownIp) == 24 && offsetof(TwoEyesComm, peerIp) == 48 &&
              offsetof(TwoEyesComm, linkMutex) == 68 && offsetof(TwoEyesComm, mode) == 72);

using namespace kel;
using namespace kel::two_board;

constinit TwoEyesComm gcommObj{};

namespace {

constexpr char kNode[] = "/dev/kemTwoEyesCom";
constexpr char kNetworkSettings[] = "/mnt/mtd/Config/network";
constexpr uint32_t kSlaveSilentMs = 20000;

/// Guards the count of the link's references. The record shows it in its second word, but a caller's write there
/// must not change which lock the count takes.
constinit Mutex recordMutex;

/// The record that the objects' word 0 points to, four words that a caller may read. Every link object points to
/// this one record, whose count they all share and each create starts again, so the objects are not `Counted`: their
/// count is kept here.
struct ModuleRecord {
    int fd = -1;
    Mutex* mutex = &recordMutex;
    uint32_t refCount = 0;
    uint32_t index = 0;
};
static_assert(sizeof(ModuleRecord) == 16 && offsetof(ModuleRecord, refCount) == 8);

/// The count of the link's references starts at 0 at each create, and a release at 0 is refused. The count is a
/// signed word of the record that word 0 shows.
constexpr CountPolicy kLinkCounts{.firstCount = 0, .signedCount = true};
/// Init raises the module's users and de-init lowers them.
constexpr CountPolicy kModuleUsers{};

References<kLinkCounts> linkCount(ModuleRecord& record)
{
    return References<kLinkCounts>{record.refCount};
}

struct Module {
    uint32_t users = 0;
    ModuleRecord record;
    int32_t state = -1; ///< 0 while the node is open.
    bool initialised = false;
};

constinit Module module;

/// The driver's argument: the link index, then the words of the request.
struct TransDataRequest {
    uint32_t index;
    uint32_t type;
    void* data;
    uint32_t length;
};
struct NetParaRequest {
    uint32_t index;
    uint32_t ip, mask, gateway;
    uint8_t reserved[128];
};
struct StateRequest {
    uint32_t index;
    uint32_t state;
};
static_assert(sizeof(TransDataRequest) == 16 && sizeof(NetParaRequest) == 144 && sizeof(StateRequest) == 8);

constexpr Request<TransDataRequest> KEM_TWOEYESCOM_READTRANSDATA{0xc0045400};
constexpr Request<TransDataRequest> KEM_TWOEYESCOM_WRITETRANSDATA{0xc0045401};
constexpr Request<NetParaRequest> KEM_TWOEYESCOM_READNETPARA{0xc0045402};
constexpr Request<NetParaRequest> KEM_TWOEYESCOM_WRITENETPARA{0xc0045404};
constexpr Request<StateRequest> KEM_TWOEYESCOM_READPARKLED{0xc0045405};
constexpr Request<TwoEyesDevType> KEM_TWOEYESCOM_GETDEVTYPE{0xc0045409};

FileRef node()
{
    return FileRef{module.record.fd};
}

bool serialMode()
{
    return gcommObj.mode == TWOEYES_MODE_SERIAL;
}

ModuleRecord* recordOf(TwoEyesComObj* thiz)
{
    return thiz ? static_cast<ModuleRecord*>(thiz->priv) : nullptr;
}

int refuseNull(Caller caller = {})
{
    return fail(caller, "para: thiz or data is NULL !\n");
}

/// The record of a link whose transfer names its bytes; null, logged under the caller's name, when any is missing.
const ModuleRecord* transferRecord(TwoEyesComObj* thiz, const TwoEyesTransData* data, Caller caller = {})
{
    if (!thiz || !data || !data->data) {
        (void)refuseNull(caller);
        return nullptr;
    }
    const ModuleRecord* record = recordOf(thiz);
    if (!record)
        (void)fail(caller, "para: pTwoEyeComObj is NULL !\n");
    return record;
}

int sendAddresses(const TwoEyesNetPara& para)
{
    uint8_t payload[kAddressesSize];
    putAddresses(payload, para);
    const Lock lock{serialLink.mutex};
    return sendAcknowledged(TWOEYES_OBJ_NETPARA, payload);
}

int KEL_TwoEyeComAddref(TwoEyesComObj* thiz)
{
    ModuleRecord* record = recordOf(thiz);
    if (!record)
        return refuseNull();
    const Lock lock{recordMutex};
    return linkCount(*record).addRef();
}

int KEL_TwoEyeComRelease(TwoEyesComObj* thiz)
{
    ModuleRecord* record = recordOf(thiz);
    if (!record)
        return refuseNull();
    const Lock lock{recordMutex};
    return linkCount(*record).release([&] { delete thiz; });
}

int writeSlaveTransData(TwoEyesComObj* thiz, const TwoEyesTransData* data)
{
    const ModuleRecord* record = transferRecord(thiz, data);
    if (!record)
        return OSA_EFAIL;
    if (!serialMode()) {
        TransDataRequest request{record->index, data->type, data->data, data->length};
        if (FileRef{record->fd}.request(KEM_TWOEYESCOM_WRITETRANSDATA, request) != 0)
            return KEL_FAIL("Fail to ioctl KEM_TWOEYESCOM_WRITETRANSDATA.\n");
        return 0;
    }
    if (!isMaster())
        return 0;
    // The type and length words go ahead of the bytes, and all of it into one frame.
    if (data->length > kMaxPayload - kTransHeader)
        return KEL_FAIL("twoeyescom transdata send failed\n");
    const Lock lock{serialLink.mutex};
    uint8_t* payload = serialLink.tx.data() + kHeaderSize;
    std::memcpy(payload + kTransTypeAt, &data->type, sizeof data->type);
    std::memcpy(payload + kTransLengthAt, &data->length, sizeof data->length);
    std::memcpy(payload + kTransHeader, data->data, data->length);
    TwoEyesTransfer frame{TWOEYES_OP_WRITE_ACK, TWOEYES_OBJ_TRANSDATA, data->length + kTransHeader, nullptr};
    if (ProtocoltospiTransfer(&frame) != 0)
        return KEL_FAIL("twoeyescom transdata send failed\n");
    return 0;
}

int readSlaveTransData(TwoEyesComObj* thiz, TwoEyesTransData* data)
{
    const ModuleRecord* record = transferRecord(thiz, data);
    if (!record)
        return OSA_EFAIL;
    if (!serialMode()) {
        TransDataRequest request{record->index, 0, data->data, data->length};
        if (FileRef{record->fd}.request(KEM_TWOEYESCOM_READTRANSDATA, request) != 0) {
            KEL_INFO("Fail to ioctl KEM_TWOEYESCOM_READTRANSDATA.\n");
            return OSA_EFAIL;
        }
        data->type = request.type;
        data->length = request.length;
        return 0;
    }
    if (isMaster())
        return OSA_EFAIL;
    const Lock lock{serialLink.mutex};
    const uint32_t stored = gcommObj.transDataLength;
    if (stored < kTransHeader || stored > kStoreSize)
        return OSA_EFAIL;
    std::memcpy(&data->type, serialLink.transData.data(), 4);
    std::memcpy(&data->length, serialLink.transData.data() + 4, 4);
    std::memcpy(data->data, serialLink.transData.data() + kTransHeader, stored - kTransHeader);
    return 0;
}

int writeNetpara(TwoEyesComObj* thiz, const TwoEyesNetPara* para)
{
    const ModuleRecord* record = recordOf(thiz);
    if (!record || !para)
        return refuseNull();
    if (!serialMode()) {
        NetParaRequest request{record->index, para->ip, para->mask, para->gateway, {}};
        if (FileRef{record->fd}.request(KEM_TWOEYESCOM_WRITENETPARA, request) != 0)
            return KEL_FAIL("Fail to ioctl KEM_TWOEYESCOM_WRITENETPARA.\n");
        return 0;
    }
    if (isMaster())
        return sendAddresses(*para) == 0 ? 0 : KEL_FAIL("twoeyescom netPara send failed\n");
    const Lock lock{serialLink.mutex};
    for (auto [own, value] : {std::pair{&gcommObj.ownIp, para->ip}, std::pair{&gcommObj.ownMask, para->mask},
                              std::pair{&gcommObj.ownGateway, para->gateway}}) {
        if (value != 0)
            *own = value;
    }
    return 0;
}

int readNetpara(TwoEyesComObj* thiz, uint8_t* buffer)
{
    const ModuleRecord* record = recordOf(thiz);
    if (!record || !buffer)
        return refuseNull();
    if (!serialMode()) {
        NetParaRequest request{record->index, 0, 0, 0, {}};
        if (FileRef{record->fd}.request(KEM_TWOEYESCOM_READNETPARA, request) != 0)
            return KEL_FAIL("Fail to ioctl KEM_TWOEYESCOM_READNETPARA.\n");
        putAddresses(buffer, {request.ip, request.mask, request.gateway});
        return 0;
    }
    const Lock lock{serialLink.mutex};
    if (!isMaster()) {
        putAddresses(buffer, {gcommObj.peerIp, gcommObj.peerMask, gcommObj.peerGateway});
        return 0;
    }
    TwoEyesTransfer frame{TWOEYES_OP_READ, TWOEYES_OBJ_NETPARA, kAddressesSize, nullptr};
    if (ProtocoltospiTransfer(&frame) != 0)
        return KEL_FAIL("twoeyescom transdata len is invalid\n");
    // A reply shorter than the three addresses would leave the caller stale bytes.
    if (!frame.payload || frame.length < kAddressesSize)
        return KEL_FAIL("protocol buffer is invalid\n");
    std::memcpy(buffer, frame.payload, kAddressesSize);
    return 0;
}

} // namespace

int KEL_TwoEyesComInit()
{
    if (module.initialised)
        return 0;
    module.record.index = 0;
    module.initialised = true;
    gcommObj.mode = TWOEYES_MODE_UNKNOWN;
    if (!exists(kNode)) {
        module.state = -1;
        return 0;
    }
    Descriptor opened = Descriptor::open(kNode, O_RDWR);
    if (!opened) {
        module.state = -1;
        return KEL_FAIL("Can't open %s\n", kNode);
    }
    module.record.fd = opened.release();
    KEL_setDefaultNetConfig();
    module.state = 0;
    References<kModuleUsers>{module.users}.addRef();
    return 0;
}

int KEL_TwoEyesComDeInit()
{
    if (module.state == 0) {
        Descriptor{std::exchange(module.record.fd, -1)}.close();
        module.state = -1;
    }
    References<kModuleUsers>{module.users}.drop();
    return 0;
}

int KEL_setDefaultNetConfig()
{
    if (access(kNetworkSettings, F_OK) == 0)
        return 0;
    MasterSlaveDevInfo info{};
    if (getMasterSlaveDevInfo(&info) != 0 || info.role == 0)
        return 0;
    constexpr const char* kDefaults[] = {"192.168.1.107", "255.255.255.0", "192.168.1.1"};
    for (int kind = TWOEYES_NET_IP; kind <= TWOEYES_NET_GATEWAY; ++kind) {
        if (const int result = SaveEthAttr("eth0", kind, kDefaults[kind]); result != 0)
            return result;
    }
    return 0;
}

int getMasterSlaveDevInfo(MasterSlaveDevInfo* info)
{
    if (!info)
        return refuseNull();
    TwoEyesDevType type{};
    if (node().request(KEM_TWOEYESCOM_GETDEVTYPE, type) != 0)
        return KEL_FAIL("Fail to ioctl KEM_TWOEYESCOM_GETDEVTYPE.\n");
    info->role = type.role;
    info->second = type.second;
    gcommObj.mode = static_cast<uint8_t>(type.mode);
    return 0;
}

int createMasterSlaveCom(const TwoEyesComDesc* desc, TwoEyesComObj** object)
{
    if (!desc || !object)
        return OSA_EFAIL;
    if (desc->index != module.record.index)
        return KEL_FAIL("get TwoEyesComObj failed \n");
    std::unique_ptr<TwoEyesComObj> made{new (std::nothrow) TwoEyesComObj{}};
    if (!made)
        return KEL_FAIL("malloc(pTwoEyesCom) failed \n");
    Descriptor opened = Descriptor::open(kNode, O_RDWR);
    if (!opened)
        return KEL_FAIL("Open %s failed.\n", kNode);
    {
        ModuleRecord& record = module.record;
        const Lock lock{recordMutex};
        // The descriptor that the module held until now is closed, not lost.
        Descriptor{std::exchange(record.fd, opened.release())}.close();
        linkCount(record).start();
        record.index = desc->index;
    }
    *made = {.priv = &module.record,
             .addRef = KEL_TwoEyeComAddref,
             .release = KEL_TwoEyeComRelease,
             .readSlaveTransData = readSlaveTransData,
             .writeSlaveTransData = writeSlaveTransData,
             .readNetpara = readNetpara,
             .writeNetpara = writeNetpara};
    if (!serialMode()) {
        *object = made.release();
        return 0;
    }

    TwoEyesDevType type{};
    if (node().request(KEM_TWOEYESCOM_GETDEVTYPE, type) != 0)
        KEL_INFO("Fail to ioctl KEM_TWOEYESCOM_GETDEVTYPE.\n");
    // The caller may not use the object after a failure, so it cannot give it back: it goes here.
    if (startSerialLink(type.role) != 0) {
        *object = nullptr;
        return OSA_EFAIL;
    }
    *object = made.release();
    return 0;
}

int KEL_WriteMSNet(int kind, const char* address)
{
    if (!address)
        return refuseNull();
    if (module.state != 0 || kind < TWOEYES_NET_IP || kind > TWOEYES_NET_GATEWAY)
        return OSA_EFAIL;
    const uint32_t value = inet_addr(address);
    if (!serialMode()) {
        constexpr uint32_t NetParaRequest::*kFields[] = {&NetParaRequest::ip, &NetParaRequest::mask,
                                                         &NetParaRequest::gateway};
        NetParaRequest request{module.record.index, 0, 0, 0, {}};
        request.*kFields[kind] = value;
        if (node().request(KEM_TWOEYESCOM_WRITENETPARA, request) != 0)
            return KEL_FAIL("Fail to ioctl KEM_TWOEYESCOM_WRITENETPARA.\n");
        return 0;
    }
    if (isMaster()) {
        constexpr uint32_t TwoEyesNetPara::*kFields[] = {&TwoEyesNetPara::ip, &TwoEyesNetPara::mask,
                                                         &TwoEyesNetPara::gateway};
        TwoEyesNetPara para{};
        para.*kFields[kind] = value;
        return sendAddresses(para) == 0 ? 0 : KEL_FAIL("twoeyescom netPara send failed\n");
    }
    constexpr uint32_t TwoEyesComm::*kOwn[] = {&TwoEyesComm::ownIp, &TwoEyesComm::ownMask, &TwoEyesComm::ownGateway};
    const Lock lock{serialLink.mutex};
    gcommObj.*kOwn[kind] = value;
    return 0;
}

int KEL_GetPeerDevState(int count, uint32_t* state)
{
    if (count > 1)
        return KEL_FAIL("para: count is invalid !\n");
    if (count <= 0)
        return 0;
    if (!state)
        return KEL_FAIL("para: state is NULL !\n");
    if (module.state != 0)
        return OSA_EFAIL;
    if (!serialMode()) {
        StateRequest request{module.record.index, 0};
        if (node().request(KEM_TWOEYESCOM_READPARKLED, request) != 0)
            return KEL_FAIL("Fail to ioctl KEM_TWOEYESCOM_READPARKLED.\n");
        *state = request.state;
        return 0;
    }
    const Heartbeat beat = lastHeartbeat();
    if (isMaster()) {
        *state = beat.alive;
        return 0;
    }
    const uint32_t silentFor = OSA_getCurTimeInMsec() - beat.heardAt;
    *state = silentFor > kSlaveSilentMs ? 0 : beat.alive;
    return 0;
}
