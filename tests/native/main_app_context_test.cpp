/*
 * Checks that the values built into the program agree with each other: its identity, its version,
 * its window icon and the rules on what a page may call. The icon tests decode fixture files whose
 * pixels follow a formula, so each expected pixel is computed, then cut or alter those bytes to
 * find the limits of the decoder. The permission tests compare tables of cases with the label,
 * origin, address and target checks, then hold the list of labels against the windows that setup
 * makes. The host configuration is tested last among the icons, because it must carry the same
 * pixels as the context and a working gate.
 */
#include "main/app_context.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "bundles/hc_bundle_icons.h"
#include "bundles/hc_bundle_test_fixtures.h"
#include "main/permissions.h"
#include "main/setup.h"
#include "main/startup.h"
#include "support/file_text.h"

namespace hc::main {
namespace {

// Paths are given from the source root, as in tests/native/fixtures/icons/with_alpha.ico, because
// they are joined to HC_SOURCE_DIR and not left to the working directory.
std::string read_source_file(const std::string& relative) {
  return test::read_file(std::string(HC_SOURCE_DIR) + "/" + relative);
}

TEST(AppContext, CarriesTheProgramsIdentity) {
  AppContext context = create_app_context(bundles::hc_bundle_test_fixtures());
  EXPECT_EQ(context.config.product_name, "Halcyra");
  EXPECT_EQ(context.config.version, "2.13.0");
  EXPECT_EQ(context.config.identifier, "com.orbetta.halcyra");
  EXPECT_EQ(context.config.frontend_dist, "../ui");
  EXPECT_TRUE(context.config.global_script_object);
  EXPECT_EQ(std::vector<std::string_view>(context.config.bundle_icons.begin(), context.config.bundle_icons.end()),
            (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                           "icons/icon.ico"}));
  EXPECT_EQ(context.package.name, "Halcyra");
  // The two empty braces are the pre-release and build parts, which a plain release such as 2.13.0
  // leaves empty.
  EXPECT_EQ(context.package.version, (SemanticVersion{2, 13, 0, {}, {}}));
  EXPECT_EQ(context.package.authors, "Orbetta");
  EXPECT_EQ(context.package.description, "Modern overlays for iRacing");
  EXPECT_EQ(context.package.package_name, "halcyra");
  EXPECT_EQ(context.assets.entries, bundles::hc_bundle_test_fixtures().entries);
  // The constants repeat what the config holds, so a version or name changed in one place alone
  // fails here.
  EXPECT_EQ(kVersion, context.config.version);
  EXPECT_EQ(kProductName, context.config.product_name);
  EXPECT_EQ(kAppIdentifier, context.config.identifier);
}

TEST(AppContext, ParsesSemanticVersions) {
  EXPECT_EQ(parse_semantic_version("2.13.0"), (SemanticVersion{2, 13, 0, {}, {}}));
  // The text between the hyphen and the plus goes to the fourth field and the text after the plus
  // to the fifth, both without their separator.
  EXPECT_EQ(parse_semantic_version("1.0.0-rc.1+build.5"), (SemanticVersion{1, 0, 0, "rc.1", "build.5"}));
  // A version needs exactly three numbers: too few, too many, an empty one, a leading zero, a
  // letter and a minus sign are all refused. So is a hyphen or a plus with nothing after it.
  for (const char* bad : {"", "2.13", "2.13.0.0", "02.13.0", "2.x.0", "2.13.0-", "2.13.0+", "-1.0.0", "2..0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

// --- The default window icon ------------------------------------------------------------------

// The fixture icons (icons/make_icons.py --fixtures): red = 8x, green = 8y, blue = 200; the
// pixels with x < y transparent, the others alpha 255 - x.
void expect_fixture_pixels(const RgbaImage& image, bool alpha_from_mask) {
  // The size is checked first because the loop below indexes straight into the buffer. A failed
  // ASSERT leaves only this helper, and the calling test runs on.
  ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width * image.height * 4));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Rows run from the top with four bytes a pixel, so in a 32 px image x = 20, y = 3 starts at
      // (3 * 32 + 20) * 4 = 464.
      const std::uint8_t* p = &image.pixels[static_cast<std::size_t>((y * image.width + x) * 4)];
      // A mask bit can only say transparent or opaque, hence 255 in place of the gradient. At x =
      // 5, y = 2 the alpha is 250 from the image or 255 from the mask; at x = 2, y = 5 it is 0
      // either way.
      int alpha = x < y ? 0 : (alpha_from_mask ? 255 : 255 - x);
      ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{8 * x, 8 * y, 200, alpha}))
          << "pixel " << x << "," << y;
    }
  }
}

