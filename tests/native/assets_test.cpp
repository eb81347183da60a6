/*
 * Tests how an asset path becomes an embedded file and how that file gets its MIME type.
 * lookup_asset_in is checked end to end: it turns a request path into a bundle key and gives back
 * the unpacked bytes with their type. The steps beneath it (percent_decode, find_asset,
 * decompress_asset, mime_type_for) are also called directly, where edge cases are easier to pin
 * down. Expected bytes are read from the fixture folder in the source tree, so the embedded copy
 * is compared with the file itself.
 */
#include "assets/lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bundles/hc_bundle_test_fixtures.h"
#include "bundles/hc_bundle_ui.h"
#include "support/file_text.h"

namespace hc::assets {
namespace {

const AssetBundle& fixtures() { return bundles::hc_bundle_test_fixtures(); }

// Takes a path without a leading slash, as this adds its own; bundle keys do start with one and
// must be cut first.
std::string fixture_file(const std::string& relative) {
  return test::read_file(std::string(HC_SOURCE_DIR) + "/tests/native/fixtures/bundle/" + relative);
}

TEST(AssetLookup, ResolvesPathsByTheFallbacks) {
  struct Case {
    const char* path;
    const char* file;  // nullptr: nothing found
  };
  // A decoded NUL is part of the key and does not end it: "widgets/fuel.html%00" becomes a name
  // one byte longer than the real one and misses.
  const Case cases[] = {
      {"widgets/fuel.html", "widgets/fuel.html"},
      {"widgets/fuel", "widgets/fuel.html"},
      {"widgets/fuel.html/", "widgets/fuel.html"},
      {"widgets/fuel/", "widgets/fuel.html"},
      {"/widgets/fuel.html", "widgets/fuel.html"},    // one leading slash is dropped
      {"settings", "settings/index.html"},
      {"settings/", "settings/index.html"},
      {"docs", "docs/index.html"},
      {"widgets/%66uel.html", "widgets/fuel.html"},   // percent-decoded
      {"widgets%2Ffuel", "widgets/fuel.html"},
      {"%2Fwidgets/fuel.html", "widgets/fuel.html"},  // decoded first, then one slash dropped
      {"", nullptr},                                   // "/index.html" is not embedded
      {"/", nullptr},
      {"//widgets/fuel.html", nullptr},                // only one leading slash is dropped here
      {"widgets/fuel.html//", nullptr},                // only one trailing slash
      {"widgets", nullptr},
      {"widgets/fuel.htm", nullptr},
      {"Widgets/Fuel.html", nullptr},                  // exact keys only
      {"%2e%2e/widgets/fuel.html", nullptr},           // decodes to a key that does not exist
      {"../tests/native/fixtures/bundle/widgets/fuel.html", nullptr},
      {"widgets/fuel%", nullptr},                      // malformed escapes stay literal and miss
      {"widgets/fuel%2", nullptr},
      {"widgets/fuel%zz.html", nullptr},
      {"widgets/fuel.html%00", nullptr},
      {"widgets/fuel.html?stream", nullptr},           // the caller cuts the query
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<ResolvedAsset> found = lookup_asset_in(fixtures(), c.path);
    if (c.file == nullptr) {
      EXPECT_FALSE(found);
    } else {
      // ASSERT rather than EXPECT: it leaves the test before the empty optional is dereferenced
      // below.
      ASSERT_TRUE(found);
      EXPECT_EQ(found->bytes, fixture_file(c.file));
    }
  }
}

TEST(AssetLookup, GivesTheMimeTypeBySignatureThenExtension) {
  struct Case {
    const char* path;
    const char* mime;
  };
  // Types that contradict the extension show which rule won: "sniffed.txt" can be text/html
  // through its content alone. A key without a dot, like LICENSE, gives application/octet-stream,
  // while an unknown extension gives text/html.
  const Case cases[] = {
      {"widgets/fuel.html", "text/html"},
      {"settings/index.html", "text/html"},
      {"shared/theme.css", "text/css"},
      {"shared/halcyra.js", "text/javascript"},
      {"data/sample.json", "application/json"},
      {"data/plain.txt", "text/plain"},
      {"data/sniffed.txt", "text/html"},        // the content signature comes first
      {"data/LICENSE", "application/octet-stream"},
      {"data/blob.bin", "text/html"},           // any other extension
      {"assets/img/logo.png", "image/png"},
      {"assets/img/mark.svg", "image/svg+xml"}, // by extension only, though it starts like HTML
      {"assets/fonts/Archivo-Bold.ttf", "application/font-sfnt"},
      {"assets/fonts/Inter-Bold.otf", "application/font-sfnt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<ResolvedAsset> found = lookup_asset_in(fixtures(), c.path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mime, c.mime);
  }
}

TEST(AssetLookup, SniffsHtmlAsTheMimeSniffingTableDoes) {
  struct Case {
    const char* content;
    const char* mime;  // for a key with an unknown extension ("bin" gives text/html, so use "txt")
  };
  // Tag names match in either letter case, and leading space, tab, CR, LF and form feed are
  // skipped. A miss falls back to the .txt type, so text/plain here means that no signature
  // matched.
  const Case cases[] = {
      {"<!DOCTYPE html>", "text/html"},  {"<!doctype HTML >", "text/html"}, {" \t\r\n\f<html>", "text/html"},
      {"<HEAD>", "text/html"},           {"<script>", "text/html"},          {"<iframe ", "text/html"},
      {"<h1>", "text/html"},             {"<div>", "text/html"},             {"<font>", "text/html"},
      {"<table>", "text/html"},          {"<a href=x>", "text/html"},        {"<style>", "text/html"},
      {"<title>", "text/html"},          {"<b>", "text/html"},               {"<body>", "text/html"},
      {"<br>", "text/html"},             {"<p>", "text/html"},               {"<!-- x -->", "text/html"},
      {"<html", "text/plain"},           // the tag must be followed by a blank or ">"
      {"<htmlx>", "text/plain"},         {"<pre>", "text/plain"},            {"x<html>", "text/plain"},
      {"\v<html>", "text/plain"},        // vertical tab is not white space here
      {"<?xml version=\"1.0\"?>", "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(mime_type_for("/notes/a.txt", c.content), c.mime);
  }
  // The same PNG signature is ignored under .svg and wins under .css: of these two, only the svg
  // extension overrides the content.
  EXPECT_EQ(mime_type_for("/a.svg", "\x89PNG\r\n\x1a\n"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/a.css", "\x89PNG\r\n\x1a\nrest"), "image/png");
  // The extension here is "b/c", which is unknown and so gives text/html. Looking for a dot in the
  // last path segment alone would find none and give application/octet-stream.
  EXPECT_EQ(mime_type_for("/a.b/c", "x"), "text/html");  // the text after the key's last dot
  EXPECT_EQ(mime_type_for("/a.mjs", "x"), "text/javascript");
}

TEST(AssetLookup, PercentDecodingLeavesMalformedEscapesAlone) {
  // The expected side is a std::string so that "%00" can stand for one NUL byte. In "%%41" the
  // first percent sign has no two hex digits after it, so it is copied alone and decoding resumes
  // at "%41", giving "%A".
  const std::pair<const char*, std::string> cases[] = {
      {"a%20b", "a b"}, {"%41%62", "Ab"}, {"%e2%82%ac", "\xe2\x82\xac"}, {"%", "%"}, {"%4", "%4"},
      {"%g1", "%g1"},   {"%%41", "%A"},  {"100%", "100%"}, {"%2", "%2"}, {"%00", std::string(1, '\0')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(AssetBundle, EntriesAreSortedAndEachDecompressesToItsFile) {
  for (const AssetBundle* bundle : {&fixtures(), &bundles::hc_bundle_ui()}) {
    for (std::size_t i = 0; i < bundle->count; ++i) {
      const AssetEntry& entry = bundle->entries[i];
      SCOPED_TRACE(std::string(entry.key));
      if (i > 0) {
        // Strictly less, so a duplicate key fails as well as a wrong order.
        EXPECT_LT(bundle->entries[i - 1].key, entry.key);
      }
      EXPECT_EQ(entry.key.front(), '/');
      // Compares addresses: the lookup must return the bundle's own entry, not an equal one.
      EXPECT_EQ(find_asset(*bundle, entry.key), &entry);
      std::optional<std::string> bytes = decompress_asset(entry);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), entry.size);
      // Only the fixture bundle is compared with files on disk; the UI bundle is checked for keys,
      // order and unpacked size.
      if (bundle == &fixtures()) {
        EXPECT_EQ(*bytes, fixture_file(std::string(entry.key.substr(1))));
      }
    }
  }
  EXPECT_EQ(find_asset(fixtures(), "/data/.swap"), nullptr);  // dot files are left out
  EXPECT_EQ(find_asset(fixtures(), "/widgets/fuel.htm"), nullptr);
  EXPECT_EQ(find_asset(AssetBundle{}, "/widgets/fuel.html"), nullptr);
}

TEST(AssetBundle, DamagedDataDecompressesToNothing) {
  const AssetEntry& good = *find_asset(fixtures(), "/widgets/fuel.html");
  std::string broken(good.compressed);
  // The XOR flips four bits of the middle byte, so the data is sure to differ from the original.
  broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x55);
  EXPECT_FALSE(decompress_asset(AssetEntry{good.key, good.compressed.substr(0, good.compressed.size() / 2), good.size}));
  // Intact data with a stated size one too large or one too small must also be refused: the size
  // is checked, not taken as a hint.
  EXPECT_FALSE(decompress_asset(AssetEntry{good.key, good.compressed, good.size + 1}));
  EXPECT_FALSE(decompress_asset(AssetEntry{good.key, good.compressed, good.size - 1}));
  (void)decompress_asset(AssetEntry{good.key, broken, good.size});  // must not crash
}

TEST(AssetLookup, IsSafeFromManyThreadsAtOnce) {
  const std::string expected = fixture_file("widgets/fuel.html");
  // Threads only count mismatches here, atomically as they share the counter; the one expectation
  // runs after they end.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // Alternates a direct hit with the ".html" fallback. Both lead to the same file, so one
        // expected text serves all 4000 lookups.
        std::optional<ResolvedAsset> found = lookup_asset_in(fixtures(), i % 2 ? "widgets/fuel" : "widgets/fuel.html");
        if (!found || found->bytes != expected || found->mime != "text/html") ++wrong;
      }
    });
  }
  // The threads use expected and wrong by reference, so they must end before the count is read and
  // these locals go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace hc::assets
