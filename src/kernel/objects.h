// The kernel's object interfaces that the event object calls: ITag, ICommand, ICommandList,
// ITagMgr, IComm and ILogFile. Several of their slots return a text, a variant or an
// interface through a hidden argument placed before the object pointer, which no ordinary C++
// virtual method can express, so each interface is an explicit table of stdcall function
// pointers with the object as a parameter, plus inline members for callers. Slots that the
// driver does not use are reserved placeholders, so that every used slot keeps its number.
#pragma once
#include <cstddef>
#include <cstdint>

#include "guid.h"
#include "platform/callconv.h"
#include "platform/variant.h"
#include "platform/widetext.h"
#include "platform/wordbool.h"
#include "unknown.h"

using KReservedSlot = void(KSTDCALL*)();

// The three standard entries, typed for the interface at hand. They must open each table, since
// slot numbers count from them: they take 0 to 2 and an interface's own entries begin at 3.
#define KALVERA_UNKNOWN_SLOTS(Self)                                            \
  int32_t(KSTDCALL* QueryInterface)(Self * self, const Guid* iid, void** obj); \
  int32_t(KSTDCALL* AddRef)(Self * self);                                      \
  int32_t(KSTDCALL* Release)(Self * self);

// Inline forwarders to those three entries. They rely on the enclosing struct naming its table
// pointer vtbl, and they pass the object explicitly because the entries are plain function
// pointers.
#define KALVERA_UNKNOWN_MEMBERS                                                                         \
  int32_t QueryInterface(const Guid& iid, void** obj) { return vtbl->QueryInterface(this, &iid, obj); } \
  int32_t AddRef() { return vtbl->AddRef(this); }                                                       \
  int32_t Release() { return vtbl->Release(this); }

// Slot number of a field of an interface table.
#define KALVERA_SLOT(Vtbl, field) (offsetof(Vtbl, field) / sizeof(void*))

// Declared ahead because the tables name these types in their signatures before the structs are
// complete, and across interfaces: ICommandVtbl, for one, takes and returns ITag pointers.
struct ITag;
struct ICommand;
struct ICommandList;
struct ITagMgr;
struct IComm;
struct ILogFile;

// {9649F6BE-58BE-4F68-86F6-794C0F93B6E4}
constexpr Guid kIidTag = {0x9649F6BE, 0x58BE, 0x4F68, {0x86, 0xF6, 0x79, 0x4C, 0x0F, 0x93, 0xB6, 0xE4}};
// {23569A3D-D562-4778-B6CE-99DBC947F2B4}
constexpr Guid kIidCommand = {0x23569A3D, 0xD562, 0x4778, {0xB6, 0xCE, 0x99, 0xDB, 0xC9, 0x47, 0xF2, 0xB4}};
// {1958570F-F621-4A87-890D-7EE8E4302565}
constexpr Guid kIidTagMgr = {0x1958570F, 0xF621, 0x4A87, {0x89, 0x0D, 0x7E, 0xE8, 0xE4, 0x30, 0x25, 0x65}};
// {8534DFC8-69AE-4F4E-9427-8FAD16295924}
constexpr Guid kIidComm = {0x8534DFC8, 0x69AE, 0x4F4E, {0x94, 0x27, 0x8F, 0xAD, 0x16, 0x29, 0x59, 0x24}};
// {A9958274-2637-424A-A3EE-B9A1D406F321}
constexpr Guid kIidLogFile = {0xA9958274, 0x2637, 0x424A, {0xA3, 0xEE, 0xB9, 0xA1, 0xD4, 0x06, 0xF3, 0x21}};

