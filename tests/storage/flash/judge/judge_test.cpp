#include "sim/storage/flash.h"
#include "sim/storage/flash_differences.h"
#include "tests/storage/flash/judge/sequences.h"
#include "tests/test.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace judge;

/// One step's line: "DEVICE REQUEST CASE | ANSWER".
struct Step {
    std::string name;
    std::string answer;
};

std::vector<Step> stepsOf(std::istream& lines, std::string_view device)
{
    std::vector<Step> steps;
    for (std::string line; std::getline(lines, line);) {
        const size_t bar = line.find(" | ");
        if (line.starts_with(std::string{device} + " ") && bar != std::string::npos)
            steps.push_back({line.substr(0, bar), line.substr(bar + 3)});
    }
    return steps;
}

/// What the virtual machine's run printed, read before the board is entered.
std::vector<Step> kernelSteps(std::string_view device)
{
    std::ifstream file{KEL_KERNEL_ANSWERS};
    EXPECT_TRUE(file) << "no " << KEL_KERNEL_ANSWERS << ": the test FlashJudge.KernelRuns writes it";
    return stepsOf(file, device);
}

std::vector<Step> modelSteps(bool (*run)(const char*, FILE*), const std::string& node, std::string_view device)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    run(node.c_str(), out);
    fclose(out);
    std::istringstream lines{std::string{text, size}};
    free(text);
    return stepsOf(lines, device);
}

/// An entry names a step, or with fewer words every step that begins so.
const sim::KernelDifference* listed(std::string_view step)
{
    const auto covers = [step](const sim::KernelDifference& entry) {
        return step.starts_with(entry.step) && (step.size() == entry.step.size() || step[entry.step.size()] == ' ');
    };
    const auto found = std::ranges::find_if(sim::kKernelDifferences, covers);
    return found == std::end(sim::kKernelDifferences) ? nullptr : found;
}

/// Prints the table of steps. Fails on each difference that the model does not list, and on each listed step that
/// no longer differs, so that the list says no more than is true.
void judge(const std::vector<Step>& kernel, const std::vector<Step>& model)
{
    ASSERT_FALSE(kernel.empty());
    std::set<const sim::KernelDifference*> seen;
    printf("%-42s | %-34s | %-34s | %s\n", "step", "kernel", "model", "verdict");
    for (size_t index = 0; index < std::max(kernel.size(), model.size()); ++index) {
        const Step missing{"-", "-"};
        const Step& ours = index < model.size() ? model[index] : missing;
        const Step& theirs = index < kernel.size() ? kernel[index] : missing;
        const sim::KernelDifference* difference = listed(theirs.name);
        const bool same = ours.name == theirs.name && ours.answer == theirs.answer;
        printf("%-42s | %-34s | %-34s | %s\n", theirs.name.c_str(), theirs.answer.c_str(), ours.answer.c_str(),
               same                                     ? "equal"
               : difference && ours.name == theirs.name ? "listed"
                                                        : "DIFFERS");
        if (ours.name != theirs.name)
            ADD_FAILURE() << "the steps part: the kernel ran " << theirs.name << ", the model " << ours.name;
        else if (!same && !difference)
            ADD_FAILURE() << theirs.name << ": the kernel answers \"" << theirs.answer << "\", the model \""
                          << ours.answer << "\"";
        if (!same && difference)
            seen.insert(difference);
    }
    const std::string_view device = kernel.front().name.substr(0, kernel.front().name.find(' ') + 1);
    for (const sim::KernelDifference& entry : sim::kKernelDifferences) {
        if (entry.step.starts_with(device) && !seen.contains(&entry))
            ADD_FAILURE() << "listed as a difference, yet the model answers as the kernel: " << entry.step;
    }
}

TEST(FlashJudge, NandAnswersAsTheKernelDoesOrListsWhy)
{
    const std::vector<Step> kernel = kernelSteps("nand");
    const Board board = Board::bare();
    Flash& flash = board.part<Flash>().fit(Flash::Nand);
    const Flash::Layout& layout = flash.layout();
    ASSERT_EQ(layout.size(), std::size(kNandLayoutBlocks));
    for (size_t index = 0; index < layout.size(); ++index)
        EXPECT_EQ(layout[index].size, uint64_t{kNandLayoutBlocks[index]} * flash.blockSize()) << layout[index].name;
    const std::string& name = layout[kNandPartition].name;
    flash.markBad(name, kBadBlock)
        .failErases(name, kEraseFailsBlock)
        .failWrites(name, kWriteFailsBlock)
        .failReads(name, kReadFailsBlock);
    board.enter("judge");

    judge(kernel, modelSteps(runNandSteps, flash.nodeOf(name), "nand"));
}

TEST(FlashJudge, NorAnswersAsTheKernelDoesOrListsWhy)
{
    const std::vector<Step> kernel = kernelSteps("nor");
    const Board board = Board::bare();
    Flash& flash = board.part<Flash>().fit(Flash::Nor, {{"nor", kNorSize}});
    ASSERT_EQ(flash.blockSize(), kNorBlockSize);
    board.enter("judge");

    judge(kernel, modelSteps(runNorSteps, flash.nodeOf("nor"), "nor"));
}

} // namespace
