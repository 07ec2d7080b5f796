#include "tests/test.h"

#include "sim/process.h"
#include "sim/system/gm_crypto.h"

#include <kel/gm_crypto.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr char kGxUsb[] = "/usr/lib/libGXUSBgm.so";
constexpr char kGxSd[] = "/usr/lib/libGXSDgm.so";
constexpr char kWxt[] = "/usr/lib/libWXTgm.so";
constexpr char kSoft[] = "/usr/lib/libSOFTgm.so";

bool loaded(const char* path)
{
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

using StandinManager = void** (*)(bool*, int*);

/// The stand-in's manager table, read through the library the loader holds.
void** managerOf(const char* path, bool& zeroFilled)
{
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_TRUE(handle);
    if (!handle)
        return nullptr;
    int calls = 0;
    void** words = reinterpret_cast<StandinManager>(dlsym(handle, "gmStandinManager"))(&zeroFilled, &calls);
    dlclose(handle);
    return words;
}

/// Runs the work many times and expects it to leave no descriptor or memory behind. The dynamic loader keeps a few
/// KiB of its own over the first loads and unloads of a library, so the count starts after some rounds.
void expectNothingLeftBy(const std::function<void()>& work)
{
    constexpr int kWarmUp = 8;
    constexpr int kRounds = 100;
    for (int round = 0; round < kWarmUp; ++round)
        work();
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < kRounds; ++round)
        work();
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
}

} // namespace

TEST(GmCrypto, FindsTheModuleByUsbThenSdCardThenSoftware)
{
    const Board board = Board::ipCamera();
    insertSdCard(board, "mmc0:0001", "02544d53413032470931201b7800c1d1");
    board.boot();

    GMCryptoHarInfo info{};
    // No module, and no software library: nothing serves.
    EXPECT_EQ(getGMCrypetoHarInfo(&info), -1);
    GMCryptoInterface* object = nullptr;
    EXPECT_EQ(creatGMCryptoInterface(&object), -1);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(board.logged("(creatGMCryptoInterface|"), 1);
    EXPECT_EQ(board.logged("creat GMCrypto Interface, get .So Lib File failed."), 1);
    EXPECT_EQ(board.logged("(GMCrypto_GetUSBSoLibFile|"), 2);

    // The card's maker has its library now. Links back up the bus are not walked round.
    addGmCryptoLibrary(board, kWxt);
    ASSERT_EQ(getGMCrypetoHarInfo(&info), 0);
    EXPECT_TRUE(info.cryptoType == 2 && info.prodType == 1);
    EXPECT_EQ(board.logged("get GMCrypeto HarInfo, CryptoType = 2, ProdType = 1."), 1);

    // A USB key listed without its library: on to the card.
    listUsbDevice(board, "Vendor=2fd0 ProdID=1002 Rev= 2.00");
    ASSERT_EQ(getGMCrypetoHarInfo(&info), 0);
    EXPECT_TRUE(info.cryptoType == 2 && info.prodType == 1);
    EXPECT_EQ(board.logged("GMCrypto Get USB SoLib File, /usr/lib/libGXUSBgm.so is not access."), 1);

    // With its library the USB key wins over the card.
    addGmCryptoLibrary(board, kGxUsb);
    ASSERT_EQ(getGMCrypetoHarInfo(&info), 0);
    EXPECT_TRUE(info.cryptoType == 1 && info.prodType == 2);
    EXPECT_FALSE(loaded(kGxUsb));

    // Neither the key's nor the card's library: the software one, with product type 0.
    board.remove(kGxUsb);
    board.remove(kWxt);
    addGmCryptoLibrary(board, kSoft);
    ASSERT_EQ(getGMCrypetoHarInfo(&info), 0);
    EXPECT_TRUE(info.cryptoType == 3 && info.prodType == 0);
    EXPECT_GE(board.logged("GMCrypto Get SD cid File, /usr/lib/libWXTgm.so is not access."), 1);
    EXPECT_EQ(getGMCrypetoHarInfo(nullptr), -1);
    EXPECT_EQ(board.logged("get GMCrypeto HarInfo, param error."), 1);
}

