// An event object as the tests set it up: owned by an unstarted bridge, with its parameter
// block of chosen device slots and the kernel objects it is called with.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KernelCommand.h"
#include "KernelTag.h"
#include "exports/DriverBridge.h"
#include "platform/variant.h"
#include "platform/widetext.h"
#include "protocol/MyEvent.h"

inline void UseSlot(PDB& block, int slot, const char* address) {
  DeviceEntry& entry = block.Devices[slot];
  entry.TypeIndex = 1;
  entry.TypeName.Write("KALVERA");
  entry.Address.Write(address);
}

// The event objects of the tests belong to a real bridge that is never started (its own event
// object stays unused); the bridge is declared first so that it outlives the event object.
template <class Event = TMyEvent>
struct HostedEvent {
  TDriverBridge owner;
  std::unique_ptr<Event> event = std::make_unique<Event>(&owner);
  IProtocolEvents& events = *event->Events();

  PDB& Block() { return event->Block(); }

  // Validates a tag with the address through the interface, as the kernel does.
  IntfPtr<KernelTag> Validate(const std::u16string& address, int16_t& accepted, int32_t& status) {
    IntfPtr<KernelTag> tag = KernelTag::Create(address);
    accepted = 0x5A5A;
    status = events.ValidateTag(tag.Get(), &accepted);
    return tag;
  }
};

inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A wide text for the interface, released at the end of the full expression's owner.
inline plat::WideString Wide(const std::u16string& text) { return plat::WideString(text); }
