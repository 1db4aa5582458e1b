// The loopback HTTP server of the UI.
#include "page/ui_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <utility>

#include "api/accounts.h"
#include "api/config_handlers.h"
#include "api/game_list.h"
#include "api/lan_check.h"
#include "api/login_state.h"
#include "api/servers.h"
#include "api/sessions.h"
#include "api/version_motd.h"
#include "api/watch_handlers.h"
#include "api/wc3_handlers.h"
#include "assets/assets.h"
#include "base/log.h"
#include "base/text.h"
#include "base/threads.h"
#include "crypto/key_proof.h"
#include "crypto/random.h"
#include "http_server/request_stream.h"

namespace quorvane::page {

using api::ApiReply;
using api::HandleGameInfo;
using api::HandleGames;
using api::HandleGetConfig;
using api::HandleLanCheck;
using api::HandleLogin;
using api::HandleLogout;
using api::HandleMotd;
using api::HandleQuit;
using api::HandleServers;
using api::HandleSessions;
using api::HandleSetConfig;
using api::HandleShow;
using api::HandleShowAll;
using api::HandleSignup;
using api::HandleState;
using api::HandleUnwatch;
using api::HandleValidate;
using api::HandleVersion;
using api::HandleWatch;
using api::HandleWatches;
using api::HandleWc3;
using api::HandleWc3Backup;
using api::HandleWc3Path;
using api::HandleWc3Start;
using api::UiContext;
namespace {

// Scripts only from this server: a fragment from the network can carry markup, never code.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
    "form-action 'none'";

std::string ContentType(const std::string& path) {
  auto ends = [&](const char* ext) { return path.ends_with(ext); };
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".gif")) return "image/gif";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "text/html; charset=utf-8";
}

// Form values come from a URL-encoded body only, never from the query.
Form BodyForm(const httplib::Request& req) {
  bool hasBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  std::string type = req.get_header_value("Content-Type");
  if (!hasBody || !type.starts_with("application/x-www-form-urlencoded")) return {};
  return DecodeForm(req.body);
}

void Send(httplib::Response& res, const ApiReply& reply) {
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  if (reply.contentType.empty()) return;
  // The library writes only a body of its own (a provider's bytes it writes only while it
  // listens, which it never does here): a shared one is copied once, into the answer.
  res.set_content(reply.sharedBody ? *reply.sharedBody : reply.body, reply.contentType);
}

