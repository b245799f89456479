// The kernel's objects: interface lookup by GUID, reference counts, the values they answer
// before anything was set, and the default rule by which commands merge.
#include <gtest/gtest.h>

#include "KernelComm.h"
#include "KernelCommand.h"
#include "KernelCommandList.h"
#include "KernelLogFile.h"
#include "KernelTag.h"
#include "KernelTagMgr.h"
#include "kernel/events.h"

namespace {

// Checks the kernel's tags, commands, managers and lists directly, with no channel running.
// ExpectLookup asks an object for its own interface, the unknown one and a foreign one; its caller
// must hold exactly one reference, since the count is checked as 2 and at the end as 1. The tests
// after it count the references that containers hold, read a tag before and after its fields are
// set, and ask commands whether they merge. Objects are held by IntfPtr, which gives its reference
// back at the end of its scope.
template <class Object>
void ExpectLookup(Object& object, const Guid& own) {
  void* found = nullptr;
  EXPECT_EQ(object.QueryInterface(own, &found), kSOk);
  EXPECT_EQ(found, static_cast<void*>(&object));
  EXPECT_EQ(object.RefCount(), 2);
  object.Release();
  EXPECT_EQ(object.QueryInterface(kIidUnknown, &found), kSOk);
  object.Release();
  // found still holds the object's address from the lookup before, so the null check below shows
  // that a refused lookup clears it.
  EXPECT_EQ(object.QueryInterface(kIidProtocolEvents, &found), kENoInterface);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(object.RefCount(), 1);
}

TEST(KernelObjects, AnswerTheirOwnInterfaceAndTheUnknownOneOnly) {
  // The temporary pointer from Create lives to the end of the full statement, so its one reference
  // keeps the object alive through the call.
  ExpectLookup(*KernelTag::Create().Get(), kIidTag);
  ExpectLookup(*KernelCommand::Create().Get(), kIidCommand);
  ExpectLookup(*KernelTagMgr::Create().Get(), kIidTagMgr);
  ExpectLookup(*KernelComm::Create().Get(), kIidComm);
  ExpectLookup(*KernelLogFile::Create().Get(), kIidLogFile);
  ExpectLookup(*KernelCommandList::Create().Get(), kIidUnknown);
}

TEST(KernelObjects, ListsHoldCountedReferencesAndHandOutCountedOnes) {
  IntfPtr<KernelTag> tag = KernelTag::Create();
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  {
    IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
    tags->Add(tag.Get());
    cmd->AddTag(tag.Get());
    // One reference each for tag, the manager and the command; item makes it 4, and the block's
    // end takes away item's and the manager's, leaving 2.
    EXPECT_EQ(tag->RefCount(), 3);
    IntfPtr<ITag> item = static_cast<ITagMgr*>(tags.Get())->GetItem(0);
    EXPECT_EQ(item.Get(), tag.Get());
    EXPECT_EQ(tag->RefCount(), 4);
    EXPECT_FALSE(static_cast<ITagMgr*>(tags.Get())->GetItem(1));
  }
  EXPECT_EQ(tag->RefCount(), 2);
  IntfPtr<KernelCommandList> list = KernelCommandList::Create();
  list->Add(cmd.Get());
  EXPECT_EQ(static_cast<ICommandList*>(list.Get())->GetItem(0).Get(), cmd.Get());
  EXPECT_FALSE(static_cast<ICommandList*>(list.Get())->GetItem(-1));
  EXPECT_EQ(cmd->RefCount(), 2);
}

TEST(KernelObjects, ATagAnswersMinusOneForWhatWasNeverSet) {
  IntfPtr<KernelTag> held = KernelTag::Create(u"PV1:0");
  ITag& tag = *held.Get();
  EXPECT_EQ(tag.GetAddress().Str(), u"PV1:0");
  for (int32_t i : {-1, 0, 1, 7, 1000}) {
    EXPECT_EQ(tag.GetLevel(i), -1);
    EXPECT_EQ(tag.GetDeviceLevel(i), -1);
  }
  EXPECT_EQ(tag.GetRegisterType(), -1);
  EXPECT_EQ(tag.GetDeviceIndex(), -1);
  EXPECT_EQ(tag.GetDeviceType(), -1);
  EXPECT_EQ(held->DataType(), -1);
  EXPECT_FALSE(tag.IsRaw());
  // An empty Raw tells a flag never set from one set to false, which IsRaw alone cannot.
  EXPECT_FALSE(held->Raw().has_value());
  EXPECT_EQ(tag.GetValue().Type(), plat::VtEmpty);

  tag.SetLevel(1, 7);
  EXPECT_EQ(tag.GetLevel(0), -1);
  EXPECT_EQ(tag.GetLevel(1), 7);
  tag.SetRaw(true);
  EXPECT_TRUE(tag.IsRaw());
  tag.SetValue(plat::OwnedVariant::Int32(42).Get());
  EXPECT_EQ(held->Value().Get().vt, plat::VtI4);
  EXPECT_EQ(held->Value().Get().i4, 42);
  held->SetWriteValue(plat::OwnedVariant::Text(u"12.5"));
  plat::OwnedVariant write = tag.GetWriteValue();
  ASSERT_EQ(write.Type(), plat::VtBstr);
  EXPECT_EQ(plat::BstrView(write.Get().bstrVal), u"12.5");
}

TEST(KernelObjects, CommandsMergeByDefaultWhenBothAreReadsOfTheSameRequest) {
  IntfPtr<KernelCommand> a = KernelCommand::Create();
  IntfPtr<KernelCommand> b = KernelCommand::Create();
  IntfPtr<KernelCommand> write = KernelCommand::Create(true);
  ICommand& held = *a.Get();
  EXPECT_FALSE(held.CanMerge(b.Get()));  // no requests yet
  a->SetRequest(0, u"8585520000005700");
  b->SetRequest(0, u"8585520000005700");
  // The same frame as the two reads, so only its being a write can make the merges below fail.
  write->SetRequest(0, u"8585520000005700");
  EXPECT_TRUE(held.CanMerge(b.Get()));
  EXPECT_FALSE(held.CanMerge(write.Get()));
  EXPECT_FALSE(static_cast<ICommand&>(*write.Get()).CanMerge(a.Get()));
  b->SetRequest(0, u"8181520000005300");
  EXPECT_FALSE(held.CanMerge(b.Get()));
  // The rule replaces the default whole: held now takes the write it refused above.
  a->SetMergeRule([](KernelCommand&, ICommand*) { return true; });
  EXPECT_TRUE(held.CanMerge(write.Get()));
  EXPECT_EQ(a->Timeout(), -1);
  EXPECT_EQ(a->RetryCount(), -1);
  EXPECT_FALSE(a->IsNew());
}

}  // namespace
