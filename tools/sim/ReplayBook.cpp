/*
 * Groups the recorded exchanges into one queue per distinct request, then hands them out one at a
 * time in recorded order.
 */
#include "ReplayBook.h"

namespace sim {

ReplayBook::ReplayBook(Recording recording) : recording_(std::move(recording)) {
  for (size_t i = 0; i < recording_.exchanges.size(); ++i)
    queues_[recording_.exchanges[i].request].exchanges.push_back(i);
}

ReplayBook::Turn ReplayBook::Next(const RequestBytes& request) {
  Turn turn;
  auto it = queues_.find(request);
  if (it == queues_.end()) return turn;
  Queue& queue = it->second;
  turn.recorded = queue.exchanges.size();
  if (queue.next == queue.exchanges.size()) {
    turn.status = Status::UsedUp;
    return turn;
  }
  turn.status = Status::Played;
  // Points into the book's own recording, so it must not outlive the book.
  turn.exchange = &recording_.exchanges[queue.exchanges[queue.next++]];
  ++played_;
  return turn;
}

}  // namespace sim
