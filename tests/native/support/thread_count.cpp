/*
 * Counts the threads listed under /proc/self/task, skipping dot entries; gives 0 when it cannot be
 * opened.
 */
#include "support/thread_count.h"

#include <dirent.h>

namespace hc::test {

int thread_count() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

}  // namespace hc::test
