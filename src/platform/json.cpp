// Placeholder until the fast writer lands.
#include "platform/json.h"
namespace hc::json {
bool parse(std::string_view, Document&) { return false; }
void write_sorted(const Value&, std::string&) {}
}
