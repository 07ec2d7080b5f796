#include "sim/storage/fpga_flash.h"
#include "tests/test.h"

#include <kel/fpga_flash.h>

namespace {

constexpr uint32_t kBlock = FpgaFlash::kBlockSize;
constexpr uint32_t kPage = FpgaFlash::kPageSize;
constexpr char kProduct[] = "DEMO-IP-CAMERA";

/// The first chunk of a configuration image for the products named.
Bytes header(std::initializer_list<std::string_view> products, uint32_t length)
{
    Record chunk{32 + 144 * products.size()};
    chunk.text(0, "fpgastart").text(9, std::to_string(length));
    size_t at = 32;
    for (const std::string_view product : products) {
        chunk.text(at, product).text(at + 128, "pcie");
        at += 144;
    }
    return chunk;
}

int write(ByteView chunk)
{
    return KEL_fpgaFlashWrite(chunk.data(), static_cast<int>(chunk.size()));
}

int writeFpn(ByteView data, uint32_t offset)
{
    return KEL_fpgaFPNFlashWrite(data.data(), static_cast<int>(data.size()), offset);
}

Bytes erased(size_t size)
{
    return Bytes(size, 0xff);
}

} // namespace

TEST(FpgaFlash, WritesTheImageForThisProductWithItsFirstBlockLast)
{
    const Board board = Board::ipCamera();
    FpgaFlash& flash = board.part<FpgaFlash>();
    board.boot();
    Node& node = board.node(kFpgaFlashNode);
    const Bytes image = noise(4 * kBlock);

    ASSERT_EQ(KEL_fpgaFlashOpen(), 0);
    EXPECT_THAT(board.node(kFpgaPcieNode).calls(), ElementsAre(Call{0xc0047306}));
    EXPECT_THAT(node.calls(), ElementsAre(Call{0xc0046501}, Call{0xc004650b}));
    const Bytes first = header({"DEMO-OTHER", kProduct}, 4 * kBlock - 100);
    EXPECT_EQ(write(first), static_cast<int>(first.size()));
    EXPECT_EQ(board.logged("Match the FPGA bin  IMG len = 16284"), 1);
    EXPECT_EQ(board.logged("FPGA check pcie:DEMO-OTHER"), 1);

    EXPECT_EQ(write(slice(image, 0, 3 * kBlock)), static_cast<int>(3 * kBlock));
    EXPECT_THAT(flash.changes(), ElementsAre("erase 0", "erase 1", "write 1", "erase 2", "write 2", "write 0"));
    EXPECT_EQ(write(slice(image, 3 * kBlock, kBlock)), static_cast<int>(kBlock)) << "written whole past the length";
    EXPECT_EQ(flash.contents(0, 4 * kBlock), image);
    EXPECT_EQ(write(noise(kBlock, 2)), static_cast<int>(kBlock)) << "beyond the image";
    EXPECT_EQ(flash.contents(4 * kBlock, kBlock), erased(kBlock));

    Bytes back(4 * kBlock);
    EXPECT_EQ(KEL_fpgaFlshRead(back.data(), static_cast<int>(back.size()), 0), static_cast<int>(back.size()));
    EXPECT_EQ(back, image);

    node.forgetCalls();
    EXPECT_EQ(KEL_fpgaFlashClose(), 0);
    EXPECT_THAT(node.calls(), ElementsAre(Call{0xc0046502}));
    EXPECT_EQ(board.node(kFpgaPcieNode).calls().back(), Call{0xc0047307});
    EXPECT_EQ(write(image), -1);
    EXPECT_EQ(board.logged("fd not open"), 1);
}

TEST(FpgaFlash, TakesAnImageForOtherProductsWithoutWritingIt)
{
    const Board board = Board::ipCamera();
    FpgaFlash& flash = board.part<FpgaFlash>();
    board.boot();

    ASSERT_EQ(KEL_fpgaFlashOpen(), 0);
    const Bytes cut = slice(header({kProduct}, 8192), 0, 40);
    EXPECT_EQ(write(cut), 40) << "an entry cut off by the chunk's end is no entry";
    Bytes unlabelled = header({kProduct}, 8192);
    unlabelled[160] = 'x';
    EXPECT_EQ(write(unlabelled), static_cast<int>(unlabelled.size()));
    EXPECT_EQ(write(text("not an image")), 12);
    const Bytes others = header({"DEMO-OTHER", "DEMO-IP-CAMERA2"}, 8192);
    EXPECT_EQ(write(others), static_cast<int>(others.size()));
    for (int chunk = 0; chunk < 2; ++chunk)
        EXPECT_EQ(write(noise(kBlock, chunk)), static_cast<int>(kBlock));
    EXPECT_THAT(flash.changes(), IsEmpty());
    EXPECT_EQ(board.logged("Match the FPGA bin"), 0);
}

TEST(FpgaFlash, RewritesOnlyTheBlocksThatDiffer)
{
    const Board board = Board::ipCamera();
    FpgaFlash& flash = board.part<FpgaFlash>();
    Bytes data = noise(4 * kBlock);
    flash.preset(16 * kBlock, data);
    board.boot();
    ASSERT_EQ(KEL_fpgaFPNFlashOpen(), 0);

    EXPECT_EQ(writeFpn(data, 16 * kBlock), static_cast<int>(data.size()));
    EXPECT_THAT(flash.changes(), IsEmpty());
    data[2 * kBlock + 1000] ^= 1;
    EXPECT_EQ(writeFpn(data, 16 * kBlock), static_cast<int>(data.size()));
    EXPECT_THAT(flash.changes(), ElementsAre("erase 18", "write 18"));
    EXPECT_EQ(flash.contents(16 * kBlock, data.size()), data);
}

