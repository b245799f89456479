// What a channel answers the host's calls with: kDone, or one of these with the reason as a
// text beside it. The host's driver slots answer these numbers, so their values are fixed;
// a number means what the call it answers lists here.
#pragma once
#include <cstdint>

namespace poller {

enum ChannelStatus : int32_t {
  kDone = 0,
  // Starting a channel.
  kHasRun = 1,        // the channel ran already; a new channel must be defined to poll again
  kNoEvents = 2,      // no event object to poll with
  kLineNotOpen = 3,   // the transport did not open
  kTraceNotOpen = 4,  // the frame trace could not be opened
  // Reading and writing a tag.
  kNoSuchTag = 1,      // the channel has no tag of that address or index
  kBadWriteValue = 2,  // the write value is not a decimal number, or none is stored
  kNotWritable = 3,    // a tag the driver rejected, or a link-status tag
  kNotRunning = 4,     // the channel does not poll
  kWritesWaiting = 5,  // the queue of writes is full
  // Any call of a driver instance bound to a channel.
  kOtherChannel = 6,  // the call names another channel than the instance's own
};

}  // namespace poller
