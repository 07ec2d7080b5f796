/*
 * Loads and unloads the library on simulated boards and judges both by what calls return inside
 * the board's process and by what the board has logged. failuresOf() picks one function's errors
 * out of that log, so that start-up and shutdown are checked apart; the log is read after the run,
 * once the destructor has logged too. The last case sets the library's own XCC_init beside the one
 * that a plain call reaches.
 */
#include "tests/test.h"

#include <kel/channel_map.h>
#include <kel/product.h>

#include <xcc.h>

#include <dlfcn.h>

namespace {

/// What the constructor or the destructor itself has logged.
std::vector<std::string> failuresOf(const Board& board, const std::string& function)
{
    std::vector<std::string> failures;
    for (const std::string& line : board.log()) {
        // The bar after the name keeps out a function whose longer name begins the same. The text
        // kept starts after "): " and still ends in its newline.
        if (line.starts_with("[libkel] ERROR  (" + function + "|"))
            failures.push_back(line.substr(line.find("): ") + 3));
    }
    return failures;
}

} // namespace

TEST(Lifecycle, LoadsAndUnloadsWithoutAnyDeviceNode)
{
    const Board board = Board::bare();

    const Ending ending = board.run([] {
        const char* name = nullptr;
        EXPECT_EQ(KEL_productGetName(&name), -1);
        EXPECT_EQ(KEL_productGetHwidInfo(HWID_CATEGORY), -1);
        EXPECT_EQ(KEL_chnMapGetTotalNum(), 0U);
    });

    EXPECT_EQ(ending, Ending::Finished);
    EXPECT_THAT(board.log().at(0), testing::StartsWith("[libkel] libkel.so Build on "));
    EXPECT_THAT(board.log().at(1), testing::StartsWith("[libkel] SVN NUM: "));
    const auto failures = failuresOf(board, "KEL_preInit");
    // The first two failures must come in this order; the later one may stand anywhere.
    EXPECT_EQ(failures.at(0), "KEL_adapterPreInit execute Error and return OSA_EFAIL\n");
    EXPECT_EQ(failures.at(1), "KEL_productInit execute Error and return OSA_EFAIL\n");
    EXPECT_THAT(failures, Contains("KEL_miscInit execute Error and return OSA_EFAIL\n"));
    EXPECT_THAT(failuresOf(board, "KEL_preDeinit"), Contains("KEL_productDeinit execute Error and return OSA_EFAIL\n"));
}

TEST(Lifecycle, NoStepFailsOnAReadyMadeBoard)
{
    for (const Board& board : {Board::ipCamera(), Board::twoChipCamera()})
        EXPECT_EQ(board.run([] {}), Ending::Finished);

    for (const Board& board : Board::all()) {
        EXPECT_THAT(failuresOf(board, "KEL_preInit"), IsEmpty());
        EXPECT_THAT(failuresOf(board, "KEL_preDeinit"), IsEmpty());
    }
}

TEST(Lifecycle, CarriesChannelCallsThatOnlyFail)
{
    Board::bare().boot();
    const XccInitAttr attr{.chipCount = 2};

    // RTLD_NOLOAD yields a handle only if the library is already loaded. A lookup through that
    // handle starts in the library itself, while the plain call below follows the global symbol
    // order.
    void* library = dlopen("/host/build/libkel.so", RTLD_LAZY | RTLD_NOLOAD);
    const auto ownInit = reinterpret_cast<decltype(&XCC_init)>(dlsym(library, "XCC_init"));

    EXPECT_EQ(ownInit(&attr), -1);
    EXPECT_EQ(XCC_init(&attr), 0);
}
