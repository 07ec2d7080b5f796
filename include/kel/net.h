/** @file
 *  The network configuration: the interface list, the IPv4 settings files, the copy of eth0's settings in RTC SRAM,
 *  the net interface object and the IPv4 address, netmask, gateway and default interface.
 *
 *  Every interface keeps its settings in a key/value text file, /mnt/mtd/Config/NAME with a backup copy in
 *  /mnt/backup/Config/NAME; eth0's address, netmask and gateway have a third copy in RTC SRAM. The setters apply a
 *  value to the kernel first and store it afterwards; the library applies nothing at load. Unless a function says
 *  otherwise it gives 0 or -1, logs its failures, takes no lock of its own and may be called from any thread.
 *
 *  A query reads the kernel or the settings files and waits for nothing else. A store takes the settings file's
 *  lock, which another process may hold, writes the file through and syncs the file systems; storing eth0's address,
 *  netmask or gateway also hands it to the two-board link, which on a two-sensor master waits for the slave board
 *  (see two_board.h). A function that runs a program (bridges, killall) waits until it ends; one that starts a daemon
 *  (telnetd, sshd) waits until it runs. */
#ifndef KEL_NET_H
#define KEL_NET_H

#include <kel/api.h>
#include <kel/net_route.h>

#include <stdio.h>

KEL_BEGIN_DECLS

/** The most interfaces that the lists hold. */
#define NET_MAX_DEVICES 10

/** The settings index of an interface, from EthNameValid(): which settings file it uses. */
typedef enum EthIndex {
    ETH_INDEX_ETH0 = 0, /**< eth0, lo, and names with PEX, intranet or eth0:lan */
    ETH_INDEX_ETH1 = 1,
    ETH_INDEX_ETH2 = 2,
    ETH_INDEX_PPP_MOBILE = 3, /**< ppp5 and above */
    ETH_INDEX_PPPOE = 4,      /**< ppp0, while routes are disabled */
    ETH_INDEX_LTE0 = 5,
    ETH_INDEX_BR0 = 6,
    ETH_INDEX_WLAN1 = 7,
    ETH_INDEX_PPPOE1 = 8, /**< ppp1, while routes are disabled */
    ETH_INDEX_COUNT = 9
} EthIndex;

/** The attributes of the settings files. Types 4 and 5 have no key. */
typedef enum EthAttrType {
    ETH_ATTR_HOSTIP = 0,
    ETH_ATTR_SUBMASK = 1,
    ETH_ATTR_GATEWAYIP = 2,
    ETH_ATTR_PRIO = 3, /**< "0" on the default interface, "1" on the others. */
    ETH_ATTR_BRIDGEEDED = 6,
    ETH_ATTR_BRIDGENAME = 7
} EthAttrType;

/** An interface of NetGetEthDevice(). */
typedef struct NetDevice {
    uint8_t used;  /**< 1 for a listed interface. */
    uint8_t kind;  /**< 0 wired (eth, ppp0, ppp1, br), 1 wireless or mobile (Wi-Fi eth2, ppp5 to ppp8, lte, wlan). */
    uint8_t extra; /**< The low byte of the Wi-Fi configuration for the Wi-Fi eth2, else 0. */
    uint8_t reserved[5];
    char name[32];
} NetDevice;

/** An interface of getNetInterfaceList(). */
typedef struct NetInterfaceInfo {
    char name[32];
    uint8_t used;
    uint8_t kind;
    uint8_t reserved0[7];
    uint8_t extra;
    uint8_t longPoe; /**< The low byte of NET_supportLongPoe()'s word, the same in every entry. */
    uint8_t reserved1;
    uint32_t stp; /**< 1 when the board has an STP switch. */
    uint8_t reserved2[80];
} NetInterfaceInfo;

