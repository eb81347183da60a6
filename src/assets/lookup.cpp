/*
 * Turns a request path into file bytes plus a MIME type. The path is normalised and decoded, then
 * tried as a series of keys against the bundle, and the first hit is decompressed. Only then is
 * the type chosen, because it depends on the content as well as the key. No state is kept between
 * calls.
 */
#include "assets/lookup.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace hc::assets {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The HTML rows of the WHATWG MIME Sniffing table for unknown types: after leading white
// space bytes, one of these (case-insensitive) followed by a tag-terminating byte.
constexpr std::array<std::string_view, 17> kHtmlSignatures = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",   "<BODY",   "<BR",  "<P",   "<!--"};

bool looks_like_html(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() &&
         (content[i] == '\t' || content[i] == '\n' || content[i] == '\f' || content[i] == '\r' || content[i] == ' ')) {
    ++i;
  }
  std::string_view rest = content.substr(i);
  for (std::string_view signature : kHtmlSignatures) {
    // Strictly longer is required, so that the terminator read after the signature stays in
    // bounds.
    if (rest.size() <= signature.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < signature.size(); ++k) {
      if (ascii_upper(rest[k]) != signature[k]) {
        match = false;
        break;
      }
    }
    // The terminator keeps short tags from matching longer words: "<B" against "<BODY>" sees "O"
    // and fails, leaving the match to "<BODY".
    char terminator = rest[signature.size()];
    if (match && (terminator == ' ' || terminator == '>')) return true;
  }
  return false;
}

std::optional<std::string_view> mime_by_signature(std::string_view content) {
  using namespace std::string_view_literals;
  if (content.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  // The sv suffix keeps the length at four; as a plain C string this would end at its first NUL
  // and match everything.
  if (content.starts_with("\x00\x01\x00\x00"sv) || content.starts_with("OTTO"sv)) return "application/font-sfnt";
  if (looks_like_html(content)) return "text/html";
  return std::nullopt;
}

std::string_view mime_by_extension(std::string_view key) {
  std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string_view ext = key.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "txt") return "text/plain";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  return "text/html";
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound admits an escape that ends the text: "%20" has size 3, and 0 + 2 < 3, giving 2 *
    // 16 + 0 = 32, a space. Output is not decoded again, so "%2541" yields "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string mime_type_for(std::string_view key, std::string_view content) {
  // An SVG may open with a "<!--" comment, which the signature check would report as HTML.
  if (!ends_with(key, ".svg")) {
    std::optional<std::string_view> sniffed = mime_by_signature(content);
    if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  return std::string(mime_by_extension(key));
}

std::optional<ResolvedAsset> lookup_asset_in(const AssetBundle& bundle, std::string_view path) {
  // Done before decoding, so an encoded slash at the end ("%2F") is not removed here.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  // Bundle keys are absolute, so "widgets/fuel" is tried as "/widgets/fuel", then
  // "/widgets/fuel.html", and so on.
  const std::string base = "/" + decoded;
  const AssetEntry* entry = find_asset(bundle, base);
  if (!entry) entry = find_asset(bundle, base + ".html");
  if (!entry) entry = find_asset(bundle, base + "/index.html");
  if (!entry) entry = find_asset(bundle, "/index.html");
  if (!entry) return std::nullopt;
  std::optional<std::string> bytes = decompress_asset(*entry);
  if (!bytes) return std::nullopt;
  ResolvedAsset asset;
  // Uses the key that matched, not the request, since the request may lack the extension.
  asset.mime = mime_type_for(entry->key, *bytes);
  asset.bytes = std::move(*bytes);
  return asset;
}

}  // namespace hc::assets
