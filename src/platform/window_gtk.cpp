// The native window over GTK 3 and WebKitGTK 4.1.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "platform/log.h"
#include "platform/window.h"

namespace quorvane {
namespace {

std::atomic<GtkWidget*> openWindow{nullptr};

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (title != nullptr && *title != '\0') Log("[ui] window shows page: {}", title);
}

gboolean CloseOnGuiThread(gpointer) {
  if (GtkWidget* w = openWindow.load()) gtk_window_close(GTK_WINDOW(w));
  return G_SOURCE_REMOVE;
}

gboolean CloseOnSignal(gpointer name) {
  Log("[main] received {}, closing the window", static_cast<const char*>(name));
  return CloseOnGuiThread(nullptr);
}

// SIGINT and SIGTERM close the window like its close button: GLib turns them into events of
// this loop, and this thread takes them.
void CloseOnSignals() {
  g_unix_signal_add(SIGINT, CloseOnSignal, const_cast<char*>("interrupt"));
  g_unix_signal_add(SIGTERM, CloseOnSignal, const_cast<char*>("terminate"));
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace

bool RunWindow(const WindowSettings& s) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
  gtk_window_set_resizable(GTK_WINDOW(window), s.resizable);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, s.debug);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, s.url.c_str());
  gtk_widget_show_all(window);
  openWindow = window;
  CloseOnSignals();
  gtk_main();
  openWindow = nullptr;
  return true;
}

void CloseWindow() { g_idle_add(CloseOnGuiThread, nullptr); }

}  // namespace quorvane
