// How many threads this process has now, for tests and benchmarks that check that threads end.
#pragma once

namespace hc::test {

// The entries of /proc/self/task.
int thread_count();

}  // namespace hc::test
