/*
 * Defines the one extension table, whose empty braces value-initialise every record.
 */
#include "config/ExtDefine.h"

const ExtProp ExtPropDefaults[kExtProps] = {};
