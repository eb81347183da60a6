// The machine's GL renderer, for the choice of the drawing path (platform/drawing.h).
//
// Asked in a child process of its own, so that the GL driver (llvmpipe alone maps tens of
// megabytes) is never loaded into the program: the child opens EGL (on Mesa's surfaceless
// platform when it has one, else the default display), makes a small OpenGL ES context
// current, writes GL_RENDERER into a pipe and ends. An empty text when there is no GL, the
// child fails, or it takes longer than kRendererWait.
#include "platform/host_gtk.h"
#include "platform/unique_fd.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace hc::platform {

namespace gtk {

namespace {

constexpr int kRendererWait = 5000;  // milliseconds
constexpr std::size_t kRendererMax = 256;

// In the child: the renderer's name, or an empty text.
std::string ask_egl() {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl) return {};
  auto get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
  if (!get_proc) return {};
  auto get_display = reinterpret_cast<PFNEGLGETDISPLAYPROC>(get_proc("eglGetDisplay"));
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
  auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(get_proc("eglInitialize"));
  auto bind_api = reinterpret_cast<PFNEGLBINDAPIPROC>(get_proc("eglBindAPI"));
  auto choose_config = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(get_proc("eglChooseConfig"));
  auto create_context = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(get_proc("eglCreateContext"));
  auto create_pbuffer = reinterpret_cast<PFNEGLCREATEPBUFFERSURFACEPROC>(get_proc("eglCreatePbufferSurface"));
  auto make_current = reinterpret_cast<PFNEGLMAKECURRENTPROC>(get_proc("eglMakeCurrent"));
  using GetString = const GLubyte* (*)(GLenum);
  auto get_string = reinterpret_cast<GetString>(get_proc("glGetString"));
  if (!get_display || !initialize || !bind_api || !choose_config || !create_context || !create_pbuffer ||
      !make_current || !get_string) {
    return {};
  }
  EGLDisplay display = EGL_NO_DISPLAY;
  if (get_platform_display) display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr)) {
    display = get_display(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr)) return {};
  }
  if (!bind_api(EGL_OPENGL_ES_API)) return {};
  const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!choose_config(display, config_wanted, &config, 1, &configs) || configs < 1) return {};
  const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = create_context(display, config, EGL_NO_CONTEXT, context_wanted);
  if (context == EGL_NO_CONTEXT) return {};
  const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = create_pbuffer(display, config, size);
  if (surface == EGL_NO_SURFACE || !make_current(display, surface, surface, context)) return {};
  const GLubyte* renderer = get_string(GL_RENDERER);
  return renderer ? std::string(reinterpret_cast<const char*>(renderer)) : std::string();
}

}  // namespace

std::string gl_renderer() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    read_end.reset();
    std::string renderer = ask_egl();
    if (renderer.size() > kRendererMax) renderer.resize(kRendererMax);
    ssize_t written = write(write_end.get(), renderer.data(), renderer.size());
    (void)written;
    _exit(0);
  }
  write_end.reset();
  std::string renderer;
  char buffer[kRendererMax];
  pollfd wait_for{read_end.get(), POLLIN, 0};
  while (renderer.size() <= kRendererMax && poll(&wait_for, 1, kRendererWait) == 1) {
    ssize_t got = read(read_end.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    renderer.append(buffer, static_cast<std::size_t>(got));
  }
  read_end.reset();
  if (waitpid(child, nullptr, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (renderer.size() > kRendererMax) renderer.clear();
  return renderer;
}

}  // namespace gtk

}  // namespace hc::platform
