// The net interface object: an interface name bound to the network functions. It keeps no state of its own.
#include "base/buffer.h"
#include "base/text.h"
#include "net/net.h"
#include "net/slots.h"

#include <kel/net_ip6.h>
#include <kel/net_route.h>

#include <algorithm>

using namespace kel;
using kel::net::interfaceNameOf;

static_assert(sizeof(NetInterface) == 128 * 4 && offsetof(NetInterface, configBeenReset) == 10 * 4 &&
              offsetof(NetInterface, arpCheck) == 19 * 4 && offsetof(NetInterface, bond) == 23 * 4 &&
              offsetof(NetInterface, addRouteEth) == 25 * 4 && offsetof(NetInterface, getLinkLocalAddress) == 33 * 4 &&
              offsetof(NetInterface, getSwitchPort) == 35 * 4 && offsetof(NetInterface, addRouteIpv6) == 38 * 4 &&
              offsetof(NetInterface, getLinkSpeed) == 40 * 4 && offsetof(NetInterface, setTelnet) == 49 * 4 &&
              offsetof(NetInterface, setMediumPrefer) == 52 * 4 && offsetof(NetInterface, delIPaddr) == 54 * 4 &&
              offsetof(NetInterface, getIPv6NeighborTableInfo) == 55 * 4 && offsetof(NetInterface, setSSH) == 56 * 4 &&
              offsetof(NetInterface, getNetLinkCaps) == 57 * 4 && offsetof(NetInterface, reserved58) == 58 * 4);

