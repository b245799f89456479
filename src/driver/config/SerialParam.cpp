#include "config/SerialParam.h"

// Port name "COM1" as length byte and text, then the settings of the host's communication
// page (carried unchanged by the driver).
const uint8_t SerialDefaults[kSerialDefaultsSize] = {
    4, 'C', 'O', 'M', '1', 0, 0, 0, 0, 0, 0, 6, 4, 2, 0, 4,
};
