// The host's workarounds for faults of WebKitGTK and of the GL driver stack it loads, all
// listed here, each in one shape: the WebKitGTK versions it is for, checked against the
// library the process runs with (outside them it is not applied), one line on stderr
// whenever it is not applied, where it works, the test that fails without it, and when it
// can go. Each works in its own file, in the process where the fault is:
//
//   kReplacingUpdates      picture_gtk.cpp (the program): an update of a transparent view
//                          replaces its pixels instead of blending over them.
//                          Test: tests/e2e/transparent_updates.test.sh, and the leftover-pixel
//                          cases of tests/e2e/desktop_windows.test.js.
//                          Can go with a WebKitGTK whose backing store replaces the pixels of
//                          an update (WebKit mended ShareableBitmap::paint after 2.50).
//   kWholeHeapCollection   web_process/heap_collection.cpp (the web process): the script
//                          engine collects its whole heap every 10 s.
//                          Test: tests/e2e/heap_collection.test.sh.
//                          Can go once the engine's own schedule frees the frames the pages
//                          have dropped: with JSC_logGC=1, full collections ("FullCollection")
//                          show up in a run with frames without it, and the web process stays
//                          flat (bench/desktop_memory.sh).
//   kHiddenGlDriver        driver_switches_gtk.cpp (the program, software drawing path only):
//                          libglvnd finds no EGL vendor and GTK no GL, so the GL driver is
//                          never loaded into the program.
//                          Test: "the program draws on the path its GL renderer calls for" in
//                          tests/e2e/desktop_windows.test.js (the driver's libraries are not
//                          mapped; the web processes get the environment unchanged).
//                          Can go once WebKit opens no EGL display in the UI process when it
//                          starts a web process without its DMA-BUF renderer, and GTK no GLX.
//   kNoDmabufRenderer      driver_switches_gtk.cpp (the program): WebKit's DMA-BUF renderer is
//                          off for every view of the program (see the entry below).
//                          Test: the same desktop_windows case (the web processes, and so the
//                          programs started from this one, do not inherit the switch), and
//                          transparent_updates.test.sh on both paths.
//                          Can go when the accelerated path is to draw with compositing: then
//                          the switch is for the software path only, where it keeps WebKit's
//                          EGL and DRM probe out of the program (measure the accelerated path
//                          on a GPU first: this machine has none).
#pragma once

#include <climits>
#include <string_view>

namespace hc::platform::workarounds {

// A WebKitGTK release: 2.50.6 is {2, 50}.
struct Version {
  unsigned major = 0;
  unsigned minor = 0;
};

// The last version of a workaround that no release is known to have made unnecessary.
inline constexpr Version kNoFixYet{UINT_MAX, UINT_MAX};

struct Workaround {
  std::string_view name;  // what it does, as its stderr line says
  Version first;          // the first WebKitGTK release known to need it
  Version last;           // the last one (kNoFixYet: every release since `first`)
};

// WebKitGTK 2.46 (its first with Skia) to 2.50 paints each update of a view drawn without
// compositing over the pixels of its backing store instead of replacing them
// (ShareableBitmap::paint with Skia ignores CompositeOperator::Copy).
inline constexpr Workaround kReplacingUpdates{"updates of transparent windows replace their pixels", {2, 46}, {2, 50}};

// JavaScriptCore in WebKitGTK 2.50 moves each frame the pages hold at a young collection to
// the old generation, and left about 100 MB of dead frames for minutes before its first full
// collection (measured on 2.50 only).
inline constexpr Workaround kWholeHeapCollection{"the web process collects its whole heap every 10 s", {2, 50}, kNoFixYet};

// WebKitGTK 2.50 opens an EGL display in the UI process whenever it starts a web process,
// even with its DMA-BUF renderer off, and GTK probes GLX for its visuals: each loads the
// whole GL driver (with llvmpipe about 25 MB of the program) where nothing draws with GL.
inline constexpr Workaround kHiddenGlDriver{"the GL driver stays out of the program on the software path", {2, 50}, kNoFixYet};

// WebKitGTK's DMA-BUF renderer (since 2.42) is, on X11, its only way to accelerated
// compositing. With it off, every view draws without compositing into a backing store in the
// program, which kReplacingUpdates keeps exact: on the accelerated path too, which then
// differs from the software one only in the policy it asks WebKit for. Nor does WebKit probe
// EGL and DRM devices in the program for it (about 3 MB of the program on the software
// path). Measured with 2.50 on llvmpipe, 22 cars, accelerated path: with the renderer on,
// the web process grew from 310 MB to 830 MB at 170 % of a core (105 % with it off);
// transparent updates drew exactly either way. WebKit reads the switch once, in the program,
// when it is first asked whether views can draw with compositing.
inline constexpr Workaround kNoDmabufRenderer{"WebKit's DMA-BUF renderer is off", {2, 42}, kNoFixYet};

// Whether `workaround` is for this WebKitGTK release.
bool is_for(const Workaround& workaround, Version running);

// Whether `workaround` is applied with the WebKitGTK release the process runs with; when it
// is not for that release, one line on stderr says so.
bool applies(const Workaround& workaround, Version running);

// The one stderr line of a workaround that is not applied, and why.
void not_applied(const Workaround& workaround, std::string_view why);

}  // namespace hc::platform::workarounds