// ---------------------------------------------------------------------------------------------
// ITag: 35 slots after the standard three.
struct ITagVtbl {
  KALVERA_UNKNOWN_SLOTS(ITag)
  void(KSTDCALL* GetAddress)(plat::Bstr* result, ITag* self);  // 3
  // A placeholder has the width of a pointer but not the entry's real signature. It must not be
  // called: a stdcall callee removes its own arguments, so a wrong signature can unbalance the
  // stack on 32-bit x86. To use such a slot, replace it in place with the true signature.
  KReservedSlot Slot4;
  void(KSTDCALL* SetLevel)(ITag* self, int32_t index, int32_t value);        // 5
  int32_t(KSTDCALL* GetLevel)(ITag* self, int32_t index);                    // 6, -1 when never set
  void(KSTDCALL* SetDeviceLevel)(ITag* self, int32_t index, int32_t value);  // 7
  // Index 0 holds the instrument address. Requests are built from it, reply checksums include it,
  // and DecodeResponse compares it to find the tags of the same instrument.
  int32_t(KSTDCALL* GetDeviceLevel)(ITag* self, int32_t index);              // 8
  void(KSTDCALL* SetValue)(ITag* self, plat::Variant value);                 // 9, by value
  // The result pointer comes before self, matching the hidden argument of a function that returns
  // a variant. Swapping the two would make the kernel take the result's storage for the object.
  void(KSTDCALL* GetValue)(plat::Variant* result, ITag* self);               // 10
  void(KSTDCALL* SetRegisterName)(ITag* self, plat::Bstr name);              // 11
  void(KSTDCALL* GetRegisterName)(plat::Bstr* result, ITag* self);           // 12
  void(KSTDCALL* SetRegisterType)(ITag* self, int32_t type);                 // 13
  int32_t(KSTDCALL* GetRegisterType)(ITag* self);                            // 14
  void(KSTDCALL* SetDeviceIndex)(ITag* self, int32_t index);                 // 15
  int32_t(KSTDCALL* GetDeviceIndex)(ITag* self);                             // 16
  void(KSTDCALL* SetDeviceType)(ITag* self, int32_t type);                   // 17
  int32_t(KSTDCALL* GetDeviceType)(ITag* self);                              // 18
  KReservedSlot Slot19;
  void(KSTDCALL* SetDataType)(ITag* self, int32_t type);  // 20
  KReservedSlot Slot21;
  KReservedSlot Slot22;
  // The value waiting to be written, apart from the current value in slot 10. DecodeResponse
  // copies it into the current value once the reply echoes its low 16 bits.
  void(KSTDCALL* GetWriteValue)(plat::Variant* result, ITag* self);  // 23
  KReservedSlot Slot24;
  KReservedSlot Slot25;
  KReservedSlot Slot26;
  // The setter's flag is a full 32-bit argument, while the matching query below answers a 16-bit
  // boolean; the two widths are not interchangeable.
  void(KSTDCALL* SetRaw)(ITag* self, int32_t flag);       // 27, -1 / 0
  plat::WordBool(KSTDCALL* IsRaw)(ITag* self);            // 28
  void(KSTDCALL* SetTypeFlag)(ITag* self, int32_t flag);  // 29, -1 / 0
  KReservedSlot Slot30;
  // Answers 32 bits, unlike IsRaw. For an alarm tag, a nonzero answer makes StoreLiveValue store
  // the single bit chosen by level 1 instead of the whole alarm byte.
  int32_t(KSTDCALL* IsBitTag)(ITag* self);  // 31
  KReservedSlot Slot32;
  KReservedSlot Slot33;
  KReservedSlot Slot34;
  KReservedSlot Slot35;
  KReservedSlot Slot36;
  KReservedSlot Slot37;
};
// These checks stop the build when an entry is lost or added above a checked slot. With 4-byte
// pointers SetValue lies at offset 36, and 36 / 4 = 9; with 8-byte pointers it is 72 / 8 = 9.
static_assert(KALVERA_SLOT(ITagVtbl, GetAddress) == 3, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, SetLevel) == 5, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, SetValue) == 9, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, GetDeviceType) == 18, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, SetDataType) == 20, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, GetWriteValue) == 23, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, SetRaw) == 27, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, SetTypeFlag) == 29, "ITag slot");
static_assert(KALVERA_SLOT(ITagVtbl, IsBitTag) == 31, "ITag slot");
// 38 pointers in all, slots 0 to 37, so the unused placeholders at the end count too.
static_assert(sizeof(ITagVtbl) == (3 + 35) * sizeof(void*), "ITag has 35 own slots");

