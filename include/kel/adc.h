/** @file
 *  The board's analog readings. */
#ifndef KEL_ADC_H
#define KEL_ADC_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Stores a value that has arrived by notification in slot 0 to 9. Thread-safe. */
KEL_API int KEL_adcSetValue(uint32_t slot, uint32_t value);

KEL_END_DECLS

#endif
