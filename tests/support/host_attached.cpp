// Every test and benchmark program runs its machine on the real host: the host's clock,
// monitors, key sources and board input are attached before any test builds a machine by
// hand, as machine_start attaches them for a program.
#include "host/start/start.h"

namespace {
[[maybe_unused]] const bool attached = (host_attach(), true);
} // namespace
