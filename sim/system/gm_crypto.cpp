#include "sim/system/gm_crypto.h"

#include "sim/net/programs.h"
#include "sim/sandbox.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace sim {

void addGmCryptoLibrary(const Board& board, const std::string& path, bool whole)
{
    // The steps below delete whatever stands at `path`, so they must not run outside the sandbox.
    if (!inSandbox())
        fatal("libraries are put only into a board of the sandbox");
    makeOwnFolder(board, fs::path{path}.parent_path().string());
    // create_symlink() fails on an existing name, so the old entry goes first.
    board.remove(path);
    fs::create_symlink(std::string{kBuildFolder} + "/standins/" + (whole ? "libkelgm.so" : "libkelgmpart.so"),
                       board.path(path));
}

void listUsbDevice(const Board& board, const std::string& vendorProductRelease)
{
    // A missing list counts as empty, and calls add up: two calls leave two entries.
    const std::string list = board.exists("/proc/bus/usb/devices") ? board.readFile("/proc/bus/usb/devices") : "";
    board.writeFile("/proc/bus/usb/devices", list +
                                                 "T:  Bus=01 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  2 Spd=480 MxCh= 0\n"
                                                 "P:  " +
                                                 vendorProductRelease +
                                                 "\n"
                                                 "S:  Manufacturer=Module\n");
}

void insertSdCard(const Board& board, const std::string& name, const std::string& cid)
{
    const std::string card = "/sys/devices/platform/mmc/" + name;
    board.makeFolder(card + "/block");
    board.writeFile(card + "/cid", cid + "\n");
    board.writeFile(card + "/type", "SD\n");
    board.makeFolder("/sys/bus/mmc/devices");
    // Relative links, as sysfs makes them, so that they hold in the board's root.
    fs::create_symlink("../../../devices/platform/mmc/" + name, board.path("/sys/bus/mmc/devices/" + name));
    // Four steps up from /sys/devices/platform/mmc/NAME lead to /sys; a change of the card's depth
    // must change both links.
    fs::create_symlink("../../../../bus/mmc", board.path(card + "/subsystem"));
}

} // namespace sim