/** The network module's state, made by KEL_netInit() and kept until the process ends. */
typedef struct NetModule {
    NetDevice devices[NET_MAX_DEVICES]; /**< eth devices found at start-up, by their number. */
    FILE *procNetDev;                   /**< Kept open for the later scans. */
    int32_t netNum;                     /**< The number of eth devices recorded. */
    uint32_t wifiPresent;               /**< 1 when the Wi-Fi configuration was read at start-up. */
    uint16_t wifiConfig;
    uint16_t skipSlaveEth1; /**< Non-zero when eth1 belongs to the slave chip and is not listed. */
    void *hMcu;             /**< The MCU handle for the link status, or null. */
} NetModule;

/** Null until KEL_netInit() has succeeded. */
KEL_API extern NetModule *gpNetObj;

/** The Wi-Fi configuration record of the misc device. */
typedef struct NetWifiCfg {
    uint8_t reserved0[10];
    uint16_t config;    /**< The Wi-Fi configuration, valid while configIgnored is 0. */
    uint16_t wpsViaMcu; /**< 0xFFFF when the WPS push button is reported by the MCU link. */
    uint8_t reserved1[4];
    uint16_t configIgnored;
} NetWifiCfg;

/** Builds gpNetObj: the eth devices of /proc/net/dev, the Wi-Fi configuration and the MCU handle. Start-up only.
 *  @return 0, or -1 when /proc/net/dev cannot be read or memory is short. */
KEL_API int KEL_netInit(void);
/** Releases the MCU handle; the rest stays. @return the release's result, or 0 without a handle. */
KEL_API int KEL_netDeInit(void);

/** Reads the long-PoE capability word (non-zero: supported). */
KEL_API int NET_supportLongPoe(uint32_t *capability);
/** Lists the eth devices found at start-up, then the Wi-Fi eth2, ppp, lte, br and wlan interfaces present now.
 *  Fields that an entry does not use keep what the caller's list held: clear it first. Thread-safe.
 *  @param max at most 10. @return the number of entries written, or -1. */
KEL_API int NetGetEthDevice(NetDevice *list, int32_t max);
/** Writes the names of the eth interfaces and of ppp5 to ppp8, each followed by "::", and their number.
 *  Without /proc/net/dev, "eth0" and 1. @param length at least 10. */
KEL_API int NetGetEthName(char *buffer, int32_t length, int32_t *count);
/** Fills up to *number entries (at most 10) and sets *number to the count. */
KEL_API int getNetInterfaceList(NetInterfaceInfo *list, int32_t *number);
/** The EthIndex of an interface name, or -1. @param caller names the caller in the log line of a null name. */
KEL_API int EthNameValid(const char *name, const char *caller);
/** Reads the misc device's Wi-Fi configuration record. */
KEL_API int Net_getWifiCfg(NetWifiCfg *cfg);
/** @return 0 when a WPS reset is pending, -1 when none is or the request failed. */
KEL_API int KEL_checkWpsReset(void);
/** @return the WPS push-button state, 0 when there is none or on failure. */
KEL_API int WLanCheckPbc(void);

/** Writes the primary settings file of an EthIndex, /mnt/mtd/Config/NAME, into the buffer.
 *  @return the EthIndex, or -1 for an unknown index or a buffer that the path does not fit. */
KEL_API int GetFileName(int ethIndex, char *buffer, int length);
/** Writes an attribute's key. @return 0, or -1 for a type without key or a buffer that it does not fit. */
KEL_API int FormParamName(int type, char *buffer, int length);
/** Stores "key = value" in one settings file; a file that holds the value already is not written. Other lines stay.
 *  @return 0, or -1 when the file could not be written or the value holds a line feed. */
KEL_API int save_Attr_file(const char *path, const char *key, const char *value);
/** Stores an attribute in both copies and, for eth0's address, netmask and gateway, in RTC SRAM and on the peer
 *  board. @return 0, or -1 when no copy was written or the RTC SRAM refused it. */
KEL_API int SaveEthAttrInFile(int ethIndex, const char *path, int type, const char *value);
/** Stores an attribute of an interface. A null value stores nothing and gives 0.
 *  @return 0, -1, or EthNameValid()'s negative result. */
