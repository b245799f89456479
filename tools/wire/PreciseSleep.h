// Sleeps of the calling thread that end close to the time asked for: a paced line delivers each
// byte at its time only if the relay wakes then, not a timer slack later.
#pragma once

namespace wire {

void UsePreciseSleeps();

}  // namespace wire
