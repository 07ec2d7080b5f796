#include "base/ipc.h"

#include "base/descriptor.h"
#include "base/log.h"

#include <osa.h>

namespace kel {

bool ensureKeyFile(const char* path)
{
    if (OSA_fileAccess(path, OSA_FILE_READ_WRITE) == 0 || Descriptor{OSA_fileOpen(path, OSA_FILE_READ_WRITE)})
        return true;
    KEL_ERROR_BARE("OSA_fileOpen fail \n");
    return false;
}

bool IpcSemaphore::open(int32_t key)
{
    id_ = OSA_ipcSemOpen(key, 1, 0);
    if (id_ < 0)
        id_ = OSA_ipcSemOpen(key, 1, OSA_IPC_CREATE);
    return isOpen();
}

int IpcSemaphore::close()
{
    return OSA_ipcSemClose(std::exchange(id_, -1));
}

int IpcSemaphore::lock() const
{
    return OSA_ipcSemLock(id_);
}

int IpcSemaphore::unlock() const
{
    return OSA_ipcSemUnlock(id_);
}

int IpcSemaphore::value() const
{
    return OSA_ipcSemGetVal(id_);
}

void* attachSharedMemory(int32_t key, size_t size, bool* created)
{
    void* memory = OSA_ipcShmOpen(key, size, 0);
    if (created)
        *created = !memory;
    return memory ? memory : OSA_ipcShmOpen(key, size, OSA_IPC_CREATE);
}

bool removeSharedMemory(int32_t key)
{
    return OSA_ipcShmRemove(key) == 0;
}

} // namespace kel
