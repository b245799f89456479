// Tags and a tag list whose own methods cost almost nothing: no reference counting (the
// benchmark keeps every lean object for the whole run) and only what a decode reads and writes.
// Beside the kernel's own objects they show what the driver itself costs when the objects it
// is handed are cheap. Only the slots a decode calls are filled; the driver must not be handed
// these objects for anything else.
#pragma once
#include <cstdint>
#include <vector>

#include "kernel/objects.h"
#include "platform/variant.h"

class LeanTag : public ITag {
 public:
  LeanTag(int32_t instrument, int32_t registerType);

  int32_t instrument;
  int32_t registerType;
  plat::OwnedVariant value;
};

class LeanTagList : public ITagMgr {
 public:
  LeanTagList();
  void Add(LeanTag* tag) { items_.push_back(tag); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  LeanTag* Item(int32_t index) const;  // null outside the list

 private:
  std::vector<LeanTag*> items_;
};