TEST(GmCrypto, WalksAsManyFoldersAsTheBusLeadsTo)
{
    // The card's cid lies 200 folders down: the walk must not give up on the way, as links into the rest of sysfs
    // make it enter many folders before the card's own.
    const Board board = Board::ipCamera();
    std::string card = "/sys/bus/mmc/devices";
    for (int depth = 0; depth < 200; ++depth)
        card += "/d";
    board.writeFile(card + "/cid", "3322110077665544bbaa9988ff00ac00\n");
    addGmCryptoLibrary(board, kGxSd);
    board.boot();

    GMCryptoHarInfo info{};
    ASSERT_EQ(getGMCrypetoHarInfo(&info), 0);
    EXPECT_TRUE(info.cryptoType == 2 && info.prodType == 2);
}

TEST(GmCrypto, HandsOutTheFactoriesAndInstallsTheCertificateReader)
{
    const Board board = Board::ipCamera();
    insertSdCard(board, "mmc0:aaaa", "3322110077665544bbaa9988ff00ac00");
    addGmCryptoLibrary(board, kGxSd);
    addGmCryptoLibrary(board, kSoft, false);
    board.writeFile("/mnt/mtd/qxsv/cert/dev1_ENC", std::string(64, 'a') + std::string(64, '5') + "\n");
    board.boot();

    GMCryptoInterface* object = nullptr;
    ASSERT_EQ(creatGMCryptoInterface(&object), 0);
    ASSERT_TRUE(object && object->priv && object->getGMCryptoManager && object->getGMAsymmetricCrypto2 &&
                object->createGMSymmetricCrypto2);
    EXPECT_TRUE(loaded(kGxSd));
    EXPECT_EQ(board.logged("creat GMCrypto Interface, So Lib File = /usr/lib/libGXSDgm.so"), 1);
    bool zeroFilled = false;
    void** manager = managerOf(kGxSd, zeroFilled);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(zeroFilled);
    EXPECT_EQ(manager[8], exportedData("GMCrypto_getCertPublicKeyByIdInner"));
    EXPECT_EQ(manager[7], nullptr);
    using Reader = int (*)(void*, const char*, uint32_t, uint8_t*);
    uint8_t key[64] = {};
    ASSERT_EQ(reinterpret_cast<Reader>(manager[8])(manager, "dev1", 1, key), 0);
    EXPECT_TRUE(key[0] == 0xaa && key[31] == 0xaa && key[32] == 0x55 && key[63] == 0x55);
    releaseGMCryptoInterface(&object);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(loaded(kGxSd));
    releaseGMCryptoInterface(&object);
    EXPECT_EQ(board.logged("release GMCrypto Interface, param error."), 1);

    // The software library lacks the asymmetric factory: its slot is null.
    board.remove(kGxSd);
    ASSERT_EQ(creatGMCryptoInterface(&object), 0);
    EXPECT_TRUE(object->getGMCryptoManager && !object->getGMAsymmetricCrypto2 && object->createGMSymmetricCrypto2);
    EXPECT_EQ(board.logged("creat GMCrypto Interface, dlsym getGMAsymmetricCrypto2 is NULL."), 1);
    releaseGMCryptoInterface(&object);

    // Many creates and releases leave no library, descriptor or memory behind.
    expectNothingLeftBy([&] {
        ASSERT_EQ(creatGMCryptoInterface(&object), 0);
        releaseGMCryptoInterface(&object);
    });
    EXPECT_FALSE(loaded(kSoft));
}

TEST(GmCrypto, ARefusingManagerOrALibraryThatDoesNotLoadGivesNothing)
{
    const Board board = Board::ipCamera();
    addGmCryptoLibrary(board, kSoft);
    board.boot();
    GMCryptoInterface* const untouched = reinterpret_cast<GMCryptoInterface*>(0x1234);
    const struct {
        const char* flag;
        const char* logged;
    } refusals[] = {
        {"/var/tmp/gm-refuses", "get GMCrypto Manager failed, lib file = /usr/lib/libSOFTgm.so, ret = 7."},
        {"/var/tmp/gm-no-manager", "get GMCrypto Manager failed, lib file = /usr/lib/libSOFTgm.so, ret = 0."},
        // A file that is no library: the names are not looked for in the rest of the process.
        {nullptr, "creat GMCrypto Interface, dlopen failed, lib file = /usr/lib/libSOFTgm.so."},
    };

    int passes = 0;
    expectNothingLeftBy([&] {
        ++passes;
        addGmCryptoLibrary(board, kSoft);
        for (const auto& [flag, logged] : refusals) {
            if (!flag) {
                board.remove(kSoft);
                board.writeFile(kSoft, "not a library");
            } else {
                board.writeFile(flag, "");
            }
            GMCryptoInterface* object = untouched;
            EXPECT_EQ(creatGMCryptoInterface(&object), -1);
            EXPECT_EQ(object, untouched);
            EXPECT_FALSE(loaded(kSoft));
            if (flag)
                board.remove(flag);
        }
    });
    for (const auto& [flag, logged] : refusals)
        EXPECT_EQ(board.logged(logged), passes) << logged;
    EXPECT_EQ(board.logged("dlsym"), 0);
    EXPECT_EQ(creatGMCryptoInterface(nullptr), -1);
    EXPECT_EQ(board.logged("creat GMCrypto Interface, params is error."), 1);
}

