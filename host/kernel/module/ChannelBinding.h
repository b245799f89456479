// The polling role of a kernel driver instance: Init's Arg1 names a channel that a host
// defined, and from then on the instance's calls go to that channel instead of the scripted
// test control. The channel stops when the instance is stopped or let go.
#pragma once
#include <cstdint>
#include <memory>

#include "Channel.h"
#include "DriverRole.h"
#include "Result.h"
#include "kernel/events.h"
#include "platform/widetext.h"

class TChannelBinding final : public TDriverRole {
 public:
  ~TChannelBinding() override { Stop(); }
  // Whether `arg1` names a channel a host defined (running, waiting or gone); Start then tells
  // how starting it went.
  static bool Names(int32_t arg1);
  // Starts channel `arg1` with `events`; the channel's status line or the reason of the
  // failure in `text`. Answers the start's status; bound only when it is 0.
  int32_t Start(int32_t arg1, IProtocolEvents* events, plat::Bstr* text);

  // a1: the channel's id; a2: the tag index as the host configured the tags.
  int32_t ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) override;
  int32_t WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) override;
  int32_t GetStatus(plat::Bstr* text) override;
  int32_t Stop() override;

 private:
  // Status 0 with `answer`, or the status with the reason, as the out text.
  static int32_t Reply(int32_t status, const std::string& answer, const std::string& error, plat::Bstr* text);
  // Whether `arg1` is this instance's channel; fails with the reason when it is another.
  kalvera::Result<void> Mine(int32_t arg1) const;

  std::shared_ptr<poller::Channel> channel_;
};