TEST(WindowIcon, DecodesTheRequestedImageWithItsAlpha) {
  std::string ico = read_source_file("tests/native/fixtures/icons/with_alpha.ico");
  for (int size : {16, 32}) {
    std::optional<RgbaImage> image = decode_icon_image(ico, size);
    ASSERT_TRUE(image) << size;
    EXPECT_EQ(image->width, size);
    EXPECT_EQ(image->height, size);
    expect_fixture_pixels(*image, false);
  }
  EXPECT_FALSE(decode_icon_image(ico, 24));  // no such image
}

TEST(WindowIcon, TakesTheAlphaFromTheMaskWhenTheImageHasNone) {
  // No size is passed here: the function itself has to settle on the 32 px image.
  std::optional<RgbaImage> image = default_window_icon_from(read_source_file("tests/native/fixtures/icons/mask_only.ico"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 32);
  expect_fixture_pixels(*image, true);
}

// Reads four bytes as a little-endian number by starting at the highest one: 28 10 00 00 in hex
// gives 0x1028, or 4136. The cast to unsigned char keeps bytes from 0x80 up from turning negative.
// Nothing checks the range, so the caller must know that at + 3 lies inside the string.
std::size_t u32_at(const std::string& d, std::size_t at) {
  std::size_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
  return v;
}

TEST(WindowIcon, RefusesMalformedFilesAndReadsAShortMaskAsFarAsItGoes) {
  std::string ico = read_source_file("tests/native/fixtures/icons/with_alpha.ico");
  // Guards the read of the second directory entry below, which ends at byte 38.
  ASSERT_GT(ico.size(), 64u);
  // An icon file has a 6-byte header and then 16-byte entries, each with its image offset at byte
  // 12, so this reads bytes 34 to 37.
  const std::size_t image_at = u32_at(ico, 6 + 16 + 12);  // the second entry: 32 px
  // The image is a 40-byte bitmap header, then 32 * 32 * 4 = 4096 bytes of colour, then the mask.
  // This is the first byte of the mask.
  const std::size_t colour_end = image_at + 40 + 32 * 32 * 4;
  // Each cut stops just short of something needed: 5 is inside the file header, 21 is one byte
  // before the first entry ends, 40 keeps the second entry but not its image. The last four remove
  // the whole bitmap, the end of its header, all the colour and the final colour byte.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{21}, std::size_t{40}, image_at,
                          image_at + 39, image_at + 40, colour_end - 1}) {
    EXPECT_FALSE(decode_icon_image(ico.substr(0, cut), 32)) << cut;
  }
  // The directory entry's length is checked against the file, not only the offset.
  std::string wrong_type = ico;
  wrong_type[2] = 2;  // a cursor file
  EXPECT_FALSE(decode_icon_image(wrong_type, 32));
  std::string huge_offset = ico;
  // The offset becomes 4294967295. Adding the image length to that in 32 bits would wrap round to
  // a small number, so this also catches a bounds check done that way.
  for (std::size_t i = 0; i < 4; ++i) huge_offset[6 + 16 + 12 + i] = '\xff';
  EXPECT_FALSE(decode_icon_image(huge_offset, 32));
  EXPECT_FALSE(decode_icon_image(ico, 0));

  // Without its mask an image with alpha is whole; one without alpha stays transparent
  // where no mask row reaches.
  std::string shortened = ico.substr(0, colour_end);
  // The length at byte 8 of the entry must shrink with the file, or it would reach past the end
  // and the image would be refused for that. 40 + 4096 = 4136 is written lowest byte first, as 28
  // 10 00 00 in hex.
  for (std::size_t i = 0; i < 4; ++i) shortened[6 + 16 + 8 + i] = static_cast<char>(((40 + 4096) >> (8 * i)) & 0xff);
  std::optional<RgbaImage> image = decode_icon_image(shortened, 32);
  ASSERT_TRUE(image);
  expect_fixture_pixels(*image, false);

  std::string masked = read_source_file("tests/native/fixtures/icons/mask_only.ico");
  // A mask row is 32 pixels of one bit, so 4 bytes, and bitmap rows are stored from the bottom up.
  // The first 64 bytes therefore cover y = 31 down to y = 16.
  const std::size_t half_mask = 16 * 4;  // the bottom 16 rows of the mask
  // colour_end was worked out from with_alpha.ico, so both fixtures must keep their 32 px image at
  // the same offset.
  std::string half = masked.substr(0, colour_end + half_mask);
  for (std::size_t i = 0; i < 4; ++i) half[6 + 16 + 8 + i] = static_cast<char>(((40 + 4096 + half_mask) >> (8 * i)) & 0xff);
  image = decode_icon_image(half, 32);
  ASSERT_TRUE(image);
  // Column 20 passes through all three cases: rows 0 to 15 have no mask and stay transparent, rows
  // 16 to 20 are opaque by the mask, and rows 21 to 31 are transparent by it because x < y.
  for (int y = 0; y < 32; ++y) {
    int alpha = image->pixels[static_cast<std::size_t>((y * 32 + 20) * 4 + 3)];
    EXPECT_EQ(alpha, y < 16 ? 0 : (20 < y ? 0 : 255)) << y;
  }
}

