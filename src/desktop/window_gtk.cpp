// The window module: the native window over GTK 3 and WebKitGTK 4.1, built as a shared library
// that the program loads only when it shows a window.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "base/log.h"
#include "desktop/stop_signals_posix.h"
#include "desktop/window.h"
#include "desktop/window_module.h"

namespace quorvane {
namespace {

std::atomic<GtkWidget*> openWindow{nullptr};

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (title != nullptr && *title != '\0') Log("[ui] window shows page: {}", title);
}

gboolean PresentOnGuiThread(gpointer) {
  if (GtkWidget* w = openWindow.load()) gtk_window_present(GTK_WINDOW(w));
  return G_SOURCE_REMOVE;
}

// Closes without asking: a stop request or the program's own close.
gboolean CloseOnGuiThread(gpointer) {
  if (GtkWidget* w = openWindow.load()) gtk_widget_destroy(w);
  return G_SOURCE_REMOVE;
}

// The player's close while a game is played through the client asks first; the game goes on
// unless the player says to end it.
struct CloseGuard {
  quorvane_close_question question = nullptr;
  GtkWidget* dialog = nullptr;  // the question on screen, if any
};

void OnCloseAnswer(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<CloseGuard*>(data)->dialog = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response != GTK_RESPONSE_ACCEPT) return;
  Log("[ui] the player chose to close Quorvane and end the game");
  CloseOnGuiThread(nullptr);
}

gboolean OnDeleteEvent(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* guard = static_cast<CloseGuard*>(data);
  const char* question = guard->question != nullptr ? guard->question() : nullptr;
  if (question == nullptr || *question == '\0') return FALSE;  // close
  if (guard->dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(guard->dialog));
    return TRUE;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "A game is in progress");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Keep playing", GTK_RESPONSE_CANCEL, "Close Quorvane",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(OnCloseAnswer), guard);
  guard->dialog = dialog;
  gtk_widget_show_all(dialog);
  Log("[ui] closing the window would end a game: asking the player first");
  return TRUE;
}

gboolean CloseOnSignal(gpointer name) {
  Log("[main] received {}, closing the window", static_cast<const char*>(name));
  return CloseOnGuiThread(nullptr);
}

// SIGINT and SIGTERM close the window at once, without the close button's question: GLib turns
// them into events of this loop, and this thread takes them.
void CloseOnSignals() {
  g_unix_signal_add(SIGINT, CloseOnSignal, const_cast<char*>("interrupt"));
  g_unix_signal_add(SIGTERM, CloseOnSignal, const_cast<char*>("terminate"));
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// What the page may do: show the UI server's own pages, and open the user's browser once for each
// click of the user's. A refresh, a redirect or a script's navigation never reaches the browser.
struct NavigationPolicy {
  // A link click's navigation follows its click at once; later ones are the page's own doing.
  static constexpr gint64 kClickLifetimeUs = 1'000'000;

  std::string origin;
  gint64 lastClickUs = 0;  // g_get_monotonic_time() of the user's last click or key; 0: used

  bool TakeClick() {
    bool fresh = lastClickUs != 0 && g_get_monotonic_time() - lastClickUs < kClickLifetimeUs;
    lastClickUs = 0;
    return fresh;
  }
};

gboolean OnUserInput(GtkWidget*, GdkEvent*, gpointer policy) {
  static_cast<NavigationPolicy*>(policy)->lastClickUs = g_get_monotonic_time();
  return FALSE;  // the page still gets the event
}

// "http://127.0.0.1:PORT" of "http://127.0.0.1:PORT/#key=…".
std::string OriginOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find('/', scheme + 3));
}

bool SameOrigin(const std::string& uri, const std::string& origin) {
  return uri == origin || (uri.starts_with(origin) && uri[origin.size()] == '/');
}

// The page is privileged: it may only ever show the UI server's own pages. Links elsewhere open
// in the user's browser (web addresses only, one per click), never in this window.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* policy = static_cast<NavigationPolicy*>(data);
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && SameOrigin(uri, policy->origin)) {
    return FALSE;  // WebKit's default: go there
  }
  webkit_policy_decision_ignore(decision);
  bool clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) && policy->TakeClick();
  if (!clicked) {
    Log("[ui] refused to open {}: the user did not click a link to it", uri);
  } else if (uri.starts_with("https://") || uri.starts_with("http://")) {
    Log("[ui] opening {} in the browser", uri);
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
  } else {
    Log("[ui] refused to open {}", uri);
  }
  return TRUE;
}

}  // namespace

static bool ShowWindow(const WindowSettings& s, quorvane_close_question question) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
  gtk_window_set_resizable(GTK_WINDOW(window), s.resizable);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, s.debug);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), nullptr);
  NavigationPolicy policy{.origin = OriginOf(s.url)};
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), &policy);
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnUserInput), &policy);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnUserInput), &policy);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  CloseGuard guard{.question = question};
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), &guard);
  webkit_web_view_load_uri(view, s.url.c_str());
  gtk_widget_show_all(window);
  openWindow = window;
  CloseOnSignals();
  gtk_main();
  openWindow = nullptr;
  return true;
}

}  // namespace quorvane

extern "C" {

__attribute__((visibility("default"))) int quorvane_window_run(const char* title, const char* url,
                                                               int width, int height, int resizable,
                                                               int debug,
                                                               quorvane_close_question question) {
  quorvane::WindowSettings settings{title, url, width, height, resizable != 0, debug != 0, {}};
  return quorvane::ShowWindow(settings, question) ? 1 : 0;
}

__attribute__((visibility("default"))) void quorvane_window_close() {
  g_idle_add(quorvane::CloseOnGuiThread, nullptr);
}

__attribute__((visibility("default"))) void quorvane_window_present() {
  g_idle_add(quorvane::PresentOnGuiThread, nullptr);
}

}  // extern "C"