KEL_API int SaveEthAttr(const char *name, int type, const char *value);
/** Reads a stored attribute: the DHCP lease (eth0 and eth2), the primary copy, the backup copy, the built-in default,
 *  and for eth0's address, netmask and gateway the RTC SRAM copy. @param length at least 16.
 *  @return 0; -1 for eth0 with a default other than address, netmask or gateway, which stays in the buffer. */
KEL_API int GetEthAttr(const char *name, int type, char *buffer, int length);
/** Reads the DHCP lease's address (type 0), netmask (1) or gateway (2) from a settings file, when it holds one. */
KEL_API int GetIPFromDhcp(const char *path, int type, char *buffer, int length);
/** Writes an address in network byte order as dotted text into a buffer of at least 16 bytes. @return the buffer. */
KEL_API char *IP2Str(uint32_t address, char *buffer);
/** Reads dotted text into an address in network byte order, keeping the low 8 bits of each number. Null gives 0. */
KEL_API uint32_t string_to_ip(const char *text);
/** strtoul() in base 0 (a prefix chooses 16, 8 or 10), 16 (with an optional "0x") or any other. */
KEL_API unsigned long simple_strtoul(const char *text, char **end, unsigned base);

/** @return 0 when eth0's copy in RTC SRAM matches its check word, else -1. */
KEL_API int NET_checkIpCrc(void);
/** Stores a new check word over eth0's copy in RTC SRAM. */
KEL_API int NET_writeIpCrc(void);
/** Consumes the reset mark of /mnt/mtd/Config/ipSetFlag. @return 1 when it was marked, 0 when not, -1 on I/O error. */
KEL_API int getIpResetFlagFile(void);
/** Reports once that the network settings were reset. @return 1, 0, or -1 when RTC SRAM or the reset mark of
 *  getIpResetFlagFile() cannot be read. */
KEL_API int NetConfigBeenReset(void);

/** Applies eth0's or another interface's address (type 0), netmask (1) or gateway (2) to the kernel. Setting an
 *  address or a netmask brings the interface up. */
KEL_API int SetEthAttr(const char *name, int type, const char *text);
/** Replaces the default route by one through the gateway; lte0 and the ppp links get a route through the device,
 *  and their gateway text is not used. An absent interface or a gateway that does not parse leaves the routes;
 *  when the kernel refuses the new route, the old default routes are put back and the call fails. */
KEL_API int SetGateWay(const char *name, const char *gateway);
/** @return 1 when the gateway lies in the interface's stored subnet, or in the one of @p netmask when given; else 0. */
KEL_API int Network_segment(const char *name, const char *gateway, const char *netmask);
/** Applies and stores an interface's address and netmask, then announces the address (not on lo). A broadcast
 *  address or a malformed text is refused before anything changes. */
KEL_API int NetSetHostIPEx(const char *name, const char *address, const char *netmask);
/** NetSetHostIPEx() for eth0. */
KEL_API int NetSetHostIP(const char *address, const char *netmask);
/** Applies (unless routes are disabled) and stores an interface's gateway, then announces its address. */
KEL_API int NetSetGatewayEx(const char *name, const char *gateway);
/** Announces the stored address of an interface with gratuitous ARP. */
KEL_API int NetSendarp(const char *name);
/** The stored address and netmask of an interface. */
KEL_API int NetGetHostIPEx(const char *name, char *address, int addressLength, char *netmask, int netmaskLength);
/** The stored address and netmask of eth0. */
KEL_API int NetGetHostIP(char *address, int addressLength, char *netmask, int netmaskLength);
/** The stored gateway of an interface. */
KEL_API int NetGetGatewayEx(const char *name, char *buffer, int length);
/** The stored gateway of eth0. */
KEL_API int NetGetGateway(char *buffer, int length);
/** The address and netmask that the kernel has now. @param addressLength, netmaskLength at least 16. */
KEL_API int NET_getRealHostIP(const char *name, char *address, int32_t addressLength, char *netmask,
                              int32_t netmaskLength);
