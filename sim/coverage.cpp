#include "sim/coverage.h"

#include "sim/sandbox.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace sim {
namespace {

constinit std::span<uint8_t> found;

/// Finds the counters' section in the library's file, where it was loaded.
int findCounters(dl_phdr_info* module, size_t /*size*/, void* /*data*/)
{
    if (!std::string_view{module->dlpi_name}.ends_with("/libkel.so"))
        return 0;
    const int file = open(module->dlpi_name, O_RDONLY | O_CLOEXEC);
    Elf32_Ehdr header{};
    if (file < 0 || pread(file, &header, sizeof header, 0) != sizeof header)
        fatal("the library's file does not read");
    std::vector<Elf32_Shdr> sections(header.e_shnum);
    const auto tableSize = static_cast<ssize_t>(sections.size() * sizeof(Elf32_Shdr));
    if (pread(file, sections.data(), tableSize, header.e_shoff) != tableSize || header.e_shstrndx >= sections.size())
        fatal("the library's sections do not read");
    std::vector<char> names(sections[header.e_shstrndx].sh_size + 1);
    if (pread(file, names.data(), names.size() - 1, sections[header.e_shstrndx].sh_offset) < 0)
        fatal("the library's section names do not read");
    close(file);
    for (const Elf32_Shdr& section : sections) {
        if (section.sh_name < names.size() && strcmp(&names[section.sh_name], "__sancov_cntrs") == 0)
            found = {reinterpret_cast<uint8_t*>(module->dlpi_addr + section.sh_addr), section.sh_size};
    }
    return 1;
}

/// Room for ten times the edges that the library has now.
constexpr size_t kMostEdges = 1 << 18;

/// What the processes of the sandbox reached together. Shared memory, made before the first fork.
struct Reached {
    std::atomic<size_t> edges;
    uint8_t reached[kMostEdges];
};

constinit Reached* table = nullptr;
constinit int listFd = -1;

void addAtExit()
{
    addReachedEdges();
}

/// A process that is stopped while it works hands its edges over too, and then ends as it would have.
void addWhenStopped(int signal)
{
    addReachedEdges();
    raise(signal);
}

} // namespace

std::span<uint8_t> libraryCounters()
{
    if (found.empty())
        dl_iterate_phdr(findCounters, nullptr);
    return found;
}

void startReachCount()
{
    const char* folder = getenv("KEL_REACH_FOLDER");
    if (!folder)
        return;
    std::string name = std::string{folder} + "/edges-XXXXXX";
    listFd = mkostemp(name.data(), O_CLOEXEC);
    require(listFd >= 0, "make a file in " + std::string{folder});
    void* shared =
        mmap(nullptr, sizeof(Reached), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    require(shared != MAP_FAILED, "map the reached edges");
    table = new (shared) Reached{};
    atexit(addAtExit);
    struct sigaction stopped {};
    stopped.sa_handler = addWhenStopped;
    stopped.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(SIGTERM, &stopped, nullptr);
}

bool countsReach()
{
    return table != nullptr;
}

void addReachedEdges()
{
    // A stopped process takes no lock here: the counters are found when the library loads.
    const std::span<uint8_t> counters = found;
    if (!table || counters.empty())
        return;
    if (counters.size() > kMostEdges)
        fatal("the library has more edges than the reached table holds");
    table->edges = counters.size();
    for (size_t edge = 0; edge < counters.size(); ++edge) {
        if (counters[edge] != 0)
            table->reached[edge] = 1;
    }
}

void writeReachedEdges()
{
    if (!table || table->edges == 0)
        return;
    FILE* list = fdopen(listFd, "w");
    if (!list)
        return;
    fprintf(list, "%zu\n", table->edges.load());
    for (size_t edge = 0; edge < table->edges; ++edge) {
        if (table->reached[edge])
            fprintf(list, "%zu\n", edge);
    }
    fclose(list);
}

} // namespace sim
