// Objects the kernel hands to the driver, or delivers when asked, must be there for the call to
// go on. A missing one fails the call in progress with MissingObject instead of being used.
#pragma once
#include <stdexcept>

#include "kernel/unknown.h"

class MissingObject : public std::runtime_error {
 public:
  MissingObject() : std::runtime_error("the kernel handed over no object") {}
};

template <class T>
T& Need(T* object) {
  if (!object) throw MissingObject();
  return *object;
}

template <class T>
T& Need(const IntfPtr<T>& object) {
  return Need(object.Get());
}
