// Request defaults (time-out and retry count from the block, the whole request of a raw tag)
// and the block formulas: the run of addresses a command covers.
#include <stdexcept>

#include "boundary/NeedObject.h"
#include "config/ConstDef.h"
#include "events/EventImp.h"

bool TDrEvent::BuildRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags) {
  ICommand& command = Need(cmd);
  command.SetTimeout(FPDB.Timeout);
  command.SetRetryCount(command.IsWrite() ? FPDB.WriteRetry : FPDB.ReadRetry);
  return true;
}

// A raw tag's request is its register name; it gets the built-in time-out and retry counts.
bool TDrEvent::BuildRawRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags) {
  ITag& item = Need(tag);
  ICommand& command = Need(cmd);
  command.SetRaw(item.IsRaw());
  if (!item.IsRaw()) return false;
  command.SetKind(1);
  command.SetRequest(0, item.GetRegisterName().Get());
  command.SetNew(true);
  command.SetTimeout(DefaultTimeout);
  command.SetRetryCount(command.IsWrite() ? DefaultWriteRetry : DefaultReadRetry);
  return true;
}

void TDrEvent::PlanBlock(ITag* tag, ICommand* cmd, IInterface* obj) {}

namespace {

// Block arithmetic wraps to 32 bits as the kernel's integers do, without overflowing.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t UsableLength(int32_t length) {
  if (length <= 0) throw std::domain_error("a block needs a positive length");
  return length;
}

}  // namespace

// A tag without a register type (a link-status tag) counts in units of 1.
int32_t TDrEvent::BlockLength(ITag* tag, ICommand* cmd, IInterface* obj) {
  ICommand& command = Need(cmd);
  if (command.IsBlock()) return Wrap(int64_t{command.GetBlockEnd()} - command.GetBlockStart() + 1);
  const int32_t type = Need(tag).GetRegisterType();
  return type >= 0 && type < kRegisterTypes ? BlockUnits[type] : 1;
}

int32_t TDrEvent::BlockStart(ITag* tag, ICommand* cmd, IInterface* obj) {
  if (Need(cmd).IsBlock()) return cmd->GetBlockStart();
  const int64_t length = UsableLength(BlockLength(tag, cmd, obj));
  return Wrap(Need(tag).GetLevel(0) / length * length);
}

// The end is aligned on the command's own start, not on the tag's level.
int32_t TDrEvent::BlockEnd(ITag* tag, ICommand* cmd, IInterface* obj) {
  if (Need(cmd).IsBlock()) return cmd->GetBlockEnd();
  const int64_t length = UsableLength(BlockLength(tag, cmd, obj));
  return Wrap(cmd->GetBlockStart() / length * length + length - 1);
}
