// Reads of the crypto chip. A product without the chip has no node; its callers then find their buffers unchanged.
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/product_settings.h"

#include <kel/misc.h>
#include <kel/otp.h>

using namespace kel;

static_assert(sizeof(CryptBuffer) == 8);

namespace {

constexpr Request<CryptBuffer> KEM_CPT_GETWID{0xc0045003};
constexpr Request<CryptBuffer> KEM_CPT_GET_LANGUAGE{0xc0045004};
constexpr Request<uint32_t> KEM_CPT_GET_USER_ATTR{0xc0045006};
constexpr uint32_t KEM_MISC_IOCGET_CRYPT_LANGUAGE = 0xc0044d1b;

constinit DeviceNode cryptChip{"/dev/kemCrypt"};
constinit Mutex cryptMutex;

/// The node, opened at the first read and kept open; closed when the product has no crypto chip.
FileRef cryptNode()
{
    const Lock lock{cryptMutex};
    if (!cryptChip && exists(cryptChip.path()) && !cryptChip.open())
        KEL_ERROR("Can't open %s\n", cryptChip.path());
    return FileRef{cryptChip.fd()};
}

int noChip()
{
    KEL_WARN_BARE("Device has no crypt chip!\n");
    return 0;
}

bool usable(const CryptBuffer* buffer)
{
    return buffer && buffer->data && buffer->length != 0;
}

} // namespace

int KEL_cryptGetHwid(CryptBuffer* buffer)
{
    const FileRef node = cryptNode();
    if (!node && !exists(cryptChip.path()))
        return noChip();
    if (!usable(buffer))
        return KEL_FAIL("KEL_cryptGetHwid error param! \n");
    if (node.request(KEM_CPT_GETWID, *buffer) != 0)
        return KEL_FAIL("Fail to ioctl KEM_CPT_GETWID! \n");
    return 0;
}

int KEL_cryptGetLanguage(CryptBuffer* buffer)
{
    // On some products the misc driver serves the crypto chip, and takes the text's address alone.
    const bool onMisc = settings::productBeginsWith(settings::kMiscCryptModels);
    const FileRef node = onMisc ? FileRef{} : cryptNode();
    if (!onMisc && !node && !exists(cryptChip.path()))
        return noChip();
    if (!usable(buffer))
        return KEL_FAIL("KEL_cryptGetLanguage error param! \n");
    const int result = onMisc ? KEL_miscIoctl(KEM_MISC_IOCGET_CRYPT_LANGUAGE, buffer->data)
                              : node.request(KEM_CPT_GET_LANGUAGE, *buffer);
    return result == 0 ? 0 : KEL_FAIL("Fail to ioctl crypt! \n");
}

int KEL_cryptGetUserAttr(uint32_t* attribute)
{
    const FileRef node = cryptNode();
    if (!node && !exists(cryptChip.path()))
        return noChip();
    if (!attribute || node.request(KEM_CPT_GET_USER_ATTR, *attribute) != 0)
        return KEL_FAIL("Fail to ioctl crypt! \n");
    return 0;
}
