// The fuzzed board: fuzz targets in which the input is what the board answers. Each target is one row of a table: the
// board to build, the answers that come from the input (sim/fuzzed.h), the files that the input writes, and the
// exported calls to make. The input is one stream, which the files, the models and the calls' own arguments read in
// turn; once it is used up, the board answers as its models would.
#pragma once

#include "fuzz/harness.h"
#include "sim/fuzzed.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

struct Row {
    const char* name;
    sim::Board (*board)();
    /// The kinds of answer that come from the input: sim::fuzzed::Answer bits.
    uint32_t answers;
    /// Files that another process writes, or the system makes, and that the library reads. Before the calls, the
    /// input gives each its content, or takes it away.
    std::initializer_list<const char*> files;
    /// The exported calls.
    void (*calls)(const sim::Board& board);
    /// For calls after which the library cannot go on in the fuzzer's process, or that the library makes once in a
    /// process's life, such as a module's start-up (fuzz::inChild()).
    bool inChild = false;
};

/// Every row; the rows of each area are in fuzz/rows/.
std::span<const Row> rows();
/// The target of the row with that name.
Target targetOf(const char* name);

/// For the calls: a name, path or text for an exported call, from the input, of at most `most` bytes and without a
/// zero. Empty when the input is used up.
std::string text(size_t most = 64);
/// Bytes for an exported call's record of unknown size: `most` bytes, as many of them from the input as it gives.
inline constexpr size_t kMostRecord = 4096;
/// Room for what an exported call writes into a caller's buffer of no fixed size, on the heap, so that a byte past
/// it is seen.
inline constexpr size_t kRoom = 4096;
std::vector<uint8_t> bytes(size_t most);
/// Room for a record that an exported call fills, on the heap, so that a byte past it is seen.
template <class Record>
std::unique_ptr<Record> room()
{
    return std::make_unique<Record>();
}
/// A record for an exported call to read, from the input.
template <class Record>
std::unique_ptr<Record> given()
{
    auto record = std::make_unique<Record>();
    const std::vector<uint8_t> content = bytes(sizeof(Record));
    std::memcpy(static_cast<void*>(record.get()), content.data(), sizeof(Record));
    return record;
}
/// A value for an exported call, from the input; 0 when the input is used up.
uint32_t value();
/// Bytes that another process writes into memory that the library shares with it.
void fillShared(std::span<uint8_t> memory);

} // namespace fuzz

/// Lists each area's rows.
#define FUZZ_ROWS(area) extern const std::initializer_list<fuzz::Row> area
