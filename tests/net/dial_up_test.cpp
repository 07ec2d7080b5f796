#include "sim/net/programs.h"
#include "tests/net/net_test.h"

#include <sys/stat.h>

using testing::UnorderedElementsAre;

namespace {

constexpr char kDdns[] = "/mnt/mtd/Config/ddns-server";
constexpr char kPapSecrets[] = "/mnt/mtd/Config/ppp/pap-secrets";
constexpr char kPppoeEnable[] = "/mnt/mtd/Config/ppp/pppoe-enable";

Board dialUpCamera()
{
    const Board board = camera();
    board.makeFolder("/mnt/mtd/Config/ppp");
    return board;
}

mode_t modeOf(const Board& board, const char* file)
{
    struct stat status {};
    return stat(board.path(file).c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

/// The net interface object of eth0, released at the end of the scope.
struct Eth0Object {
    NetInterface* object = nullptr;
    Eth0Object()
    {
        NetInterfaceDesc desc{"eth0"};
        EXPECT_EQ(createNetInterface(&desc, &object), 0);
    }
    ~Eth0Object() { object->release(object); }
    int telnet(uint8_t enable) const { return object->setTelnet(object, &enable); }
    int ssh(uint8_t enable) const { return object->setSSH(object, &enable); }
};

} // namespace

TEST(NetDdns, WritesFourLinesAndReadsLongTextsWhole)
{
    const Board board = dialUpCamera();
    board.boot();

    NetDdnsConfig config{};
    config.word1 = 3;
    const std::string server(95, 's');
    const std::string user(31, 'u');
    memcpy(config.text1, server.data(), server.size());
    memcpy(config.text2, user.data(), user.size());
    config.word2 = -7;
    ASSERT_EQ(NetSetDDNSConfig(&config), 0);
    EXPECT_EQ(board.readFile(kDdns), "3\n" + user + "\n" + server + "\n-7");

    NetDdnsConfig read{};
    memset(&read, 'x', sizeof read);
    ASSERT_EQ(NetGetDDNSConfig(&read), 0);
    EXPECT_EQ(read.word1, 3);
    EXPECT_EQ(str(read.text1), server);
    EXPECT_EQ(str(read.text2), user);
    EXPECT_EQ(read.word2, -7);

    // A line longer than its field is cut, and the rest does not become the next field.
    board.writeFile(kDdns, "1\n" + std::string(40, 'a') + "\nhost\n2");
    ASSERT_EQ(NetGetDDNSConfig(&read), 0);
    EXPECT_EQ(str(read.text2), std::string(31, 'a'));
    EXPECT_EQ(str(read.text1), "host");
    EXPECT_EQ(read.word2, 2);

    memcpy(config.text2, "me\n9", 5);
    EXPECT_EQ(NetSetDDNSConfig(&config), -1);
    EXPECT_EQ(board.readFile(kDdns), "1\n" + std::string(40, 'a') + "\nhost\n2");
    EXPECT_EQ(NetSetDDNSConfig(nullptr), -1);
    EXPECT_EQ(NetGetDDNSConfig(nullptr), -1);
}

TEST(NetPppoe, KeepsTheAccountForItsOwnerOnly)
{
    const Board board = dialUpCamera();
    // A file from an older firmware that others could read.
    board.writeFile(kPapSecrets, "old\nsecret\n");
    chmod(board.path(kPapSecrets).c_str(), 0644);
    board.boot();

    NetPppoeConfig config{.enable = 1, .user = "camera", .password = "pa55word"};
    ASSERT_EQ(NetSetPPPoEConfig(&config), 0);
    EXPECT_EQ(config.enable, 1);
    EXPECT_EQ(board.readFile(kPapSecrets), "camera\npa55word\n");
    EXPECT_EQ(modeOf(board, kPapSecrets), 0600U);
    EXPECT_EQ(board.readFile(kPppoeEnable), "0\n");
    EXPECT_EQ(board.logged("pa55word"), 0);

    NetPppoeConfig read{};
    memset(&read, 'x', sizeof read);
    ASSERT_EQ(NetGetPPPoEConfig(&read), 0);
    EXPECT_EQ(read.enable, 1);
    EXPECT_EQ(str(read.user), "camera");
    EXPECT_EQ(str(read.password), "pa55word");

    board.writeFile(kPppoeEnable, "1\n");
    ASSERT_EQ(NetGetPPPoEConfig(&read), 0);
    EXPECT_EQ(read.enable, 0);

    NetPppoeConfig forged{.enable = 0, .user = "camera\nroot", .password = "x"};
    EXPECT_EQ(NetSetPPPoEConfig(&forged), -1);
    EXPECT_EQ(board.readFile(kPapSecrets), "camera\npa55word\n");

    board.remove(kPapSecrets);
    EXPECT_EQ(NetGetPPPoEConfig(&read), -1);
}

TEST(NetDialIp, ReadsTheFirstLine)
{
    const Board board = dialUpCamera();
    board.boot();

    char address[32] = "";
    EXPECT_EQ(NetGetDialIpAddress(address), -1);
    board.writeFile("/mnt/mtd/Config/dial-ip", "10.64.0.9\nrest\n");
    EXPECT_EQ(NetGetDialIpAddress(address), 0);
    EXPECT_EQ(str(address), "10.64.0.9");
}

TEST(NetTelnet, StartsAndStopsTheDaemonWithoutAShell)
{
    const Board board = camera();
    addRecordingProgram(board, "/sbin/telnetd");
    // killall finds nothing to stop: still no failure.
    addRecordingProgram(board, "/bin/killall", 1);
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(eth0.telnet(1), 0);
    ASSERT_TRUE(waitForRun(board, "telnetd "));
    EXPECT_EQ(eth0.telnet(0), 0);
    EXPECT_EQ(eth0.telnet(0xFE), 0);
    EXPECT_THAT(programRuns(board), ElementsAre("telnetd ", "killall telnetd", "killall telnetd"));

    EXPECT_EQ(eth0.object->setTelnet(nullptr, nullptr), -1);
    EXPECT_EQ(board.logged("telnet set fail!"), 1);
}

TEST(NetTelnet, FailsWhenTheProgramCannotStart)
{
    const Board board = camera();
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(eth0.telnet(1), -1);
    EXPECT_EQ(board.logged("telnetd is not exist!"), 1);
    // Present, but not a program.
    board.writeFile("/sbin/telnetd", "not a program");
    EXPECT_EQ(eth0.telnet(1), -1);
    EXPECT_EQ(board.logged("the telnetd command not find in sbin dir"), 1);
}

TEST(NetSsh, FallsBackToStartingAndKillingTheProcesses)
{
    const Board board = camera();
    addRecordingProgram(board, "/usr/local/sbin/sshd");
    addRecordingProgram(board, "/bin/kill");
    // Two sshd processes and one other, as /proc lists them.
    board.writeFile("/proc/4001/comm", "sshd\n");
    board.writeFile("/proc/4002/comm", "telnetd\n");
    board.writeFile("/proc/4003/comm", "sshd-session\n");
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(eth0.ssh(0), 0);
    EXPECT_THAT(programRuns(board), UnorderedElementsAre("kill 4001", "kill 4003"));
    EXPECT_EQ(board.logged("sshd pid = 4001"), 1);
    EXPECT_EQ(board.logged("can not find librpc"), 2);

    EXPECT_EQ(eth0.ssh(1), 0);
    EXPECT_EQ(board.logged("can not find librpc"), 3);
    EXPECT_TRUE(waitForRun(board, "sshd "));
}

TEST(NetSsh, FailsWhenNeitherPathCanActAndStaysQuietWhenNothingRuns)
{
    const Board board = camera();
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(eth0.ssh(1), -1);
    // Nothing to stop is no failure.
    EXPECT_EQ(eth0.ssh(0), 0);
    EXPECT_EQ(eth0.object->setSSH(nullptr, nullptr), -1);
    EXPECT_EQ(board.logged("SSH set fail!"), 1);
}

TEST(NetSsh, FailsWhenAnSshdCannotBeSignalled)
{
    const Board board = camera();
    board.writeFile("/proc/4001/comm", "sshd\n");
    addRecordingProgram(board, "/bin/kill");
    board.remove("/bin/kill");
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(kill_SSHD(), -1);
    EXPECT_EQ(eth0.ssh(0), -1);
    EXPECT_EQ(board.logged("the kill command not find in bin dir"), 2);
}

TEST(NetSsh, GoesThroughTheRemoteCallServiceFirst)
{
    const Board board = camera();
    addRemoteCallLibrary(board);
    addRecordingProgram(board, "/usr/local/sbin/sshd");
    addRecordingProgram(board, "/bin/kill");
    board.writeFile("/proc/4001/comm", "sshd\n");
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(eth0.ssh(1), 0);
    EXPECT_EQ(eth0.ssh(0), 0);
    EXPECT_THAT(programRuns(board), ElementsAre("rpc /usr/local/sbin/sshd & 0", "rpc kill 4001 1"));

    // A service that refuses leaves the processes to the library.
    refuseRemoteCalls(board, true);
    EXPECT_EQ(invoke_rpc("kill", "4001", 1), -1);
    EXPECT_EQ(board.logged("excuting command error"), 1);
    EXPECT_EQ(eth0.ssh(0), 0);
    EXPECT_EQ(programRuns(board).back(), "kill 4001");
    EXPECT_EQ(eth0.ssh(1), 0);
    EXPECT_TRUE(waitForRun(board, "sshd "));
}
