// The server's connection threads are created detached and never detached afterwards: a
// connection can end at once (a client that closes, a short reply), and glibc's pthread_detach
// reads the thread's descriptor after marking it detached, when the thread may already have
// freed it with its stack. That race needs the detaching thread to stall on one instruction, so
// this program counts the calls instead: it defines pthread_detach itself, in front of the C
// library's, and passes each call on.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/thread_count.h"

namespace {

std::atomic<int> detach_calls{0};

}  // namespace

extern "C" int pthread_detach(pthread_t thread) {
  static const auto real = reinterpret_cast<int (*)(pthread_t)>(::dlsym(RTLD_NEXT, "pthread_detach"));
  ++detach_calls;
  return real(thread);
}

namespace hc::stream {
namespace {

using namespace std::chrono_literals;

TEST(StreamConnectionThreads, AreNeverDetachedAfterTheyStart) {
  test::RunningServer server = test::start_test_server();  // its accept thread is detached here
  const int threads_before = test::thread_count();
  const int detached_before = detach_calls.load();

  // Connections of each kind that end soon after they start.
  constexpr int kRounds = 20;
  const std::string not_found = test::http_response("404 Not Found", "text/plain", "Not found");
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(test::round_trip(server.port, "GET /nothing HTTP/1.1\r\n\r\n").bytes, not_found);
    EXPECT_TRUE(test::round_trip(server.port, "POST / HTTP/1.1\r\n\r\n").closed);
    test::Client closes_at_once(server.port);
    test::Client stream(server.port);
    stream.send("GET /telemetry HTTP/1.1\r\n\r\n");
    std::string head;
    EXPECT_TRUE(stream.read_until(head, "\r\n\r\n", test::kPatience));
  }
  // Every connection's thread has ended (the streams' at their next ping to a closed client).
  publish_frame(*server.state, "{}");
  const auto give_up = std::chrono::steady_clock::now() + test::kPatience;
  while (test::thread_count() > threads_before && std::chrono::steady_clock::now() < give_up) {
    publish_frame(*server.state, "{}");
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(test::thread_count(), threads_before);
  EXPECT_EQ(detach_calls.load() - detached_before, 0) << "connection threads detached after their start";
}

}  // namespace
}  // namespace hc::stream