/** Makes a present interface the default one: PRIO "0" in its files, "1" in the other existing ones. */
KEL_API int NetSetDefaultEth(const char *name);
/** The default interface's name, "eth0" when none is marked. @param buffer at least 18 bytes.
 *  @return 0, or -1 for a null buffer. */
KEL_API int NetGetDefaultEth(char *buffer);
/** Applies an interface's MTU and its stored address, netmask and gateway again. */
KEL_API int NetAttrRecover(const char *name);
/** Takes an interface down and up again. */
KEL_API int ResetNetCard(const char *name);

/** The create parameter of createNetInterface(). */
typedef struct NetInterfaceDesc {
    const char *name; /**< The interface, at most 17 characters. */
} NetInterfaceDesc;

/** The traffic counters of an interface. */
typedef struct NetDeviceState {
    KelUint64 txBytes;
    KelUint64 rxBytes;
    KelUint64 txPackets;
    KelUint64 rxPackets;
} NetDeviceState;

typedef struct NetInterface NetInterface;

/** A spanning-tree switch: of the board's switch (NET_setSTP) or of a bridge. */
typedef struct NetStpRecord {
    uint8_t enable; /**< 1 on, 0 off. */
    uint8_t mode;   /**< Of a bridge: 0 kernel spanning tree, 1 the device's bridge service, 2 not supported. */
} NetStpRecord;

/** The net interface object. Each operation takes the object first; a null slot is not available. An object keeps no
 *  state: every operation reads the kernel and the settings files afresh. */