TEST(GmCrypto, ReadsCertificateKeysOnlyFromTheCertificateFolder)
{
    const Board board = Board::ipCamera();
    const std::string hex = "00112233445566778899aabbccddeeff";
    board.writeFile("/mnt/mtd/qxsv/cert/dev_SIGN", hex + hex + hex + hex + "trailing");
    board.writeFile("/mnt/mtd/qxsv/cert/short_SIGN", std::string(127, '1'));
    board.writeFile("/mnt/mtd/qxsv/other_SIGN", std::string(128, '1'));
    board.boot();
    int manager = 0;
    uint8_t key[64];

    std::memset(key, 0xee, sizeof key);
    ASSERT_EQ(GMCrypto_getCertPublicKeyByIdInner(&manager, "dev", 0, key), 0);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(key[i], uint8_t((i % 16) * 0x11)) << i;

    const struct {
        const char* id;
        uint32_t type;
        const char* logged;
    } refused[] = {
        {"short", 0, "CRYPTO ERR: invalid public key stored in file in function getCertPublicKeyById."},
        {"dev", 1, "CRYPTO ERR: failed to open public key file /mnt/mtd/qxsv/cert/dev_ENC in function"},
        {"dev", 2, "CRYPTO ERR: invalid public key type parameter in function getCertPublicKeyById:2."},
        {"", 0, "CRYPTO ERR: invalid device id parameter in function getCertPublicKeyById."},
        // An id that climbs out of the folder would read any file of the device.
        {"../other", 0, "CRYPTO ERR: invalid device id parameter in function getCertPublicKeyById."},
        {"a/b", 0, "CRYPTO ERR: invalid device id parameter in function getCertPublicKeyById."},
        // The path is at most 99 characters: the folder's 19, the id and "_SIGN".
        {"0123456789012345678901234567890123456789012345678901234567890123456789012345", 0,
         "CRYPTO ERR: invalid device id parameter in function getCertPublicKeyById."},
    };
    for (const auto& [id, type, logged] : refused) {
        const int before = board.logged(logged);
        std::memset(key, 0xee, sizeof key);
        EXPECT_EQ(GMCrypto_getCertPublicKeyByIdInner(&manager, id, type, key), -1) << id;
        EXPECT_EQ(board.logged(logged), before + 1) << id;
        EXPECT_EQ(key[0], 0xee);
    }
    EXPECT_EQ(board.logged("failed to open public key file"), 1);
    EXPECT_EQ(GMCrypto_getCertPublicKeyByIdInner(nullptr, "dev", 0, key), -1);
    EXPECT_EQ(board.logged("(GMCrypto_getCertPublicKeyByIdInner|"), 8);
    EXPECT_EQ(board.logged("the input argument is wrong."), 1);
    // 74 characters of id make a path of 98: still taken, and only the file is missing.
    EXPECT_EQ(GMCrypto_getCertPublicKeyByIdInner(
                  &manager, "01234567890123456789012345678901234567890123456789012345678901234567890123", 0, key),
              -1);
    EXPECT_EQ(board.logged("failed to open public key file"), 2);

    uint8_t bytes[3] = {9, 9, 9};
    ASSERT_EQ(GMCrypto_palStrtoh("4gG47F", 6, bytes), 0);
    EXPECT_TRUE(bytes[0] == 4 && bytes[1] == 0 && bytes[2] == 0x7f);
    EXPECT_EQ(GMCrypto_palStrtoh("abc", 3, bytes), -1);
    EXPECT_EQ(GMCrypto_palStrtoh("ab", 4, bytes), -1);
    EXPECT_EQ(board.logged("GMCrypto palStrtoh len failed, len = 4, strlen = 2."), 1);
}