TEST(WindowIcon, TheProgramsIconFileHoldsSevenImagesAndGivesA32PixelIcon) {
  // Bundle keys start with a slash, while the same files are listed in the config's bundle_icons
  // without one.
  const assets::AssetEntry* entry = assets::find_asset(bundles::hc_bundle_icons(), "/icons/icon.ico");
  ASSERT_TRUE(entry);
  std::optional<std::string> ico = assets::decompress_asset(*entry);
  ASSERT_TRUE(ico);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(decode_icon_image(*ico, size)) << size;
  // The bundle passed in is empty, which shows that the window icon does not depend on the front
  // end's assets.
  AppContext context = create_app_context(assets::AssetBundle{});
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32);
  EXPECT_EQ(context.default_window_icon->height, 32);
  // Corners are transparent (rounded plate), the centre opaque.
  const auto& px = context.default_window_icon->pixels;
  EXPECT_EQ(px[3], 0);
  // The fourth byte of a pixel is its alpha; for the centre, x = 16 and y = 16, that is byte 2115.
  EXPECT_EQ(px[(16 * 32 + 16) * 4 + 3], 255);
  for (const char* png : {"/icons/32x32.png", "/icons/128x128.png", "/icons/128x128@2x.png"}) {
    EXPECT_TRUE(assets::find_asset(bundles::hc_bundle_icons(), png)) << png;
  }
  // The host gets the same icon with the identity, the front end and the gate.
  std::optional<platform::AppConfig> config = create_host_config();
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->icon);
  EXPECT_EQ(config->icon->width, 32u);
  EXPECT_EQ(config->icon->rgba, context.default_window_icon->pixels);
  EXPECT_EQ(config->product_name, "Halcyra");
  EXPECT_EQ(config->identifier, "com.orbetta.halcyra");
  ASSERT_TRUE(config->permits && config->assets);
  EXPECT_TRUE(config->permits("fuel", "halcyra://localhost/widgets/fuel.html", "window:start-dragging", ""));
}

// --- Window permissions -----------------------------------------------------------------------

TEST(Permissions, GrantsTheOperationsOfThePagesToTheFifteenWindowsOnLocalPages) {
  struct Case {
    const char* label;
    PageOrigin origin;
    const char* operation;
    bool allowed;
  };
  // Label, origin and operation must all pass. Each refused row has just one of them wrong, so a
  // failure points at the check that let it through. Labels compare with their case, as "Fuel"
  // shows.
  const Case cases[] = {
      {"fuel", PageOrigin::local, "window:set-size", true},
      {"fuel", PageOrigin::local, "window:start-dragging", true},
      {"settings", PageOrigin::local, "opener:open-url", true},
      {"standings", PageOrigin::local, "event:listen", true},
      {"wind", PageOrigin::local, "tray:set-tooltip", true},
      {"h2h", PageOrigin::local, "menu:set-as-windows-menu", true},
      {"fuel", PageOrigin::remote, "window:set-size", false},       // local pages only
      {"setupcover", PageOrigin::local, "window:set-size", false},   // no such window
      {"overlay", PageOrigin::local, "event:listen", false},
      {"", PageOrigin::local, "event:listen", false},
      {"Fuel", PageOrigin::local, "event:listen", false},
      {"fuel", PageOrigin::local, "window:create", false},           // never granted
      {"fuel", PageOrigin::local, "window:close", false},
      {"fuel", PageOrigin::local, "window:set-position", false},
      {"fuel", PageOrigin::local, "window:show", false},
      {"fuel", PageOrigin::local, "window:hide", false},
      {"fuel", PageOrigin::local, "window:set-focus", false},
      {"fuel", PageOrigin::local, "window:set-ignore-cursor-events", false},
      {"fuel", PageOrigin::local, "webview:create-webview", false},
      {"settings", PageOrigin::local, "autostart:enable", false},
      {"settings", PageOrigin::local, "global-shortcut:register", false},
      {"settings", PageOrigin::local, "push_settings", false},      // own commands are outside the set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_invoke(c.label, c.origin, c.operation), c.allowed) << c.label << " " << c.operation;
  }
}

