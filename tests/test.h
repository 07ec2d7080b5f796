// What every test includes.
#pragma once

#include "sim/board.h"
#include "sim/core/identity.h"

#include <gmock/gmock.h>

using namespace sim;
using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::Ge;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Le;
using testing::Not;

/// A record of the library's as literal bytes.
template <class Record>
Bytes bytesOf(const Record& record)
{
    return bytesAt(&record, sizeof record);
}

/// Matches a time on the board's clock. Reading the clock moves it a little.
inline auto AboutMs(uint64_t milliseconds)
{
    return AllOf(Ge(milliseconds), Le(milliseconds + 2));
}

/// The log writer's level of every line that contains the text: 1 error, 8 warning, 2 information, 0 debug.
inline std::vector<uint32_t> levelsOf(const Board& board, std::string_view text)
{
    std::vector<uint32_t> levels;
    for (const auto& entry : board.logJournal().entries()) {
        const std::string line{entry.data.begin(), entry.data.end()};
        if (line.find(text) != line.npos)
            levels.push_back(entry.tag);
    }
    return levels;
}
