/** @file
 *  The battery-backed clock and its SRAM. Every call is thread-safe, and is one request to the driver.
 *
 *  On a board without the clock an SRAM file stands in for the SRAM, the time reads as zeros and setting it does
 *  nothing. Unless a function says otherwise it gives 0, or -1 when the driver or the SRAM file refuses, and logs
 *  its failures. */
#ifndef KEL_RTC_H
#define KEL_RTC_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The cells of the SRAM, by their offsets. A cell is one byte unless it says otherwise. */
enum {
    RTC_SRAM_RESETFLAG = 0,
    RTC_SRAM_REBOOT = 1,         /**< Why the system was rebooted or shut down. */
    RTC_SRAM_STARTFLAG_CRC = 25, /**< The low byte of the CRC-32 of the start-up flag. */
    RTC_SRAM_STARTFLAG = 26,
    RTC_SRAM_DEVPARA = 29,  /**< The device parameter. */
    RTC_SRAM_NETRESET = 39, /**< 'f' after a reset to factory defaults. */
    RTC_SRAM_IPCRC = 40,    /**< 4 bytes: the CRC-32 of RTC_SRAM_IPADDR. */
    RTC_SRAM_IPADDR = 44    /**< 12 bytes: eth0's address, netmask and gateway in network byte order. */
};

/** The length of a time record. The driver defines the order of its words. */
enum { RTC_TIME_WORDS = 7 };

/** @return 0 when the board has the clock, -1 when not. */
KEL_API int KEL_rtcIsDevExist(void);
/** Reads bytes of the SRAM. */
KEL_API int KEL_rtcReadSram(uint32_t offset, void *buffer, uint32_t length);
/** Writes bytes of the SRAM. */
KEL_API int KEL_rtcWriteSram(uint32_t offset, const void *buffer, uint32_t length);
/** Reads the clock. A failure leaves @p time as it was. */
KEL_API int KEL_rtcReadTime(uint32_t time[RTC_TIME_WORDS]);
/** Sets the clock. */
KEL_API int KEL_rtcWriteTime(const uint32_t time[RTC_TIME_WORDS]);

/** Start-up step: opens the clock, or the SRAM file that stands in for it. @return 0, also when the SRAM file could
 *  not be made; -1 when the clock's node is there and does not open. */
KEL_API int KEL_rtcInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_rtcDeinit(void);

KEL_END_DECLS

#endif
