// The channel's life: definition, start-up with the driver's event object, stop.
#include "Channel.h"

#include <algorithm>

#include "ProtocolFacts.h"
#include "ReadPlan.h"
#include "TransportSettings.h"
#include "WideText.h"

namespace poller {
namespace {

// Whether the command reads the tag.
bool Carries(const KernelCommand& command, const ITag* tag) {
  for (int32_t t = 0; t < command.TagCount(); ++t) {
    if (command.Tag(t) == tag) return true;
  }
  return false;
}

}  // namespace

Channel::Channel(int32_t id, ChannelConfig config) : id_(id), config_(std::move(config)) {}

Channel::~Channel() { Stop(); }

int32_t Channel::Start(IProtocolEvents* events, std::string* error) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ != State::Defined) {
      *error = "channel " + std::to_string(id_) + " has already run; define a new channel to poll again";
      return kHasRun;
    }
  }
  if (!events) {
    *error = "no event object to poll with";
    return kNoEvents;
  }
  if (!line_.Open(config_.transport)) {
    *error = "channel " + std::to_string(id_) + ": " + line_.Error();
    return kLineNotOpen;
  }
  SetLineTiming();
  started_ = Clock::now();

  plat::WideString name;
  if (events->GetLogFileName(name.Out()) == 0) logFileName_ = WideToUtf8(name.View());
  if (config_.trace) {
    const std::string path = config_.traceDir.empty() ? logFileName_ : config_.traceDir + "/" + logFileName_;
    const Result<void> opened = logFileName_.empty() ? Unexpected("the driver gave no log file name for the trace")
                                                     : trace_.Open(path, started_, config_.traceMaxBytes);
    if (!opened) {
      *error = opened.Error();
      line_.Close();
      return kTraceNotOpen;
    }
    trace_.Begin(started_, "channel " + std::to_string(id_) + " on " + line_.Description() +
                               (config_.traceNote.empty() ? "" : ", " + config_.traceNote));
  }

  events_ = events;
  AttachObjects(events);
  ValidateTags();
  BuildCommands();

  std::lock_guard<std::mutex> guard(mutex_);
  state_ = State::Running;
  worker_ = std::thread(&Channel::Run, this);
  return 0;
}

void Channel::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ != State::Running) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  line_.Close();
  trace_.Close();
  std::lock_guard<std::mutex> guard(mutex_);
  state_ = State::Stopped;
  events_ = nullptr;
}

// The timing of the line from its settings: a character is its bits at the line's speed.
void Channel::SetLineTiming() {
  const Result<transport::Settings> read = transport::ParseSettings(config_.transport);
  const transport::Settings parsed = read ? *read : transport::Settings();
  const int64_t charUs = transport::CharUs(parsed);
  charUs_ = transport::LineBaud(parsed) > 0 ? charUs : -1;
  charMs_ = static_cast<int>((charUs + 999) / 1000);
  gapMs_ = transport::ReplyGapMs(parsed);
  quietMs_ = static_cast<int>((7 * charUs / 2 + 999) / 1000);
}

// The port and log objects, the interval and the scan time, as a kernel hands and asks them
// once at start.
void Channel::AttachObjects(IProtocolEvents* events) {
  comm_ = KernelComm::Create();
  events->AttachComm(comm_.Get());
  logFile_ = KernelLogFile::Create();
  events->AttachLogFile(logFile_.Get());

  int32_t interval = 0;
  if (events->GetInterval(&interval) == 0 && interval > 0) intervalMs_ = interval;

  plat::WideString deviceName(u"DeviceName");
  plat::OwnedVariant value;
  if (events->GetProperty(deviceName.Get(), value.Out()) == 0 && value.Type() == plat::VtBstr) {
    deviceName_ = WideToUtf8(plat::BstrView(value.Get().bstrVal));
  }
  plat::WideString minScanTime(u"MinScanTime");
  events->SetProperty(minScanTime.Get(), plat::OwnedVariant::Int32(config_.scanMs).Get());
}

