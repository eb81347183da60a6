// The environment switches that keep the GL driver and WebKit's DMA-BUF renderer out of the
// program (kHiddenGlDriver and kNoDmabufRenderer in platform/webkit_workarounds.h). Each is
// set only for as long as the library that reads it takes to read it, and given back at
// once, so that the web processes WebKit starts and the programs started from this one find
// the environment as the user left it. A variable the user set is left as it is, and
// nothing of its switch is done.
#include "platform/host_gtk.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace hc::platform {

namespace gtk {

namespace {

// libglvnd finds no EGL vendor in a folder that is no folder (unless the user names the
// vendor files, which it then reads instead), and GTK leaves GL alone.
constexpr const char* kEglVendorDirs = "__EGL_VENDOR_LIBRARY_DIRS";
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kNoEglVendors = "/dev/null";
constexpr const char* kGdkGl = "GDK_GL";
constexpr const char* kGdkGlOff = "disable";
// WebKit's switch for its DMA-BUF renderer: any value but "0" turns it off.
constexpr const char* kDmabufRendererOff = "WEBKIT_DISABLE_DMABUF_RENDERER";

}  // namespace

workarounds::Version running_webkit() { return {webkit_get_major_version(), webkit_get_minor_version()}; }

std::vector<std::string> hide_gl_driver() {
  std::vector<std::string> set;
  if (!workarounds::applies(workarounds::kHiddenGlDriver, running_webkit())) return set;
  // libglvnd looks for its vendors once, at the first EGL call of the process: make that
  // call now, with none to find, and give the variable back at once. The library stays
  // loaded (WebKit links it anyway).
  if (!std::getenv(kEglVendorDirs) && !std::getenv(kEglVendorFiles) && ::setenv(kEglVendorDirs, kNoEglVendors, 0) == 0) {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    auto query = egl ? reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(egl, "eglQueryString")) : nullptr;
    if (query) {
      (void)query(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    } else {
      workarounds::not_applied(workarounds::kHiddenGlDriver, "libEGL.so.1 or its eglQueryString not found");
    }
    ::unsetenv(kEglVendorDirs);
  }
  // GTK reads its GL switch while it starts.
  if (!std::getenv(kGdkGl) && ::setenv(kGdkGl, kGdkGlOff, 0) == 0) set.emplace_back(kGdkGl);
  return set;
}

void restore_environment(const std::vector<std::string>& names) {
  for (const std::string& name : names) ::unsetenv(name.c_str());
}

void keep_dmabuf_renderer_off() {
  if (std::getenv(kDmabufRendererOff)) return;
  if (!workarounds::applies(workarounds::kNoDmabufRenderer, running_webkit())) return;
  if (::setenv(kDmabufRendererOff, "1", 0) != 0) {
    workarounds::not_applied(workarounds::kNoDmabufRenderer, "the environment cannot be changed");
    return;
  }
  // WebKit reads the switch once, when it is first asked whether views can be drawn with
  // compositing, as a settings object asking for it is.
  GObjectRef<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  ::unsetenv(kDmabufRendererOff);
}

}  // namespace gtk

}  // namespace hc::platform
