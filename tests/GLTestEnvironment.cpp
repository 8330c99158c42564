// Every GL test process runs on the host clock: time stands at what the test
// sends (0 when it sends nothing), so frames of the same input are equal.
// The switch is read at the first frame, long after this initialiser.
#include <cstdlib>

namespace {
const bool kHostClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;
}  // namespace
