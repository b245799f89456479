// TMyEvent: the event object of this driver's instruments. It builds the read and write frames
// of the instrument bus, checks and decodes the replies, and keeps the kernel's port and the
// first tag list it is given. Extensions and the log file name are answered as by TDrEvent.
#pragma once
#include <cstdint>
#include <string>

#include "events/EventImp.h"

class TMyEvent : public TDrEvent {
 public:
  using TDrEvent::TDrEvent;
  ~TMyEvent() override;

  bool BuildRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags) override;
  bool AttachComm(IComm* comm) override;
  bool CheckResponse(plat::Bstr reply, ICommand* cmd, plat::WordBool& complete, int32_t reserved,
                     plat::WordBool& corrupt) override;
  bool DecodeResponse(plat::Bstr reply, ICommand* cmd) override;
  void PlanBlock(ITag* tag, ICommand* cmd, IInterface* obj) override;
  void Detach() override;

  // Checksums as four hexadecimal digits, low byte first, as they end a frame.
  static std::string ReadChecksum(const std::string& frame);
  static std::string WriteChecksum(const std::string& frame, int32_t value);
  static std::string ReplyChecksum(const std::string& body, int32_t address);

  // The 32-bit value a write of the tag's write value sends (its low 16 bits travel); throws
  // for a write value with no number or none that fits 64 bits.
  static int32_t WritePattern(ITag& tag);

 private:
  void BuildReadRequest(ITag* tag, ICommand* cmd, ICommandList* cmds);
  void BuildWriteRequest(ITag* tag, ICommand* cmd);
  void MergeRequest(ITag* tag, ICommand* cmd, ICommandList* cmds);

  IntfPtr<IComm> FComm;
  IntfPtr<ITagMgr> FTagMgr;
};
