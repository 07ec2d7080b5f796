#include "storage/flash/table.h"

int KEL_flashIinit()
{
    return kel::flash::probe();
}

int KEL_flashDeinit()
{
    return 0;
}
