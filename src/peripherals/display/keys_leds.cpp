// The five-direction key and the LEDs, both on the misc driver; an ADC key reads its resistor ladder instead.
#include "base/log.h"

#include <kel/adc.h>
#include <kel/front_panel.h>
#include <kel/misc.h>

#include <osa.h>

#include <new>

using namespace kel;

namespace {

constexpr unsigned KEM_MISC_IOCSET_LED = 0xc0044d00;
constexpr unsigned KEM_MISC_IOCGET_FIVE_KEY = 0xc0044d10;
constexpr unsigned KEM_MISC_IOCGET_LEDEX_CFG = 0xc0044d13;
constexpr unsigned KEM_MISC_IOCSET_LEDEX = 0xc0044d14;
constexpr unsigned KEM_MISC_IOCSET_LED_RESET = 0xc0044d1a;
constexpr unsigned KEM_MISC_IOCGET_FIVE_KEY_TYPE = 0xc0044d1d;

enum class KeyKind : uint32_t { Adc = 0, Gpio = 1 };

/// What the driver reports of a GPIO key: the key code and whether it is pressed.
struct GpioKey {
    uint32_t code;
    uint32_t pressed;
};

/// Key codes of the GPIO key, as a keyboard's arrow and enter keys.
constexpr struct {
    uint32_t code;
    FiveDirectKeyState state;
} kGpioCodes[] = {
    {38, FIVE_KEY_UP}, {40, FIVE_KEY_DOWN}, {37, FIVE_KEY_LEFT}, {39, FIVE_KEY_RIGHT}, {13, FIVE_KEY_CENTRE}};

uint32_t stateOf(const GpioKey& key)
{
    if (key.pressed != 1)
        return FIVE_KEY_NONE;
    for (const auto& each : kGpioCodes) {
        if (each.code == key.code)
            return each.state;
    }
    return FIVE_KEY_NONE;
}

} // namespace

struct FiveDirectKey {
    KeyKind kind;
    AdcHandle* adc;
    uint32_t lastState;
};
static_assert(sizeof(FiveDirectKey) == 12);

int KEL_keyCreate(const void* /*desc*/, FiveDirectKey** key)
{
    if (!key)
        return KEL_FAIL("Para: pHkey is NULL\n");
    auto* made = new (std::nothrow) FiveDirectKey{.kind = KeyKind::Adc, .adc = nullptr, .lastState = FIVE_KEY_NONE};
    if (!made)
        return KEL_FAIL("OSA_memCalloc pKeyObj failed!\n");

    uint32_t gpio = 0;
    if (KEL_miscIoctl(KEM_MISC_IOCGET_FIVE_KEY_TYPE, &gpio) >= 0 && gpio != 0) {
        KEL_INFO("FiveBtnType is GPIO\n");
        made->kind = KeyKind::Gpio;
    } else {
        KEL_INFO("FiveBtnType is ADC\n");
        if (KEL_adcCreate(nullptr, &made->adc) != 0) {
            KEL_WARN("KEL_adcCreate faile\n");
            delete made;
            return OSA_EFAIL;
        }
    }
    *key = made;
    return 0;
}

int KEL_keyDelete(FiveDirectKey* key)
{
    if (!key)
        return 0;
    if (key->kind == KeyKind::Adc)
        KEL_adcDelete(key->adc);
    delete key;
    return 0;
}

int KEL_getFiveDiectKeyState(FiveDirectKey* key, uint32_t* state)
{
    if (!key || !state)
        return KEL_FAIL("para: hKey or pKeyData is null!\n");
    if (key->kind == KeyKind::Adc)
        return KEL_adcGetBtnState(key->adc, state) == 0 ? 0 : OSA_EFAIL;

    GpioKey read{};
    // A key whose read fails keeps what it last showed, as a key that nobody touches does.
    if (KEL_miscIoctl(KEM_MISC_IOCGET_FIVE_KEY, &read) >= 0)
        key->lastState = stateOf(read);
    *state = key->lastState;
    return 0;
}

int KEL_ledSet(const void* record)
{
    if (KEL_miscIoctl(KEM_MISC_IOCSET_LED, const_cast<void*>(record)) < 0)
        return KEL_FAIL("Fail to set led\n");
    return 0;
}

int KEL_ledGetCfg(void* record)
{
    if (KEL_miscIoctl(KEM_MISC_IOCGET_LEDEX_CFG, record) != 0)
        return KEL_FAIL("KEM_MISC_IOCGET_LEDEX_CFG is fail!\n");
    return 0;
}

int KEL_ledSetEx(const void* record)
{
    if (!record)
        return KEL_FAIL("Parameter pOutput is NULL!\n");
    if (KEL_miscIoctl(KEM_MISC_IOCSET_LEDEX, const_cast<void*>(record)) != 0)
        return KEL_FAIL("Fail to set led\n");
    return 0;
}

int KEL_ledResetEx()
{
    if (KEL_miscIoctl(KEM_MISC_IOCSET_LED_RESET, nullptr) != 0)
        return KEL_FAIL("KEM_MISC_IOCSET_LED_RESET is Fail!\n");
    return 0;
}
