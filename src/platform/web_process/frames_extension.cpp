// The host's part inside the web process: it takes each telemetry frame once for every
// page of that process, instead of the host handing the frame text to each view.
//
// The host sends one message per frame to one page of the process (kFramesMessage in
// platform/frames_message.h: the frame text and the ids of the pages that listen). Here the
// text is parsed once, in the first listed page, by the script bridge's own function
// (__HALCYRA_INTERNAL__.frame, which also freezes the value, so no page can change what the
// others see), and the same value is dispatched to each listed page as the frames event the
// host named when the extension started. The reply tells the host the frame has been handled, so at most one frame is on
// its way to a web process at a time.
//
// All pages of one web process share one JavaScript virtual machine, so a value made in
// one page's realm can be handed to another's: it keeps its first realm's prototypes
// (Array.isArray holds, `instanceof Array` of another realm does not), which the pages
// never test.
//
// It also starts the engine's whole-heap collections (heap_collection.h).

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <webkit2/webkit-web-extension.h>

#include "heap_collection.h"
#include "platform/frames_message.h"
#include "platform/glib_owned.h"

namespace {

// The event the frames are dispatched as, as the host names it.
std::string frames_event;
// The frames each page handled, by page id, when the host asks for them.
bool counting_frames = false;
std::map<guint64, std::uint64_t> frames_handled;
gint64 counts_written_at = 0;

void write_frame_counts(WebKitWebExtension* extension) {
  gint64 now = g_get_monotonic_time();
  if (now - counts_written_at < G_USEC_PER_SEC) return;
  counts_written_at = now;
  std::string line = std::string(hc::platform::kFrameCountsLine) + " " + std::to_string(now);
  for (const auto& [page_id, count] : frames_handled) {
    WebKitWebPage* page = webkit_web_extension_get_page(extension, page_id);
    const char* uri = page ? webkit_web_page_get_uri(page) : nullptr;
    line += " " + std::string(uri ? uri : "gone") + "=" + std::to_string(count);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

using hc::platform::GObjectRef;

// A page's script context and its script bridge's internal object in it.
struct PageScriptBridge {
  GObjectRef<JSCContext> context;
  GObjectRef<JSCValue> bridge;
};

// The page's script bridge, or nothing while its document has none (before it ran, or a
// page that is not ours).
std::optional<PageScriptBridge> script_bridge_of(WebKitWebPage* page) {
  // Marked deprecated in WebKitGTK 2.50 (the API after 4.1 drops web-process access to
  // frames), and still the way this API reaches a page's script context.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  if (!frame) return std::nullopt;
  GObjectRef<JSCContext> context(webkit_frame_get_js_context(frame));
  if (!context) return std::nullopt;
  GObjectRef<JSCValue> bridge(jsc_context_get_value(context.get(), hc::platform::kScriptBridgeInternalObject));
  if (!bridge || !jsc_value_is_object(bridge.get())) return std::nullopt;
  return PageScriptBridge{std::move(context), std::move(bridge)};
}

// Calls a method of a page's script bridge; nothing when it throws (the exception is cleared).
GObjectRef<JSCValue> call_script_bridge(const PageScriptBridge& page, const char* method, const char* text, JSCValue* value) {
  JSCValue* bridge = page.bridge.get();
  GObjectRef<JSCValue> result(value ? jsc_value_object_invoke_method(bridge, method, G_TYPE_STRING, text,
                                                                     JSC_TYPE_VALUE, value, G_TYPE_NONE)
                                    : jsc_value_object_invoke_method(bridge, method, G_TYPE_STRING, text, G_TYPE_NONE));
  if (jsc_context_get_exception(page.context.get())) {
    jsc_context_clear_exception(page.context.get());
    return nullptr;
  }
  return result;
}

// Parses the frame in the first listed page that has a script bridge and hands the value to every
// listed page. A text that does not parse reaches no page.
void dispatch_frame(WebKitWebExtension* extension, const char* text, GVariantIter* page_ids) {
  GObjectRef<JSCValue> frame_value;
  bool unparsable = false;
  guint64 page_id = 0;
  while (!unparsable && g_variant_iter_next(page_ids, "t", &page_id)) {
    WebKitWebPage* page = webkit_web_extension_get_page(extension, page_id);
    std::optional<PageScriptBridge> bridge = page ? script_bridge_of(page) : std::nullopt;
    if (!bridge) continue;
    if (!frame_value) frame_value = call_script_bridge(*bridge, hc::platform::kFramesParseMethod, text, nullptr);
    if (!frame_value) {
      unparsable = true;
    } else if (call_script_bridge(*bridge, hc::platform::kFramesDispatchMethod, frames_event.c_str(), frame_value.get())) {
      if (counting_frames) frames_handled[page_id] += 1;
    }
  }
  if (counting_frames) write_frame_counts(extension);
}

gboolean on_message(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), hc::platform::kFramesMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(hc::platform::kFramesMessageType))) {
    const char* text = nullptr;
    GVariantIter* page_ids = nullptr;
    g_variant_get(parameters, hc::platform::kFramesMessageReadType, &text, &page_ids);
    dispatch_frame(static_cast<WebKitWebExtension*>(data), text, page_ids);
    g_variant_iter_free(page_ids);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(hc::platform::kFramesMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), extension);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* setup) {
  auto* data = const_cast<GVariant*>(setup);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(hc::platform::kFramesSetupType))) {
    char* event = nullptr;
    gboolean count = FALSE;
    g_variant_get(data, hc::platform::kFramesSetupType, &event, &count);
    hc::platform::GlibText owned_event(event);
    frames_event = owned_event.get();
    counting_frames = count;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  hc::platform::web_process::start_whole_heap_collection(extension, counting_frames);
}
