// Wide text shared across modules: length-prefixed UTF-16 allocated with the system's
// string allocator (BSTR), so that whichever module receives one can release it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

using WideChar = char16_t;
using Bstr = WideChar*;  // null is the empty text

// A new text of `length` code units copied from `text` (zero-filled when text is null).
Bstr AllocBstr(const WideChar* text, uint32_t length);
inline Bstr AllocBstr(std::u16string_view text) {
  return text.empty() ? nullptr : AllocBstr(text.data(), static_cast<uint32_t>(text.size()));
}
void FreeBstr(Bstr text);
uint32_t BstrLength(const WideChar* text);  // code units; 0 for null
inline std::u16string_view BstrView(const WideChar* text) {
  return text ? std::u16string_view(text, BstrLength(text)) : std::u16string_view();
}

// Owns one Bstr. `Out()` hands the address of an empty slot to a callee that fills it.
class WideString {
 public:
  WideString() = default;
  explicit WideString(std::u16string_view text) : text_(AllocBstr(text)) {}
  WideString(const WideString&) = delete;
  WideString& operator=(const WideString&) = delete;
  WideString(WideString&& other) noexcept : text_(other.Detach()) {}
  WideString& operator=(WideString&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  ~WideString() { FreeBstr(text_); }

  static WideString Adopt(Bstr text) {
    WideString s;
    s.text_ = text;
    return s;
  }
  Bstr Get() const { return text_; }
  Bstr Detach() {
    Bstr t = text_;
    text_ = nullptr;
    return t;
  }
  void Reset(Bstr text = nullptr) {
    if (text_ != text) FreeBstr(text_);
    text_ = text;
  }
  Bstr* Out() {
    Reset();
    return &text_;
  }
  std::u16string_view View() const { return BstrView(text_); }
  std::u16string Str() const { return std::u16string(View()); }
  bool IsEmpty() const { return BstrLength(text_) == 0; }

 private:
  Bstr text_ = nullptr;
};

}  // namespace plat