// A view laid over an object the kernel owns, not something to construct here. The table pointer
// must stay the first member, and the struct must gain no virtual methods, or vtbl would no longer
// be read from the object's start. A plain ITag pointer or reference holds no count; IntfPtr does
// that.
struct ITag {
  const ITagVtbl* vtbl;
  KALVERA_UNKNOWN_MEMBERS
  plat::WideString GetAddress() {
    // The text starts empty and the kernel writes its result through Out(); the other getters of
    // texts, variants and interfaces follow the same pattern.
    plat::WideString r;
    vtbl->GetAddress(r.Out(), this);
    return r;
  }
  void SetLevel(int32_t index, int32_t value) { vtbl->SetLevel(this, index, value); }
  int32_t GetLevel(int32_t index) { return vtbl->GetLevel(this, index); }
  void SetDeviceLevel(int32_t index, int32_t value) { vtbl->SetDeviceLevel(this, index, value); }
  int32_t GetDeviceLevel(int32_t index) { return vtbl->GetDeviceLevel(this, index); }
  // Callers pass a reference, but the table entry takes the variant itself, as slot 9 expects.
  void SetValue(const plat::Variant& value) { vtbl->SetValue(this, value); }
  // The variant may be empty: CurrentValue counts that as 0 and converts anything else to an
  // integer.
  plat::OwnedVariant GetValue() {
    plat::OwnedVariant r;
    vtbl->GetValue(r.Out(), this);
    return r;
  }
  void SetRegisterName(plat::Bstr name) { vtbl->SetRegisterName(this, name); }
  plat::WideString GetRegisterName() {
    plat::WideString r;
    vtbl->GetRegisterName(r.Out(), this);
    return r;
  }
  void SetRegisterType(int32_t type) { vtbl->SetRegisterType(this, type); }
  // Steers both directions: BuildRequest lets a write through only for RegPARM, and StoreLiveValue
  // picks the reply field by this number.
  int32_t GetRegisterType() { return vtbl->GetRegisterType(this); }
  void SetDeviceIndex(int32_t index) { vtbl->SetDeviceIndex(this, index); }
  int32_t GetDeviceIndex() { return vtbl->GetDeviceIndex(this); }
  void SetDeviceType(int32_t type) { vtbl->SetDeviceType(this, type); }
  int32_t GetDeviceType() { return vtbl->GetDeviceType(this); }
  void SetDataType(int32_t type) { vtbl->SetDataType(this, type); }
  plat::OwnedVariant GetWriteValue() {
    plat::OwnedVariant r;
    vtbl->GetWriteValue(r.Out(), this);
    return r;
  }
  void SetRaw(bool flag) { vtbl->SetRaw(this, plat::ToWordBool(flag)); }
  // Any nonzero answer counts as true, so the test does not depend on the kernel answering exactly
  // -1.
  bool IsRaw() { return vtbl->IsRaw(this) != 0; }
  void SetTypeFlag(bool flag) { vtbl->SetTypeFlag(this, plat::ToWordBool(flag)); }
  int32_t IsBitTag() { return vtbl->IsBitTag(this); }
};

