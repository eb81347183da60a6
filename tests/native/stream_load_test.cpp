// Bounded load on loopback: 32 event-stream clients and 96 concurrent asset requests for
// HC_LOAD_SECONDS (default 20 s). Every response must be exact, every stream client must
// get its frames in order and still get the frames published once the load is over, and
// once the clients are gone (frames still flowing, so each connection thread sees its peer
// gone) the process is back to its threads and memory. And a few hundred clients that stop
// reading: the others are served beside them, and they are closed at the send deadline.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/open_files.h"
#include "support/loopback.h"
#include "support/sanitizer.h"
#include "support/thread_count.h"

namespace hc::stream {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStreamClients = 32;
constexpr int kAssetClients = 96;
// Every client has at most one connection waiting to be accepted, so together they fit the
// listen queue. Past it the kernel drops the handshake's last packet and the request with it;
// on a busy machine the client's resend can come after the head deadline, and the server
// rightly closes a connection that sent nothing for 5 s.
static_assert(kStreamClients + kAssetClients <= kListenBacklog);
// How long a client waits for its whole answer, and a stream client for a frame published
// after the load: reached only when the answer or the frame never comes.
constexpr auto kAnswerWithin = test::kPatience;

std::chrono::seconds load_duration() {
  const char* text = std::getenv("HC_LOAD_SECONDS");
  int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

using test::sanitized;
using test::thread_count;

struct Expected {
  std::string request;
  std::string response;
};

std::vector<Expected> expected_responses() {
  std::vector<Expected> out;
  auto lookup = test::fixture_lookup();
  for (const char* path : {"widgets/fuel.html", "shared/theme.css", "assets/fonts/Archivo-Bold.ttf",
                           "assets/img/logo.png", "settings"}) {
    std::optional<assets::ResolvedAsset> asset = (*lookup)(path);
    out.push_back({std::string("GET /") + path + " HTTP/1.1\r\n\r\n", test::http_response("200 OK", asset->mime, asset->bytes)});
  }
  out.push_back({"GET /?stream HTTP/1.1\r\n\r\n", test::http_response("200 OK", "text/plain; charset=utf-8", info_text())});
  out.push_back({"GET /nothing HTTP/1.1\r\n\r\n", test::http_response("404 Not Found", "text/plain", "Not found")});
  out.push_back({"GET /a/../b HTTP/1.1\r\n\r\n", test::http_response("400 Bad Request", "text/plain", "Bad request")});
  return out;
}

// The threads the process has once a test has started its server and its publisher: those it had
// before, the accept loop and the publisher. Counted, not looked at after a warm-up: on a busy
// machine a warm-up connection's thread can still be ending then.
int threads_with_server_and_publisher(int threads_at_start) { return threads_at_start + 2; }

TEST(StreamLoad, ManyClientsAreServedAndLeaveNothingBehind) {
  const int threads_before = threads_with_server_and_publisher(thread_count());
  test::RunningServer server = test::start_test_server();
  std::atomic<bool> publishing{true};
  std::atomic<long> newest_seq{-1};  // the newest frame published
  std::thread publisher([&] {
    for (long seq = 0; publishing; ++seq) {
      newest_seq = seq;
      publish_frame(*server.state, "{\"seq\":" + std::to_string(seq) + ",\"pad\":\"" + std::string(600, 'x') + "\"}");
      std::this_thread::sleep_for(16ms);
    }
  });
  const std::vector<Expected> expected = expected_responses();

  // Warm up once so lazily made things exist before the baseline.
  for (const Expected& e : expected) ASSERT_EQ(test::round_trip(server.port, e.request).bytes, e.response);
  {
    test::Client warm(server.port);
    warm.send("GET /telemetry HTTP/1.1\r\n\r\n");
    std::string out;
    warm.read_until(out, "\n\n", 2000ms);
  }
  std::this_thread::sleep_for(300ms);
  const std::size_t heap_before = heap_in_use();

  const auto stop_at = Clock::now() + load_duration();
  std::atomic<int> wrong_responses{0}, unanswered{0}, asset_responses{0}, behind_streams{0}, disordered{0};
  std::atomic<long> frames_received{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kStreamClients; ++c) {
    clients.emplace_back([&] {
      test::Client client(server.port);
      client.send("GET /telemetry HTTP/1.1\r\n\r\n");
      std::string received;
      std::size_t parsed = 0;
      long last_seq = -1;
      long wanted_seq = -1;  // once the load is over: a frame published after it
      for (;;) {
        if (wanted_seq < 0 && Clock::now() >= stop_at) wanted_seq = newest_seq + 1;
        if (wanted_seq >= 0 && last_seq >= wanted_seq) break;
        if (wanted_seq >= 0 && Clock::now() > stop_at + kAnswerWithin) {
          ++behind_streams;
          break;
        }
        if (client.read(received, received.size() + 1, 500ms)) {  // closed by the server: wrong
          ++behind_streams;
          break;
        }
        std::size_t end;
        while ((end = received.find("\n\n", parsed)) != std::string::npos) {
          std::string_view message(received.data() + parsed, end - parsed);
          parsed = end + 2;
          if (std::size_t at = message.find("\"seq\":"); at != std::string::npos) {
            long seq = std::atol(message.data() + at + 6);
            if (seq < last_seq) ++disordered;
            last_seq = seq;
            ++frames_received;
          }
        }
        if (parsed > 1 << 20) {
          received.erase(0, parsed);
          parsed = 0;
        }
      }
    });
  }
  for (int c = 0; c < kAssetClients; ++c) {
    clients.emplace_back([&, c] {
      for (std::size_t i = static_cast<std::size_t>(c); Clock::now() < stop_at; ++i) {
        const Expected& e = expected[i % expected.size()];
        test::Exchange got = test::round_trip(server.port, e.request, kAnswerWithin);
        if (!got.closed) ++unanswered;
        else if (got.bytes != e.response && ++wrong_responses == 1) {
          std::fprintf(stderr, "first wrong answer: %zu of %zu bytes to %.*s\n", got.bytes.size(), e.response.size(),
                       static_cast<int>(e.request.find('\r')), e.request.c_str());
        }
        ++asset_responses;
      }
    });
  }
  for (std::thread& t : clients) t.join();

  std::printf("%d asset responses, %ld frames over %d stream clients, %d threads before\n",
              asset_responses.load(), frames_received.load(), kStreamClients, threads_before);
  EXPECT_EQ(wrong_responses.load(), 0) << "answers that were not the exact response";
  EXPECT_EQ(unanswered.load(), 0) << "requests with no whole answer within " << kAnswerWithin.count() << " s";
  EXPECT_EQ(behind_streams.load(), 0) << "stream clients closed, or without the frames published after the load";
  EXPECT_EQ(disordered.load(), 0);
  EXPECT_GT(asset_responses.load(), kAssetClients);

  // Frames still flow, so every stream thread notices its client is gone and ends.
  const auto give_up = Clock::now() + 10s;
  while (thread_count() > threads_before && Clock::now() < give_up) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(thread_count(), threads_before);
  if (!sanitized()) {
    malloc_trim(0);
    std::printf("heap in use %zu before, %zu after\n", heap_before, heap_in_use());
    EXPECT_LT(heap_in_use(), heap_before + (1u << 20)) << "heap grew from " << heap_before;
  }
  publishing = false;
  publisher.join();
}

// Clients that open the event stream and never read, each with the smallest receive queue, as
// one local program can hold them.
constexpr int kStuckClients = 300;

TEST(StreamLoad, ClientsThatStopReadingAreClosedWhileOthersAreServed) {
  platform::raise_open_file_limit();  // as the program does, before the server takes its share
  ASSERT_GE(connection_limit(kMaxConnections, platform::open_file_limit()), std::size_t{kStuckClients} + 8)
      << "too few descriptors for the stuck clients beside the others";
  ConnectionTimings timings;
  timings.send_deadline = 1s;
  const int threads_before = threads_with_server_and_publisher(thread_count());
  test::RunningServer server = test::start_test_server(timings);
  std::atomic<bool> publishing{true};
  std::thread publisher([&] {
    for (long seq = 0; publishing; ++seq) {  // about the size of a full field's frame
      publish_frame(*server.state, "{\"seq\":" + std::to_string(seq) + ",\"pad\":\"" + std::string(8000, 'x') + "\"}");
      std::this_thread::sleep_for(16ms);
    }
  });
  const Expected asset = expected_responses().front();
  ASSERT_EQ(test::round_trip(server.port, asset.request).bytes, asset.response);  // warm-up

  // Each reads the stream's head, and nothing more: so each has been accepted (more than the
  // listen queue, connecting at once, would have the kernel drop handshakes and resend them
  // seconds later) and its thread holds it.
  std::vector<std::unique_ptr<test::Client>> stuck;
  for (int c = 0; c < kStuckClients; ++c) {
    stuck.push_back(std::make_unique<test::Client>(server.port, 4096));
    ASSERT_TRUE(stuck.back()->send("GET /telemetry HTTP/1.1\r\n\r\n")) << "stuck client " << c;
    std::string head;
    ASSERT_TRUE(stuck.back()->read_until(head, "\r\n\r\n", test::kPatience)) << "stuck client " << c;
  }

  // Served beside them: a fresh stream client gets frames, an asset request its answer.
  {
    test::Client fresh(server.port);
    ASSERT_TRUE(fresh.send("GET /telemetry HTTP/1.1\r\n\r\n"));
    std::string received;
    EXPECT_TRUE(fresh.read_until(received, "\"seq\"", test::kPatience));
    const std::size_t first = received.find("\"seq\"");
    EXPECT_TRUE(fresh.read_until(received.erase(0, first + 1), "\"seq\"", test::kPatience)) << "a second frame";
  }
  EXPECT_EQ(test::round_trip(server.port, asset.request).bytes, asset.response);

  // Each stuck client is closed at the send deadline, though it still holds its socket.
  const auto give_up = Clock::now() + test::kPatience;
  while (thread_count() > threads_before && Clock::now() < give_up) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(thread_count(), threads_before) << "connection threads still held by clients that read nothing";
  EXPECT_EQ(test::round_trip(server.port, asset.request).bytes, asset.response);
  publishing = false;
  publisher.join();
}

}  // namespace
}  // namespace hc::stream