TEST(FpgaFlash, KeepsTheRestOfABlockThatAWriteStartsInside)
{
    const Board board = Board::ipCamera();
    FpgaFlash& flash = board.part<FpgaFlash>();
    const Bytes old = noise(2 * kBlock);
    flash.preset(kBlock, old);
    board.boot();
    ASSERT_EQ(KEL_fpgaFPNFlashOpen(), 0);

    const Bytes data = noise(kBlock, 3);
    EXPECT_EQ(writeFpn(data, kBlock + 2 * kPage), static_cast<int>(kBlock));
    EXPECT_EQ(flash.contents(kBlock, 2 * kPage), slice(old, 0, 2 * kPage));
    EXPECT_EQ(flash.contents(kBlock + 2 * kPage, kBlock), data);
    EXPECT_EQ(flash.contents(3 * kBlock, kBlock), erased(kBlock));
    EXPECT_EQ(flash.contents(0, kBlock), erased(kBlock)) << "nothing before the block";

    flash.changes();
    EXPECT_EQ(writeFpn(data, kBlock + 1), -1);
    EXPECT_EQ(board.logged("address doesn't align 0x100, pAddr = 0x1001"), 1);
}

TEST(FpgaFlash, AnInterruptedWriteFromTheStartLeavesTheFirstBlockBlank)
{
    const Board board = Board::ipCamera();
    FpgaFlash& flash = board.part<FpgaFlash>();
    flash.preset(0, noise(kBlock, 9));
    flash.failWriteAt(2 * kBlock + kPage);
    board.boot();
    ASSERT_EQ(KEL_fpgaFPNFlashOpen(), 0);

    const Bytes data = noise(3 * kBlock);
    EXPECT_EQ(writeFpn(data, 0), static_cast<int>(kBlock)) << "only block 1 is known to be written";
    EXPECT_EQ(flash.contents(0, kBlock), erased(kBlock));
    EXPECT_EQ(board.logged("write error"), 1);
}

TEST(FpgaFlash, ReportsAFailedEraseOfTheFirstBlock)
{
    const Board board = Board::ipCamera();
    // Block 1 holds its data already, so that only the erase of block 0 is asked for.
    const Bytes data = noise(2 * kBlock);
    board.part<FpgaFlash>().preset(kBlock, slice(data, kBlock, kBlock));
    board.boot();
    ASSERT_EQ(KEL_fpgaFPNFlashOpen(), 0);
    board.node(kFpgaFlashNode).refuse(0xc0046508);

    EXPECT_EQ(writeFpn(data, 0), 0);
    EXPECT_EQ(board.logged("erase error"), 1);
}

TEST(FpgaFlash, ReadsNoMoreThanTheCallerAsked)
{
    const Board board = Board::ipCamera();
    const Bytes data = noise(2 * kBlock);
    board.part<FpgaFlash>().preset(4096, data);
    board.boot();

    Bytes back(5000 + 1, 0xa5);
    EXPECT_EQ(KEL_fpgaFlshRead(back.data(), 5000, 4096), -1) << "not open";
    ASSERT_EQ(KEL_fpgaFPNFlashOpen(), 0);
    EXPECT_EQ(KEL_fpgaFlshRead(back.data(), 5000, 4096), 5000);
    EXPECT_EQ(slice(back, 0, 5000), slice(data, 0, 5000));
    EXPECT_EQ(back[5000], 0xa5);
    EXPECT_EQ(KEL_fpgaFlshRead(back.data(), 5000, 256), -1);
    EXPECT_EQ(KEL_fpgaFlshRead(back.data(), 0, 4096), 0);

    back.assign(300 + 1, 0xa5);
    EXPECT_EQ(KEL_fpgaFPNFlashRead(back.data(), 300, 4096 + 256), 300);
    EXPECT_EQ(slice(back, 0, 300), slice(data, 256, 300));
    EXPECT_EQ(back[300], 0xa5);
    EXPECT_EQ(KEL_fpgaFPNFlashRead(back.data(), 300, 4096 + 100), -1);
}

TEST(FpgaFlash, DescribesItselfAndSetsItsWriteProtection)
{
    const Board board = Board::ipCamera();
    board.boot();
    Node& node = board.node(kFpgaFlashNode);

    EXPECT_EQ(KEL_fpgaFPNFlashWRSet(1), -1) << "not open";
    EXPECT_EQ(KEL_fpgaFPNFlashClose(), -1) << "not open";
    FpgaFlashCaps caps{};
    ASSERT_EQ(KEL_fpgaGetCaps(&caps), 0) << "opens the flash";
    EXPECT_EQ(bytesOf(caps), words({0xef4016, FpgaFlash::kSize, kBlock}));
    node.accept(0xc004650f, 4);
    EXPECT_EQ(KEL_fpgaFPNFlashWRSet(1), 0);
    EXPECT_EQ(KEL_fpgaFPNFlashWRSet(0), 0);
    EXPECT_THAT(node.calls(0xc004650f), ElementsAre(words({1}), words({0})));
    node.refuse(0xc004650f);
    EXPECT_EQ(KEL_fpgaFPNFlashWRSet(1), -1);
    EXPECT_EQ(KEL_fpgaFPNFlashClose(), 0);

    node.refuse(0xc004650b);
    EXPECT_EQ(KEL_fpgaFlashOpen(), -1);
    EXPECT_EQ(board.logged("open Protect failed"), 1);
    EXPECT_EQ(KEL_fpgaFPNFlashWRSet(1), -1) << "a failed open closes the flash";
}
