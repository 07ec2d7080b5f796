/** @file
 *  Routes, ARP entries, IPv6 neighbours and the route-disable flag of the network configuration.
 *
 *  The interface and route-request functions (getNetIfName() to RouteGetAllInfo()) give 1 for success and 0 for
 *  failure; the object slots, the per-interface functions and the ARP and neighbour functions give 0 or -1. Every
 *  failure is logged. Nothing here takes a lock beyond what a function says, and every function may be called from any
 *  thread; routes and entries are read from the kernel's tables afresh on each call. None blocks beyond the kernel's
 *  answer to a socket request or a read of /proc, except IsSwitch(), which waits for upDownLock. */
#ifndef KEL_NET_ROUTE_H
#define KEL_NET_ROUTE_H

#include <kel/api.h>

#include <linux/netlink.h>
#include <net/route.h>
#include <pthread.h>

KEL_BEGIN_DECLS

/** The families of a NetRoute. */
enum { NET_ROUTE_IPV4 = 0, NET_ROUTE_IPV6 = 1 };

/** A route of the net-control object. */
typedef struct NetRoute {
    uint32_t type;   /**< NET_ROUTE_IPV4 or NET_ROUTE_IPV6; a table read sets and reads only the low byte. */
    uint8_t dst[16]; /**< The destination: an IPv4 address in the first 4 bytes, or an IPv6 address; network order. */
    uint8_t gw[16];  /**< The next hop, encoded as dst; all zero for none. */
    uint32_t mask;   /**< IPv4: the netmask in network byte order; IPv6: the prefix length, 0 to 128. */
    char dev[88];    /**< The interface; a table read writes at most 15 characters. */
} NetRoute;

/** A line of /proc/net/route. The three words are in network byte order. */
typedef struct IPv4Route {
    uint32_t dst;
    uint32_t mask;
    uint32_t gw;
    char dev[16];
} IPv4Route;

/** A line of /proc/net/ipv6_route. The addresses are in network byte order. */
typedef struct IPv6Route {
    uint8_t dst[16];
    uint32_t prefixLength;
    uint8_t gw[16];
    char dev[16];
} IPv6Route;

/** A static ARP entry. */
typedef struct arpInfo {
    char dev[16]; /**< At most 15 characters. */
    char ip[16];  /**< Dotted text. */
    char mac[32]; /**< "00:11:22:33:44:55". */
} arpInfo;

/** An IPv6 neighbour. */
typedef struct NetNeighInfo {
    char addr[40];   /**< The address text, at most 39 characters. */
    char dev[16];    /**< At most 15 characters. */
    char lladdr[72]; /**< The link-layer address text, at most 17 characters. */
} NetNeighInfo;

/** What a neighbour dump gathers: the neighbours whose address text is `addr`, at most `capacity` of them. */
typedef struct NetNeighCollection {
    const char *addr;
    NetNeighInfo *table;
    int32_t capacity;
    int32_t count; /**< The records filled so far. */
} NetNeighCollection;

typedef struct NetControl NetControl;

/** The net-control object. Its count starts at 0: a release right after creation fails and keeps the object, and one
 *  addRef followed by one release frees it. The route slots take no lock. */
struct NetControl {
    void *priv;
    /** NetCtrl_AddRef(): counts one more holder, under the object's mutex. @return 0, or -1. */
    int (*addRef)(NetControl *thiz);
    /** KEL_netCtlRelease(): drops a holder; the last frees the object. @return 0, or -1 without a holder. */
    int (*release)(NetControl *thiz);
    void *reserved3[3];
    /** Reads the routes of the family that table[0].type names. @param count in: the table's size; out: the routes
     *  read. */
    int (*getAllRouteInfo)(NetControl *thiz, NetRoute *table, int32_t *count);
    /** Adds a route unless the first 16 routes of its family hold it already. */
    int (*addRoute)(NetControl *thiz, const NetRoute *route);
    /** Deletes a route of the family that route->type names, on an interface that is present. */
    int (*delRoute)(NetControl *thiz, const NetRoute *route);
    /** Adds a permanent ARP entry. */
    int (*addArpStaticEntry)(NetControl *thiz, const arpInfo *entry);
    /** Deletes the ARP entry of entry->ip on entry->dev. */
    int (*delArpStaticEntry)(NetControl *thiz, const arpInfo *entry);
    /** Lists the permanent ARP entries. @param count in: the table's size; out: the entries listed. */
    int (*getAllArpStaticEntry)(NetControl *thiz, arpInfo *table, int32_t *count);
    /** Lists the ARP entries of one address, whatever their flags. */
    int (*getArpStaticInfoByIp)(NetControl *thiz, const char *ip, arpInfo *table, int32_t *count);
};

