// The keys and captions of the six extension properties that the wizard shows. This driver
// has none: all six records are empty.
#pragma once
#include "config/Define.h"

extern const ExtProp ExtPropDefaults[kExtProps];
