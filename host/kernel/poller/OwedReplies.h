// The requests a device may still answer: each request sent to it stays owed until a reply is
// taken for it or until it is too old to be answered any more. An instrument answers in the
// order it was asked, so a reply answers the oldest request owed. While a device owes the reply
// to one request, a reply to another request of it cannot be told from it; only a request
// identical to the ones owed may go out then, since any reply answers it alike. Bytes that were
// no sound reply, heard in a request's window, answer nothing here (they may be noise, and the
// device's reply may still come), but they tell how late a sound reply heard later can be: each
// stands for one of the oldest requests answered, spoilt.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace poller {

class OwedReplies {
 public:
  using Clock = std::chrono::steady_clock;

  // The most requests kept; an older one beyond them is taken as never to be answered.
  static constexpr size_t kMostKept = 16;

  void Sent(const std::vector<uint8_t>& request, Clock::time_point at);
  // Drops the requests sent `horizon` or longer before `now`: their replies no longer come.
  void Forget(Clock::time_point now, Clock::duration horizon);
  bool Any() const { return !owed_.empty(); }
  // When the oldest request owed was sent; none when nothing is owed.
  std::optional<Clock::time_point> Oldest() const {
    return owed_.empty() ? std::nullopt : std::optional<Clock::time_point>(owed_.front().sentAt);
  }
  // Whether a request other than `request` is owed.
  bool AnyOtherThan(const std::vector<uint8_t>& request) const;
  // Whether something older than the last request sent is owed.
  bool AnyBeforeLast() const { return owed_.size() > 1; }
  // Bytes that were no sound reply came back in the window of the last request sent.
  void HeardSpoilt();
  // A reply came: the oldest request owed is answered and dropped. Answers when the oldest
  // request was sent that it can be the reply to, after the spoilt replies heard answered as many
  // before it: none when they answered every request owed. `sparingLast` keeps the last request
  // sent (a reply that cannot be its own): then only an older one is answered, if there is one.
  std::optional<Clock::time_point> Answer(bool sparingLast = false);

 private:
  struct Request {
    std::vector<uint8_t> bytes;
    Clock::time_point sentAt;
  };
  std::deque<Request> owed_;
  size_t spoilt_ = 0;  // spoilt replies heard, never more than the requests owed
};

}  // namespace poller
