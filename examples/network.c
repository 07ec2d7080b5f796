/* Gives the camera's eth0 an address and a gateway, and reads them back after a reboot.
 *
 *   network set ADDRESS NETMASK GATEWAY   applies them and stores them
 *   network show                          after a reboot: what is stored (the library applies none of it at load) */
#include <kel/net.h>

#include <stdio.h>
#include <string.h>

enum { TEXT_SIZE = 16 };

static const char INTERFACE[] = "eth0";

static int set(const char *address, const char *netmask, const char *gateway)
{
    if (NetSetHostIPEx(INTERFACE, address, netmask) != 0 || NetSetGatewayEx(INTERFACE, gateway) != 0) {
        fprintf(stderr, "%s refused %s/%s through %s\n", INTERFACE, address, netmask, gateway);
        return 1;
    }
    char live[TEXT_SIZE], liveNetmask[TEXT_SIZE];
    if (NET_getRealHostIP(INTERFACE, live, sizeof live, liveNetmask, sizeof liveNetmask) != 0)
        return 1;
    printf("%s has %s/%s now, and its gateway is %s\n", INTERFACE, live, liveNetmask, gateway);
    return 0;
}

static int show(void)
{
    char address[TEXT_SIZE], netmask[TEXT_SIZE], gateway[TEXT_SIZE];
    if (NetGetHostIPEx(INTERFACE, address, sizeof address, netmask, sizeof netmask) != 0 ||
        NetGetGatewayEx(INTERFACE, gateway, sizeof gateway) != 0)
        return 1;
    printf("%s has %s/%s stored, and its gateway %s\n", INTERFACE, address, netmask, gateway);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "set") == 0)
        return set(argv[2], argv[3], argv[4]);
    if (argc == 2 && strcmp(argv[1], "show") == 0)
        return show();
    fprintf(stderr, "usage: %s set ADDRESS NETMASK GATEWAY | show\n", argv[0]);
    return 2;
}
