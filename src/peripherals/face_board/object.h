// The face board's object, which the files of this folder share.
#pragma once

#include "base/counted.h"

#include <atomic>

#include <kel/alarm.h>
#include <kel/face_board.h>
#include <kel/fpga.h>
#include <kel/mcu.h>
#include <kel/power.h>

namespace kel::faceboard {

/// The private record that word 0 points to, in the order that the board's other software knows.
struct FaceBoardPriv {
    uint32_t refCount;
    uint32_t reserved1;
    int fd; ///< A spare descriptor, -1.
    McuObj* mcu;
    void* battery;
    uint32_t mutexWord; ///< The count is atomic and takes no lock.
    void* temp;
    int coilFd;
    int rfcardFd;
    PowerOnHandle powerOn;
    ViscaCommHandle* visca; ///< Only on a dome whose alarms are on its micro-controller.
    uint32_t alarmIoType;   ///< An AlarmIoType on a speed dome, 0 elsewhere.
    void* vol;
    int usbState; ///< /proc/usbState, read anew at each probe.
    uint32_t reserved2[3];
    AirQualityHandle* airQuality;
    uint32_t powerAdapter; ///< 1 when the power adapter's status could be read at creation.
    FpgaHandle fpga;
};

/// A count that a caller may read as a signed word: addRef refuses it once it reads negative.
struct FaceBoardObject : Counted<FaceBoardObject, FaceBoard, CountPolicy{.signedCount = true}, FaceBoardPriv> {
    FaceBoardObject();
    /// Closes and deletes whatever the object has opened.
    ~FaceBoardObject();
    void retire();
};

/// The object behind a slot's first argument, or null after logging `failure`.
FaceBoardObject* objectOf(FaceBoard* thiz, const char* failure = "Parameter thiz or thiz->priv is NULL!\n",
                          Caller caller = {});

/// The dome's product category, and so its alarm rules, hold for the life of the process.
bool isSpeedDome();

// The slots of the other files.
int FACEBOARD_probe(FaceBoard* thiz, FaceBoardState* state);
int FACEBOARD_getTemperatureState(FaceBoard* thiz, int index, FaceBoardTemperature* state);
int FACEBOARD_setFanSpeed(FaceBoard* thiz, uint32_t first, uint32_t second);
int FACEBOARD_readCard(FaceBoard* thiz, char* text);
int FACEBOARD_openDoor(FaceBoard* thiz, int door, int action);
int FACEBOARD_powerMiscDevice(FaceBoard* thiz, uint32_t device, int value);
int FACEBOARD_writeParkingSpaceLight(FaceBoard* thiz, uint32_t unused, uint32_t value);
int FACEBOARD_readIo(FaceBoard* thiz, uint32_t* mask);
int FACEBOARD_writeMixAlarm(FaceBoard* thiz, uint8_t* outputs, uint32_t count);
int FACEBOARD_getHumidityState(FaceBoard* thiz, int index, uint32_t* humidity);
int FACEBOARD_getAirQualityState(FaceBoard* thiz, int index, uint32_t readings[2]);
int FACEBOARD_getKeyCfg(FaceBoard* thiz, uint16_t* cfg);
int FACEBOARD_getSelfCkResult(FaceBoard* thiz, uint32_t* result);
int FACEBOARD_setExtSync(FaceBoard* thiz, void* cfg);
int FACEBOARD_setPirDstDutyCycle(FaceBoard* thiz, uint8_t distance, uint8_t dutyCycle);

/// Starts the brightness thread of a door station, once in the process.
void startBrightnessThread(Caller caller = {"FACEBOARD_brighnessThreadCreate"});

/// The brightness thread is its only writer; a word's store is whole on the board's processors.
inline void setBrightness(uint32_t value)
{
    std::atomic_ref<uint32_t>{gBrightness}.store(value, std::memory_order_relaxed);
}
inline uint32_t brightness()
{
    return std::atomic_ref<uint32_t>{gBrightness}.load(std::memory_order_relaxed);
}

} // namespace kel::faceboard
