// The polling kernel: an instance started on a channel a host defined; its calls go to that
// channel, which it stops when it is stopped or let go.
#pragma once
#include "ChannelBinding.h"
#include "DriverRole.h"

class TPollingDriver final : public TDriverRole {
 public:
  ~TPollingDriver() override { channel_.Stop(); }
  // Starts channel `arg1` with `events` (see TChannelBinding::Start); in use only when it answers 0.
  int32_t Start(int32_t arg1, IProtocolEvents* events, plat::Bstr* text) { return channel_.Start(arg1, events, text); }

  int32_t ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) override {
    return channel_.ReadData(arg1, arg2, text);
  }
  int32_t WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) override {
    return channel_.WriteData(arg1, arg2, text);
  }
  int32_t GetStatus(plat::Bstr* text) override { return channel_.GetStatus(text); }
  int32_t Stop() override {
    channel_.Stop();
    return 0;
  }

 private:
  TChannelBinding channel_;
};
