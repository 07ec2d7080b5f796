// Puts a ready-made board under a program that is linked to the library. The library starts before any constructor of
// this module has run, so the board is set up in the library's first call, and no global of the board has an
// initialiser.
#include "sim/board.h"

#include <osa.h>

#include <dlfcn.h>
#include <link.h>

namespace {

/// Runs the library's constructors. The board's other processes are forked from inside the first of them, and need the
/// whole start-up for themselves.
void startLibraryAgain()
{
    link_map* library = nullptr;
    if (dlinfo(dlopen("libkel.so", RTLD_LAZY | RTLD_NOLOAD), RTLD_DI_LINKMAP, &library) != 0)
        sim::fatal(dlerror());

    using Constructor = void (*)();
    Constructor* first = nullptr;
    size_t count = 0;
    for (const ElfW(Dyn)* entry = library->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_INIT_ARRAY)
            first = reinterpret_cast<Constructor*>(library->l_addr + entry->d_un.d_ptr);
        if (entry->d_tag == DT_INIT_ARRAYSZ)
            count = entry->d_un.d_val / sizeof(Constructor);
    }
    for (const Constructor constructor : std::span{first, count})
        constructor();
}

std::string setting(const char* name, const char* otherwise)
{
    const char* value = getenv(name);
    return value ? value : otherwise;
}

} // namespace

int OSA_init()
{
    if (sim::inSandbox())
        return 0;
    // The programs that the library starts are the machine's own, and 64-bit.
    unsetenv("LD_PRELOAD");
    sim::enterSandbox(getenv("KEL_BOARD_KEEP"));
    sim::useRealTime();
    sim::loadLibrary = startLibraryAgain;

    const std::string name = setting("KEL_BOARD", "");
    const auto board = sim::Board::named(name);
    if (!board)
        sim::fatal("there is no board \"" + name + "\"");
    board->enter(setting("KEL_BOARD_PROCESS", sim::kMainApplication));
    return 0;
}
