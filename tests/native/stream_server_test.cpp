#include "stream/server.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "support/loopback.h"

namespace hc::stream {
namespace {

using namespace std::chrono_literals;
using test::round_trip;
using test::http_response;

const std::string kFuelPage =
    "<!DOCTYPE html>\n<html><head><title>Fuel</title></head><body>fuel</body></html>\n";
const std::string kInfo =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 105\r\n"
    "Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"
    "Halcyra livestream server. Add an overlay to OBS as a Browser Source, e.g. /widgets/standings.html?stream";
const std::string kBad = http_response("400 Bad Request", "text/plain", "Bad request");
const std::string kNotFound = http_response("404 Not Found", "text/plain", "Not found");
const std::string kFuel = http_response("200 OK", "text/html", kFuelPage);

struct Case {
  const char* name;
  std::string request;
  std::string response;
};

TEST(StreamServer, AnswersEachRequestWithTheExactResponseAndCloses) {
  test::RunningServer server = test::start_test_server();
  const std::string end = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const Case cases[] = {
      {"root", "GET /" + end, kInfo},
      {"root with query", "GET /?stream" + end, kInfo},
      {"root with fragment", "GET /#top" + end, kInfo},
      {"no protocol version", "GET /\r\n\r\n", kInfo},
      {"tabs and vertical tab between pieces", "GET\t/\x0bHTTP/1.1\r\n\r\n", kInfo},
      {"no-break space separates", "GET\xc2\xa0/\xe3\x80\x80HTTP/1.1\r\n\r\n", kInfo},
      {"next line character separates", "GET\xc2\x85/ HTTP/1.1\r\n\r\n", kInfo},
      {"leading white space", "  GET / HTTP/1.1\r\n\r\n", kInfo},
      {"lower-case method", "get /" + end, kBad},
      {"HEAD", "HEAD /" + end, kBad},
      {"POST", "POST /" + end + "a=1", kBad},
      {"method only", "GET\r\n\r\n", kBad},
      {"method and blanks only", "GET   \r\n\r\n", kBad},
      {"empty first line", "\r\nGET / HTTP/1.1\r\n\r\n", kBad},
      {"dot segment", "GET /../widgets/fuel.html" + end, kBad},
      {"dots anywhere", "GET /widgets/fuel..html" + end, kBad},
      {"backslash", "GET /widgets\\fuel.html" + end, kBad},
      {"dots in the query are not the path", "GET /widgets/fuel.html?a=../b" + end, kFuel},
      {"percent-encoded dots only match embedded keys", "GET /%2e%2e/widgets/fuel.html" + end, kNotFound},
      {"invalid UTF-8 in the method", "GET\xff /" + end, kBad},
      {"invalid UTF-8 in the path", "GET /widgets/fu\xff" "el.html" + end, kNotFound},
      {"overlong encoding of a slash", "GET /widgets\xc0\xaf" "fuel.html" + end, kNotFound},
      {"page", "GET /widgets/fuel.html" + end, kFuel},
      {"double slash", "GET //widgets/fuel.html" + end, kFuel},
      {"query dropped before the lookup", "GET /widgets/fuel.html?stream" + end, kFuel},
      {"without extension", "GET /widgets/fuel" + end, kFuel},
      {"trailing slash", "GET /widgets/fuel.html/" + end, kFuel},
      {"percent-encoded letters", "GET /widgets/%66uel.html" + end, kFuel},
      {"body after the head is ignored", "GET /widgets/fuel.html" + end + "GET / HTTP/1.1\r\n\r\n", kFuel},
      {"folder index", "GET /settings" + end,
       http_response("200 OK", "text/html", "  \n<html lang=\"en\"><body>manager</body></html>\n")},
      {"style sheet", "GET /shared/theme.css" + end,
       http_response("200 OK", "text/css", ":root { --accent: #ff7a1a; }\n")},
      {"empty path from a bare query", "GET ?x" + end, kNotFound},
      {"unknown file", "GET /widgets/nothing.html" + end, kNotFound},
      {"telemetry with a trailing slash is an asset", "GET /telemetry/" + end, kNotFound},
      {"telemetry with a double slash is an asset", "GET //telemetry" + end, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Exchange got = round_trip(server.port, c.request);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, c.response);
  }
}

TEST(StreamServer, ServesBinaryAssetsWithTheirTypeAndLength) {
  test::RunningServer server = test::start_test_server();
  std::optional<assets::ResolvedAsset> font = (*test::fixture_lookup())("assets/fonts/Archivo-Bold.ttf");
  ASSERT_TRUE(font);
  test::Exchange got = round_trip(server.port, "GET /assets/fonts/Archivo-Bold.ttf HTTP/1.1\r\n\r\n");
  EXPECT_EQ(got.bytes, http_response("200 OK", "application/font-sfnt", font->bytes));
}

// Every close here but the last comes from the cap or the client: the head's deadline is out
// of reach.
TEST(StreamServer, ReadsTheHeadWithinItsLimits) {
  ConnectionTimings timings;
  timings.head_deadline = test::kUnreachedDeadline;
  test::RunningServer server = test::start_test_server(timings);
  const std::string start = "GET / HTTP/1.1\r\nX-Filler: ";
  const std::string end = "\r\n\r\n";

  // The longest head served however the reads split it: kRequestHeadCap + 1 bytes, its
  // terminator included.
  std::string longest = start + std::string(kRequestHeadCap + 1 - start.size() - end.size(), 'a') + end;
  EXPECT_EQ(round_trip(server.port, longest).bytes, kInfo);

  // A head that never ends is closed without a reply once more than the cap is buffered and
  // one more read comes: kRequestHeadCap + kReadChunk + 1 bytes are enough for it, however
  // the reads split them.
  test::Exchange flood = round_trip(server.port, start + std::string(kRequestHeadCap + kReadChunk + 1 - start.size(), 'a'));
  EXPECT_TRUE(flood.closed) << "a head past the cap was kept open";
  EXPECT_EQ(flood.bytes, "");

  // The client closing its side before the head is complete: no reply.
  {
    test::Client client(server.port);
    client.send("GET / HTTP/1.1\r\n");
    ::shutdown(client.fd.get(), SHUT_WR);
    std::string out;
    EXPECT_TRUE(client.read(out, SIZE_MAX, test::kPatience));
    EXPECT_EQ(out, "");
  }

  // A slow writer, one byte at a time: served.
  {
    test::Client client(server.port);
    for (char c : std::string("GET /widgets/fuel HTTP/1.1\r\n\r\n")) {
      client.send(std::string_view(&c, 1));
      std::this_thread::sleep_for(5ms);
    }
    std::string out;
    EXPECT_TRUE(client.read(out, SIZE_MAX, test::kPatience));
    EXPECT_EQ(out, kFuel);
  }

  // A head ended by two bare line feeds never completes: closed with no reply at the deadline.
  ConnectionTimings short_deadline;
  short_deadline.head_deadline = 300ms;
  test::RunningServer deadline_server = test::start_test_server(short_deadline);
  test::Exchange bare = round_trip(deadline_server.port, "GET / HTTP/1.1\n\n");
  EXPECT_TRUE(bare.closed);
  EXPECT_EQ(bare.bytes, "");
}

// Slow clients that trickle an endless head, one byte at a time: each is closed without a
// reply once the head's deadline has passed, however steadily its bytes arrive (they go on
// until the close), while an ordinary request is served beside them.
TEST(StreamServer, SlowClientsAreClosedAtTheHeadsDeadline) {
  ConnectionTimings timings;
  timings.head_deadline = 300ms;
  test::RunningServer server = test::start_test_server(timings);
  struct Trickle {
    std::chrono::milliseconds between_bytes;
    int clients;
  };
  const Trickle cases[] = {{20ms, 4}, {100ms, 4}};
  std::vector<std::thread> trickles;
  std::atomic<int> closed{0}, replied{0};
  for (const Trickle& c : cases) {
    for (int i = 0; i < c.clients; ++i) {
      trickles.emplace_back([&server, &closed, &replied, c] {
        test::Client client(server.port);
        client.send("GET / HTTP/1.1\r\nX-Slow: ");
        std::string out;
        // Far fewer bytes than the head's cap, however long it goes on.
        const auto give_up = std::chrono::steady_clock::now() + test::kPatience;
        while (std::chrono::steady_clock::now() < give_up) {
          client.send("a");
          if (client.read(out, SIZE_MAX, c.between_bytes)) {
            ++closed;
            break;
          }
        }
        if (!out.empty()) ++replied;
      });
    }
  }
  EXPECT_EQ(round_trip(server.port, "GET / HTTP/1.1\r\n\r\n").bytes, kInfo) << "served beside the slow clients";
  for (std::thread& t : trickles) t.join();
  EXPECT_EQ(closed.load(), 8) << "slow clients still open long after the head's deadline";
  EXPECT_EQ(replied.load(), 0);
}

// A connection's thread that starts after its head's deadline (a busy machine) still serves
// the request that came in time: the deadline ends only the wait for bytes still to come.
TEST(StreamServer, ARequestThatCameInTimeIsServedByALateThread) {
  ConnectionTimings timings;
  timings.head_deadline = 0ms;  // already past when the thread starts
  const Case cases[] = {
      {"whole request", "GET / HTTP/1.1\r\n\r\n", kInfo},
      {"nothing sent", "", ""},
      {"half a head", "GET / HTTP/1.1\r\nX-", ""},
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0) << c.name;
    test::Client client{platform::UniqueFd(pair[0])};
    ASSERT_TRUE(client.send(c.request) || c.request.empty()) << c.name;
    handle_stream_client(platform::UniqueFd(pair[1]), std::make_shared<StreamState>(), nullptr, timings);
    std::string out;
    EXPECT_TRUE(client.read(out, SIZE_MAX, test::kPatience)) << c.name << ": not closed";
    EXPECT_EQ(out, c.response) << c.name;
  }
}

TEST(StreamServer, ConnectionsPastTheLimitAreClosedAtOnce) {
  ConnectionTimings timings;
  timings.head_deadline = test::kUnreachedDeadline;  // the holders below stay open for the whole test
  timings.max_connections = 4;
  test::RunningServer server = test::start_test_server(timings);

  // Four connections held open: three that send nothing and one event stream.
  std::vector<std::unique_ptr<test::Client>> holders;
  for (int i = 0; i < 3; ++i) holders.push_back(std::make_unique<test::Client>(server.port));
  holders.push_back(std::make_unique<test::Client>(server.port));
  ASSERT_TRUE(holders.back()->send("GET /telemetry HTTP/1.1\r\n\r\n"));
  std::string head;
  ASSERT_TRUE(holders.back()->read_until(head, "\r\n\r\n", test::kPatience)) << "the event stream did not start";

  // A fifth, and any further one, is closed without a reply.
  for (int i = 0; i < 3; ++i) {
    test::Exchange refused = round_trip(server.port, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(refused.closed) << "connection " << i << " past the limit was kept open";
    EXPECT_EQ(refused.bytes, "");
  }

  // One held connection ends: a new one is served (once its thread has counted itself out).
  holders[0].reset();
  bool served = false;
  const auto give_up = std::chrono::steady_clock::now() + test::kPatience;
  while (!served && std::chrono::steady_clock::now() < give_up) {
    served = round_trip(server.port, "GET / HTTP/1.1\r\n\r\n").bytes == kInfo;
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served) << "no connection was served after one of the four ended";
  // The ones held all along are still served.
  ASSERT_TRUE(holders[1]->send("GET / HTTP/1.1\r\n\r\n"));
  std::string out;
  EXPECT_TRUE(holders[1]->read(out, SIZE_MAX, test::kPatience));
  EXPECT_EQ(out, kInfo);
}

TEST(StreamServer, ConnectionLimitStaysWellUnderTheOpenFileLimit) {
  struct Limit {
    std::size_t wanted;
    std::uint64_t open_files;
    std::size_t limit;
  };
  const Limit cases[] = {
      {kMaxConnections, 1024, 256},           // the usual soft limit: the desktop keeps 768
      {kMaxConnections, 524288, kMaxConnections},
      {kMaxConnections, 16384, kMaxConnections},
      {kMaxConnections, 3, 1},
      {4, 1024, 4},
  };
  for (const Limit& c : cases) {
    EXPECT_EQ(connection_limit(c.wanted, c.open_files), c.limit) << c.wanted << " wanted, " << c.open_files << " files";
  }
}

// --- Event stream ---------------------------------------------------------------------------

constexpr std::string_view kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Access-Control-Allow-Origin: *\r\nConnection: keep-alive\r\n\r\n";

struct StreamClient {
  test::Client client;
  std::string received;
  explicit StreamClient(std::uint16_t port, std::string_view target = "/telemetry") : client(port) {
    client.send("GET " + std::string(target) + " HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n");
    client.read(received, kHead.size(), test::kPatience);
  }
  // What arrived after the head.
  std::string body() const { return received.size() > kHead.size() ? received.substr(kHead.size()) : ""; }
};

TEST(StreamServer, EventStreamSendsSettingsThenTheFrameInItsFirstWrite) {
  ConnectionTimings timings;
  timings.event_cycle = 10ms;
  test::RunningServer server = test::start_test_server(timings);
  store_settings(*server.state, "{\"general\":{\"units\":\"metric\"}}");
  publish_frame(*server.state, "{\"speed\":41.5}");

  StreamClient stream(server.port, "/telemetry?x=1");
  EXPECT_EQ(kHead.size(), 133u);
  ASSERT_GE(stream.received.size(), kHead.size());
  EXPECT_EQ(stream.received.substr(0, kHead.size()), kHead);
  const std::string first = "event: settings\ndata: {\"general\":{\"units\":\"metric\"}}\n\ndata: {\"speed\":41.5}\n\n";
  stream.client.read(stream.received, kHead.size() + first.size(), test::kPatience);
  EXPECT_EQ(stream.body(), first);

  // Only what moved goes out afterwards: a new frame alone, then settings alone.
  publish_frame(*server.state, "{\"speed\":42}");
  ASSERT_TRUE(stream.client.read_until(stream.received, "data: {\"speed\":42}\n\n", test::kPatience));
  store_settings(*server.state, "{}");
  ASSERT_TRUE(stream.client.read_until(stream.received, "event: settings\ndata: {}\n\n", test::kPatience));
  EXPECT_EQ(stream.body(), first + "data: {\"speed\":42}\n\nevent: settings\ndata: {}\n\n");
}

TEST(StreamServer, EventStreamSendsNoSettingsBeforeAPushAndNoEmptyText) {
  ConnectionTimings timings;
  timings.event_cycle = 10ms;
  test::RunningServer server = test::start_test_server(timings);
  store_settings(*server.state, "");  // an empty push raises the counter but sends nothing
  StreamClient stream(server.port);
  std::this_thread::sleep_for(50ms);
  publish_frame(*server.state, "{\"a\":1}");
  ASSERT_TRUE(stream.client.read_until(stream.received, "\n\n", test::kPatience));
  EXPECT_EQ(stream.body(), "data: {\"a\":1}\n\n");
}

// Two frames published before the stream's first look: only the second goes out.
TEST(StreamServer, EventStreamSendsOnlyTheNewestFrame) {
  test::RunningServer server = test::start_test_server();
  publish_frame(*server.state, "{\"n\":1}");
  publish_frame(*server.state, "{\"n\":2}");
  StreamClient stream(server.port);
  ASSERT_TRUE(stream.client.read_until(stream.received, "\n\n", test::kPatience));
  EXPECT_EQ(stream.body(), "data: {\"n\":2}\n\n");
}

TEST(StreamServer, EventStreamPingsAfterTheIdleCyclesAndAgainAfterEachRun) {
  ConnectionTimings timings;
  timings.event_cycle = 5ms;
  timings.ping_after_idle_cycles = 8;
  test::RunningServer server = test::start_test_server(timings);
  publish_frame(*server.state, "{\"f\":0}");
  StreamClient stream(server.port);
  ASSERT_TRUE(stream.client.read_until(stream.received, ": ping\n\n: ping\n\n", test::kPatience));
  const std::string expected = "data: {\"f\":0}\n\n: ping\n\n: ping\n\n";
  EXPECT_EQ(stream.body().substr(0, expected.size()), expected);
  // The default timings are the documented ones.
  ConnectionTimings defaults;
  EXPECT_EQ(defaults.event_cycle, 33ms);
  EXPECT_EQ(defaults.ping_after_idle_cycles, 150u);
  EXPECT_EQ(defaults.head_deadline, 5000ms);
}

// --- Clients that stop reading, bodies after the head ---------------------------------------

// A request with a body after its head: the reply arrives whole every time. A close with the
// body still unread would reset the connection and drop the reply at the client.
TEST(StreamServer, ARequestWithABodyGetsItsWholeReply) {
  test::RunningServer server = test::start_test_server();
  const std::string body(1 << 20, 'b');
  const std::string head_end = " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const Case cases[] = {
      {"GET with a body", "GET /widgets/fuel.html" + head_end + body, kFuel},
      {"POST with a body", "POST /" + head_end + body, kBad},
  };
  constexpr int kTries = 20;
  for (const Case& c : cases) {
    int whole = 0;
    for (int i = 0; i < kTries; ++i) whole += round_trip(server.port, c.request).bytes == c.response;
    EXPECT_EQ(whole, kTries) << c.name << ": replies lost";
  }
}

// A receive queue as small as a client can ask for: a client that never reads fills it at once.
constexpr int kTinyReceiveBuffer = 4096;
// Far more than the kernel queues between a server and a client that does not read.
const std::string kLargeBody(8u << 20, 'z');

std::shared_ptr<const assets::AssetLookup> large_asset_lookup() {
  return std::make_shared<const assets::AssetLookup>([](std::string_view) {
    return std::optional<assets::ResolvedAsset>(assets::ResolvedAsset{kLargeBody, "application/octet-stream"});
  });
}

// One loopback connection from a client that never reads, served by handle_stream_client on a
// thread of its own whose end the test sees. `server_side`, when asked for, is a second
// descriptor of the server's socket (so the socket stays open however the thread ends).
struct StuckConnection {
  test::Client client;
  std::shared_ptr<std::atomic<bool>> served;
  platform::UniqueFd server_side;
};

StuckConnection stuck_connection(std::string_view request, std::shared_ptr<StreamState> state,
                                 std::shared_ptr<const assets::AssetLookup> lookup, ConnectionTimings timings,
                                 bool keep_server_side = false) {
  platform::Result<Listener> listener = bind_stream_listener(0);
  if (!listener) throw std::runtime_error(listener.error());
  StuckConnection stuck{test::Client(listener->port, kTinyReceiveBuffer), std::make_shared<std::atomic<bool>>(false), {}};
  stuck.client.send(request);
  platform::UniqueFd accepted(::accept4(listener->fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (keep_server_side) stuck.server_side = platform::UniqueFd(::dup(accepted.get()));
  std::thread([accepted = std::move(accepted), state, lookup, timings, served = stuck.served]() mutable {
    handle_stream_client(std::move(accepted), state, lookup, timings);
    *served = true;
  }).detach();
  return stuck;
}

bool wait_until(const std::atomic<bool>& flag, std::chrono::steady_clock::time_point give_up) {
  while (!flag && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  return flag;
}

// A client that takes nothing is closed once its socket has not taken a message for the send
// deadline: an event stream with frames flowing, and a reply larger than the kernel queues.
TEST(StreamServer, AClientThatStopsReadingIsClosedAtTheSendDeadline) {
  ConnectionTimings timings;
  timings.event_cycle = 5ms;
  timings.send_deadline = 300ms;
  auto state = std::make_shared<StreamState>();
  std::atomic<bool> publishing{true};
  std::thread publisher([&] {
    for (int n = 0; publishing; ++n) {
      publish_frame(*state, "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(64 * 1024, 'x') + "\"}");
      std::this_thread::sleep_for(5ms);
    }
  });
  struct Stuck {
    const char* name;
    std::string_view request;
  };
  const Stuck cases[] = {{"event stream", "GET /telemetry HTTP/1.1\r\n\r\n"}, {"large reply", "GET /big HTTP/1.1\r\n\r\n"}};
  std::vector<StuckConnection> stuck;  // all at once, so that a server that holds them fails soon
  for (const Stuck& c : cases) stuck.push_back(stuck_connection(c.request, state, large_asset_lookup(), timings));
  const auto give_up = std::chrono::steady_clock::now() + test::kPatience;
  for (std::size_t i = 0; i < stuck.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (!wait_until(*stuck[i].served, give_up)) {
      ADD_FAILURE() << "still held long after the send deadline";
      continue;
    }
    std::string out;
    EXPECT_TRUE(stuck[i].client.read(out, SIZE_MAX, test::kPatience)) << "not closed";
    EXPECT_LT(out.size(), kLargeBody.size()) << "the whole of it was sent";
  }
  publishing = false;
  publisher.join();
}

// A client that takes nothing holds only a small send queue of the machine's TCP memory.
TEST(StreamServer, AStuckClientHoldsASmallSendQueue) {
  ConnectionTimings timings;
  timings.send_deadline = test::kUnreachedDeadline;
  StuckConnection stuck = stuck_connection("GET /big HTTP/1.1\r\n\r\n", std::make_shared<StreamState>(),
                                           large_asset_lookup(), timings, true);
  // Watched until something is queued (on a busy machine the thread may start late), then for a
  // second more, in which the queue fills; only its largest size counts.
  int largest = 0;
  bool filling = false;
  for (auto until = std::chrono::steady_clock::now() + test::kPatience; std::chrono::steady_clock::now() < until;) {
    int queued = 0;
    ASSERT_EQ(::ioctl(stuck.server_side.get(), SIOCOUTQ, &queued), 0);
    largest = std::max(largest, queued);
    if (queued > 0 && !filling) {
      filling = true;
      until = std::chrono::steady_clock::now() + 1s;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(largest, 0);
  EXPECT_LE(largest, 2 * kSendBufferBytes) << "bytes queued for a client that reads nothing";
  stuck.client.fd.reset();  // the client goes: the reply fails and the thread ends
  EXPECT_TRUE(wait_until(*stuck.served, std::chrono::steady_clock::now() + test::kPatience));
}

TEST(StreamServer, ListenerRefusesASecondLiveListenerButComesBackAfterARestart) {
  platform::Result<Listener> first = bind_stream_listener(0);
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(first->port, 0);
  platform::Result<Listener> second = bind_stream_listener(first->port);
  ASSERT_FALSE(second);
  EXPECT_FALSE(second.error().empty());

  // A connection the server side closed first leaves the port in TIME_WAIT; binding it again
  // must still work (a restart of the program), while the closed listener is gone.
  std::thread server([fd = first->fd.get()] {
    handle_stream_client(platform::UniqueFd(::accept(fd, nullptr, nullptr)), std::make_shared<StreamState>(), nullptr);
  });
  test::Exchange got = test::round_trip(first->port, "GET /x HTTP/1.1\r\n\r\n");
  server.join();
  EXPECT_EQ(got.bytes, kNotFound);
  const std::uint16_t port = first->port;
  first->fd.reset();
  platform::Result<Listener> again = bind_stream_listener(port);
  ASSERT_TRUE(again) << again.error();
}

TEST(StreamServer, WritingToAVanishedClientDoesNotKillTheProcess) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  EXPECT_FALSE(platform::send_all(pair[0], "data: x\n\n"));  // EPIPE, no SIGPIPE
  ::close(pair[0]);
}

}  // namespace
}  // namespace hc::stream
