// What a kernel driver instance does with the host's run-time calls: the scripted test kernel
// answers them as a test told it (TScriptedDriver), the polling kernel from the channel a host
// defined (TChannelBinding). An instance is scripted until Init starts it on a channel.
#pragma once
#include <cstdint>

#include "platform/widetext.h"

class TDriverRole {
 public:
  virtual ~TDriverRole() = default;
  virtual int32_t ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) = 0;
  virtual int32_t WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) = 0;
  virtual int32_t GetStatus(plat::Bstr* text) = 0;
  virtual int32_t Stop() = 0;
};