void ServeStatic(const httplib::Request& req, httplib::Response& res) {
  auto file = assets::AssetFileSystemOpen(req.path);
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

void Refuse(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_header("Connection", "close");  // an unread body must not be taken for a request
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

std::map<std::string, Route> RouteTable() {
  return {
      {"/login", {HandleLogin, true}},
      {"/logout", {HandleLogout, true}},
      {"/state", {HandleState}},
      {"/signup", {HandleSignup, true}},
      {"/validate", {HandleValidate, true}},
      {"/version", {HandleVersion}},
      {"/motd", {HandleMotd}},
      {"/get-config", {HandleGetConfig}},
      {"/set-config", {HandleSetConfig, true}},
      {"/games", {HandleGames}},
      {"/sessions", {HandleSessions}},
      {"/show", {HandleShow, true}},
      {"/show-all", {HandleShowAll, true}},
      {"/gameinfo", {HandleGameInfo}},
      {"/wc3", {HandleWc3}},
      {"/wc3-path", {HandleWc3Path, true}},
      {"/wc3-backup", {HandleWc3Backup, true}},
      {"/wc3-start", {HandleWc3Start, true}},
      {"/quit", {HandleQuit, true}},
      {"/lan-check", {HandleLanCheck, true}},
      {"/servers", {HandleServers, true}},
      {"/watch", {HandleWatch, true}},
      {"/unwatch", {HandleUnwatch, true}},
      {"/watches", {HandleWatches}},
  };
}

UiServer::UiServer(UiContext& ui, Duration requestLimit)
    : ui_(ui),
      server_(std::make_unique<http_server::InProcessServer>()),
      guard_(requestLimit),
      routes_(RouteTable()) {}

UiServer::~UiServer() { Stop(); }

std::string UiServer::LaunchUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#key=" + key_;
}

bool UiServer::hasKey(const httplib::Request& req, httplib::Response& res) {
  if (ConstantTimeEqual(req.get_header_value(kKeyHeader), key_)) return true;
  if (!provenOnce(req)) return false;
  // Only now: this server proves the key to nobody who has not proven it first.
  std::string challenge = req.get_header_value(kChallengeHeader);
  if (auto proof = KeyProof(key_, "server", challenge)) res.set_header(kServerProofHeader, *proof);
  return true;
}

bool UiServer::provenOnce(const httplib::Request& req) {
  std::string challenge = req.get_header_value(kChallengeHeader);
  if (!IsChallenge(challenge)) return false;
  auto proof = KeyProof(key_, ClientProofPurpose(req.method, req.path), challenge);
  if (!proof || !ConstantTimeEqual(req.get_header_value(kClientProofHeader), *proof)) return false;
  return usedChallenges_.Take(challenge);  // a proof replayed is refused
}

// Runs before any body is read: true when the request was refused (and answered).
bool UiServer::screen(const httplib::Request& req, httplib::Response& res) {
  std::string host = req.get_header_value("Host"), origin = req.get_header_value("Origin");
  std::string site = req.get_header_value("Sec-Fetch-Site");
  std::string mode = req.get_header_value("Sec-Fetch-Mode");
  std::string dest = req.get_header_value("Sec-Fetch-Dest");
  RequestHead head{.method = req.method,
                   .path = req.path,
                   .host = host,
                   .origin = origin,
                   .site = req.has_header("Sec-Fetch-Site") ? std::optional<std::string_view>(site)
                                                            : std::nullopt,
                   .fetchMode = mode,
                   .fetchDest = dest,
                   .chunked = req.has_header("Transfer-Encoding")};
  auto route = routes_.find(req.path);
  std::optional<bool> acts;
  if (route != routes_.end()) acts = route->second.acts;
  switch (ScreenRequest(head, port_, acts, [&] { return hasKey(req, res); })) {
    case Verdict::kServe:
      return false;
    case Verdict::kForeignName:
      Refuse(res, 403, "403 forbidden\n");
      return true;
    case Verdict::kOtherSite:
      refusals_.Refused(
          fmt::format("{} {}: a request from another site ({})", req.method, req.path, site),
          ui_.clock->Now());
      Refuse(res, 403, "403 forbidden\n");
      return true;
    case Verdict::kChunked:
      Refuse(res, 411, "411 length required\n");
      return true;
    case Verdict::kNoKey:
      refusals_.Refused(fmt::format("{} {}: no valid launch key", req.method, req.path),
                        ui_.clock->Now());
      Refuse(res, 403, "403 forbidden\n");
      return true;
    case Verdict::kPostOnly:
      res.set_header("Allow", "POST");
      Refuse(res, 405, "405 method not allowed\n");
      return true;
  }
  return true;
}

Result<std::string> UiServer::Start() {
  auto key = RandomHex(kKeyBytes);
  if (!key) return Fail("no launch key: " + key.error().message);
  key_ = std::move(*key);
  server_->set_payload_max_length(kMaxBodyBytes);
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return screen(req, res) ? httplib::Server::HandlerResponse::Handled
                            : httplib::Server::HandlerResponse::Unhandled;
  });
  for (auto& [path, route] : routes_) {
    auto h = [this, handler = route.handler](const httplib::Request& req, httplib::Response& res) {
      ApiReply reply = handler(ui_, BodyForm(req));
      Send(res, reply);
      if (reply.afterAnswer) keepForAfterAnswer(std::move(reply.afterAnswer));
    };
    std::string pattern = path;  // paths hold no regular-expression characters
    server_->Get(pattern, h).Post(pattern, h).Put(pattern, h).Patch(pattern, h);
    server_->Delete(pattern, h).Options(pattern, h);
  }
  server_->Get(".*", ServeStatic).Post(".*", ServeStatic).Put(".*", ServeStatic);
  server_->Patch(".*", ServeStatic).Delete(".*", ServeStatic).Options(".*", ServeStatic);

  // The guard in front is the only door: it hands each request, read whole, to the routes.
  auto front = guard_.Start([this](const std::string& request, TcpConnection& client) {
    server_->Answer(request, client);
    if (auto after = takeAfterAnswer()) after();
  });
  if (!front) return Fail("listen tcp 127.0.0.1:0: " + front.error().message);
  port_ = *front;
  std::string url = "http://127.0.0.1:" + std::to_string(port_);
  // Not an address to open: the page opens only with its key, which is never logged.
  Log("[ui] serving the page on 127.0.0.1:{} (open the address with the key that Quorvane shows)",
      port_);
  return url;
}

void UiServer::Stop() { guard_.Stop(); }

// The library answers a request on the thread the guard hands it to, so the thread tells whose
// answer an action waits for: the library gives a handler no place of its own per request.
void UiServer::keepForAfterAnswer(std::function<void()> action) {
  MutexLock lock(afterMu_);
  afterAnswer_[std::this_thread::get_id()] = std::move(action);
}

std::function<void()> UiServer::takeAfterAnswer() {
  MutexLock lock(afterMu_);
  auto kept = afterAnswer_.extract(std::this_thread::get_id());
  return kept ? std::move(kept.mapped()) : nullptr;
}

}  // namespace quorvane::page
