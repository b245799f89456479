// The wizard object of the stand-in. Start records what the driver hands over; Run asks the
// document every question the host's wizard asks while its pages are shown and records the
// answers, then completes or cancels as scripted; afterwards the scripted devices, properties,
// options and communication text are reported back. No failure leaves a method: it ends the
// process instead.
#include <atomic>
#include <string>

#include "Session.h"
#include "platform/widetext.h"
#include "wizard/wizard.h"

namespace {

// Takes over a text received from the document.
std::u16string Take(plat::Bstr text) {
  std::u16string copy(plat::BstrView(text));
  plat::FreeBstr(text);
  return copy;
}

void Give(plat::Bstr* out, const std::u16string& text) {
  if (out) *out = plat::AllocBstr(text);
}

// Starts on a value the document would never hand out, so that an untouched out value shows.
constexpr int32_t kUntouched = -12345;

class TStdWizard final : public IConfigWizard {
 public:
  TStdWizard() { ++TheSession().liveObjects; }

  int32_t KSTDCALL QueryInterface(const Guid& iid, void** obj) noexcept override {
    if (!obj) return kENoInterface;
    *obj = iid == kIidUnknown ? this : nullptr;
    if (!*obj) return kENoInterface;
    AddRef();
    return kSOk;
  }
  int32_t KSTDCALL AddRef() noexcept override { return ++refs_; }
  int32_t KSTDCALL Release() noexcept override {
    const int32_t left = --refs_;
    if (left == 0) {
      --TheSession().liveObjects;
      delete this;
    }
    return left;
  }

  int32_t KSTDCALL Start(int32_t arg1, IConfigDocument* document, plat::Bstr commDll,
                         plat::Bstr commBlock) noexcept override {
    document_ = document;
    RecordedAnswer a;
    a.number = arg1;
    a.texts[0] = std::u16string(plat::BstrView(commDll));
    a.texts[1] = std::u16string(plat::BstrView(commBlock));
    Record("Start", a);
    return 0;
  }

  int32_t KSTDCALL GetCommSettings(plat::Bstr* commBlock) noexcept override {
    Give(commBlock, TheSession().commSettings);
    return 0;
  }

  int16_t KSTDCALL Run() noexcept override {
    if (document_) AskDocument(*document_);
    return TheSession().completes ? -1 : 0;
  }

  int32_t KSTDCALL GetDeviceCount() noexcept override { return static_cast<int32_t>(TheSession().devices.size()); }

  int32_t KSTDCALL GetDevice(int32_t index, int32_t* slot, plat::Bstr* typeName,
                             plat::Bstr* address) noexcept override {
    const auto& devices = TheSession().devices;
    if (index < 0 || index >= static_cast<int32_t>(devices.size())) return 0;
    const ScriptedDevice& d = devices[static_cast<size_t>(index)];
    if (slot) *slot = d.slot;
    Give(typeName, d.typeName);
    Give(address, d.address);
    return -1;
  }

  int32_t KSTDCALL GetPropertyCount() noexcept override { return static_cast<int32_t>(TheSession().properties.size()); }

  int32_t KSTDCALL GetProperty(int32_t index, plat::Bstr* key, plat::Bstr* caption,
                               plat::Bstr* value) noexcept override {
    const auto& properties = TheSession().properties;
    if (index < 0 || index >= static_cast<int32_t>(properties.size())) return 0;
    const ScriptedProperty& p = properties[static_cast<size_t>(index)];
    Give(key, p.key);
    Give(caption, p.caption);
    Give(value, p.value);
    return -1;
  }

  int32_t KSTDCALL GetOptions(int16_t* option1, int16_t* option2, int16_t* option3) noexcept override {
    const int16_t* options = TheSession().options;
    if (option1) *option1 = options[0];
    if (option2) *option2 = options[1];
    if (option3) *option3 = options[2];
    return 0;
  }

 private:
  static void Record(const char* question, const RecordedAnswer& answer) {
    TheSession().record[question].push_back(answer);
  }

  // The pages of the host's wizard, in the order they are shown.
  static void AskDocument(IConfigDocument& doc) {
    RecordedAnswer count;
    count.result = doc.GetDeviceCount();
    Record("GetDeviceCount", count);
    for (int32_t i = 0; i < count.result; ++i) {
      RecordedAnswer a;
      plat::Bstr type = nullptr, address = nullptr;
      a.index = i;
      a.number = kUntouched;
      a.result = doc.GetDevice(i, &a.number, &type, &address);
      a.texts[0] = Take(type);
      a.texts[1] = Take(address);
      Record("GetDevice", a);
    }

    RecordedAnswer types;
    types.result = doc.GetDeviceTypeCount();
    Record("GetDeviceTypeCount", types);
    for (int32_t i = 0; i < types.result; ++i) {
      RecordedAnswer a;
      plat::Bstr name = nullptr;
      a.index = i;
      a.result = doc.GetDeviceTypeName(i, &name);
      a.texts[0] = Take(name);
      Record("GetDeviceTypeName", a);
    }

    RecordedAnswer options;
    options.result = doc.GetOptions(&options.flags[0], &options.flags[1], &options.flags[2]);
    Record("GetOptions", options);

    RecordedAnswer welcome, about, extra;
    plat::Bstr text = nullptr, text2 = nullptr;
    welcome.result = doc.GetWelcomeText(&text);
    welcome.texts[0] = Take(text);
    Record("GetWelcomeText", welcome);
    text = nullptr;
    about.result = doc.GetAboutText(&text);
    about.texts[0] = Take(text);
    Record("GetAboutText", about);
    text = nullptr;
    extra.number = kUntouched;
    extra.result = doc.GetExtraInfo(&text, &extra.number, &text2);
    extra.texts[0] = Take(text);
    extra.texts[1] = Take(text2);
    Record("GetExtraInfo", extra);

    RecordedAnswer properties;
    properties.result = doc.GetPropertyCount();
    Record("GetPropertyCount", properties);
    for (int32_t i = 0; i < properties.result; ++i) {
      RecordedAnswer a;
      plat::Bstr key = nullptr, caption = nullptr, value = nullptr;
      a.index = i;
      a.result = doc.GetProperty(i, &key, &caption, &value);
      a.texts[0] = Take(key);
      a.texts[1] = Take(caption);
      a.texts[2] = Take(value);
      Record("GetProperty", a);
    }

    // The device page checks every address the user enters.
    const auto& devices = TheSession().devices;
    for (size_t i = 0; i < devices.size(); ++i) {
      RecordedAnswer a;
      plat::WideString type(devices[i].typeName), address(devices[i].address);
      plat::Bstr message = nullptr;
      a.index = static_cast<int32_t>(i);
      a.result = doc.CheckDeviceAddress(type.Get(), address.Get(), &a.flags[0], &message);
      a.texts[0] = Take(message);
      Record("CheckDeviceAddress", a);
    }
  }

  std::atomic<int32_t> refs_{1};
  IConfigDocument* document_ = nullptr;
};

}  // namespace

// Hands out a new wizard object with one reference. The argument arrives in the first argument
// register, as the host's wizard library defines its entry.
KEXPORT void KREGISTER GetWizard(IConfigWizard** wizard) noexcept {
  if (wizard) *wizard = new TStdWizard();
}