// ---------------------------------------------------------------------------------------------
// ICommand: 31 slots after the standard three.
struct ICommandVtbl {
  KALVERA_UNKNOWN_SLOTS(ICommand)
  KReservedSlot Slot3;
  int32_t(KSTDCALL* GetTagCount)(ICommand* self);                        // 4
  void(KSTDCALL* AddTag)(ICommand* self, ITag* tag);                     // 5
  // An interface result also goes through a leading hidden pointer, here followed by the object
  // and then the index.
  void(KSTDCALL* GetTag)(ITag** result, ICommand* self, int32_t index);  // 6
  void(KSTDCALL* SetKind)(ICommand* self, int32_t kind);                 // 7
  KReservedSlot Slot8;
  KReservedSlot Slot9;
  KReservedSlot Slot10;
  // The driver fills index 0 with the 16 hexadecimal digits of a request.
  void(KSTDCALL* SetRequest)(ICommand* self, int32_t index, plat::Bstr text);  // 11
  KReservedSlot Slot12;
  void(KSTDCALL* SetNew)(ICommand* self, int32_t flag);  // 13, -1 / 0
  KReservedSlot Slot14;
  void(KSTDCALL* SetTimeout)(ICommand* self, int32_t milliseconds);  // 15
  KReservedSlot Slot16;
  plat::WordBool(KSTDCALL* IsWrite)(ICommand* self);             // 17
  int32_t(KSTDCALL* GetBlockStart)(ICommand* self);              // 18
  int32_t(KSTDCALL* GetBlockEnd)(ICommand* self);                // 19
  // An 8-bit boolean, unlike the 16-bit ones of IsWrite and IsBlock. Declaring it wider would read
  // bits of the return register that the callee need not set.
  uint8_t(KSTDCALL* CanMerge)(ICommand* self, ICommand* other);  // 20
  void(KSTDCALL* SetRetryCount)(ICommand* self, int32_t count);  // 21
  KReservedSlot Slot22;
  KReservedSlot Slot23;
  KReservedSlot Slot24;
  void(KSTDCALL* SetRaw)(ICommand* self, int32_t flag);  // 25, -1 / 0
  KReservedSlot Slot26;
  plat::WordBool(KSTDCALL* IsBlock)(ICommand* self);  // 27
  KReservedSlot Slot28;
  KReservedSlot Slot29;
  KReservedSlot Slot30;
  KReservedSlot Slot31;
  KReservedSlot Slot32;
  KReservedSlot Slot33;
};
// GetBlockStart and GetBlockEnd have no check of their own, but the checks on slots 17 and 20
// enclose them.
static_assert(KALVERA_SLOT(ICommandVtbl, GetTagCount) == 4, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, GetTag) == 6, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, SetRequest) == 11, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, SetNew) == 13, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, SetTimeout) == 15, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, IsWrite) == 17, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, CanMerge) == 20, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, SetRetryCount) == 21, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, SetRaw) == 25, "ICommand slot");
static_assert(KALVERA_SLOT(ICommandVtbl, IsBlock) == 27, "ICommand slot");
// 34 pointers, slots 0 to 33.
static_assert(sizeof(ICommandVtbl) == (3 + 31) * sizeof(void*), "ICommand has 31 own slots");

// BuildRequest fills a command through this view, and CheckResponse and DecodeResponse later get
// one with the reply, reading its tags to learn the address and where values go.
struct ICommand {
  const ICommandVtbl* vtbl;
  KALVERA_UNKNOWN_MEMBERS
  int32_t GetTagCount() { return vtbl->GetTagCount(this); }
  void AddTag(ITag* tag) { vtbl->AddTag(this, tag); }
  // Keep the returned pointer in a local for as long as a plain ITag reference to the tag is used,
  // as DecodeResponse does with held; the reference alone does not keep the tag alive.
  IntfPtr<ITag> GetTag(int32_t index) {
    IntfPtr<ITag> r;
    vtbl->GetTag(r.Out(), this, index);
    return r;
  }
  void SetKind(int32_t kind) { vtbl->SetKind(this, kind); }
  void SetRequest(int32_t index, plat::Bstr text) { vtbl->SetRequest(this, index, text); }
  // Order matters: SetFrame sets true before MergeRequest runs, and a listed command that takes
  // the tag sets it back to false. Setting true afterwards would undo the merge.
  void SetNew(bool flag) { vtbl->SetNew(this, plat::ToWordBool(flag)); }
  void SetTimeout(int32_t milliseconds) { vtbl->SetTimeout(this, milliseconds); }
  bool IsWrite() { return vtbl->IsWrite(this) != 0; }
  int32_t GetBlockStart() { return vtbl->GetBlockStart(this); }
  int32_t GetBlockEnd() { return vtbl->GetBlockEnd(this); }
  // Asked of the command already listed, with the new one as the argument; on true, MergeRequest
  // adds the new tag to the listed command.
  bool CanMerge(ICommand* other) { return vtbl->CanMerge(this, other) != 0; }
  void SetRetryCount(int32_t count) { vtbl->SetRetryCount(this, count); }
  void SetRaw(bool flag) { vtbl->SetRaw(this, plat::ToWordBool(flag)); }
  bool IsBlock() { return vtbl->IsBlock(this) != 0; }
};

