// The interface table of TDocument: forgets what the out texts held, forwards to the document
// and hands its answers over as shared wide strings. A failure inside answers the operation's
// failure result instead of leaving the interface.
#include "config/Document.h"
#include "platform/guarded.h"

namespace {

// The lookups by index answer kFound or kNotFound, while the text operations and the address check
// answer 0 on completion and kFailed when an exception was stopped.
constexpr int32_t kFound = -1;
constexpr int32_t kNotFound = 0;
constexpr int32_t kFailed = 1;

// Sets an out text to empty without freeing what it held; a null address is left alone.
void ForgetText(plat::Bstr* text) {
  // An out parameter may hold an uninitialised pointer on entry, so freeing it here could release
  // memory that was never a string.
  if (text) *text = nullptr;
}

// Hands over a text that is already allocated, so that handing over cannot fail half way.
void Hand(plat::Bstr* out, plat::WideString& text) {
  // Detach passes ownership to the caller; with a null `out` the text stays with its wrapper.
  if (out) *out = text.Detach();
}

template <class T>
void Hand(T* out, T value) {
  if (out) *out = value;
}

}  // namespace

// Both accepted ids get the same pointer, and no reference is counted for it.
int32_t KSTDCALL TDocument::Intf::QueryInterface(const Guid& iid, void** obj) {
  if (!obj) return kENoInterface;
  if (iid == kIidConfigDocument || iid == kIidUnknown) {
    *obj = static_cast<IConfigDocument*>(this);
    return kSOk;
  }
  *obj = nullptr;
  return kENoInterface;
}

// The table is a member of TDocument, so its lifetime is the document's; a Release by the wizard
// must not free anything.
int32_t KSTDCALL TDocument::Intf::AddRef() { return -1; }
int32_t KSTDCALL TDocument::Intf::Release() { return -1; }

int32_t KSTDCALL TDocument::Intf::CheckDeviceAddress(plat::Bstr typeName, plat::Bstr address, plat::WordBool* valid,
                                                     plat::Bstr* message) {
  // The outs are preset outside the guarded call, so a stopped exception leaves no message and an
  // invalid verdict.
  ForgetText(message);
  Hand(valid, plat::kWordFalse);
  return plat::Guarded(kFailed, [&] {
    bool ok = false;
    std::u16string text;
    // For a known device type, "256" gives 0 with `ok` false and a message naming level 0, since
    // the range is 0 to 255; "abc" gives 1 with no message.
    const int32_t result = owner_.CheckDeviceAddress(plat::BstrView(typeName), plat::BstrView(address), ok, text);
    plat::WideString shared(text);
    Hand(message, shared);
    Hand(valid, plat::ToWordBool(ok));
    return result;
  });
}

int32_t KSTDCALL TDocument::Intf::GetDeviceCount() {
  // A stopped failure reads as an empty device list.
  return plat::Guarded(0, [&] { return owner_.GetDeviceCount(); });
}

int32_t KSTDCALL TDocument::Intf::GetDevice(int32_t index, int32_t* slot, plat::Bstr* typeName, plat::Bstr* address) {
  ForgetText(typeName);
  ForgetText(address);
  return plat::Guarded(kNotFound, [&] {
    int32_t number = 0;
    std::u16string type, text;
    // `index` counts used slots, not slot numbers: with slots 0 and 5 in use, index 1 yields
    // number 5. When nothing is found, `slot` is not written.
    if (!owner_.GetDevice(index, number, type, text)) return kNotFound;
    // Both texts are allocated before the first is handed over; if the second allocation throws,
    // the caller has received neither.
    plat::WideString sharedType(type), sharedText(text);
    Hand(typeName, sharedType);
    Hand(address, sharedText);
    Hand(slot, number);
    return kFound;
  });
}

int32_t KSTDCALL TDocument::Intf::GetDeviceTypeCount() {
  return plat::Guarded(0, [&] { return owner_.GetDeviceTypeCount(); });
}

int32_t KSTDCALL TDocument::Intf::GetDeviceTypeName(int32_t index, plat::Bstr* name) {
  ForgetText(name);
  return plat::Guarded(kNotFound, [&] {
    std::u16string text;
    if (!owner_.GetDeviceTypeName(index, text)) return kNotFound;
    plat::WideString shared(text);
    Hand(name, shared);
    return kFound;
  });
}

int32_t KSTDCALL TDocument::Intf::GetOptions(plat::WordBool* option1, plat::WordBool* option2,
                                             plat::WordBool* option3) {
  // The owner only compares three bytes of its block and allocates nothing, hence no Guarded here.
  bool o1 = false, o2 = false, o3 = false;
  owner_.GetOptions(o1, o2, o3);
  Hand(option1, plat::ToWordBool(o1));
  Hand(option2, plat::ToWordBool(o2));
  Hand(option3, plat::ToWordBool(o3));
  return 0;
}

int32_t KSTDCALL TDocument::Intf::GetWelcomeText(plat::Bstr* text) {
  ForgetText(text);
  return plat::Guarded(kFailed, [&] {
    plat::WideString shared(owner_.GetWelcomeText());
    Hand(text, shared);
    return 0;
  });
}

int32_t KSTDCALL TDocument::Intf::GetExtraInfo(plat::Bstr* text1, int32_t* value, plat::Bstr* text2) {
  ForgetText(text1);
  ForgetText(text2);
  // Unlike the texts, `value` is not preset, so after kFailed it still holds what the caller put
  // there.
  return plat::Guarded(kFailed, [&] {
    std::u16string first, second;
    int32_t number = 0;
    owner_.GetExtraInfo(first, number, second);
    plat::WideString sharedFirst(first), sharedSecond(second);
    Hand(text1, sharedFirst);
    Hand(value, number);
    Hand(text2, sharedSecond);
    return 0;
  });
}

int32_t KSTDCALL TDocument::Intf::GetAboutText(plat::Bstr* text) {
  ForgetText(text);
  return plat::Guarded(kFailed, [&] {
    std::u16string about;
    // A module without version information also gives 0, with an empty text.
    const int32_t result = owner_.GetAboutText(about);
    plat::WideString shared(about);
    Hand(text, shared);
    return result;
  });
}

int32_t KSTDCALL TDocument::Intf::GetPropertyCount() {
  return plat::Guarded(0, [&] { return owner_.GetPropertyCount(); });
}

int32_t KSTDCALL TDocument::Intf::GetProperty(int32_t index, plat::Bstr* key, plat::Bstr* caption, plat::Bstr* value) {
  ForgetText(key);
  ForgetText(caption);
  ForgetText(value);
  return plat::Guarded(kNotFound, [&] {
    std::u16string k, c, v;
    // Indexes 0 to 3 are the fixed properties and 4 to 9 the extension ones, so index 5 reads
    // ExtProps[1].
    if (!owner_.GetProperty(index, k, c, v)) return kNotFound;
    plat::WideString sharedKey(k), sharedCaption(c), sharedValue(v);
    Hand(key, sharedKey);
    Hand(caption, sharedCaption);
    Hand(value, sharedValue);
    return kFound;
  });
}
