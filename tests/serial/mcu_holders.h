// How many holders the link to the micro-controller has, for tests that show that an object gives its hold back.
#pragma once

#include <kel/mcu.h>

#include <vector>

/// Counts the holders by dropping them all, and then takes as many holds again.
inline int mcuHolders()
{
    McuObj* mcu = nullptr;
    if (KEL_mcuCreate(0, &mcu) != 0)
        return 0;
    int holders = 0;
    while (KEL_mcuDelete(mcu) == 0)
        ++holders;
    for (int taken = 1; taken < holders; ++taken)
        KEL_mcuCreate(0, &mcu);
    return holders - 1;
}