struct NetInterface {
    void *priv;
    int (*addRef)(NetInterface *thiz);  /**< Does nothing. */
    int (*release)(NetInterface *thiz); /**< Destroys the object. */
    int (*up)(NetInterface *thiz);      /**< Checks its argument only. */
    int (*down)(NetInterface *thiz);    /**< Checks its argument only. */
    /** NetSetHostIPEx() with the object's interface: applies, stores and announces. @return 0, or -1. */
    int (*setHostIP)(NetInterface *thiz, const char *address, const char *netmask);
    /** NetSetGatewayEx() with the object's interface. @return 0, or -1. */
    int (*setGateway)(NetInterface *thiz, const char *gateway);
    /** NET_getRealHostIP(): the address and netmask that the kernel has now, not the stored ones. @return 0, or -1. */
    int (*getHostIP)(NetInterface *thiz, char *address, int addressLength, char *netmask, int netmaskLength);
    /** NetGetGatewayEx(): the stored gateway. @return 0, or -1. */
    int (*getGateway)(NetInterface *thiz, char *buffer, int length);
    /** NetGetDeviceState(): the counters of /proc/net/dev. @return the interface's EthIndex, or a negative value. */
    int (*getDeviceState)(NetInterface *thiz, NetDeviceState *state);
    /** NetConfigBeenReset(); the object's name is not used. @return 1, 0, or -1. */
    int (*configBeenReset)(NetInterface *thiz);
    /** NetGetMAC(). @return 0, or a negative value. */
    int (*getMAC)(NetInterface *thiz, char *buffer, int length);
    /** NetSetMAC(): stores the MAC as a boot parameter, which writes flash and blocks for it. @return 0, or a negative
     *  value. */
    int (*setMAC)(NetInterface *thiz, const char *mac);
    /** NetGetDNSAddress(): the IPv4 name servers; the object's name is not used. @return 0, or -1. */
    int (*getDNSAddress)(NetInterface *thiz, char *first, int32_t firstLength, char *second, int32_t secondLength);
    /** NetSetDNSAddress(); the object's name is not used. @return 0, or -1. */
    int (*setDNSAddress)(NetInterface *thiz, const char *first, const char *second);
    void *reserved15[3];
    int (*miiDiag)(NetInterface *thiz);  /**< mii_diag() */
    int (*arpCheck)(NetInterface *thiz); /**< Checks its argument only. */
    /** NetGetMTU(): the kernel's MTU. @return 0, or -1. */
    int (*getMTU)(NetInterface *thiz, uint32_t *mtu);
    /** NetSetMTU(): at most 1500. @return 0, or -1. */
    int (*setMTU)(NetInterface *thiz, uint32_t mtu);
    /** Bonding is declared but not carried out: the bonding slots check their arguments only and give 0, or -1 for
     *  a null argument, a negative count or a mode above 6. */
    int (*getBondMembers)(NetInterface *thiz, char *list, int32_t *count);
    int (*bond)(NetInterface *thiz, const char *list, int32_t count, uint32_t mode); /**< mode 0 to 6 */
    /** Checks its argument only. */
    int (*unbond)(NetInterface *thiz);
    /** NetAddRouteEth() with the object's interface. @return 0, or -1. */
    int (*addRouteEth)(NetInterface *thiz, const char *target, const char *third);
    /** NetDelRouteEth() with the object's interface. @return 0, or -1. */
    int (*delRouteEth)(NetInterface *thiz, const char *target, const char *netmask);
    /** NetSetHostIPEx6() with the object's interface. @return 0, or -1 (also for a null argument). */
    int (*setHostIPEx6)(NetInterface *thiz, const char *address, const char *prefix);
    /** NetGetHostIPEx6(): the stored address and prefix length. @return 0, or -1. */
    int (*getHostIPEx6)(NetInterface *thiz, char *address, int addressSize, char *prefix, int prefixSize);
    /** NetSetGatewayEx6(): replaces the IPv6 default routes and stores the gateway. @return 0, or -1. */
    int (*setGatewayEx6)(NetInterface *thiz, const char *gateway);
    /** NetGetGatewayEx6(): the stored IPv6 gateway. @return 0, or -1. */
    int (*getGatewayEx6)(NetInterface *thiz, char *gateway, int size);
    /** NetSetDNSAddressip6(): the device's IPv6 name servers, under the resolver file's mutex. @return 0, or -1. */
    int (*setDNSAddressip6)(NetInterface *thiz, const char *first, const char *second);
    /** NetGetDNSAddressip6(), each output bounded by the smaller of the two lengths. @return 0, or -1. */
    int (*getDNSAddressip6)(NetInterface *thiz, char *first, int firstLength, char *second, int secondLength);
    /** GetLinkLocalAddress(): "fe80::" and the identifier formed from the MAC, with "/64". @return 0, or -1. */
    int (*getLinkLocalAddress)(NetInterface *thiz, char *out, int size);
    void *reserved34;
    /** NetGetSwitchPort(): the switch port of a MAC text, or -1. */
    int (*getSwitchPort)(NetInterface *thiz, const char *mac, int32_t check);
    /** NetGetSwitchLinkMask(): bit n set while switch port n is linked. @return 0, or -1. */
    int (*getSwitchLinkMask)(NetInterface *thiz, uint32_t *mask);
    /** Writes "on" or "off" to /proc/stp_ctrl, which stays open for the process. The mode is only logged. */
    int (*setSTP)(NetInterface *thiz, const NetStpRecord *stp);
    /** NetAddRouteEth6() with the object's interface; a null target gives -1. @return 0, or -1. */
    int (*addRouteIpv6)(NetInterface *thiz, const char *target, int prefixLength);
    /** NetDelRouteEth6() with the object's interface; a null target gives -1. @return 0, or -1. */
    int (*delRouteIpv6)(NetInterface *thiz, const char *target, int prefixLength);
    /** Passes the driver's link-speed record through the misc device. */
    int (*getLinkSpeed)(NetInterface *thiz, void *record);
    /** NetGetSwitchPortNum(): the number of ports of the switch. @return 0, or -1. */
    int (*getSwitchPortNum)(NetInterface *thiz, uint32_t *count);
    void *reserved42[7];
    /** Starts telnetd (bit 0 of *enable set) or stops it with killall. -1 when the program cannot be started. */
    int (*setTelnet)(NetInterface *thiz, const uint8_t *enable);
    void *reserved50[2];
    /** NetSetMediumPrefer(): passes a medium preference to the Ethernet driver. @return 0, or -1. */
    int (*setMediumPrefer)(NetInterface *thiz, uint32_t medium);
    /** Forces eth0's mode: 0 autonegotiation, 1 to 4 10 or 100 Mb/s half or full, 8 1000 Mb/s full, 5 and 6 long-PoE
     *  modes (long-PoE PHY only). The object is not used. */
    int (*setNetModeAndSpeed)(NetInterface *thiz, int32_t modeAndSpeed);
    /** Removes an IPv6 address ("addr" or "addr/len") from the interface and clears its stored address, prefix and
     *  gateway. A text that is no address gives -1 and clears nothing. */
    int (*delIPaddr)(NetInterface *thiz, const char *address);
    /** The neighbours whose address text equals query.addr, one for each interface that knows it.
     *  @param count in: the table's size; out: the records filled. */
    int (*getIPv6NeighborTableInfo)(NetInterface *thiz, NetNeighInfo query, NetNeighInfo *table, int32_t *count);
    /** Starts sshd (bit 0 of *enable set) or stops every sshd. -1 when it could be neither started nor stopped. */
    int (*setSSH)(NetInterface *thiz, const uint8_t *enable);
    /** The link capabilities: bit 0 autonegotiation, 1 to 4 10 and 100 Mb/s half and full, 5 and 6 long PoE,
     *  8 1000 Mb/s full. */
    int (*getNetLinkCaps)(NetInterface *thiz, uint32_t *caps);
    void *reserved58[70];
};

