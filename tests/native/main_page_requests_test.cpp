// What the pages post through the script bridge, read and carried out on the headless host: every
// field by its type, each bad request answered with a rejection, the program going on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/edit_mode.h"
#include "main/permissions.h"
#include "stream/stream_state.h"
#include "support/shell_fixture.h"

namespace hc::main {
namespace {

using nlohmann::json;

class PageRequests : public test::ShellTest {
 protected:
  // The permission check goes into the config after start() and before the first message. Tests
  // that post window operations begin with this call.
  platform::App& start_with_permissions() {
    platform::App& a = start();
    a.config.permits = window_may;
    return a;
  }
  // The host calls made since `from`.
  std::vector<std::string> calls_since(std::size_t from) const {
    // `from` is a value of calls.size() taken earlier, so it never lies past the end; equal sizes
    // give an empty list.
    return {app->calls.begin() + static_cast<std::ptrdiff_t>(from), app->calls.end()};
  }
};

// It has to stand above kRequests, whose rows are built from it during initialisation.
const std::string kSizeExpected = "expected a number from 1 to 16384";

struct RequestCase {
  const char* name;
  // Kept as text and not as a json value, so that a row can also hold something that is not JSON.
  std::string message;               // the JSON text the page posts from the fuel window
  // none means that no promise is settled, as for a message without a usable id; there is then
  // nobody to answer.
  enum Answer { none, resolved, rejected } answer;
  // A resolved request gives JSON null here, and a rejected one gives its reason as a string.
  json value;                         // what the promise gets
  std::vector<std::string> calls;     // what the host does
};

// An integer id earns exactly one answer, even when the kind is missing or unknown. A string or
// fractional id earns none, and the request is not carried out either, though its size is valid.
// Console and listening messages have no id and stay unanswered whether good or bad. The accepted
// size shows the range and the rounding: 300.7 is cut to 300 and 16384 itself is still allowed.
const RequestCase kRequests[] = {
    // window.__HALCYRA__.window.setSize(NaN, 100): NaN has no JSON form but null.
    {"size NaN", R"({"id":1,"kind":"setSize","width":null,"height":100})", RequestCase::rejected,
     "invalid `width` for setSize: " + kSizeExpected, {}},
    // setSize(undefined, 100): the member is left out.
    {"size undefined", R"({"id":2,"kind":"setSize","height":100})", RequestCase::rejected,
     "invalid `width` for setSize: " + kSizeExpected, {}},
    {"size as a string", R"({"id":3,"kind":"setSize","width":"300","height":100})", RequestCase::rejected,
     "invalid `width` for setSize: " + kSizeExpected, {}},
    {"size as an object", R"({"id":4,"kind":"setSize","width":{},"height":100})", RequestCase::rejected,
     "invalid `width` for setSize: " + kSizeExpected, {}},
    {"height as an array", R"({"id":5,"kind":"setSize","width":300,"height":[100]})", RequestCase::rejected,
     "invalid `height` for setSize: " + kSizeExpected, {}},
    {"height as a boolean", R"({"id":6,"kind":"setSize","width":300,"height":true})", RequestCase::rejected,
     "invalid `height` for setSize: " + kSizeExpected, {}},
    {"size zero", R"({"id":7,"kind":"setSize","width":0,"height":100})", RequestCase::rejected,
     "invalid `width` for setSize: " + kSizeExpected, {}},
    {"size beyond the bound", R"({"id":8,"kind":"setSize","width":300,"height":1e300})", RequestCase::rejected,
     "invalid `height` for setSize: " + kSizeExpected, {}},
    {"size accepted", R"({"id":9,"kind":"setSize","width":300.7,"height":16384})", RequestCase::resolved, nullptr,
     {"set_page_size fuel 300x16384"}},
    {"command name as an object", R"({"id":10,"kind":"invoke","cmd":{},"args":{}})", RequestCase::rejected,
     "invalid `cmd` for invoke: expected a string", {}},
    {"command name missing", R"({"id":11,"kind":"invoke","args":{}})", RequestCase::rejected,
     "invalid `cmd` for invoke: expected a string", {}},
    {"command name as a number", R"({"id":12,"kind":"invoke","cmd":7})", RequestCase::rejected,
     "invalid `cmd` for invoke: expected a string", {}},
    {"arguments as an array", R"({"id":13,"kind":"invoke","cmd":"push_settings","args":["{}"]})", RequestCase::rejected,
     "invalid args `json` for command `push_settings`: expected a string", {}},
    {"argument as a number", R"({"id":14,"kind":"invoke","cmd":"set_widget_visible","args":{"id":3,"visible":true}})",
     RequestCase::rejected, "invalid args `id` for command `set_widget_visible`: expected a string", {}},
    {"unknown command", R"({"id":15,"kind":"invoke","cmd":"quit","args":{}})", RequestCase::rejected,
     "command quit not found", {}},
    {"kind as a number", R"({"id":16,"kind":5})", RequestCase::rejected,
     "invalid `kind` for a request: expected a string", {}},
    {"kind missing", R"({"id":17,"width":300,"height":100})", RequestCase::rejected,
     "invalid `kind` for a request: expected a string", {}},
    {"unknown kind", R"({"id":18,"kind":"resize"})", RequestCase::rejected, "unknown request", {}},
    {"address as an object", R"({"id":19,"kind":"openUrl","url":{"href":"https://example.org"}})", RequestCase::rejected,
     "invalid `url` for openUrl: expected a string", {}},
    {"address missing", R"({"id":20,"kind":"openUrl"})", RequestCase::rejected,
     "invalid `url` for openUrl: expected a string", {}},
    {"address outside the opener's scope", R"({"id":21,"kind":"openUrl","url":"file:///etc/passwd"})",
     RequestCase::rejected, "not allowed", {}},
    {"address opened", R"({"id":22,"kind":"openUrl","url":"https://example.org/"})", RequestCase::resolved, nullptr,
     {"open_url https://example.org/"}},
    {"dragging", R"({"id":23,"kind":"startDragging"})", RequestCase::resolved, nullptr, {"start_page_dragging fuel"}},
    {"id as a string", R"({"id":"24","kind":"setSize","width":300,"height":100})", RequestCase::none, nullptr, {}},
    {"id with a fraction", R"({"id":2.5,"kind":"setSize","width":300,"height":100})", RequestCase::none, nullptr, {}},
    {"console text as a number", R"({"kind":"console","level":"log","text":5})", RequestCase::none, nullptr, {}},
    {"console line", R"({"kind":"console","level":"log","text":"hi"})", RequestCase::none, nullptr,
     {"page_console_line fuel log hi"}},
    {"listening flag as a string", R"({"kind":"listening","event":"telemetry","on":"yes"})", RequestCase::none, nullptr,
     {}},
    {"listening event as an object", R"({"kind":"listening","event":{},"on":true})", RequestCase::none, nullptr, {}},
    {"listening", R"({"kind":"listening","event":"telemetry","on":true})", RequestCase::none, nullptr,
     {"page_listens fuel telemetry true"}},
    {"an array", R"([{"id":25,"kind":"startDragging"}])", RequestCase::none, nullptr, {}},
    {"a string", R"("startDragging")", RequestCase::none, nullptr, {}},
    {"not JSON", R"({"id":26,"kind":"startDragging")", RequestCase::none, nullptr, {}},
};

// One running program takes the rows in turn, so a bad message that damaged it would show in the
// rows after it.
TEST_F(PageRequests, EveryFieldIsReadByItsTypeAndABadOneRejects) {
  start_with_permissions();
  for (const RequestCase& c : kRequests) {
    // Taken before the message is posted, so that the later comparison sees this row's host calls
    // alone.
    std::size_t before = app->calls.size();
    std::vector<platform::headless::Settled> answers = platform::headless::raise_page_message(*app, "fuel", c.message);
    if (c.answer == RequestCase::none) {
      EXPECT_TRUE(answers.empty()) << c.name;
    } else {
      // Stops the test here when there is no answer, since answers[0] would then read past the
      // end.
      ASSERT_EQ(answers.size(), 1u) << c.name;
      EXPECT_EQ(answers[0].ok, c.answer == RequestCase::resolved) << c.name;
      EXPECT_EQ(answers[0].value, c.value) << c.name;
    }
    // For the rejected rows the list is empty, which shows that a bad field is found before the
    // host is asked to do anything.
    EXPECT_EQ(calls_since(before), c.calls) << c.name;
  }
  // The program goes on: a good command still works.
  auto answers = platform::headless::raise_page_message(
      *app, "settings", R"({"id":99,"kind":"invoke","cmd":"set_edit_mode","args":{"enabled":true}})");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  // An ok answer alone would not show that the command ran, so the flag it sets is looked at too.
  EXPECT_TRUE(EDIT_MODE);
}

// The three messages are well formed and of kinds the table above accepts from the fuel window.
// Just the label of the posting window differs, so the refusal can come from nothing but the
// permission check.
TEST_F(PageRequests, WindowOperationsOfAPageOutsideThePermissionSetAreRefused) {
  start_with_permissions();
  for (const char* message : {R"({"id":1,"kind":"setSize","width":300,"height":100})", R"({"id":2,"kind":"startDragging"})",
                              R"({"id":3,"kind":"openUrl","url":"https://example.org/"})"}) {
    std::size_t before = app->calls.size();
    auto answers = platform::headless::raise_page_message(*app, "no-such-window", message);
    ASSERT_EQ(answers.size(), 1u) << message;
    EXPECT_FALSE(answers[0].ok) << message;
    EXPECT_EQ(answers[0].value, "not allowed") << message;
    // The check comes before the operation: a refused request leaves no trace in the host's calls.
    EXPECT_TRUE(calls_since(before).empty()) << message;
  }
}

TEST_F(PageRequests, AnAddressTheDesktopCannotOpenIsRejectedWithItsReason) {
  start_with_permissions();
  // The address passes the permission check, so the request gets as far as the desktop, and the
  // page receives the desktop's reason instead of "not allowed".
  platform::headless::desktop().refuse_open_url = true;
  auto answers = platform::headless::raise_page_message(*app, "fuel", R"({"id":1,"kind":"openUrl","url":"https://example.org/"})");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].value, "the desktop has no program for the address");
}

// A JavaScript string may hold a surrogate without its pair, which JSON writes as an escape
// that is no Unicode text; the request still goes through, the surrogate read as U+FFFD.
TEST_F(PageRequests, AnArgumentWithALoneSurrogateIsSettled) {
  struct Case {
    // Written as raw strings, so the backslashes reach the JSON reader and are not taken as C++
    // escapes.
    const char* escaped;  // the argument's text inside the JSON string
    std::string stored;   // the settings text the command stores
  };
  const Case cases[] = {
      {R"(a\ud800b)", "a\xEF\xBF\xBD" "b"},
      {R"(\udc00)", "\xEF\xBF\xBD"},
      {R"(\uDBFF\u0041)", "\xEF\xBF\xBD" "A"},
      {R"(\ud800\ud800\udc00)", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\\ud800)", "\\ud800"},
      {R"(end\ud800)", "end\xEF\xBF\xBD"},
  };
  start();
  auto state = platform::managed<stream::StreamState>(*app);
  for (const Case& c : cases) {
    // escaped goes in as it is, being JSON string content already; escaping it again would turn
    // the surrogates into plain text.
    std::string message = std::string(R"({"id":1,"kind":"invoke","cmd":"push_settings","args":{"json":")") + c.escaped +
                          "\"}}";
    auto answers = platform::headless::raise_page_message(*app, "settings", message);
    ASSERT_EQ(answers.size(), 1u) << c.escaped;
    EXPECT_TRUE(answers[0].ok) << c.escaped;
    // The lock is held just to the end of this pass. It must be free again before the next message
    // is posted, because that command writes the same field.
    std::lock_guard guard(state->settings_lock);
    EXPECT_EQ(state->settings_json, c.stored) << c.escaped;
  }
}

}  // namespace
}  // namespace hc::main
