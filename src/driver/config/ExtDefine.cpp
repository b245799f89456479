#include "ExtDefine.h"

const ExtProp ExtPropDefaults[kExtProps] = {};