/** Makes the object of an interface. The name is checked where an operation needs it. */
KEL_API int createNetInterface(const NetInterfaceDesc *desc, NetInterface **out);
/** Stores 10, the most interfaces the lists hold. */
KEL_API int getNetInterfaceMaxNum(uint32_t *number);
/** NetGetDefaultEth() into a buffer of at least 18 bytes. */
KEL_API int getDefaultNetInterface(char *buffer, int32_t length);
/** NetSetDefaultEth(). */
KEL_API int setDefaultNetInterface(const char *name);
/** Sets (1) or clears (0) the persistent route-disable flag. */
KEL_API int disableRoute(int flag);

/* Link, PHY and switch status. Each query opens its own socket; none takes a lock. */

/** One entry of the link-source table: port 0 to 2 (eth0 to eth2) and where its link state comes from. */
typedef struct NetLinkSource {
    uint32_t port;
    uint32_t source; /**< 0 ethtool, 1 MCU report, 2 MCU PHY status, 3 Wi-Fi, 4 RTL8367, 5 RTL8364. */
} NetLinkSource;

/** The link-source table of the misc device. */
typedef struct NetLinkCfg {
    uint32_t count; /**< At most 3 entries are used. */
    NetLinkSource entries[3];
} NetLinkCfg;

/** The link state of eth0, eth1 or eth2 from the source that the board names. @return 0 up, -1 down or failure,
 *  -2 a failed query; an MCU or PHY source gives the OR of its pushed state and ethtool's result. */
KEL_API int KEL_getNetlinkStatus(const char *name);
/** The link state of an interface, or the peripheral MCU's switch status on a board with the Tamo flag.
 *  @return 0 up, else as KEL_getNetlinkStatus(), or EthNameValid()'s negative result. */
KEL_API int mii_diag(const char *name);
/** Reads the link-source table. @return 0 or -1. */
KEL_API int KEL_getNetlinkCfg(NetLinkCfg *cfg);
/** ethtool's link state. @return 0 up, -1 down, -2 failure. */
KEL_API int KEL_netLinkSocket(const char *name);
/** Tells the Ethernet driver the link state (0 up, else down). @return 0 or -2. */
KEL_API int KEL_setFlagsSocket(const char *name, int state);
/** The MCU's link report for a port. @return 0 up, 1 down, -1 failure. */
KEL_API int KEL_netLinkMcu(uint32_t port);
/** The Wi-Fi link of /proc/net/wireless. Writes the ARP sysctls of eth0 and eth2 once while linked.
 *  @return 0 linked, -1 not, -2 or another negative value when the line is missing or malformed. */
