// The GM crypto module's loader. Each kind of module comes with its maker's library; which one is present is found
// from the USB device list and the SD cards' identification, and failing both the software library serves.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/log.h"

#include <kel/gm_crypto.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace kel;

static_assert(sizeof(GMCryptoHarInfo) == 8);
static_assert(offsetof(GMCryptoInterface, getGMCryptoManager) == sizeof(void*) &&
              offsetof(GMCryptoInterface, createGMSymmetricCrypto2) == 3 * sizeof(void*));

namespace {

constexpr char kUsbDevices[] = "/proc/bus/usb/devices";
constexpr char kMmcDevices[] = "/sys/bus/mmc/devices";
constexpr char kSoftwareLibrary[] = "/usr/lib/libSOFTgm.so";
constexpr char kCertFolder[] = "/mnt/mtd/qxsv/cert/";
constexpr size_t kLibraryPathSize = 256;
constexpr size_t kKeyPathSize = 100;
constexpr size_t kKeyTextLength = 128;
constexpr size_t kKeyLength = 64;
constexpr size_t kManagerBufferSize = 256;
/// The manager's word where the module finds our certificate reader.
constexpr size_t kCertReaderWord = 8;
constexpr size_t kReadPiece = 4096;
constexpr size_t kMaxPath = 4095;

struct Module {
    const char* texts[2];
    const char* library;
    uint32_t cryptoType;
    uint32_t prodType;
};

constexpr Module kUsbModules[] = {
    {{"Vendor=2fd0 ProdID=1002 Rev= 2.00", "Vendor=02e3 ProdID=0702 Rev= 2.00"}, "/usr/lib/libGXUSBgm.so", 1, 2},
    {{"Vendor=05e3 ProdID=0727 Rev= 2.50", nullptr}, "/usr/lib/libWXTgm.so", 1, 1},
};
constexpr Module kSdModules[] = {
    {{"3322110077665544bbaa9988ff00ac", nullptr}, "/usr/lib/libGXSDgm.so", 2, 2},
    {{"02544d53413032470931201b7800c1d1", nullptr}, "/usr/lib/libWXTgm.so", 2, 1},
};

/// The module chosen: its library and types.
struct Choice {
    char library[kLibraryPathSize];
    uint32_t cryptoType;
    uint32_t prodType;
};

/// What the loaded library leaves with the object.
struct GMCryptoPriv {
    void* handle;
};

/// The library, unloaded at the end of the scope unless handed on.
struct LoadedLibrary {
    void* handle;
    ~LoadedLibrary()
    {
        if (handle)
            dlclose(handle);
    }
};

bool matches(const Module& module, const char* text)
{
    for (const char* wanted : module.texts) {
        if (wanted && std::strstr(text, wanted))
            return true;
    }
    return false;
}

void choose(Choice& choice, const Module& module)
{
    std::snprintf(choice.library, sizeof choice.library, "%s", module.library);
    choice.cryptoType = module.cryptoType;
    choice.prodType = module.prodType;
}

/// Files under /proc and /sys report no size: the size is what a read to the end finds.
size_t GMCrypto_getProcFileSize(const char* path)
{
    const Descriptor file = Descriptor::open(path, O_RDONLY);
    if (!file) {
        KEL_ERROR("get Proc File Size, open %s file failed!\n", path);
        return 0;
    }
    uint8_t piece[kReadPiece];
    size_t size = 0;
    for (ssize_t got; (got = file.read(Bytes{piece, sizeof piece})) > 0;)
        size += size_t(got);
    return size;
}

/// The file whole, with a terminating zero byte.
int GMCrypto_createProdBuf(const char* path, Buffer<char>& text)
{
    const size_t size = GMCrypto_getProcFileSize(path);
    if (size == 0)
        return KEL_FAIL("GMCrypto create Prod Buf, %s is NULL.\n", path);
    Buffer<char> buffer{size + 1};
    if (!buffer)
        return KEL_FAIL("GMCrypto create Prod Buf, malloc failed, size(%d)\n", int(size + 1));
    const Descriptor file = Descriptor::open(path, O_RDONLY);
    if (!file)
        return KEL_FAIL("GMCrypto create Prod Buf, open %s file failed:%d\n", path, file.fd());
    const ssize_t got = file.read(Bytes{reinterpret_cast<uint8_t*>(buffer.data()), size});
    if (got < 1)
        return KEL_FAIL("GMCrypto create Prod Buf, read failed, ret = %d.\n", int(got));
    text = std::move(buffer);
    return 0;
}

int GMCrypto_GetSDCidFile(const char* path, Choice& choice)
{
    struct stat status {};
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    Buffer<char> text;
    const int result = GMCrypto_createProdBuf(path, text);
    if (result != 0)
        return KEL_FAIL("GMCrypto Get SD cid File, create ProdBuf failed, file=%s, ret = %d.\n", path, result);
    for (const Module& module : kSdModules) {
        if (!matches(module, text.data()))
            continue;
        if (exists(module.library)) {
            choose(choice, module);
            return 0;
        }
        choice.cryptoType = choice.prodType = 0;
        return KEL_FAIL("GMCrypto Get SD cid File, %s is not access.\n", module.library);
    }
    choice.cryptoType = choice.prodType = 0;
    return -1;
}

/// The folders a walk has entered, so that a link back up is not followed round. Links on the mmc bus lead into the
/// rest of sysfs, so the walk may enter many folders before it reaches a card's cid: the list grows as it needs.
class Visited {
public:
    /// False when the folder was entered before, or there is no memory to note it.
    bool enter(const struct stat& folder)
    {
        for (size_t i = 0; i < count_; ++i) {
            if (folders_[i].device == folder.st_dev && folders_[i].inode == folder.st_ino)
                return false;
        }
        if (count_ == folders_.size()) {
            Buffer<Entry> larger{count_ ? 2 * count_ : kFirstFolders};
            if (!larger)
                return false;
            std::copy(folders_.begin(), folders_.end(), larger.begin());
            folders_ = std::move(larger);
        }
        folders_[count_++] = {folder.st_dev, folder.st_ino};
        return true;
    }

private:
    struct Entry {
        dev_t device;
        ino_t inode;
    };
    static constexpr size_t kFirstFolders = 32;
    Buffer<Entry> folders_;
    size_t count_ = 0;
};

/// A walk of the mmc bus: the folders entered, and the path of the one being walked, which each step down extends and
/// each step back up cuts again, so that a deep walk keeps one path rather than one on each level.
struct Walk {
    Visited visited;
    char path[kMaxPath + 1] = {};
};

/// Walks the folder whose path is the first `length` characters of `walk.path`.
int GMCrypto_findSDCidFile(Walk& walk, size_t length, Choice& choice)
{
    char* const path = walk.path;
    path[length] = '\0';
    Folder folder{path};
    if (!folder)
        return -1;
    struct stat own {};
    if (fstat(folder.fd(), &own) != 0 || !walk.visited.enter(own))
        return -1;
    while (const dirent* entry = folder.next()) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const size_t name = std::strlen(entry->d_name);
        if (length + 1 + name > kMaxPath)
            continue;
        path[length] = '/';
        std::memcpy(path + length + 1, entry->d_name, name + 1);
        if (std::strncmp(entry->d_name, "cid", 3) == 0)
            return GMCrypto_GetSDCidFile(path, choice);
        struct stat status {};
        if (stat(path, &status) == 0 && S_ISDIR(status.st_mode) &&
            GMCrypto_findSDCidFile(walk, length + 1 + name, choice) == 0)
            return 0;
        path[length] = '\0';
    }
    return -1;
}