/** Makes a net-control object; every call makes a new one. It holds the two route tables of /proc open, so a kernel
 *  without IPv6 gets none. @param unused not read. */
KEL_API int createNetControl(void *unused, NetControl **out);
/** The addRef slot: counts one more holder, under the object's mutex. @return 0, or -1 for a null object. */
KEL_API int NetCtrl_AddRef(NetControl *thiz);
/** The release slot: drops a holder under the object's mutex, and frees the object with the last.
 *  @return 0; -1 for a null object or one that has no holder. */
KEL_API int KEL_netCtlRelease(NetControl *thiz);
/** The getAllRouteInfo slot: RouteGetAllInfo() into a copy, then into @p table. @return 0, or -1. */
KEL_API int NetCtrl_GetAllRouteInfo(NetControl *thiz, NetRoute *table, int32_t *count);
/** @{ */
/** The addRoute and delRoute slots: RouteAdd() and RouteDel(). @return 0, or -1 for a null route or a refusal. */
KEL_API int NetCtrl_AddRoute(NetControl *thiz, const NetRoute *route);
KEL_API int NetCtrl_DelRoute(NetControl *thiz, const NetRoute *route);
/** @} */

/** Held while an interface is probed for being an Ethernet switch. */
KEL_API extern pthread_mutex_t upDownLock;

/** The name of a network device from a line of /proc/net/dev, when it looks like one that the library handles. */
KEL_API int getNetIfName(const char *line, char *name, int32_t size);
/** The word inside the line where it starts the line or follows the separator and ends at the separator, a line feed
 *  or the end; null when it does not. */
KEL_API const char *FindWordInLine(const char *line, const char *word, char separator);
/** @{ */
/** One interface request on an IPv4 or IPv6 datagram socket. */
KEL_API int NetIOCtrl(unsigned long request, void *argument);
KEL_API int NetIOCtrlv6(unsigned long request, void *argument);
/** @} */
/** @{ */
/** Sets or clears the interface's up flag. */
KEL_API int InterfaceUp(const char *name);
KEL_API int InterfaceDown(const char *name);
/** @} */
/** 1 when the driver of the interface is an Ethernet switch. Probing brings the interface up, under upDownLock. */
KEL_API int IsSwitch(const char *name);
/** Lists the network devices, 16 characters each, with "eth0:poe" after a switch's eth0.
 *  @param count in: the table's entries; out: the entries filled. */
KEL_API int GetAllInterfaceInfo(char (*table)[16], int32_t *count);
/** 1 when every name (up to any ':') is a present network device. */
KEL_API int CheckEthExist(const char **names, int32_t number);
/** The interface index, or -1. */
KEL_API int Net6_GetInterfaceIndex(const char *name);

/** Fills an IPv4 route request. gw or mask "0.0.0.0" stands for none; "eth0:poe" goes to eth0. The record points into
 *  a buffer of the calling thread, valid until its next call. */
KEL_API int Route_FillRtentry(const char *dst, const char *gw, const char *mask, const char *dev,
                              struct rtentry *route);
/** @param request SIOCADDRT or SIOCDELRT. */
KEL_API int Route_SetIPv4Route(unsigned long request, struct rtentry *route);
/** @{ */
/** Fills an IPv4 route request and adds or deletes the route. */
KEL_API int Route_AddIPv4Route(const char *dst, const char *gw, const char *mask, const char *dev);
KEL_API int Route_DelIPv4Route(const char *dst, const char *gw, const char *mask, const char *dev);
/** @} */
/** Reads up to *count routes of /proc/net/route. */
KEL_API int Route_GetIPv4Route(IPv4Route *table, int32_t *count);
/** Fills an IPv6 route request. gw "::" stands for none. @param prefixLength at most 128. */
KEL_API int Route_FillIn6_rtmsg(const char *dst, const char *gw, uint32_t prefixLength, const char *dev,
                                struct in6_rtmsg *route);