namespace {

constexpr size_t kNameSize = 18;
constexpr int kShortestDefaultName = 18;
constexpr uint32_t kMostBondingMode = 6;

int refuseObject(Caller caller = {})
{
    return fail(caller, "para: thiz NULL!\n");
}

int NET_addRef(NetInterface* thiz)
{
    return interfaceNameOf(thiz) ? 0 : refuseObject();
}

int NET_release(NetInterface* thiz)
{
    if (!interfaceNameOf(thiz))
        return refuseObject();
    OSA_memUFree(thiz->priv);
    OSA_memUFree(thiz);
    return 0;
}

int NET_up(NetInterface* thiz)
{
    return interfaceNameOf(thiz) ? 0 : refuseObject();
}

int NET_down(NetInterface* thiz)
{
    return interfaceNameOf(thiz) ? 0 : refuseObject();
}

int NET_setHostIP(NetInterface* thiz, const char* address, const char* netmask)
{
    if (!interfaceNameOf(thiz) || !address || !netmask)
        return KEL_FAIL("para: thiz or hostIP or netmask is NULL!\n");
    return NetSetHostIPEx(interfaceNameOf(thiz), address, netmask);
}

int NET_setGateway(NetInterface* thiz, const char* gateway)
{
    if (!interfaceNameOf(thiz) || !gateway)
        return KEL_FAIL("para: thiz or gateway is NULL!\n");
    return NetSetGatewayEx(interfaceNameOf(thiz), gateway);
}

int NET_getHostIP(NetInterface* thiz, char* address, int addressLength, char* netmask, int netmaskLength)
{
    if (!interfaceNameOf(thiz))
        return refuseObject();
    return NET_getRealHostIP(interfaceNameOf(thiz), address, addressLength, netmask, netmaskLength);
}

int NET_getGateway(NetInterface* thiz, char* buffer, int length)
{
    if (!interfaceNameOf(thiz))
        return refuseObject();
    return NetGetGatewayEx(interfaceNameOf(thiz), buffer, length);
}

int NET_getDeviceState(NetInterface* thiz, NetDeviceState* state)
{
    return interfaceNameOf(thiz) ? NetGetDeviceState(interfaceNameOf(thiz), state) : refuseObject();
}

int NET_getMAC(NetInterface* thiz, char* buffer, int length)
{
    return interfaceNameOf(thiz) ? NetGetMAC(interfaceNameOf(thiz), buffer, length) : refuseObject();
}

int NET_setMAC(NetInterface* thiz, const char* mac)
{
    return interfaceNameOf(thiz) ? NetSetMAC(interfaceNameOf(thiz), mac) : refuseObject();
}

int NET_getDNSAddress(NetInterface* thiz, char* first, int32_t firstLength, char* second, int32_t secondLength)
{
    if (!interfaceNameOf(thiz) || !first || !second)
        return KEL_FAIL("para: thiz is NULL!\n");
    return NetGetDNSAddress(first, firstLength, second, secondLength);
}

int NET_setDNSAddress(NetInterface* thiz, const char* first, const char* second)
{
    if (!interfaceNameOf(thiz) || !first || !second)
        return KEL_FAIL("para: is NULL!\n");
    return NetSetDNSAddress(first, second);
}

int NET_miiDiag(NetInterface* thiz)
{
    return interfaceNameOf(thiz) ? mii_diag(interfaceNameOf(thiz)) : refuseObject();
}

int NET_getMTU(NetInterface* thiz, uint32_t* mtu)
{
    return interfaceNameOf(thiz) ? NetGetMTU(interfaceNameOf(thiz), mtu) : refuseObject();
}

int NET_setMTU(NetInterface* thiz, uint32_t mtu)
{
    return interfaceNameOf(thiz) ? NetSetMTU(interfaceNameOf(thiz), mtu) : refuseObject();
}

int NET_getSwitchPort(NetInterface* thiz, const char* mac, int32_t check)
{
    return interfaceNameOf(thiz) ? NetGetSwitchPort(interfaceNameOf(thiz), mac, check) : refuseObject();
}

int NET_getSwitchLinkMask(NetInterface* thiz, uint32_t* mask)
{
    return interfaceNameOf(thiz) ? NetGetSwitchLinkMask(interfaceNameOf(thiz), mask) : refuseObject();
}

int NET_getSwitchPortNum(NetInterface* thiz, uint32_t* count)
{
    return interfaceNameOf(thiz) ? NetGetSwitchPortNum(interfaceNameOf(thiz), count) : refuseObject();
}

int NET_setMediumPrefer(NetInterface* thiz, uint32_t medium)
{
    return interfaceNameOf(thiz) ? NetSetMediumPrefer(interfaceNameOf(thiz), medium) : refuseObject();
}

int NET_configBeenReset(NetInterface* thiz)
{
    if (!interfaceNameOf(thiz))
        return KEL_FAIL("para: thiz is NULL!\n");
    return NetConfigBeenReset();
}

int NET_arpCheck(NetInterface* thiz)
{
    return interfaceNameOf(thiz) ? 0 : refuseObject();
}

int NET_getBondMembers(NetInterface* thiz, char* list, int32_t* count)
{
    if (!interfaceNameOf(thiz) || !list || !count)
        return KEL_FAIL("para: thiz or list or num is NULL!\n");
    return 0;
}

int NET_bond(NetInterface* thiz, const char* list, int32_t count, uint32_t mode)
{
    if (!interfaceNameOf(thiz) || !list || count < 0 || mode > kMostBondingMode)
        return KEL_FAIL("para: thiz or listname is NULL!\n");
    return 0;
}

int NET_unbond(NetInterface* thiz)
{
    return interfaceNameOf(thiz) ? 0 : refuseObject();
}

int NET_addRouteEth(NetInterface* thiz, const char* target, const char* third)
{
    if (!interfaceNameOf(thiz) || !target || !third)
        return KEL_FAIL("para: is NULL!\n");
    return NetAddRouteEth(interfaceNameOf(thiz), target, third);
}

int NET_delRouteEth(NetInterface* thiz, const char* target, const char* netmask)
{
    if (!interfaceNameOf(thiz))
        return refuseObject();
    return NetDelRouteEth(interfaceNameOf(thiz), target, netmask);
}

int refuseNull(Caller caller = {})
{
    return fail(caller, "para: is NULL!\n");
}

int NET_setHostIPEx6(NetInterface* thiz, const char* address, const char* prefix)
{
    if (!interfaceNameOf(thiz) || !address || !prefix)
        return refuseNull();
    return NetSetHostIPEx6(interfaceNameOf(thiz), address, prefix);
}

int NET_getHostIPEx6(NetInterface* thiz, char* address, int addressSize, char* prefix, int prefixSize)
{
    if (!interfaceNameOf(thiz) || !address || !prefix)
        return refuseNull();
    return NetGetHostIPEx6(interfaceNameOf(thiz), address, addressSize, prefix, prefixSize);
}

int NET_setGatewayEx6(NetInterface* thiz, const char* gateway)
{
    if (!interfaceNameOf(thiz) || !gateway)
        return refuseNull();
    return NetSetGatewayEx6(interfaceNameOf(thiz), gateway);
}

int NET_getGatewayEx6(NetInterface* thiz, char* gateway, int size)
{
    if (!interfaceNameOf(thiz) || !gateway)
        return refuseNull();
    return NetGetGatewayEx6(interfaceNameOf(thiz), gateway, size);
}

int NET_setDNSAddressip6(NetInterface* thiz, const char* first, const char* second)
{
    if (!interfaceNameOf(thiz) || !first || !second)
        return refuseNull();
    return NetSetDNSAddressip6(first, second);
}

int NET_getDNSAddressip6(NetInterface* thiz, char* first, int firstLength, char* second, int secondLength)
{
    if (!interfaceNameOf(thiz) || !first || !second)
        return refuseNull();
    // Both outputs are bounded by the smaller buffer, so neither is overrun.
    return NetGetDNSAddressip6(first, std::min(firstLength, secondLength), second);
}

int NET_getLinkLocalAddress(NetInterface* thiz, char* out, int size)
{
    if (!interfaceNameOf(thiz) || !out)
        return refuseNull();
    return GetLinkLocalAddress(interfaceNameOf(thiz), out, size);
}

int NET_addRouteIpv6(NetInterface* thiz, const char* target, int prefixLength)
{
    if (!interfaceNameOf(thiz) || !target)
        return refuseNull();
    return NetAddRouteEth6(interfaceNameOf(thiz), target, prefixLength);
}

int NET_delRouteIpv6(NetInterface* thiz, const char* target, int prefixLength)
{
    if (!interfaceNameOf(thiz) || !target)
        return refuseNull();
    return NetDelRouteEth6(interfaceNameOf(thiz), target, prefixLength);
}

} // namespace

