/* Asks the Wi-Fi collector module to collect, then prints the devices it heard and whether its USB link is up. */
#include <kel/wifi_collector.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    const int desc = 0;
    MacSearcher *searcher = NULL;
    if (createMacSearcher(&desc, &searcher) != 0) {
        fputs("no Wi-Fi collector on this board\n", stderr);
        return 1;
    }
    if (searcher->setCollectionChain(searcher, 5, 0) != 0) {
        fputs("the module did not take the collect chain\n", stderr);
        searcher->release(searcher);
        return 1;
    }
    /* The module reports through the collector's receive thread. */
    sleep(1);

    WifiDevMacInfo *table = calloc(WIFI_MAC_RECORDS, sizeof *table);
    uint32_t count = 0;
    if (!table || searcher->getMacInfo(searcher, table, &count) != 0) {
        free(table);
        searcher->release(searcher);
        return 1;
    }
    printf("%u device(s) heard\n", count);
    for (uint32_t i = 0; i < count; ++i)
        printf("  %s (%s)\n", table[i].mac, table[i].text);
    free(table);

    int32_t status = 0;
    if (searcher->getMacStatus(searcher, &status) == 0)
        printf("USB link %s\n", status == 0 ? "up" : "down");
    searcher->release(searcher);
    return 0;
}
