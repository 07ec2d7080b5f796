/*
 * Answers interface ioctls from tables that a test fills in by interface name. The constructor
 * registers a Model, which passes each request to serve(); that either answers it and returns
 * true, or returns false so that it goes elsewhere. One mutex guards the table of interfaces, both
 * for the setters and for requests. The setters return the driver, so that calls can be chained,
 * and written() and calls() hand out copies of what was recorded.
 */
#include "sim/net/ethernet_driver.h"

#include "sim/device.h"

#include <linux/ethtool.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>

namespace sim {

// Adapter between the registered request interface and the driver's private serve(). It keeps a
// plain reference, so the driver must stay at its address while requests can arrive.
class EthernetDriver::Model : public InterfaceRequests {
public:
    explicit Model(EthernetDriver& driver) : driver_{driver} {}
    bool serve(uint32_t request, void* argument, int& result) override
    {
        return driver_.serve(request, argument, result);
    }

private:
    EthernetDriver& driver_;
};

namespace {

constexpr size_t kSettingsSize = sizeof(ethtool_cmd);
// The record is copied and recorded as raw bytes, so its size must match the 44 that callers of
// written() expect.
static_assert(kSettingsSize == 44);
constexpr uint16_t kPhyAddress = 1;

void putWord(std::vector<uint8_t>& record, size_t offset, uint32_t word)
{
    memcpy(record.data() + offset, &word, sizeof word);
}

} // namespace

EthernetDriver::EthernetDriver(const Board& /*board*/) : model_{new Model{*this}}
{
    registerInterfaceRequests(model_);
}

EthernetDriver& EthernetDriver::settings(const std::string& name, uint32_t supported, uint32_t advertising)
{
    const std::lock_guard lock{mutex_};
    Interface& interface = interfaces_[name];
    // A second call starts the record afresh and drops what ETHTOOL_SSET stored in it, while the
    // list behind written() stays. Fields other than the two masks read as zero.
    interface.hasSettings = true;
    interface.settings.assign(kSettingsSize, 0);
    putWord(interface.settings, offsetof(ethtool_cmd, supported), supported);
    putWord(interface.settings, offsetof(ethtool_cmd, advertising), advertising);
    return *this;
}

EthernetDriver& EthernetDriver::link(const std::string& name, bool up)
{
    const std::lock_guard lock{mutex_};
    // The field has three states: -1 until this call, which leaves ETHTOOL_GLINK unanswered here,
    // then 0 or 1.
    interfaces_[name].link = up ? 1 : 0;
    return *this;
}

EthernetDriver& EthernetDriver::phy(const std::string& name, uint16_t id1, uint16_t id2)
{
    const std::lock_guard lock{mutex_};
    Interface& interface = interfaces_[name];
    interface.hasPhy = true;
    interface.registers[MII_PHYSID1] = id1;
    interface.registers[MII_PHYSID2] = id2;
    return *this;
}

EthernetDriver& EthernetDriver::onPrivate(const std::string& name, uint32_t request, size_t recorded, Handler handler)
{
    const std::lock_guard lock{mutex_};
    // A later call for the same request replaces both the size and the handler. A size of 0 means
    // that the argument is a value, not a pointer to a record.
    interfaces_[name].handlers[request] = {recorded, std::move(handler)};
    return *this;
}

std::vector<Bytes> EthernetDriver::written(const std::string& name) const
{
    const std::lock_guard lock{mutex_};
    const auto found = interfaces_.find(name);
    return found == interfaces_.end() ? std::vector<Bytes>{} : found->second.written;
}

std::vector<Bytes> EthernetDriver::calls(const std::string& name, uint32_t request) const
{
    const std::lock_guard lock{mutex_};
    const auto found = interfaces_.find(name);
    if (found == interfaces_.end() || !found->second.calls.contains(request))
        return {};
    return found->second.calls.at(request);
}

// Returns false when the driver has no answer, and `result` is then untouched. True means that the
// request is settled, with `result` 0, a negative errno or whatever the handler returned; a
// failure such as -EIO therefore still returns true.
bool EthernetDriver::serve(uint32_t request, void* argument, int& result)
{
    // Only these requests take an ifreq that names the interface.
    const bool known = request == SIOCETHTOOL || request == SIOCGMIIPHY || request == SIOCGMIIREG ||
                       (request >= SIOCDEVPRIVATE && request <= SIOCDEVPRIVATE + 15);
    if (!known)
        return false;
    auto& ask = *static_cast<ifreq*>(argument);
    // A name may fill all IFNAMSIZ bytes without a terminator, so its length is bounded here.
    const std::string name{ask.ifr_name, strnlen(ask.ifr_name, IFNAMSIZ)};
    // Copied out under the lock and called after it is released: a handler that calls back into
    // this driver would otherwise block on the mutex, which is not recursive.
    Handler handler;
    {
        const std::lock_guard lock{mutex_};
        const auto found = interfaces_.find(name);
        if (found == interfaces_.end())
            return false;
        Interface& interface = found->second;
        auto* mii = reinterpret_cast<mii_ioctl_data*>(&ask.ifr_ifru);
        switch (request) {
        case SIOCETHTOOL: {
            uint32_t command = 0;
            memcpy(&command, ask.ifr_data, sizeof command);
            if (command == ETHTOOL_GLINK && interface.link >= 0) {
                const ethtool_value value{ETHTOOL_GLINK, static_cast<uint32_t>(interface.link)};
                memcpy(ask.ifr_data, &value, sizeof value);
                result = 0;
                return true;
            }
            if ((command != ETHTOOL_GSET && command != ETHTOOL_SSET) || !interface.hasSettings)
                return false;
            if (command == ETHTOOL_GSET) {
                // The first four bytes are the command word, which stays as the caller wrote it;
                // the other 40 of the 44 are copied.
                memcpy(ask.ifr_data + 4, interface.settings.data() + 4, kSettingsSize - 4);
            } else {
                // The recorded copy includes the command word, while the stored settings take only
                // what follows it, so the next ETHTOOL_GSET returns the values written here.
                interface.written.emplace_back(reinterpret_cast<uint8_t*>(ask.ifr_data),
                                               reinterpret_cast<uint8_t*>(ask.ifr_data) + kSettingsSize);
                memcpy(interface.settings.data() + 4, ask.ifr_data + 4, kSettingsSize - 4);
            }
            result = 0;
            return true;
        }
        case SIOCGMIIPHY:
            if (!interface.hasPhy)
                return false;
            mii->phy_id = kPhyAddress;
            result = 0;
            return true;
        case SIOCGMIIREG:
            if (!interface.hasPhy)
                return false;
            // The lookup comes before the indexing below, which would otherwise insert a zero for
            // an unknown register. After phy() alone, registers 2 and 3 answer and register 1
            // gives -EIO.
            result = mii->phy_id == kPhyAddress && interface.registers.contains(mii->reg_num) ? 0 : -EIO;
            if (result == 0)
                mii->val_out = interface.registers[mii->reg_num];
            return true;
        default:
            break;
        }
        const auto script = interface.handlers.find(request);
        if (request < SIOCDEVPRIVATE || request > SIOCDEVPRIVATE + 15 || script == interface.handlers.end())
            return false;
        const size_t recorded = script->second.first;
        const auto* data = reinterpret_cast<const uint8_t*>(ask.ifr_data);
        if (recorded == 0) {
            // Here the pointer field itself carries the value and must not be dereferenced. Its
            // low 32 bits are kept: a field holding 3 records the four bytes of the word 3.
            uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ask.ifr_data));
            interface.calls[request].emplace_back(reinterpret_cast<uint8_t*>(&value),
                                                  reinterpret_cast<uint8_t*>(&value) + sizeof value);
        } else {
            interface.calls[request].emplace_back(data, data + recorded);
        }
        handler = script->second.second;
    }
    // An empty handler means that the request is only recorded and succeeds.
    result = handler ? handler(ask) : 0;
    return true;
}

} // namespace sim
