// The IC-card reader, whose card operations are requests to the micro-controller that carries it.
#include "base/counted.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/board/misc.h"

#include <kel/card_reader.h>
#include <kel/mcu.h>

#include <osa.h>

#include <array>
#include <cstdio>
#include <cstring>

using namespace kel;

static_assert(sizeof(ICCardDesc) == 4 && sizeof(ICCardNo) == 256 && offsetof(ICCardNo, text) == 2);
static_assert(sizeof(ICCardPassword) == 36 && sizeof(ICCardConfig) == 12 && sizeof(ICCardKey) == 32);
static_assert(offsetof(ICCard, setCardStatus) == 6 * 4 && offsetof(ICCard, readCard) == 11 * 4);

namespace {

/// What the driver says of the readers; only the count is read.
struct ReaderConfig {
    uint32_t readerCount;
    uint32_t reserved[7];
};

constexpr Request<ReaderConfig> KEM_MISC_IOCGET_ICCARD_CFG{0xc0044d41};
constexpr Request<const ICCardKey> KEM_MISC_IOCSET_CARD_KEY{0xc0044d53};

/// The record of the card requests whose data the driver reaches through a pointer.
struct PointedTransfer {
    uint32_t reserved[2];
    uint32_t length;
    void* data;
};
static_assert(sizeof(PointedTransfer) == 16);

/// The card read, whose number the driver writes in place.
struct CardTransfer {
    uint32_t reserved[2];
    uint32_t length;
    uint8_t data[ICCARD_NUMBER_BYTES];
};
static_assert(sizeof(CardTransfer) == 56 && offsetof(CardTransfer, data) == 12);

constexpr uint32_t kCardPollMs = 100;
constexpr size_t kConfigBytes = 8;
/// The caller's value, and a byte for each pair of characters that the record's length can count.
constexpr size_t kMostCardBytes = 1 + UINT8_MAX / 2;

struct CardReader : Counted<CardReader, ICCard> {
    CardReader();
    /// Gives back the link to the micro-controller, and lets the next create make another reader.
    void retire();

