// The app scheme: the embedded assets the windows load, answered from the asset lookup.
#include "platform/host_gtk.h"

#include <string>

namespace hc::platform {

namespace gtk {

namespace {

// The body is static because the stream is given no free function and only points at it, and
// WebKit reads it after this returns. sizeof counts the closing NUL, hence the minus one: 10 - 1 =
// 9 bytes.
void finish_not_found(WebKitURISchemeRequest* request) {
  static const char kBody[] = "not found";
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
  GObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), sizeof kBody - 1));
  webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  App& app = *static_cast<App*>(data);
  // WebKit may give no path, which is then taken as empty. The loop below strips leading slashes,
  // so "/widgets/fuel.html" is looked up as "widgets/fuel.html".
  std::string_view path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::optional<assets::ResolvedAsset> asset = resolve_asset(app, path);
  if (!asset) return finish_not_found(request);
  // The asset's bytes move to the heap because the stream is read after this function has
  // returned. The GBytes deletes the string when its last reference goes, so nothing here may
  // delete it.
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(gbytes));
  GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(gbytes))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  g_bytes_unref(gbytes);  // the stream holds its own reference
}

}  // namespace gtk

}  // namespace hc::platform
