/*
 * Starts threads that are detached from birth by setting that state in the creation attributes.
 * The pthread calls return their error number directly instead of setting errno, and
 * thread_refused turns that number into readable text.
 */
#include "platform/detached_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace hc::platform::detail {

int create_detached_thread(void* (*entry)(void*), void* argument) {
  pthread_attr_t attributes;
  if (int failed = pthread_attr_init(&attributes); failed != 0) return failed;
  int result = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread{};
  if (result == 0) result = pthread_create(&thread, &attributes, entry, argument);
  pthread_attr_destroy(&attributes);
  return result;
}

Failure thread_refused(int error) { return Failure{std::string("cannot start a thread: ") + std::strerror(error)}; }

}  // namespace hc::platform::detail
