/** @file
 *  The traffic camera's own video input: its assembler and release hook, and the three message handlers that send a
 *  channel's cached parameters to the ISP process, the video daemon and the focus motor process.
 *
 *  Each channel keeps its image parameters in one record that the operations compare new values with; a handler sends
 *  the fixed slice of that record that a parameter id names. The records are laid out here so that a caller can fill
 *  one; the handlers read only the slice of the id they send. */
#ifndef KEL_VIDEO_TRAFFIC_H
#define KEL_VIDEO_TRAFFIC_H

#include <kel/api.h>
#include <kel/video_input.h>

#include <stdint.h>

KEL_BEGIN_DECLS

/** Sizes of a channel's parameter records and of the messages that carry their slices. */
enum {
    VIDEOIN_2A_PARAM_SIZE = 1460, /**< Videoin2AParam: a changed word, then the slices of ids 0x2001 to 0x2022. */
    VIDEOIN_VD_PARAM_SIZE = 476,  /**< VideoinVdParam: a changed word, then the slices of commands 0x8001 to 0x8013. */
    VIDEOIN_MOTOR_PARAM_SIZE = 76 /**< The payload of a focus motor message. */
};

/** Sends the slice of @p id (0x2001 to 0x2022 but for 0x200D, 0x2011 and 0x201B) of @p param, a Videoin2AParam record,
 *  to the ISP process as a 140-byte message of channel @p *channel, without waiting for a reply.
 *  @return 0, or -1 for a null argument, a channel without a traffic camera's video input, an id without a slice, or
 *  a message that could not be sent. */
KEL_API int VIDEOIN_msghander_2A(const uint32_t *channel, const void *param, uint32_t id);
/** Sends the slice of @p command (0x8001, 0x8002, 0x8007, 0x8008, 0x8010 or 0x8013) of @p param, a VideoinVdParam
 *  record, to the video daemon as a 2124-byte message, without waiting. @return 0 or -1, as the ISP's handler. */
KEL_API int VIDEOIN_msghander_VD(const uint32_t *channel, const void *param, uint32_t command);
/** Sends the 76 bytes of @p param to the focus motor process as an 84-byte message of type @p type, without waiting.
 *  @return 0 or -1, as the ISP's handler. */
KEL_API int VIDEOIN_msghander_Motor(const uint32_t *channel, const void *param, uint32_t type);

/** Makes @p object the traffic camera's own video input of its channel: the channel's context, the capabilities that
 *  the sensor FPGA and the product's files give, and the slots that the capability masks call for. Sets setVSTDTo2A.
 *  The factory calls it under its lock. A channel assembled again keeps its context, cleared.
 *  @return 0; -1 for a null object, no memory, a channel without a configuration, or an FPGA that cannot be probed. */
KEL_API int createVideoInput_NRV(VideoInput *object, VideoIn_Priv *priv);
/** The release hook of the traffic camera's video input: gives back the FPGA handle. The channel's context stays.
 *  @return 0, or -1 for a null object or private record. */
KEL_API int VIDEOIN_release(VideoInput *thiz);
/** Reads the video standard that the sensor FPGA reports into @p standard.
 *  @return 0, also without writing where the board has no FPGA standard; -1 without the FPGA node, or when the FPGA
 *  cannot be reached or read. */
KEL_API int getVideoInputStandard(void *unused, uint32_t *standard);

/** Set to 1 by setDenoise() when a new denoise level changes the stages that the sensor path starts with, or when the
 *  stored level was not one of the table's: the change takes effect only after a reboot. Never cleared. */
KEL_API extern int gNeedReboot;

/** Reads the shutter (double-exposure) mode that the settings keep into @p mode. The product's capability file must
 *  exist, and the stored mode must be the application's: while "defaultExp" is 90 it is still the factory's.
 *  @return 0, or -1 for a null argument, no capability file, no stored mode, or the factory's mode. */
KEL_API int VIDEOIN_getDoubleExposure(VideoInput *thiz, uint8_t *mode);

/** The status thread's body, which the assembler starts: once channel 0 has a context and the ISP has published its
 *  status block, it copies the block's exposure and white-balance words into channel 0's status once a second, for
 *  the life of the process. A block that it cannot attach it tries again at the next assembly. It ends at once when
 *  another runs.
 *  @param unused Not read. @return null. */
KEL_API void *videoin_autoHandle_thread(void *unused);

/** @name The DSP's memory, lent to the system, and low power
 *  Both stop the video DSP first through its mailbox. The system object calls them; @p thiz is only checked.
 *  @{ */
/** @return the bytes that VIDEOIN_exMallocNRV() can lend, or 0 when the boot information names none. */
KEL_API uint32_t VIDEOIN_getMaxExtMemNRV(void *thiz);
/** Stops the DSP, switches its PLL off and maps @p size bytes of its data memory, from the first page boundary after
 *  its start when @p size is above one page. The PLL stays off until VIDEOIN_exFreeNRV().
 *  @return the mapping, or null also when @p size is above the lendable size. */
KEL_API void *VIDEOIN_exMallocNRV(void *thiz, uint32_t size);
/** Switches the DSP's and the ISS's PLLs on, gives the memory back to the video daemon and unmaps as much of the lent
 *  block as the daemon took back. @return the result of the unmapping, or -1 for an address that is not the lent
 *  block's, a PLL that refuses, or a daemon that refuses. */
KEL_API int VIDEOIN_exFreeNRV(void *thiz, void *address);
/** Tells the video daemon, stops the DSP and switches the DSP, IVA and ISS PLLs off, for good.
 *  @return 0, or -1 when the PLL node cannot be opened, the daemon cannot be told, the DSP does not run or a PLL
 *  refuses. */
KEL_API int VIDEOIN_lowPowerNRV(void *thiz);
/** @} */

KEL_END_DECLS

#endif