/** @param request SIOCADDRT or SIOCDELRT. */
KEL_API int Route_SetIPv6Route(unsigned long request, struct in6_rtmsg *route);
/** @{ */
/** Fills an IPv6 route request and adds or deletes the route. @param prefixLength decimal text. */
KEL_API int Route_AddIPv6Route(const char *dst, const char *gw, const char *prefixLength, const char *dev);
KEL_API int Route_DelIPv6Route(const char *dst, const char *gw, const char *prefixLength, const char *dev);
/** @} */
/** Reads up to *count routes of /proc/net/ipv6_route, without those of lo. */
KEL_API int Route_GetIPv6Route(IPv6Route *table, int32_t *count);
/** @{ */
/** Adds a route unless it is among the first 16 of the table: then it gives 1 and adds nothing. */
KEL_API int RouteAddIPv4(const char *dst, const char *gw, const char *mask, const char *dev);
KEL_API int RouteAddIPv6(const char *dst, const char *gw, const char *prefixLength, const char *dev);
/** @} */
/** @{ */
/** The same as Route_DelIPv4Route() and Route_DelIPv6Route(). */
KEL_API int RouteDelIPv4(const char *dst, const char *gw, const char *mask, const char *dev);
KEL_API int RouteDelIPv6(const char *dst, const char *gw, const char *prefixLength, const char *dev);
/** @} */
/** @{ */
/** Adds (as RouteAddIPv4() and RouteAddIPv6() do) or deletes a route of the family that route->type names, on an
 *  interface that is present. */
KEL_API int RouteAdd(const NetRoute *route);
KEL_API int RouteDel(const NetRoute *route);
/** @} */
/** Reads the routes of the family that the low byte of table[0].type names. */
KEL_API int RouteGetAllInfo(NetRoute *table, int32_t *count);

/** Adds a route of an interface: target "default" with a gateway, or a network address with its netmask. */
KEL_API int NetAddRouteEth(const char *name, const char *target, const char *third);
/** Deletes a route of an interface; with neither target nor netmask, every route of it but the default route. */
KEL_API int NetDelRouteEth(const char *name, const char *target, const char *netmask);
/** Deletes every IPv4 route of the interface but the default route. */
KEL_API int delRouteTable(const char *name);
/** Turns the eight hexadecimal digits of /proc/net/route into dotted text. @param size at least 16. */
KEL_API int routeStr2Str(const char *hex, int32_t length, char *dotted, int32_t size);

/** Announces an address with one gratuitous ARP reply from the interface.
 *  @param address IPv4 address in network byte order. @param mac six bytes. */
KEL_API int llip_sendGratuitousArps(const char *name, uint32_t address, const uint8_t *mac);
/** The addArpStaticEntry slot: adds a permanent entry for entry->ip and entry->mac on entry->dev. */
KEL_API int KEL_addArpStaticEntry(NetControl *thiz, const arpInfo *entry);
/** The delArpStaticEntry slot: deletes the entry of entry->ip on entry->dev. */
KEL_API int KEL_delArpStaticEntry(NetControl *thiz, const arpInfo *entry);
/** The getAllArpStaticEntry slot: lists the permanent entries of /proc/net/arp.
 *  @param count in: the table's size; out: the entries listed. */
KEL_API int KEL_getAllArpStaticEntry(NetControl *thiz, arpInfo *table, int32_t *count);
/** The getArpStaticInfoByIp slot: lists the entries of one address, whatever their flags; a count below 1 fails. */
KEL_API int getArpStaticInfoByIp(NetControl *thiz, const char *ip, arpInfo *table, int32_t *count);
/** The filter of the neighbour dump: collects an answer for the collection's address.
 *  @return 0 to go on, -1 to stop. */
KEL_API int Net_printNeigh(const struct sockaddr_nl *who, const struct nlmsghdr *message,
                           NetNeighCollection *collection);

/** @return the route-disable flag, 0 or 1; -1 when the flag file cannot be read (callers take it as not set). */
KEL_API int NET_routeCheck(void);
/** Sets (1) or clears (0) the route-disable flag. While it is set, gateways are stored but not applied. */
KEL_API int NET_disableRoute(int value);

KEL_END_DECLS

#endif
