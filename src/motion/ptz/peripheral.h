// The dome's peripheral object: its per-channel records, and the two operation tables that creation chooses from.
#pragma once

#include "base/log.h"

#include <kel/peripheral.h>

namespace kel::peripheral {

/// Where a channel's temperature comes from.
enum class TemperatureSource : uint32_t {
    None = 0,
    OtherMcu = 1, ///< The micro-controller of the channel that the sensor configuration names.
    Sensor = 2,   ///< The main chip's temperature sensor.
};

/// A channel's record. It outlives its object: the channel, handles and source stay until the next creation.
struct PeripheralPriv {
    ViscaCommHandle* command;
    ViscaCommHandle* temperatureCommand;
    void* temperatureSensor;
    TemperatureSource temperatureSource;
    int32_t refCount;
    uint32_t channel;
};

/// The record behind an object; null (and logged under the operation's name) for a null object or one without it.
PeripheralPriv* privOf(Peripheral* thiz, Caller caller = {});

/// The slots of a dome with a micro-controller that are each one command.
void fillCommandSlots(Peripheral& object);
/// The table of a dome without a micro-controller: heaters, temperature, ADC and light value from the main chip.
void fillLocalSlots(Peripheral& object);

/// Samples sensor 0 of an open temperature sensor into tenths of a degree; -1000 when it cannot. Gives the sample's
/// code.
int sampleTemperature(void* sensor, int32_t& tenths);

} // namespace kel::peripheral