    Mutex mutex;
    McuObj* mcu = nullptr;
};

/// The reader of index 0, the only one; guards the count too.
constinit Mutex instanceMutex;
constinit CardReader* instance = nullptr;

/// The object of a card operation, when it and the operation's argument are there.
CardReader* readerOf(ICCard* thiz, bool hasArgument = true, Caller caller = {})
{
    CardReader* self = CardReader::of(thiz);
    if (self && hasArgument)
        return self;
    logError(caller, "thiz or thiz->priv or iccardData is NULL!\n");
    return nullptr;
}

int ICCARD_addRef(ICCard* thiz)
{
    CardReader* self = CardReader::of(thiz);
    if (!self)
        return KEL_FAIL("thiz or thiz->priv  is NULL!\n");
    return self->addRef();
}

int ICCARD_release(ICCard* thiz)
{
    CardReader* self = CardReader::of(thiz);
    if (!self)
        return KEL_FAIL("thiz or thiz->priv is NULL!\n");
    const Lock lock{instanceMutex};
    return self->release() == 0 ? 0 : KEL_FAIL("release error\n");
}

int ICCARD_doNothing(ICCard* /*thiz*/)
{
    return 0;
}

int ICCARD_setCardStatus(ICCard* thiz, uint32_t status)
{
    CardReader* self = readerOf(thiz);
    if (!self)
        return OSA_EFAIL;
    const Lock lock{self->mutex};
    const int result = KEL_mcuSendInfo(self->mcu, MCU_SEND_SET_CARD_STATUS, &status);
    if (result < 0)
        KEL_ERROR("CMD_MCU_SET_CARD_STATUS failed %d\n", result);
    return result;
}

int ICCARD_setCardSecretKey(ICCard* thiz, const ICCardKey* key)
{
    if (!CardReader::of(thiz) || !key)
        return KEL_FAIL("thiz or keyData  is NULL!\n");
    if (key->kind != ICCARD_KEY_KIND)
        return OSA_EFAIL;
    return miscNode().request(KEM_MISC_IOCSET_CARD_KEY, *key);
}

int ICCARD_putCardNo(ICCard* thiz, const ICCardNo* cardNo)
{
    CardReader* self = readerOf(thiz, cardNo != nullptr);
    if (!self)
        return OSA_EFAIL;
    const Lock lock{self->mutex};
    std::array<uint8_t, kMostCardBytes> data{cardNo->value};
    const size_t count = cardNo->length / 2;
    for (size_t at = 0; at < count; ++at) {
        // Each pair on its own, so that the conversion reads no further than the record's length says.
        const char pair[] = {cardNo->text[2 * at], cardNo->text[2 * at + 1], '\0'};
        sscanf(pair, "%2hhx", &data[1 + at]);
    }
    PointedTransfer transfer{.reserved = {}, .length = static_cast<uint32_t>(count + 1), .data = data.data()};
    if (const int result = KEL_mcuSendInfo(self->mcu, MCU_SEND_PUT_CARD_NO, &transfer); result < 0) {
        KEL_ERROR("CMD_MCU_PUT_CARD_NO failed %d\n", result);
        return OSA_EFAIL;
    }
    // The reader answers in the bytes it took.
    return load<int32_t>(data.data());
}

int ICCARD_readPassword(ICCard* thiz, ICCardPassword* password)
{
    const CardReader* self = readerOf(thiz, password != nullptr);
    if (!self)
        return OSA_EFAIL;
    PointedTransfer transfer{.reserved = {}, .length = 0, .data = password};
    if (KEL_mcuSendInfo(self->mcu, MCU_SEND_17, &transfer) < 0 || transfer.length == 0)
        return OSA_EFAIL;
    // A caller reads as many bytes of the block as the length says, so a length beyond the block is not handed on.
    if (transfer.length > sizeof password->data)
        return KEL_FAIL("password of %u bytes is longer than its block\n", transfer.length);
    password->length = transfer.length;
    return 0;
}

int ICCARD_setConfig(ICCard* thiz, const ICCardConfig* config)
{
    CardReader* self = readerOf(thiz, config != nullptr);
    if (!self)
        return OSA_EFAIL;
    if (config->selector != 0)
        return 0;
    std::array<uint8_t, kConfigBytes> data{static_cast<uint8_t>(config->value)};
    // Both values go little-endian, and unaligned.
    memcpy(&data[1], &config->first, sizeof config->first);
    memcpy(&data[3], &config->second, sizeof config->second);
    PointedTransfer transfer{.reserved = {}, .length = kConfigBytes, .data = data.data()};
    const Lock lock{self->mutex};
    if (KEL_mcuSendInfo(self->mcu, MCU_SEND_RFID_2, &transfer) < 0)
        return KEL_FAIL("CMD_MCU_PUT_CARD_NO failed\n");
    return 0;
}

int ICCARD_readCard(ICCard* thiz, ICCardNo* cardNo)
{
    const CardReader* self = readerOf(thiz, cardNo != nullptr);
    if (!self)
        return OSA_EFAIL;
    CardTransfer transfer{};
    // The reader answers with no bytes until a card is held to it.
    while (KEL_mcuSendInfo(self->mcu, MCU_SEND_READ_CARD_NO, &transfer) < 0 || transfer.length == 0) {
        OSA_msleep(kCardPollMs);
        transfer = {};
    }
    if (transfer.length > ICCARD_NUMBER_BYTES)
        return KEL_FAIL("card number of %u bytes is longer than its record\n", transfer.length);
    cardNo->length = static_cast<uint8_t>(transfer.length);
    for (uint32_t at = 0; at < transfer.length; ++at)
        snprintf(&cardNo->text[2 * at], 3, "%02x", transfer.data[at]);
    cardNo->text[2 * transfer.length] = '\0';
    KEL_INFO("readCard:%s\n", cardNo->text);
    cardNo->length = static_cast<uint8_t>(2 * transfer.length);
    return 0;
}

CardReader::CardReader()
{
    table.addRef = ICCARD_addRef;
    table.release = ICCARD_release;
    table.open = ICCARD_doNothing;
    table.close = ICCARD_doNothing;
    table.setCardStatus = ICCARD_setCardStatus;
    table.setCardSecretKey = ICCARD_setCardSecretKey;
    table.putCardNo = ICCARD_putCardNo;
    table.readPassword = ICCARD_readPassword;
    table.setConfig = ICCARD_setConfig;
    table.readCard = ICCARD_readCard;
}

void CardReader::retire()
{
    if (mcu)
        KEL_mcuDelete(mcu);
    instance = nullptr;
    delete this;
}

} // namespace

int getICCardCount()
{
    ReaderConfig config{};
    if (miscNode().request(KEM_MISC_IOCGET_ICCARD_CFG, config) != 0) {
        KEL_ERROR("Fail to get iccardcfg\n");
        return 0;
    }
    KEL_INFO("get ICCard Count:%d\n", config.readerCount);
    return static_cast<int>(config.readerCount);
}

int createICCard(const void* desc, ICCard** card)
{
    if (!desc || !card)
        return KEL_FAIL("Parameter desc or faceBoard is NULL!\n");
    const int32_t index = static_cast<const ICCardDesc*>(desc)->index;
    if (index != 0)
        return KEL_FAIL("desc->id is wrong,index:%d\n", index);
    const Lock lock{instanceMutex};
    if (instance) {
        *card = instance->share();
        KEL_WARN("Create again, index:%d\n", index);
        return 0;
    }

    std::unique_ptr<CardReader> reader = CardReader::make();
    if (!reader)
        return KEL_FAIL("malloc ICCard_Priv failed, index =%d\n", index);
    if (KEL_mcuCreate(0, &reader->mcu) != 0) {
        KEL_ERROR("Fail to create mcu!\n");
        // The key goes to the misc node, so its slot stays.
        reader->mcu = nullptr;
        reader->table.setCardStatus = nullptr;
        reader->table.putCardNo = nullptr;
        reader->table.readPassword = nullptr;
        reader->table.setConfig = nullptr;
        reader->table.readCard = nullptr;
    }
    instance = reader.release();
    *card = &instance->table;
    KEL_INFO("create iccard index %d success.\n", index);
    return 0;
}