int createNetInterface(const NetInterfaceDesc* desc, NetInterface** out)
{
    if (!desc)
        return KEL_FAIL("pDesc is NULL\n");
    if (!out)
        return KEL_FAIL("ppNetInterface is NULL\n");
    *out = nullptr;
    // A cut name would stand for another interface.
    if (!desc->name || strnlen(desc->name, kNameSize) >= kNameSize)
        return KEL_FAIL("para: name is NULL or longer than %u\n", static_cast<unsigned>(kNameSize - 1));
    Buffer<NetInterface> object{1};
    if (!object)
        return KEL_FAIL("malloc %u failed!\n", static_cast<unsigned>(sizeof(NetInterface)));
    Buffer<char> name{kNameSize};
    if (!name)
        return KEL_FAIL("malloc %d failed\n", static_cast<int>(kNameSize));
    copyText({name.data(), name.size()}, desc->name);

    // The operations of modules that this build lacks stay null.
    *object = {.priv = nullptr,
               .addRef = NET_addRef,
               .release = NET_release,
               .up = NET_up,
               .down = NET_down,
               .setHostIP = NET_setHostIP,
               .setGateway = NET_setGateway,
               .getHostIP = NET_getHostIP,
               .getGateway = NET_getGateway,
               .getDeviceState = NET_getDeviceState,
               .configBeenReset = NET_configBeenReset,
               .getMAC = NET_getMAC,
               .setMAC = NET_setMAC,
               .getDNSAddress = NET_getDNSAddress,
               .setDNSAddress = NET_setDNSAddress,
               .miiDiag = NET_miiDiag,
               .arpCheck = NET_arpCheck,
               .getMTU = NET_getMTU,
               .setMTU = NET_setMTU,
               .getBondMembers = NET_getBondMembers,
               .bond = NET_bond,
               .unbond = NET_unbond,
               .addRouteEth = NET_addRouteEth,
               .delRouteEth = NET_delRouteEth,
               .setHostIPEx6 = NET_setHostIPEx6,
               .getHostIPEx6 = NET_getHostIPEx6,
               .setGatewayEx6 = NET_setGatewayEx6,
               .getGatewayEx6 = NET_getGatewayEx6,
               .setDNSAddressip6 = NET_setDNSAddressip6,
               .getDNSAddressip6 = NET_getDNSAddressip6,
               .getLinkLocalAddress = NET_getLinkLocalAddress,
               .getSwitchPort = NET_getSwitchPort,
               .getSwitchLinkMask = NET_getSwitchLinkMask,
               .setSTP = net::NET_setSTP,
               .addRouteIpv6 = NET_addRouteIpv6,
               .delRouteIpv6 = NET_delRouteIpv6,
               .getLinkSpeed = net::NET_getLinkSpeed,
               .getSwitchPortNum = NET_getSwitchPortNum,
               .setTelnet = net::NET_setTelnet,
               .setMediumPrefer = NET_setMediumPrefer,
               .setNetModeAndSpeed = net::NET_setNetModeAndSpeed,
               .delIPaddr = net::NET_delIPaddr,
               .getIPv6NeighborTableInfo = net::NET_getIPv6NeighborTableInfo,
               .setSSH = net::NET_setSSH,
               .getNetLinkCaps = net::Net_getNetLinkCaps};
    object->priv = name.release();
    *out = object.release();
    return 0;
}

int getNetInterfaceMaxNum(uint32_t* number)
{
    if (!number)
        return KEL_FAIL("pnum is NULL\n");
    *number = NET_MAX_DEVICES;
    return 0;
}

int getDefaultNetInterface(char* buffer, int32_t length)
{
    if (!buffer || length < kShortestDefaultName)
        return KEL_FAIL("len is too short %d (need to >= 18)\n", length);
    return NetGetDefaultEth(buffer);
}

int setDefaultNetInterface(const char* name)
{
    return NetSetDefaultEth(name);
}

int disableRoute(int flag)
{
    return NET_disableRoute(flag);
}
