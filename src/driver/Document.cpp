#include "Document.h"

// Tag addresses need no editor of their own and devices no test: both always agree.
KEXPORT uint8_t KSTDCALL TagEdAddr(int32_t, int32_t, int32_t, int32_t) { return 1; }
KEXPORT uint8_t KSTDCALL DLLTestDev(int32_t, int32_t) { return 1; }
