#include "ChannelBinding.h"

#include "ChannelRegistry.h"
#include "WideText.h"

bool TChannelBinding::Names(int32_t arg1) { return poller::Channels().WasDefined(arg1); }

int32_t TChannelBinding::Start(int32_t arg1, IProtocolEvents* events, plat::Bstr* text) {
  std::shared_ptr<poller::Channel> channel = poller::Channels().Find(arg1);
  std::string error;
  if (!channel) {
    // A channel that ran and was removed with its driver does not start again.
    return Reply(poller::kHasRun, {},
                 "channel " + std::to_string(arg1) + " has run already; define a new channel to poll again", text);
  }
  const int32_t status = channel->Start(events, &error);
  if (status == 0) channel_ = channel;
  return Reply(status, status == 0 ? channel->StatusLine() : std::string(), error, text);
}

int32_t TChannelBinding::Reply(int32_t status, const std::string& answer, const std::string& error, plat::Bstr* text) {
  if (text) *text = plat::AllocBstr(poller::Utf8ToWide(status == 0 ? answer : error));
  return status;
}

kalvera::Result<void> TChannelBinding::Mine(int32_t arg1) const {
  if (arg1 == channel_->Id()) return {};
  return kalvera::Unexpected("this driver instance polls channel " + std::to_string(channel_->Id()) + ", not " +
                             std::to_string(arg1));
}

int32_t TChannelBinding::ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  if (const kalvera::Result<void> mine = Mine(arg1); !mine) return Reply(poller::kOtherChannel, {}, mine.Error(), text);
  std::string value;
  std::string error;
  return Reply(channel_->ReadValue(arg2, &value, &error), value, error, text);
}

int32_t TChannelBinding::WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  if (const kalvera::Result<void> mine = Mine(arg1); !mine) return Reply(poller::kOtherChannel, {}, mine.Error(), text);
  std::string error;
  return Reply(channel_->QueueWrite(arg2, &error), {}, error, text);
}

int32_t TChannelBinding::GetStatus(plat::Bstr* text) { return Reply(0, channel_->StatusLine(), {}, text); }

// The stopped channel leaves the registry with its thread, transport and trace file; the
// instance keeps it for the calls its host may still make until the instance is released.
int32_t TChannelBinding::Stop() {
  if (!channel_) return 0;
  channel_->Stop();
  poller::Channels().Remove(channel_->Id());
  return 0;
}