KEL_API int KEL_netLinkWlan(const char *name);
/** The RTL8367 switch's link. @return 0 up, -1 down or failure. */
KEL_API int KEL_netLinkSwitchspecial(void);
/** The RTL8364 switch's link. @return 0 up, -1 down or failure. */
KEL_API int KEL_netLinkSwitchRtl8364(void);
/** Reads the RTL8367 link word (non-zero: up). */
KEL_API int NET_getRtl8367Status(uint32_t *state);
/** Reads a PHY register of an interface through the MII requests. */
KEL_API int readPhyReg(const char *name, int reg, uint16_t *value);
/** Sends the switch-port request for a MAC text ("00:11:22:33:44:55").
 *  @param check must not be negative. @return the switch port, or -1. */
KEL_API int NetGetSwitchPort(const char *name, const char *mac, int32_t check);
/** The switch's link mask: bit n set while port n is linked. */
KEL_API int NetGetSwitchLinkMask(const char *name, uint32_t *mask);
/** The number of ports of the switch. */
KEL_API int NetGetSwitchPortNum(const char *name, uint32_t *count);
/** Passes a medium preference to the Ethernet driver. */
KEL_API int NetSetMediumPrefer(const char *name, uint32_t medium);

/* Bridges. */

/** The create parameter of createNetBridge(). */
typedef struct NetBridgeDesc {
    const char *name;  /**< "br" and one digit. */
    const char **devs; /**< The member names. */
    int32_t num;       /**< 0 to 3. */
} NetBridgeDesc;

typedef struct NetBridge NetBridge;

/** A bridge object. Each operation takes the object first. Its count starts at 1; the release that brings it to 0
 *  deletes the bridge and gives the former members their stored settings back. */
struct NetBridge {
    void *priv;
    /** Counts one more holder, under the object's mutex. @return 0, or -1 for a null object. */
    int (*addRef)(NetBridge *thiz);
    /** Drops a holder; the last deletes the bridge, which waits for the programs that take it down.
     *  @return 0 when it freed the object, -1 while references remain. */
    int (*release)(NetBridge *thiz);
    /** Sets bit N for every member ethN. @return -1 when no eth interface is a member. */
    int (*getBridgeDevicesInfo)(NetBridge *thiz, uint32_t *mask);
    int (*isEdgePort)(NetBridge *thiz, ...);   /**< Does nothing and gives 0. */
    int (*edgePortCtrl)(NetBridge *thiz, ...); /**< Does nothing and gives 0. */
    /** The spanning-tree mode last set; enable reads 0. */
    int (*getBridgeInfo)(NetBridge *thiz, NetStpRecord *stp);
    /** Switches spanning tree and stores its mode. Gives 0 once the mode is stored. */
    int (*bridgeCtrl)(NetBridge *thiz, const NetStpRecord *stp);
    /** The kernel's member list: up to three names of 128 bytes. @return -1 for a bridge without members. */
    int (*getBridgeDevices)(NetBridge *thiz, char (*list)[128], uint32_t *count);
    void *reserved[23];
};

/** Makes the bridge when it does not exist, with up to three members whose stored settings make way for the
 *  bridge's, and hands out a new object for it. Not serialised with other bridge calls. */
KEL_API int createNetBridge(const NetBridgeDesc *desc, NetBridge **out);
/** Deletes a bridge and gives its former members their stored settings back, the default interface last. */
KEL_API int destoryNetBridge(const char *name);
/** Takes a bridge down, removes its recorded members and deletes it. */
KEL_API int Bridge_deleteBridge(const char *name);
/** The interfaces whose settings files name them members of the bridge, at most three of 128 bytes.
 *  @return their number, or -1. */
KEL_API int NetWorkGetBridgeDev(const char *name, char (*list)[128]);
/** Sets a key of /mnt/mtd/Config/rsbridgeinit.conf for the object's bridge: stp_state, BRIDGES (adds an index)
 *  or SSIF. */
