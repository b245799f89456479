// The texts of a kernel tag as 8-bit text in the system's code page.
#pragma once
#include <string>

#include "kernel/objects.h"
#include "platform/codepage.h"

inline std::string TagAddress(ITag& tag) { return plat::WideToAnsi(tag.GetAddress().View()); }
inline std::string TagRegisterName(ITag& tag) { return plat::WideToAnsi(tag.GetRegisterName().View()); }