TEST(Permissions, HoldNinetySixOperationsByArea) {
  std::map<std::string, int> by_area;
  std::set<std::string_view> unique;
  for (std::string_view op : permitted_operations()) {
    // The area is the text before the colon, so "window:set-size" counts under "window".
    by_area[std::string(op.substr(0, op.find(':')))]++;
    unique.insert(op);
    for (std::string_view label : permitted_window_labels()) EXPECT_TRUE(may_invoke(label, PageOrigin::local, op));
  }
  // The set drops duplicates while the counts by area keep them. Those counts also add up to 96,
  // so together the two checks prove that no operation is listed twice.
  EXPECT_EQ(unique.size(), 96u);
  EXPECT_EQ(by_area, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                  {"opener", 2}, {"path", 8}, {"resources", 1}, {"tray", 12},
                                                  {"webview", 4}, {"window", 30}}));
  EXPECT_EQ(std::vector<std::string_view>(permitted_window_labels().begin(), permitted_window_labels().end()),
            (std::vector<std::string_view>{"flags", "fuel", "h2h", "inputgraph", "inputs", "pitstop", "radar",
                                           "relative", "rivals", "session", "settings", "standings", "telemetry",
                                           "tyres", "wind"}));
}

TEST(Permissions, TheLabelsAreTheWindowsSetupMakes) {
  // The fourteen widget rows and the settings window make up the fifteen labels. A window added to
  // WIDGET_WINDOWS without a permitted label fails here, as does a label whose window is gone.
  std::set<std::string_view> windows{kSettingsLabel};
  for (const WidgetWindow& row : WIDGET_WINDOWS) windows.insert(row.label);
  EXPECT_EQ(std::set<std::string_view>(permitted_window_labels().begin(), permitted_window_labels().end()), windows);
}

TEST(Permissions, TheHostsGateJudgesThePageAddressAndTheOpenersTarget) {
  struct Case {
    const char* label;
    const char* url;
    const char* operation;
    const char* target;
    bool allowed;
  };
  // The gate works out the origin from the address. The host has to match in full, since
  // localhost.example.org begins with the right text and is still refused, and a page served over
  // http from the loopback address is not local either. The target decides only the opener rows
  // here and is empty in the others.
  const Case cases[] = {
      {"fuel", "halcyra://localhost/widgets/fuel.html", "window:set-size", "", true},
      {"fuel", "halcyra://localhost", "event:listen", "", true},
      {"settings", "halcyra://localhost/settings/index.html#fuel", "opener:open-url", "https://example.org", true},
      {"settings", "halcyra://localhost/settings/index.html", "opener:open-url", "mailto:a@example.org", true},
      {"settings", "halcyra://localhost/settings/index.html", "opener:open-url", "file:///etc/passwd", false},
      {"fuel", "halcyra://localhost.example.org/widgets/fuel.html", "window:set-size", "", false},
      {"fuel", "https://example.org/widgets/fuel.html", "window:set-size", "", false},
      {"fuel", "http://127.0.0.1:7369/widgets/fuel.html", "event:listen", "", false},
      {"fuel", "", "event:listen", "", false},
      {"fuel", "halcyra://localhost/widgets/fuel.html", "autostart:enable", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_may(c.label, c.url, c.operation, c.target), c.allowed) << c.url << " " << c.operation;
  }
}

TEST(Permissions, OpenerScopeAllowsMailTelephoneAndWebAddressesOnly) {
  EXPECT_EQ(std::vector<std::string_view>(opener_scope().begin(), opener_scope().end()),
            (std::vector<std::string_view>{"mailto:*", "tel:*", "http://*", "https://*"}));
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/roadmap", true}, {"http://127.0.0.1:7369/", true}, {"mailto:team@example.org", true},
      {"tel:+4912345", true},                {"https://", true},               {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},        {"ftp://example.org", false},     {"HTTPS://example.org", false},
      {" https://example.org", false},       {"httpx://a", false},             {"", false},
      {"data:text/html,hi", false},          {"mailto", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_allows(url), allowed) << url;
}

}  // namespace
}  // namespace hc::main
