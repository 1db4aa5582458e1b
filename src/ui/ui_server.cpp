// The loopback HTTP server of the UI.
#include "ui/ui_server.h"

#include <httplib.h>

#include "assets/assets.h"
#include "platform/log.h"
#include "ui/accounts.h"
#include "ui/config_handlers.h"
#include "ui/game_list.h"
#include "ui/version_motd.h"
#include "ui/wc3_handlers.h"

namespace quorvane::ui {
namespace {

// Scripts only from this server: a fragment from the network can carry markup, never code.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// The ending is compared as written, so "/A.JS" falls through to HTML, as does a path without an
// ending. ServeStatic sends "nosniff" along with this type, so the browser holds to it: a script
// typed as HTML would not run.
std::string ContentType(const std::string& path) {
  auto ends = [&](const char* ext) { return path.ends_with(ext); };
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".gif")) return "image/gif";
  if (ends(".png")) return "image/png";
  return "text/html; charset=utf-8";
}

// Form values come from a URL-encoded body only, never from the query.
Form BodyForm(const httplib::Request& req) {
  bool hasBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  std::string type = req.get_header_value("Content-Type");
  // The prefix match lets parameters such as "; charset=utf-8" through. With any other type the
  // handler still runs, but on an empty form.
  if (!hasBody || !type.starts_with("application/x-www-form-urlencoded")) return {};
  return DecodeForm(req.body);
}

// An empty contentType means a reply without content: only the status and the headers are set.
void Send(httplib::Response& res, const ApiReply& reply) {
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  if (!reply.contentType.empty()) res.set_content(reply.body, reply.contentType);
}

void ServeStatic(const httplib::Request& req, httplib::Response& res) {
  auto file = assets::assetFileSystemOpen(req.path);
  if (!file) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(file->begin(), file->end()),
                  ContentType(req.path.ends_with("/") ? "index.html" : req.path));
}

}  // namespace

// Start() registers each key as a pattern that has to match the whole path, so "/motd" does not
// take "/motd/".
std::map<std::string, Handler> RouteTable() {
  return {
      {"/login", handleLogin},          {"/signup", handleSignup}, {"/validate", handleValidate},
      {"/version", handleVersion},      {"/motd", handleMotd},     {"/get-config", handleGetConfig},
      {"/set-config", handleSetConfig}, {"/games", handleGames},   {"/show", handleShow},
      {"/gameinfo", handleGameInfo},    {"/wc3", handleWc3},       {"/wc3-backup", handleWc3Backup},
      {"/wc3-start", handleWc3Start},
  };
}

UiServer::UiServer(UiContext& ui) : ui_(ui), server_(std::make_unique<httplib::Server>()) {}

// Stopping here also joins the thread; destroying a std::thread that is still joinable would end
// the program.
UiServer::~UiServer() { Stop(); }

bool UiServer::Allowed(const std::string& host, const std::string& origin) const {
  std::string port = std::to_string(port_);
  bool hostOk = host == "127.0.0.1:" + port || host == "localhost:" + port;
  bool originOk = origin.empty() || origin == "http://127.0.0.1:" + port ||
                  origin == "http://localhost:" + port;
  return hostOk && originOk;
}

Result<std::string> UiServer::Start() {
  server_->set_payload_max_length(kMaxBodyBytes);
  // Runs before a route is chosen: Unhandled lets routing go on, while Handled ends the request
  // here, before a handler or file is reached.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (Allowed(req.get_header_value("Host"), req.get_header_value("Origin"))) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 403;
    res.set_content("403 forbidden\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  for (auto& [path, handler] : RouteTable()) {
    // The handler is captured by copy because the table is a temporary that is gone after the
    // loop, while requests come later.
    auto h = [this, handler](const httplib::Request& req, httplib::Response& res) {
      Send(res, handler(ui_, BodyForm(req)));
    };
    std::string pattern = path;  // paths hold no regular-expression characters
    server_->Get(pattern, h).Post(pattern, h).Put(pattern, h).Patch(pattern, h);
    server_->Delete(pattern, h).Options(pattern, h);
  }
  // Registered last because the first matching pattern wins: placed earlier, ".*" would also take
  // the exact routes.
  server_->Get(".*", ServeStatic).Post(".*", ServeStatic).Put(".*", ServeStatic);
  server_->Patch(".*", ServeStatic).Delete(".*", ServeStatic).Options(".*", ServeStatic);

  // The port has to be known before the thread starts, because Allowed() reads it for each
  // request.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return Fail("listen tcp 127.0.0.1:0: cannot bind");
  std::string url = "http://127.0.0.1:" + std::to_string(port_);
  Log("[ui] starting local webserver at {}", url);
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // Set by Stop() before it ends the listening, so a wanted end returns here and only an
    // unexpected one goes on to exit the process.
    if (stopping_) return;
    Log("[ui] error: {}", "the local webserver stopped serving");  // serving is the program's life
    std::_Exit(1);
  });
  // stop() only works on a running server: do not hand out one that is still starting.
  for (int waited = 0; !server_->is_running(); ++waited) {
    // Each round sleeps at least 1 ms, so this gives up after five seconds or a little more.
    if (waited > 5000) return Fail("the local webserver did not start serving");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return url;
}

void UiServer::Stop() {
  // The flag comes first: otherwise the thread could see listening end with the flag still unset
  // and exit the whole process. A second call finds no thread to join.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void WithdrawGames(UiContext& ui) {
  std::lock_guard lock(ui.mu);
  // The host is null until a login has created it, and the window can close before that.
  if (ui.host) ui.host->SetGames({});
}

}  // namespace quorvane::ui