KEL_API int updateBrConfigFile(NetBridge *thiz, const char *key, const char *value);

/* Dial-up, PPPoE and DDNS settings, for the programs that read them. */

/** The DDNS file's four lines: word1, text2, text1, word2. */
typedef struct NetDdnsConfig {
    int32_t word1;
    char text1[96];
    char text2[32];
    int32_t word2;
} NetDdnsConfig;

/** The PPPoE account. */
typedef struct NetPppoeConfig {
    int32_t enable; /**< Non-zero: PPPoE on. */
    char user[32];
    char password[32];
} NetPppoeConfig;

/** Writes /mnt/mtd/Config/ddns-server. @return -1 for a text with a line feed or when the file does not open. */
KEL_API int NetSetDDNSConfig(const NetDdnsConfig *config);
/** Reads /mnt/mtd/Config/ddns-server, each text cut to its field. */
KEL_API int NetGetDDNSConfig(NetDdnsConfig *config);
/** Writes the account to /mnt/mtd/Config/ppp/pap-secrets (mode 0600) and the switch to pppoe-enable. */
KEL_API int NetSetPPPoEConfig(const NetPppoeConfig *config);
/** Reads the account and the switch. */
KEL_API int NetGetPPPoEConfig(NetPppoeConfig *config);
/** The first line of /mnt/mtd/Config/dial-ip. @param buffer at least 32 bytes. */
KEL_API int NetGetDialIpAddress(char *buffer);
/** Calls RPC_invoke of librpc.so, which is loaded for the call. @return 0, or -1 when it is missing or fails. */
KEL_API int invoke_rpc(const char *command, const char *argument, uint32_t flag);
/** Stops every process whose name holds "sshd", without waiting for it to end. @return 0, or -1 when /proc cannot be
 *  listed or a process could not be signalled. */
KEL_API int kill_SSHD(void);

/* Name servers, host name, MAC, MTU and counters. */

/** Copies line n (from 1) of a stream, with its line feed and without a terminator, and rewinds the stream.
 *  @param out at least 1024 bytes, cleared by the caller. @return the length, 1 (a line feed) past the end, or -1. */
KEL_API int NETgetNLine(FILE *stream, char *out, int n);
/** Writes the two IPv4 name servers as lines 1 and 2 of /mnt/mtd/Config/resolv.conf, keeping lines 3 and 4. Waits
 *  for the resolver file's mutex, and syncs the file to storage. The texts are not validated.
 *  @return 0, or -1 for a null text, one with a line feed, or a file that could not be read or written. */
KEL_API int NetSetDNSAddress(const char *first, const char *second);
/** The two IPv4 name servers; the default one twice without the file. @param firstLength, secondLength at least 16. */
KEL_API int NetGetDNSAddress(char *first, int32_t firstLength, char *second, int32_t secondLength);
/** Stores nothing. @return 0, or -1 for a null text. */
KEL_API int NetSetDNSDomain(const char *domain);
/** Sets the system's host name. */
KEL_API int NetSetDNSHostName(const char *name);
/** The MAC address of an interface, "00:12:34:ab:cd:ef", cut to the buffer.
 *  @return 0, -1, or EthNameValid()'s negative result. */
KEL_API int NetGetMAC(const char *name, char *buffer, int length);
/** Stores the MAC text as the boot parameter of eth0, eth1 or eth2; the interface keeps its address until the next
 *  start. @return the store's result, -1, or EthNameValid()'s negative result. */
KEL_API int NetSetMAC(const char *name, const char *mac);
/** The MTU that the kernel has now. */
KEL_API int NetGetMTU(const char *name, uint32_t *mtu);
/** Sets the MTU, at most 1500. */
KEL_API int NetSetMTU(const char *name, uint32_t mtu);
/** The counters of /proc/net/dev. @return the interface's EthIndex, -1, or EthNameValid()'s negative result. */
KEL_API int NetGetDeviceState(const char *name, NetDeviceState *state);

KEL_END_DECLS

#endif
