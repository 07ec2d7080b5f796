// One row of the fuzzed board's table, named when the target is built.
#include "fuzz/answered.h"

const fuzz::Target fuzz::kTarget = fuzz::targetOf(KEL_FUZZ_ROW);
