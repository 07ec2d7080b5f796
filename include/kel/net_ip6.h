/** @file
 *  The IPv6 settings of eth0, eth1, eth2, wlan0, wlan1, ppp0 and ppp1: address, prefix length, gateway and default
 *  interface, stored in three copies (/mnt/mtd/Config/networkip6NAME, /mnt/backup/Config/networkip6NAME and
 *  /mnt/mtd/net/networkip6NAME, where eth0's NAME is empty and eth1's is "1"), the IPv6 name servers of
 *  /mnt/mtd/Config/resolv.conf, per-interface IPv6 routes and the link-local address. Unless a function says otherwise
 *  it gives 0 or -1, logs its failures and takes no lock: callers serialise writers of one interface's settings.
 *  Any thread may call them. None waits for more than the kernel's answer and its own file writes; the resolver-file
 *  writers also wait for the resolver file's mutex and flush the file to storage. */
#ifndef KEL_NET_IP6_H
#define KEL_NET_IP6_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The attributes of the IPv6 settings files. */
typedef enum EthAttrType6 {
    ETH_ATTR6_HOSTIP = 0,
    ETH_ATTR6_SUBPREFIX = 1, /**< The prefix length, decimal text. */
    ETH_ATTR6_GATEWAYIP = 2,
    ETH_ATTR6_PRIO = 3,    /**< "0" on the default interface, "1" on the others. */
    ETH_ATTR6_WORKMODE = 4 /**< Kept for the applications. */
} EthAttrType6;

/** "64", the prefix length stored for an address set without one. */
KEL_API extern const char *DefaultRefixlen;

/** @return 0 for an IPv6 interface name or "lo", else -1. */
KEL_API int NetWorkValidEthName(const char *name);
/** The path of a copy (0 Config, 1 Backup, 2 Net) of an interface's settings. @param path at least 128 bytes. */
KEL_API int NetWorkGetConfigFileName6(const char *name, char *path, int copy);
/** The key of an attribute type. */
KEL_API int NetWorkGetKeyNameFromType(int type, char *key);
/** Reads the value of the first line that holds the key. @return 0, -1, or -2 when the file does not exist. */
KEL_API int NetWorkGetConfig(const char *path, const char *key, char *value, int size);
/** Stores "key = value" in one file, keeping the other known keys. A key or value with a blank or a line feed, or of
 *  more than 63 characters, is refused. */
KEL_API int NetWorkSetConfig6(const char *path, const char *key, const char *value);
/** Stores an attribute in all three copies; a failed copy does not stop the others but gives -1. */
KEL_API int NetWorkSaveAttributes(const char *name, int type, const char *value);

/** @{ */
/** The stored address and prefix length of an interface, or of eth0, from the first copy that holds them. */
KEL_API int NetGetHostIPEx6(const char *name, char *address, int addressSize, char *prefix, int prefixSize);
KEL_API int NetGetHostIP6(char *address, int addressSize, char *prefix, int prefixSize);
/** @} */
/** @{ */
/** Replaces the stored address of an interface, or of eth0, in the kernel by the new one and stores it; an
 *  address that the kernel refuses is still stored. @param prefix decimal text up to 128, or null for 64. */
KEL_API int NetSetHostIPEx6(const char *name, const char *address, const char *prefix);
KEL_API int NetSetHostIP6(const char *address, const char *prefix);
/** @} */
/** @{ */
/** The stored gateway of an interface, or of eth0, from the first copy that holds it. */
KEL_API int NetGetGatewayEx6(const char *name, char *gateway, int size);
KEL_API int NetGetGateway6(char *gateway, int size);
/** @} */
/** @{ */
/** Replaces the IPv6 default routes by one through the gateway of an interface, or of eth0 (unless routes are
 *  disabled), then stores it. When
 *  the kernel refuses the new route, the old default routes are put back and nothing is stored. */
KEL_API int NetSetGatewayEx6(const char *name, const char *gateway);
KEL_API int NetSetGateway6(const char *gateway);
/** @} */
/** Writes the IPv6 name servers as lines 3 and 4 of the resolver file, keeping lines 1 and 2, under the resolver
 *  file's mutex. */
KEL_API int NetSetDNSAddressip6(const char *first, const char *second);
/** Reads lines 3 and 4 of the resolver file; one blank each when the file is absent.
 *  @param length the size of each output. */
KEL_API int NetGetDNSAddressip6(char *first, int length, char *second);
/** "fe80::" and the interface identifier formed from the MAC, with "/64". */
KEL_API int GetLinkLocalAddress(const char *name, char *out, int size);

/** Adds (any action but 2) or deletes (2) a device route of the interface; target "default" or an address.
 *  @return 0, -1, or 0 without a name or target. */
KEL_API int setRoute6(int action, const char *name, const char *target, int prefixLength);
/** Deletes every IPv6 route of the interface but the default route. @return 0. */
KEL_API int delRouteTable6(const char *name);
/** Adds a device route of the interface, as setRoute6() does. @return 0; -1 when refused; 0 without a name or target,
 *  or for a negative prefix length. */
KEL_API int NetAddRouteEth6(const char *name, const char *target, int prefixLength);
/** With a null target and a prefix length below 1, deletes the interface's table. */
KEL_API int NetDelRouteEth6(const char *name, const char *target, int prefixLength);
/** Marks an interface as the default one for IPv6 in the settings of every listed IPv6 interface. */
KEL_API int NetSetDefaultEth6(const char *name);
/** The default IPv6 interface's name. */
KEL_API int NetGetDefaultEth6(char *name);

KEL_END_DECLS

#endif
