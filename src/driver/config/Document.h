// TDocument: the configuration document that the host's standard wizard edits. It loads the
// wizard library, serves the wizard a working copy of the channel's parameter block through
// IConfigDocument, and writes the user's devices, properties, options and communication
// settings back into the host's block only when the user completed the wizard.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/Define.h"
#include "platform/callconv.h"
#include "platform/library.h"
#include "wizard/wizard.h"

class TDocument {
 public:
  TDocument();  // loads the wizard library; a missing library shows only in Edit
  virtual ~TDocument();
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  // The interface handed to the wizard. It is not reference-counted: AddRef and Release answer
  // -1, and the creator frees the document.
  IConfigDocument* Document() { return &FIntf; }

  // The wizard session over the host's block `pdb`: 1 when the edited block was written back,
  // 2 when it was not. A property value of a fixed key that is not an integer throws before
  // anything is written back.
  int32_t Edit(int32_t arg1, void* pdb);
  // Takes `pdb` as the working copy, with the built-in keys and captions of the extension
  // properties in place.
  void LoadBlock(const void* pdb);
  const PDB& Block() const { return FBlock; }
  // The wizard's communication page.
  std::u16string GetCommDllName() const;

  // ---- The document operations, in interface order. -----------------------------------------
  int32_t CheckDeviceAddress(std::u16string_view typeName, std::u16string_view address, bool& valid,
                             std::u16string& message) const;
  int32_t GetDeviceCount() const;
  bool GetDevice(int32_t index, int32_t& slot, std::u16string& typeName, std::u16string& address) const;
  int32_t GetDeviceTypeCount() const;
  bool GetDeviceTypeName(int32_t index, std::u16string& name) const;
  void GetOptions(bool& option1, bool& option2, bool& option3) const;
  std::u16string GetWelcomeText() const;
  void GetExtraInfo(std::u16string& text1, int32_t& value, std::u16string& text2) const;
  int32_t GetAboutText(std::u16string& text) const;
  int32_t GetPropertyCount() const;
  bool GetProperty(int32_t index, std::u16string& key, std::u16string& caption, std::u16string& value) const;

 private:
  std::u16string CommBlockText() const;
  void StoreDevices(IConfigWizard& wizard);
  void StoreProperties(IConfigWizard& wizard);
  void StoreOptions(IConfigWizard& wizard);
  void StoreCommSettings(IConfigWizard& wizard);

  // The interface table; each operation forwards to the owner's method of the same name, and no
  // failure leaves it.
  class Intf final : public IConfigDocument {
   public:
    explicit Intf(TDocument& owner) : owner_(owner) {}
    int32_t KSTDCALL QueryInterface(const Guid& iid, void** obj) override;
    int32_t KSTDCALL AddRef() override;
    int32_t KSTDCALL Release() override;
    int32_t KSTDCALL CheckDeviceAddress(plat::Bstr typeName, plat::Bstr address, plat::WordBool* valid,
                                        plat::Bstr* message) override;
    int32_t KSTDCALL GetDeviceCount() override;
    int32_t KSTDCALL GetDevice(int32_t index, int32_t* slot, plat::Bstr* typeName, plat::Bstr* address) override;
    int32_t KSTDCALL GetDeviceTypeCount() override;
    int32_t KSTDCALL GetDeviceTypeName(int32_t index, plat::Bstr* name) override;
    int32_t KSTDCALL GetOptions(plat::WordBool* option1, plat::WordBool* option2, plat::WordBool* option3) override;
    int32_t KSTDCALL GetWelcomeText(plat::Bstr* text) override;
    int32_t KSTDCALL GetExtraInfo(plat::Bstr* text1, int32_t* value, plat::Bstr* text2) override;
    int32_t KSTDCALL GetAboutText(plat::Bstr* text) override;
    int32_t KSTDCALL GetPropertyCount() override;
    int32_t KSTDCALL GetProperty(int32_t index, plat::Bstr* key, plat::Bstr* caption, plat::Bstr* value) override;

   private:
    TDocument& owner_;
  };

  plat::ModuleHandle FWizardLib = nullptr;
  GetWizardEntry FGetWizard = nullptr;
  PDB FBlock;
  Intf FIntf{*this};
};

// Runs the wizard over the host's block `pdb` (1 written back, 2 not); `arg1` goes to the
// wizard unchanged.
KEXPORT int32_t KSTDCALL DLLEdDev(int32_t arg1, void* pdb);
KEXPORT uint8_t KSTDCALL TagEdAddr(int32_t, int32_t, int32_t, int32_t);
KEXPORT uint8_t KSTDCALL DLLTestDev(int32_t, int32_t);
