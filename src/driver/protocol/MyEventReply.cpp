// The reply side of the instrument protocol: checking a reply against its checksum, and storing
// the reply's values in the tags of the command and of the instrument.
#include "boundary/NeedObject.h"
#include "config/ConstDef.h"
#include "protocol/BaseFunc.h"
#include "protocol/BusFrame.h"
#include "protocol/MyEvent.h"

namespace {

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

void Store(ITag& tag, const plat::Variant& value) { tag.SetValue(value); }

plat::Variant Int32(int32_t value) {
  plat::Variant v{};
  v.vt = plat::VtI4;
  v.i4 = value;
  return v;
}

// The instrument answers a write with the parameter's value after it, so a complete hexadecimal
// reply whose PARM field holds the low 16 bits of the written value confirms the write. A late
// answer to an earlier request carries another value and leaves the write to be retried.
bool EchoesWrite(const bus::Reply& reply, int32_t written) {
  return reply.length == bus::kReplyDigits && reply.bodyHex && reply.checksum &&
         reply.parm == (static_cast<uint32_t>(written) & 0xFFFFu);
}

// The live values of one instrument by register type; PARM is the command's own business.
void StoreLiveValue(ITag& tag, const bus::Reply& reply) {
  switch (tag.GetRegisterType()) {
    case RegPV: {
      // The measured value is a signed 16-bit reading: patterns above 0x8000 are negative
      // (0xFFFF is -1). 0x8000 itself reads +32768, not -32768, as hosts of this driver have
      // always received it.
      int32_t value = FieldOr(reply.pv, tag);
      if (value > 32768) value -= 65536;
      Store(tag, Int32(value));
      break;
    }
    case RegSVR:
      Store(tag, Int32(FieldOr(reply.svr, tag)));
      break;
    case RegALARM: {
      const int32_t value = FieldOr(reply.alarm, tag);
      if (tag.IsBitTag() != 0) {
        plat::Variant bit{};
        bit.vt = plat::VtBool;
        bit.boolVal = plat::ToWordBool(BitIsSet(static_cast<uint16_t>(value), tag.GetLevel(1)));
        Store(tag, bit);
      } else {
        Store(tag, Int32(value));
      }
      break;
    }
    case RegQ_SUM: {
      // The accumulated flow does not fit one 16-bit field: the reply carries its thousands in
      // the MV byte and the rest, in tenths, in the SVR word.
      plat::Variant total{};
      total.vt = plat::VtR8;
      total.r8 = Required(reply.svr) * 0.1 + Required(reply.mv) * 1000.0;
      Store(tag, total);
      break;
    }
    case RegMV:
      Store(tag, Int32(FieldOr(reply.mv, tag)));
      break;
    default:
      break;
  }
}

}  // namespace

// Only a reply of full length is judged; a failure while judging it clears complete.
bool TMyEvent::CheckResponse(plat::Bstr reply, ICommand* cmd, plat::WordBool& complete, int32_t reserved,
                             plat::WordBool& corrupt) {
  const bus::Reply frame = bus::ReadReply(plat::BstrView(reply));
  if (frame.length != bus::kReplyDigits) return true;
  complete = plat::kWordTrue;
  try {
    const int32_t address = Need(Need(cmd).GetTag(0)).GetDeviceLevel(0);
    if (!frame.bodyHex) throw FieldError();
    if (!frame.ChecksumMatches(address)) corrupt = plat::kWordTrue;
    return true;
  } catch (...) {
    complete = plat::kWordFalse;
    return false;
  }
}

// A write reply that echoes the written value stores it in the command's first tag. A read
// reply gives its PARM field to the command's PARM tags and its live values to every tag of the
// same instrument in the kept tag list.
bool TMyEvent::DecodeResponse(plat::Bstr reply, ICommand* cmd) {
  ICommand& command = Need(cmd);
  const bus::Reply frame = bus::ReadReply(plat::BstrView(reply));
  if (command.IsWrite()) {
    const IntfPtr<ITag> held = command.GetTag(0);
    ITag& first = Need(held);
    if (!EchoesWrite(frame, WritePattern(first))) return false;
    first.SetValue(first.GetWriteValue().Get());
    return true;
  }
  const int32_t count = command.GetTagCount();
  for (int32_t i = 0; i < count; ++i) {
    const IntfPtr<ITag> held = command.GetTag(i);
    ITag& tag = Need(held);
    if (tag.GetRegisterType() != RegPARM) continue;
    // Parameters are signed 16-bit values whose negative ones reach down to -9999 only, so a
    // pattern above 9999 is read as negative (0xFFFF is -1); a parameter above 9999 therefore
    // reads negative, as hosts of this driver have always received it.
    int32_t value = FieldOr(frame.parm, tag);
    if (value > 9999) value -= 65536;
    Store(tag, Int32(value));
  }
  if (!FTagMgr) return false;
  // The first tag's instrument address is asked anew for every entry of the list.
  const IntfPtr<ITag> first = command.GetTag(0);
  ITag& instrument = Need(first);
  const int32_t tags = FTagMgr->GetCount();
  for (int32_t i = 0; i < tags; ++i) {
    const IntfPtr<ITag> held = FTagMgr->GetItem(i);
    ITag& tag = Need(held);
    if (tag.GetDeviceLevel(0) == instrument.GetDeviceLevel(0)) StoreLiveValue(tag, frame);
  }
  return true;
}
