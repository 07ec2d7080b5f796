#include "fuzz/answered.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace fuzz {
namespace {

/// Longer files only repeat what shorter ones show, and libFuzzer's inputs are a few KiB.
constexpr size_t kMostFile = 4096;

constinit const char* rowName = nullptr;

const Row& row()
{
    static const Row& chosen = []() -> const Row& {
        const std::span<const Row> all = rows();
        const auto found = std::ranges::find(all, std::string_view{rowName}, &Row::name);
        if (found == all.end())
            sim::fatal(std::string{"no fuzzed-board row "} + rowName);
        return *found;
    }();
    return chosen;
}

sim::Board board()
{
    const Row& chosen = row();
    sim::fuzzed::consult(chosen.answers | sim::fuzzed::Files | sim::fuzzed::Arguments | sim::fuzzed::SharedMemory);
    return chosen.board();
}

/// An empty file's content takes the file away. A file of the kernel's, which the board links to, is replaced.
void writeFiles(const sim::Board& board, std::initializer_list<const char*> files)
{
    for (const char* file : files) {
        const std::optional<sim::Bytes> content = sim::fuzzed::frame(sim::fuzzed::Files, kMostFile);
        if (!content)
            return;
        board.remove(file);
        if (!content->empty())
            board.writeFile(file, *content);
    }
}

void feed(const sim::Board& board, Input input)
{
    const Row& chosen = row();
    const auto calls = [&] {
        sim::fuzzed::begin(input);
        writeFiles(board, chosen.files);
        chosen.calls(board);
        sim::fuzzed::end();
    };
    if (chosen.inChild)
        inChild(calls);
    else
        calls();
}

} // namespace

Target targetOf(const char* name)
{
    rowName = name;
    return {.board = board, .feed = feed};
}

std::string text(size_t most)
{
    const sim::Bytes bytes = sim::fuzzed::frame(sim::fuzzed::Arguments, most).value_or(sim::Bytes{});
    std::string made(bytes.begin(), bytes.end());
    std::ranges::replace(made, '\0', '/');
    return made;
}

std::vector<uint8_t> bytes(size_t most)
{
    std::vector<uint8_t> made(most);
    sim::fuzzed::fill(sim::fuzzed::Arguments, made);
    return made;
}

uint32_t value()
{
    uint32_t made = 0;
    sim::fuzzed::fill(sim::fuzzed::Arguments, {reinterpret_cast<uint8_t*>(&made), sizeof made});
    return made;
}

void fillShared(std::span<uint8_t> memory)
{
    sim::fuzzed::fill(sim::fuzzed::SharedMemory, memory);
}

} // namespace fuzz