// ---------------------------------------------------------------------------------------------
// ICommandList: the commands the kernel already holds; no interface identifier of its own.
struct ICommandListVtbl {
  KALVERA_UNKNOWN_SLOTS(ICommandList)
  void(KSTDCALL* GetItem)(ICommand** result, ICommandList* self, int32_t index);  // 3
  // Here the item getter is slot 3 and the count slot 4, the reverse of ITagMgr, so neither table
  // can serve as a pattern for the other.
  int32_t(KSTDCALL* GetCount)(ICommandList* self);                                // 4
};
static_assert(KALVERA_SLOT(ICommandListVtbl, GetCount) == 4, "ICommandList slot");

// The list may be absent: MergeRequest returns at once on a null pointer. Otherwise it reads the
// count once and asks indices 0 to count - 1.
struct ICommandList {
  const ICommandListVtbl* vtbl;
  KALVERA_UNKNOWN_MEMBERS
  IntfPtr<ICommand> GetItem(int32_t index) {
    IntfPtr<ICommand> r;
    vtbl->GetItem(r.Out(), this, index);
    return r;
  }
  int32_t GetCount() { return vtbl->GetCount(this); }
};

// ---------------------------------------------------------------------------------------------
// ITagMgr: 3 slots after the standard three.
struct ITagMgrVtbl {
  KALVERA_UNKNOWN_SLOTS(ITagMgr)
  int32_t(KSTDCALL* GetCount)(ITagMgr* self);                            // 3
  // Slot 4, after the count, where ICommandList has them the other way round.
  void(KSTDCALL* GetItem)(ITag** result, ITagMgr* self, int32_t index);  // 4
  KReservedSlot Slot5;
};
static_assert(KALVERA_SLOT(ITagMgrVtbl, GetItem) == 4, "ITagMgr slot");
static_assert(sizeof(ITagMgrVtbl) == (3 + 3) * sizeof(void*), "ITagMgr has 3 own slots");

// TMyEvent holds a counted reference to one such list and walks it for each decoded read, so a
// single reply can update tags that are not in the command.
struct ITagMgr {
  const ITagMgrVtbl* vtbl;
  KALVERA_UNKNOWN_MEMBERS
  int32_t GetCount() { return vtbl->GetCount(this); }
  IntfPtr<ITag> GetItem(int32_t index) {
    IntfPtr<ITag> r;
    vtbl->GetItem(r.Out(), this, index);
    return r;
  }
};

// ---------------------------------------------------------------------------------------------
// IComm: 7 slots after the standard three; the driver sets only the port option.
struct ICommVtbl {
  KALVERA_UNKNOWN_SLOTS(IComm)
  KReservedSlot Slot3;
  KReservedSlot Slot4;
  KReservedSlot Slot5;
  KReservedSlot Slot6;
  KReservedSlot Slot7;
  // Five placeholders before it keep this entry at slot 8.
  void(KSTDCALL* SetPortOption)(IComm* self, int32_t flag);  // 8, -1 / 0
  KReservedSlot Slot9;
};
static_assert(KALVERA_SLOT(ICommVtbl, SetPortOption) == 8, "IComm slot");
static_assert(sizeof(ICommVtbl) == (3 + 7) * sizeof(void*), "IComm has 7 own slots");

// AttachComm stores its counted reference first and then sets the option through this view.
struct IComm {
  const ICommVtbl* vtbl;
  KALVERA_UNKNOWN_MEMBERS
  void SetPortOption(bool flag) { vtbl->SetPortOption(this, plat::ToWordBool(flag)); }
};

// ---------------------------------------------------------------------------------------------
// ILogFile: 3 slots after the standard three; the event object only keeps a reference.
struct ILogFileVtbl {
  KALVERA_UNKNOWN_SLOTS(ILogFile)
  KReservedSlot Slot3;
  KReservedSlot Slot4;
  KReservedSlot Slot5;
};
static_assert(sizeof(ILogFileVtbl) == (3 + 3) * sizeof(void*), "ILogFile has 3 own slots");

// With the own slots all reserved, callers can do no more than query the object and count
// references to it.
struct ILogFile {
  const ILogFileVtbl* vtbl;
  KALVERA_UNKNOWN_MEMBERS
};

#undef KALVERA_UNKNOWN_SLOTS
#undef KALVERA_UNKNOWN_MEMBERS
