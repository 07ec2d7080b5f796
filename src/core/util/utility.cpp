#include "base/text.h"

#include <kel/key_value.h>
#include <kel/utility.h>

#include <osa.h>

using namespace kel;

static_assert(sizeof(CustomMemoryOperator) == 32 && offsetof(ProcStatInfo, state) == 40);

int getCustomMemoryOperator(CustomMemoryOperator* pOpt)
{
    if (!pOpt) {
        KEL_INFO("pOpt is NULL!\n");
        return OSA_EFAIL;
    }
    *pOpt = {.alloc = [](size_t size) { return OSA_memUAllocAlign(size, 0); },
             .free = OSA_memUFree,
             .copy = memcpy_neon,
             .compare = memcmp};
    return 0;
}

void* memcpy_neon(void* destination, const void* source, size_t count)
{
    // The C library picks its NEON copy by itself where the processor has one.
    return memcpy(destination, source, count);
}

int getpid_info(unsigned pid, ProcStatInfo* info, int depth)
{
    for (; depth >= 0; --depth) {
        const FixedText<32> path{"/proc/%u/stat", pid};
        const FixedText<16> key{"%u", pid};
        char fields[KEY_VALUE_TEXT_SIZE]{};
        if (!info || string_get_value(path.c_str(), key.c_str(), ' ', nullptr, fields) != 0)
            return OSA_EFAIL;
        if (sscanf(fields, "%31s %c %u %u", info->command, &info->state, &info->parentId, &info->groupId) != 4)
            return KEL_FAIL("sscanf");
        pid = info->parentId;
        if (pid == 0)
            break;
    }
    return 0;
}

int reload_files_cramfs(const char* /*source*/, const char* /*target*/, int /*flag*/)
{
    return 0;
}
