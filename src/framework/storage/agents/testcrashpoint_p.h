// Named points in the setup of agent instances and special folders where a
// test makes the process die or freeze, to show what the next run finds.
// Off unless the environment asks for it:
//   ORVEL_TEST_CRASH_AT=<point>[#<n>]  SIGKILL at the n-th (default first)
//                                      passage of the point
//   ORVEL_TEST_HOLD_AT=<point>         wait there, holding every lock, until
//                                      killed
// Private to the storage seam; never installed.
#pragma once

namespace Orvel {

void testCrashPoint(const char *point);

} // namespace Orvel
