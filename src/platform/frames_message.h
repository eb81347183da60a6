// The message that carries a telemetry frame from the desktop host to its web process, where
// the host's web-process extension (web_process/frames_extension.cpp) hands it to the pages.
// Both sides build from these names, so they cannot drift apart.
#pragma once

namespace hc::platform {

// Message name; its parameters: the frame text and the ids of the pages that listen.
inline constexpr const char* kFramesMessage = "halcyra.telemetry";
inline constexpr const char* kFramesMessageType = "(sat)";
inline constexpr const char* kFramesMessageReadType = "(&sat)";  // the text borrowed

// What the extension calls on each page's script bridge (platform/script_bridge.js).
inline constexpr const char* kScriptBridgeInternalObject = "__HALCYRA_INTERNAL__";
inline constexpr const char* kFramesParseMethod = "frame";        // frame(text) -> frozen value
inline constexpr const char* kFramesDispatchMethod = "dispatch";  // dispatch(name, payload)

// What the host tells the extension when it starts (its initialization data): the name of
// the event the frames are dispatched as, and whether it counts them.
inline constexpr const char* kFramesSetupType = "(sb)";

// Benchmarks only: when the host asks for frame counts, the extension writes, once a
// second, how many frames each page has handled since the web process started, as one line
// on its standard error stream: kFrameCountsLine, the monotonic time in microseconds, then
// " <page address>=<count>" for each page that has handled one.
inline constexpr const char* kFrameCountsLine = "halcyra-frames";

// The file name of the extension module, in the folder the program is told at build time.
inline constexpr const char* kFramesExtensionFile = "libhalcyra-frames.so";

}  // namespace hc::platform
