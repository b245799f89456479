// The reply side of the instrument protocol: checking a reply against its checksum, and storing
// the reply's values in the tags of the command and of the instrument.
#include "BaseFunc.h"
#include "ConstDef.h"
#include "KernelRef.h"
#include "MyEvent.h"

namespace {

// The five fields of a read reply, cut from the text as it came; a field cut from a text too
// short for it is shorter, and one that is not hexadecimal holds no value.
struct ReplyFields {
  std::optional<uint32_t> pv, svr, mv, alarm, parm;

  explicit ReplyFields(std::string_view text) {
    const int n = static_cast<int>(text.size());
    pv = HexValue(WordFieldText(text, 1));
    svr = HexValue(WordFieldText(text, 5));
    mv = HexValue(TextPart(text, 9, 2));
    alarm = HexValue(TextPart(text, 11, 2));
    std::string parmText(TextPart(text, n - 5, 2));
    parmText += TextPart(text, n - 7, 2);
    parm = HexValue(parmText);
  }
};

// The tag's current value as an integer, an empty one counting as 0; fetched before the field
// is read, so a value without an integer conversion stops the decode even when the field is
// good.
int32_t CurrentValue(ITag& tag) {
  const plat::OwnedVariant current = tag.GetValue();
  if (current.Type() == plat::VtEmpty) return 0;
  const int64_t value = plat::VariantToInt64(current.Get());
  if (value < INT32_MIN || value > INT32_MAX) throw plat::VariantError("the current value does not fit 32 bits");
  return static_cast<int32_t>(value);
}

// The field's number, or the tag's current value in its place.
int32_t FieldOr(const std::optional<uint32_t>& field, ITag& tag) {
  const int32_t current = CurrentValue(tag);
  return field ? static_cast<int32_t>(*field) : current;
}

int32_t Required(const std::optional<uint32_t>& field) {
  if (!field) throw FieldError();
  return static_cast<int32_t>(*field);
}

void Store(ITag& tag, const plat::OwnedVariant& value) { tag.SetValue(value.Get()); }

// The instrument answers a write with the parameter's value after it, so a complete hexadecimal
// reply whose PARM field holds the low 16 bits of the written value confirms the write. A late
// answer to an earlier request carries another value and leaves the write to be retried.
bool EchoesWrite(std::string_view text, int32_t written) {
  if (text.size() != 20) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!HexValue(text.substr(i, 1))) return false;
  }
  return HexValue(WordFieldText(text, 13)) == (static_cast<uint32_t>(written) & 0xFFFFu);
}

// The live values of one instrument by register type; PARM is the command's own business.
void StoreLiveValue(ITag& tag, const ReplyFields& fields) {
  switch (tag.GetRegisterType()) {
    case RegPV: {
      int32_t value = FieldOr(fields.pv, tag);
      if (value > 32768) value -= 65536;
      Store(tag, plat::OwnedVariant::Int32(value));
      break;
    }
    case RegSVR:
      Store(tag, plat::OwnedVariant::Int32(FieldOr(fields.svr, tag)));
      break;
    case RegALARM: {
      const int32_t value = FieldOr(fields.alarm, tag);
      if (tag.IsBitTag() != 0) Store(tag, plat::OwnedVariant::Boolean(BitIsSet(static_cast<uint16_t>(value), tag.GetLevel(1))));
      else Store(tag, plat::OwnedVariant::Int32(value));
      break;
    }
    case RegQ_SUM:
      Store(tag, plat::OwnedVariant::Real(Required(fields.svr) * 0.1 + Required(fields.mv) * 1000.0));
      break;
    case RegMV:
      Store(tag, plat::OwnedVariant::Int32(FieldOr(fields.mv, tag)));
      break;
    default:
      break;
  }
}

}  // namespace

// Only a reply of full length is judged; a failure while judging it clears complete.
bool TMyEvent::CheckResponse(plat::Bstr reply, ICommand* cmd, int16_t& complete, int32_t reserved,
                             int16_t& corrupt) {
  const std::string text = CopyToAnsi(plat::BstrView(reply));
  if (text.size() != 20) return true;
  complete = -1;
  try {
    const std::string body = text.substr(0, 16);
    const int32_t address = Need(Need(cmd).GetTag(0)).GetDeviceLevel(0);
    if (text != body + ReplyChecksum(body, address)) corrupt = -1;
    return true;
  } catch (...) {
    complete = 0;
    return false;
  }
}

// A write reply that echoes the written value stores it in the command's first tag. A read
// reply gives its PARM field to the command's PARM tags and its live values to every tag of the
// same instrument in the kept tag list.
bool TMyEvent::DecodeResponse(plat::Bstr reply, ICommand* cmd) {
  try {
    ICommand& command = Need(cmd);
    if (command.IsWrite()) {
      const IntfPtr<ITag> held = command.GetTag(0);
      ITag& first = Need(held);
      if (!EchoesWrite(CopyToAnsi(plat::BstrView(reply)), WritePattern(first))) return false;
      Store(first, first.GetWriteValue());
      return true;
    }
    const ReplyFields fields(CopyToAnsi(plat::BstrView(reply)));
    const int32_t count = command.GetTagCount();
    for (int32_t i = 0; i < count; ++i) {
      const IntfPtr<ITag> held = command.GetTag(i);
      ITag& tag = Need(held);
      if (tag.GetRegisterType() != RegPARM) continue;
      int32_t value = FieldOr(fields.parm, tag);
      if (value > 9999) value -= 65536;
      Store(tag, plat::OwnedVariant::Int32(value));
    }
    if (!FTagMgr) return false;
    // The first tag's instrument address is asked anew for every entry of the list.
    const IntfPtr<ITag> first = command.GetTag(0);
    ITag& instrument = Need(first);
    const int32_t tags = FTagMgr->GetCount();
    for (int32_t i = 0; i < tags; ++i) {
      const IntfPtr<ITag> held = FTagMgr->GetItem(i);
      ITag& tag = Need(held);
      if (tag.GetDeviceLevel(0) == instrument.GetDeviceLevel(0)) StoreLiveValue(tag, fields);
    }
    return true;
  } catch (...) {
    return false;
  }
}
