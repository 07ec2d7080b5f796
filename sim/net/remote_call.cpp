// The host's remote-call library as the board stands it in: it records each call beside the stand-in programs' runs,
// and refuses while /var/tmp/rpc-refuses exists.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int RPC_invoke(const char* command, const char* argument,
                                                                 uint32_t flag)
{
    FILE* runs = fopen("/var/tmp/program-runs", "ae");
    if (runs) {
        fprintf(runs, "rpc %s %s %u\n", command ? command : "-", argument ? argument : "-", flag);
        fclose(runs);
    }
    return access("/var/tmp/rpc-refuses", F_OK) == 0 ? -1 : 0;
}
