// TDrEvent: the base event object behind the kernel's callback interface IProtocolEvents. The
// interface table is an inner object whose callbacks forward to the virtual methods below and
// turn their Boolean answer into a status (0 true, 1 false); a protocol class derives from
// TDrEvent and replaces the virtual methods that depend on the instrument protocol.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/Define.h"
#include "kernel/events.h"
#include "kernel/objects.h"
#include "platform/variant.h"
#include "platform/widetext.h"

class TDriverBridge;

class TDrEvent {
 public:
  explicit TDrEvent(TDriverBridge* bridge);
  virtual ~TDrEvent();
  TDrEvent(const TDrEvent&) = delete;
  TDrEvent& operator=(const TDrEvent&) = delete;

  // The interface handed to the kernel. It is not reference-counted: AddRef and Release
  // answer -1, and the owner frees the object.
  IProtocolEvents* Events() { return &FEvents; }

  // ---- The virtual methods, in their slot order. -------------------------------------------
  // The tag's address is fetched and converted once; the steps read that text. The register
  // name that begins it is `nameLength` characters long.
  virtual bool ValidateTag(ITag* tag, plat::WordBool& accepted);
  virtual bool ResolveRegister(ITag* tag, std::string_view address, size_t& nameLength);
  virtual bool ParseTagAddress(ITag* tag, std::string_view address, size_t nameLength);
  virtual bool ResolveDevice(ITag* tag);
  virtual bool CheckAddressRange(ITag* tag);
  virtual bool BuildRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags);
  virtual bool BuildRawRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags);
  virtual bool QueryExtension(IInterface** obj);
  virtual bool AttachComm(IComm* comm);
  virtual bool AttachLogFile(ILogFile* logFile);
  virtual bool Notify(IInterface* a, IInterface* b, int32_t code);
  virtual bool QueryText(IInterface* a, IInterface* b, plat::Bstr* text, int32_t n);
  virtual bool CheckResponse(plat::Bstr reply, ICommand* cmd, plat::WordBool& complete, int32_t reserved,
                             plat::WordBool& corrupt);
  virtual bool DecodeResponse(plat::Bstr reply, ICommand* cmd);
  virtual bool GetLogFileName(std::string& name);
  virtual bool GetOptions(plat::WordBool& option1, plat::WordBool& option2, plat::WordBool& option3);
  virtual bool GetInterval(int32_t& interval);
  virtual bool QueryNumber(int32_t x, int32_t& value);
  virtual bool NotifyObject(IInterface* obj);
  virtual bool PrepareCommand(ICommand* cmd, IInterface* obj);
  virtual bool GetProperty(plat::Bstr name, plat::Variant& value);
  virtual bool SetProperty(plat::Bstr name, const plat::Variant& value);
  virtual bool QueryFlag(plat::WordBool& flag);
  // `wide` is the address as the kernel holds it, `address` its 8-bit text.
  virtual bool ResolveLinkTag(ITag* tag, std::u16string_view wide, std::string_view address, plat::WordBool& accepted);
  virtual void PlanBlock(ITag* tag, ICommand* cmd, IInterface* obj);
  virtual int32_t BlockStart(ITag* tag, ICommand* cmd, IInterface* obj);
  virtual int32_t BlockEnd(ITag* tag, ICommand* cmd, IInterface* obj);
  virtual int32_t BlockLength(ITag* tag, ICommand* cmd, IInterface* obj);
  virtual void Detach();

  // ---- Routines shared by tag resolution and the link-status tags. -------------------------
  // The used device slot with the smallest instrument address (lowest slot on a tie), or -1.
  int32_t LowestDevice() const;

  // ---- State read and written by the bridge. ------------------------------------------------
  PDB& Block() { return FPDB; }
  const PDB& Block() const { return FPDB; }
  int32_t MinScanTime() const { return FMinScanTime; }
  TDriverBridge* Bridge() const { return FBridge; }

 protected:
  TDriverBridge* const FBridge;
  int32_t FMinScanTime = 0;
  PDB FPDB;
  IntfPtr<ILogFile> FLogFile;

 private:
  // The interface table; each callback forwards to the owner's virtual method.
  class Callbacks final : public IProtocolEvents {
   public:
    explicit Callbacks(TDrEvent& owner) : owner_(owner) {}
    int32_t KSTDCALL QueryInterface(const Guid& iid, void** obj) override;
    int32_t KSTDCALL AddRef() override;
    int32_t KSTDCALL Release() override;
    int32_t KSTDCALL BuildRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags) override;
    int32_t KSTDCALL QueryExtension(IInterface** obj) override;
    int32_t KSTDCALL AttachComm(IComm* comm) override;
    int32_t KSTDCALL AttachLogFile(ILogFile* logFile) override;
    int32_t KSTDCALL ValidateTag(ITag* tag, plat::WordBool* accepted) override;
    int32_t KSTDCALL Notify(IInterface* a, IInterface* b, int32_t code) override;
    int32_t KSTDCALL QueryText(IInterface* a, IInterface* b, plat::Bstr* text, int32_t n) override;
    int32_t KSTDCALL CheckResponse(plat::Bstr reply, ICommand* cmd, plat::WordBool* complete, int32_t reserved,
                                   plat::WordBool* corrupt) override;
    int32_t KSTDCALL DecodeResponse(plat::Bstr reply, ICommand* cmd) override;
    int32_t KSTDCALL GetLogFileName(plat::Bstr* name) override;
    int32_t KSTDCALL GetOptions(plat::WordBool* option1, plat::WordBool* option2, plat::WordBool* option3) override;
    int32_t KSTDCALL GetInterval(int32_t* interval) override;
    int32_t KSTDCALL QueryNumber(int32_t x, int32_t* value) override;
    int32_t KSTDCALL QueryFlag(plat::WordBool* flag) override;
    int32_t KSTDCALL NotifyObject(IInterface* obj) override;
    int32_t KSTDCALL PrepareCommand(ICommand* cmd, IInterface* obj) override;
    int32_t KSTDCALL GetProperty(plat::Bstr name, plat::Variant* value) override;
    int32_t KSTDCALL SetProperty(plat::Bstr name, plat::Variant value) override;

   private:
    TDrEvent& owner_;
  };
  Callbacks FEvents{*this};
};