void searchUsb(Choice& choice)
{
    Buffer<char> text;
    const int result = GMCrypto_createProdBuf(kUsbDevices, text);
    if (result != 0) {
        logError(Caller{"GMCrypto_GetUSBSoLibFile"},
                 "GMCrypto Get USB SoLib File, create ProdBuf failed, file=%s, ret = %d.\n", kUsbDevices, result);
        return;
    }
    for (const Module& module : kUsbModules) {
        if (!matches(module, text.data()))
            continue;
        if (exists(module.library)) {
            choose(choice, module);
            return;
        }
        logError(Caller{"GMCrypto_GetUSBSoLibFile"}, "GMCrypto Get USB SoLib File, %s is not access.\n",
                 module.library);
        choice.cryptoType = choice.prodType = 0;
    }
}

int GMCrypto_GetUSBSoLibFile(Choice& choice)
{
    choice = {};
    searchUsb(choice);
    if (choice.cryptoType != 0)
        return 0;
    Walk walk;
    std::memcpy(walk.path, kMmcDevices, sizeof kMmcDevices);
    if (GMCrypto_findSDCidFile(walk, sizeof kMmcDevices - 1, choice) == 0)
        return 0;
    if (!exists(kSoftwareLibrary))
        return -1;
    std::snprintf(choice.library, sizeof choice.library, "%s", kSoftwareLibrary);
    choice.cryptoType = 3;
    choice.prodType = 0;
    return 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" {

KEL_API int GMCrypto_palStrtoh(const char* text, int length, uint8_t* bytes)
{
    const size_t available = text ? std::strlen(text) : 0;
    if (length < 0 || length % 2 != 0 || available < size_t(length) || !bytes)
        return KEL_FAIL("GMCrypto palStrtoh len failed, len = %d, strlen = %d.\n", length, int(available));
    for (int i = 0; i < length / 2; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        // A pair that is not hexadecimal gives its valid leading digit, or 0.
        bytes[i] = uint8_t(high < 0 ? 0 : low < 0 ? high : high * 16 + low);
    }
    return 0;
}

KEL_API int GMCrypto_getCertPublicKeyByIdInner(void* manager, const char* id, uint32_t keyType, uint8_t* key)
{
    if (!manager || !key || !id)
        return KEL_FAIL("the input argument is wrong.\n");
    char path[kKeyPathSize];
    const char* suffix = keyType == 0 ? "_SIGN" : "_ENC";
    // The id names a file of the certificate folder, never one elsewhere.
    const int length = std::snprintf(path, sizeof path, "%s%s%s", kCertFolder, id, suffix);
    if (id[0] == '\0' || std::strchr(id, '/') || length < 0 || size_t(length) >= sizeof path)
        return KEL_FAIL("CRYPTO ERR: invalid device id parameter in function getCertPublicKeyById.\n");
    if (keyType > 1)
        return KEL_FAIL("CRYPTO ERR: invalid public key type parameter in function getCertPublicKeyById:%d.\n",
                        int(keyType));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return KEL_FAIL("CRYPTO ERR: failed to open public key file %s in function getCertPublicKeyById.\n", path);
    char text[kKeyTextLength + 1] = {};
    const size_t got = std::fread(text, 1, kKeyTextLength, file);
    std::fclose(file);
    if (got < kKeyTextLength)
        return KEL_FAIL("CRYPTO ERR: invalid public key stored in file in function getCertPublicKeyById.\n");
    constexpr int kHalf = int(kKeyTextLength / 2);
    if (GMCrypto_palStrtoh(text, kHalf, key) != 0 || GMCrypto_palStrtoh(text + kHalf, kHalf, key + kKeyLength / 2))
        return -1;
    return 0;
}

KEL_API int getGMCrypetoHarInfo(GMCryptoHarInfo* info)
{
    if (!info)
        return KEL_FAIL("get GMCrypeto HarInfo, param error.\n");
    Choice choice;
    const int result = GMCrypto_GetUSBSoLibFile(choice);
    if (result != 0)
        return KEL_FAIL("get GMCrypeto HarInfo failed, ret = %d.\n", result);
    info->cryptoType = choice.cryptoType;
    info->prodType = choice.prodType;
    KEL_INFO("get GMCrypeto HarInfo, CryptoType = %d, ProdType = %d.\n", int(choice.cryptoType), int(choice.prodType));
    return 0;
}

KEL_API int creatGMCryptoInterface(GMCryptoInterface** object)
{
    if (!object)
        return KEL_FAIL("creat GMCrypto Interface, params is error.\n");
    Buffer<GMCryptoInterface> made{1};
    if (!made)
        return KEL_FAIL("creat GMCrypto Interface, memCalloc failed, size(%u).\n", unsigned(sizeof(GMCryptoInterface)));
    Choice choice;
    if (GMCrypto_GetUSBSoLibFile(choice) != 0)
        return KEL_FAIL("creat GMCrypto Interface, get .So Lib File failed.\n");
    KEL_INFO("creat GMCrypto Interface, So Lib File = %s\n", choice.library);
    // Without the library a lookup would find the names anywhere in the process.
    LoadedLibrary library{dlopen(choice.library, RTLD_LAZY)};
    if (!library.handle)
        return KEL_FAIL("creat GMCrypto Interface, dlopen failed, lib file = %s.\n", choice.library);

    void* found[3] = {};
    const char* const names[3] = {"getGMCryptoManager", "getGMAsymmetricCrypto2", "createGMSymmetricCrypto2"};
    for (size_t i = 0; i < 3; ++i) {
        found[i] = dlsym(library.handle, names[i]);
        if (!found[i])
            KEL_INFO("creat GMCrypto Interface, dlsym %s is NULL.\n", names[i]);
    }
    made->getGMCryptoManager = reinterpret_cast<GMCryptoManagerFactory>(found[0]);
    made->getGMAsymmetricCrypto2 = reinterpret_cast<GMCryptoFactory>(found[1]);
    made->createGMSymmetricCrypto2 = reinterpret_cast<GMCryptoFactory>(found[2]);

    if (made->getGMCryptoManager) {
        uint8_t buffer[kManagerBufferSize] = {};
        void* manager = nullptr;
        const int result = made->getGMCryptoManager(buffer, &manager);
        if (result != 0 || !manager)
            return KEL_FAIL("creat GMCrypto Interface, get GMCrypto Manager failed, lib file = %s, ret = %d.\n",
                            choice.library, result);
        static_cast<void**>(manager)[kCertReaderWord] = reinterpret_cast<void*>(GMCrypto_getCertPublicKeyByIdInner);
    }

    Buffer<GMCryptoPriv> priv{1};
    if (!priv)
        return KEL_FAIL("creat GMCrypto Interface, memCalloc failed, size(%u).\n", unsigned(sizeof(GMCryptoPriv)));
    priv->handle = std::exchange(library.handle, nullptr);
    made->priv = priv.release();
    *object = made.release();
    KEL_INFO("creat GMCrypto Interface success.\n");
    return 0;
}

KEL_API void releaseGMCryptoInterface(GMCryptoInterface** object)
{
    if (!object || !*object) {
        KEL_ERROR("release GMCrypto Interface, param error.\n");
        return;
    }
    auto* priv = static_cast<GMCryptoPriv*>((*object)->priv);
    if (priv) {
        if (priv->handle)
            dlclose(priv->handle);
        OSA_memUFree(priv);
    }
    OSA_memUFree(*object);
    *object = nullptr;
}
}
