// Which recorded answer a live request gets. Requests are matched by their bytes (an
// instrument's address, command, parameter and value): each request a master sends takes the
// answer that the same request got next in the recording, so a master that asks in another
// order than the recorded one still gets each instrument's answers in their recorded order.
// A request whose recorded answers are all taken, or that was never recorded, gets none: the
// line stays silent for it, as for an instrument that is not there.
#pragma once
#include <cstddef>
#include <map>
#include <vector>

#include "TraceFile.h"

namespace sim {

class ReplayBook {
 public:
  enum class Status { Played, UsedUp, NotRecorded };
  struct Turn {
    Status status = Status::NotRecorded;
    const RecordedExchange* exchange = nullptr;  // for Played
    size_t recorded = 0;                         // how often the recording holds this request
  };

  explicit ReplayBook(Recording recording);

  Turn Next(const RequestBytes& request);
  size_t Played() const { return played_; }
  size_t Recorded() const { return recording_.exchanges.size(); }
  const Recording& Source() const { return recording_; }

 private:
  struct Queue {
    std::vector<size_t> exchanges;  // indices into the recording, in recorded order
    size_t next = 0;
  };
  Recording recording_;
  std::map<RequestBytes, Queue> queues_;
  size_t played_ = 0;
};

}  // namespace sim
