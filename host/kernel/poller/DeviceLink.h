// The link state of one device, with hysteresis: lost after a run of failed transactions, back
// at the first good reply. A lost device is polled only every n-th round, so that one dead
// controller does not hold up the others on the line.
#pragma once
#include <cstdint>

namespace poller {

class DeviceLink {
 public:
  DeviceLink(int32_t lostAfter, int32_t pollEvery) : lostAfter_(lostAfter), pollEvery_(pollEvery) {}

  // Up once a good reply came and not lost since; a device never heard from is down.
  bool Up() const { return up_; }
  bool Lost() const { return lost_; }

  // Called at the start of each round: whether the device is polled in it.
  bool PollThisRound();
  void Good();
  void Failed();

 private:
  const int32_t lostAfter_;
  const int32_t pollEvery_;
  bool up_ = false;
  bool lost_ = false;
  int32_t failures_ = 0;  // consecutive failed transactions
  int32_t skipped_ = 0;   // rounds skipped since the last poll while lost
};

}  // namespace poller