void Channel::ValidateTags() {
  tagMgr_ = KernelTagMgr::Create();
  for (const std::string& address : config_.tags) {
    TagEntry entry;
    entry.address = address;
    entry.tag = KernelTag::Create(Utf8ToWide(address));
    int16_t accepted = 0;
    entry.accepted = events_->ValidateTag(entry.tag.Get(), &accepted) == 0 && accepted != 0;
    if (entry.accepted) {
      KernelTag& tag = *entry.tag.Get();
      entry.slot = tag.DeviceIndex();
      // A tag the driver resolved with a second (bit) level addresses one bit of its register.
      if (tag.Level(1) >= 0) tag.SetBitTag(-1);
      tagMgr_->Add(entry.tag.Get());
    }
    tags_.push_back(std::move(entry));
  }
}

// A command per accepted tag, which carries the tag from the start. A read that the driver merged into a command
// already held is dropped, and the one held is scanned as often as its most frequent tag; link-status commands are
// answered from the link state and never sent.
void Channel::BuildCommands() {
  commands_ = KernelCommandList::Create();
  // With scan periods, a read of live values rides by the plan, which weighs them.
  const bool periods =
      std::any_of(config_.tagEveryMs.begin(), config_.tagEveryMs.end(), [](int32_t ms) { return ms > 0; });
  for (size_t index = 0; index < tags_.size(); ++index) {
    TagEntry& entry = tags_[index];
    if (!entry.accepted) continue;
    const int32_t everyMs = index < config_.tagEveryMs.size() ? config_.tagEveryMs[index] : 0;
    IntfPtr<KernelCommand> command = KernelCommand::Create(false);
    command->AddTag(entry.tag.Get());
    if (events_->BuildRequest(entry.tag.Get(), command.Get(), commands_.Get(), tagMgr_.Get()) != 0) {
      entry.accepted = false;
      continue;
    }
    if (command->IsRaw()) {
      entry.link = protocol_facts::IsDeviceLinkRequest(command->Request(0)) ? LinkTag::Device : LinkTag::Channel;
      continue;
    }
    if (!command->IsNew()) {
      for (ReadCommand& read : reads_) {
        if (Carries(*read.command.Get(), entry.tag.Get())) read.everyMs = std::min(read.everyMs, everyMs);
      }
      continue;
    }
    if (periods) command->SetMergeRule(&TakesOnlyItsOwnRequest);
    commands_->Add(command.Get());
    reads_.push_back({command, entry.slot, 1 + std::max(0, command->RetryCount()), everyMs});
    std::lock_guard<std::mutex> guard(mutex_);
    Device& device = DeviceOf(entry.slot, entry.tag->DeviceLevel(0));
    if (command->Timeout() > 0) device.configuredTimeoutMs = command->Timeout();
  }
  FoldLiveValueReads(reads_, *commands_.Get());
  std::lock_guard<std::mutex> guard(mutex_);
  for (const ReadCommand& read : reads_) {
    Device& device = devices_.at(read.slot);
    if (!device.probe) device.probe = read.command.Get();
    device.readsDiffer = device.readsDiffer || read.command->Request(0) != device.probe->Request(0);
  }
}

Channel::Device& Channel::DeviceOf(int32_t slot, int32_t address) {
  auto it = devices_.find(slot);
  if (it != devices_.end()) return it->second;
  Device& device = devices_.emplace(slot, Device(slot, address, config_)).first->second;
  // A reply fills the kept tags of its instrument: those are what its decode is shown.
  for (int32_t i = 0; i < tagMgr_->Count(); ++i) {
    KernelTag* tag = tagMgr_->Item(i);
    if (tag->DeviceLevel(0) == address) device.served.emplace_back(tag);
  }
  return device;
}

}  // namespace poller
