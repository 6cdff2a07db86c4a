#include "platform/cef/port/devtools_port_relay.h"

#include <future>
#include <vector>

#include "platform/json/json.h"

namespace orbitnest::cef::detail {

struct RelayLink {
  std::shared_ptr<RelayClient> client;
  bool page = false;
  // The client's browser session, and the session its sessionless commands go to (the same
  // for the browser's address, the page's session for a page's).
  std::string hub;
  std::string root;
  bool closed = false;
  // Set once the client goes: its commands still held back are then not sent at all.
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::size_t>> in_flight =
      std::make_shared<std::atomic<std::size_t>>(0);
};

namespace {

std::string text_of(const json::Value& message) {
  if (auto text = json::to_protocol_text(message))
    return std::move(*text);
  // Nothing read from the engine nests this deep; should it, the client still hears of it.
  return R"({"error":{"code":-32000,"message":"the engine's message was nested too deeply"}})";
}

json::Value error_reply(const json::Value& id, int code, std::string message) {
  json::Value reply = {{"error", {{"code", code}, {"message", std::move(message)}}}};
  if (!id.is_null())
    reply["id"] = id;
  return reply;
}

std::string string_at(const json::Value& object, const char* key) {
  if (!object.is_object())
    return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A command sent and waited for off the reading thread: the whole reply, or none in time.
json::Value call_whole(DevToolsPipe& pipe,
                       std::string_view method,
                       json::Value params,
                       std::string_view session,
                       std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<json::Value>>();
  auto future = promise->get_future();
  pipe.send_for_client(method, std::move(params), session,
                       [promise](json::Value reply) { promise->set_value(std::move(reply)); });
  if (future.wait_for(timeout) != std::future_status::ready)
    return error_reply(nullptr, -32000, "the engine did not answer in time");
  return future.get();
}

std::string error_text(const json::Value& reply) {
  const json::Value& error = reply.contains("error") ? reply["error"] : json::Value();
  const std::string message = string_at(error, "message");
  return message.empty() ? "the engine refused" : message;
}

}  // namespace

bool command_only_for_the_engines_starter(std::string_view method) {
  // Installing web apps and loading or removing extensions: the engine grants them to its pipe
  // only, so a client of the port must not borrow the pipe's rights.
  return method.starts_with("PWA.") || method == "Extensions.loadUnpacked" ||
         method == "Extensions.uninstall";
}

Result<std::shared_ptr<RelayLink>> DevToolsRelay::open(std::string_view target_id,
                                                       std::shared_ptr<RelayClient> client,
                                                       std::chrono::milliseconds timeout) {
  auto link = std::make_shared<RelayLink>();
  link->client = std::move(client);
  link->page = !target_id.empty();
  const json::Value hub_reply =
      call_whole(*pipe_, "Target.attachToBrowserTarget", json::Value::object(), {}, timeout);
  const std::string hub = string_at(hub_reply.value("result", json::Value()), "sessionId");
  if (hub.empty())
    return Error(error_text(hub_reply));
  {
    std::lock_guard lock(mutex_);
    if (hubs_.insert(hub).second)
      hub_count_ = hubs_.size();
    link->hub = hub;
    if (!link->page)
      link->root = hub;
    routes_[hub] = Route{link, link->page ? Role::kHub : Role::kRoot};
  }
  if (!link->page)
    return link;
  const json::Value page_reply =
      call_whole(*pipe_, "Target.attachToTarget",
                 {{"targetId", std::string(target_id)}, {"flatten", true}}, hub, timeout);
  const std::string page = string_at(page_reply.value("result", json::Value()), "sessionId");
  if (page.empty()) {
    close(link);
    return Error(error_text(page_reply));
  }
  std::lock_guard lock(mutex_);
  // Usually already known from its attachment's report, which comes before the reply.
  if (link->root.empty()) {
    link->root = page;
    routes_[page] = Route{link, Role::kRoot};
  }
  return link;
}

std::variant<ClientCommand, json::Value> read_client_command(std::string_view text) {
  auto parsed = json::parse_message(text, kMaxCommandDepth);
  if (!parsed) {
    auto id = json::top_level_member(text, "id");
    return error_reply(id && id->is_number_integer() ? *id : json::Value(), -32700,
                       "JSON: " + parsed.error().to_string());
  }
  json::Value& message = *parsed;
  if (!message.is_object())
    return error_reply(nullptr, -32700, "Message must be a JSON object");
  ClientCommand command;
  command.id = message.value("id", json::Value());
  if (!command.id.is_number_integer())
    return error_reply(nullptr, -32600, "Message must have integer 'id' property");
  command.method = string_at(message, "method");
  if (command.method.empty())
    return error_reply(command.id, -32600, "Message must have string 'method' property");
  command.names_session = message.contains("sessionId");
  command.session = string_at(message, "sessionId");
  if (message.contains("params"))
    command.params = std::move(message["params"]);
  return command;
}

bool DevToolsRelay::from_client(const std::shared_ptr<RelayLink>& link, std::string_view text) {
  auto answer = [&](const json::Value& reply) {
    link->client->send_text(text_of(reply));
    return true;
  };
  auto read = read_client_command(text);
  if (auto* refusal = std::get_if<json::Value>(&read))
    return answer(*refusal);
  ClientCommand& command = std::get<ClientCommand>(read);
  const json::Value& id = command.id;
  const std::string& method = command.method;
  const bool names_session = command.names_session;
  const std::string asked_session = command.session;
  std::string session;
  {
    std::lock_guard lock(mutex_);
    if (link->closed)
      return true;
    if (names_session) {
      auto route = routes_.find(asked_session);
      if (route != routes_.end() && route->second.link == link && route->second.role != Role::kHub)
        session = asked_session;
    } else {
      session = link->root;
    }
  }
  if (session.empty()) {
    json::Value reply = error_reply(id, -32001, "Session with given id not found.");
    reply["sessionId"] = asked_session;
    return answer(reply);
  }
  if (command_only_for_the_engines_starter(method))
    return answer(error_reply(id, -32601, "'" + method + "' wasn't found"));
  if (link->in_flight->fetch_add(1) >= kMaxCommandsInFlight) {
    link->in_flight->fetch_sub(1);
    return false;
  }
  std::weak_ptr<RelayClient> client = link->client;
  std::weak_ptr<PictureNudges> pictures;
  if (method == "Page.captureScreenshot") {
    pictures = pictures_;
    pictures_->asked(session, link->gone);
  }
  pipe_->send_for_client(
      method, std::move(command.params), session,
      [client, in_flight = link->in_flight, id, names_session, asked_session, pictures,
       session](json::Value reply) {
        in_flight->fetch_sub(1);
        if (auto waiting = pictures.lock())
          waiting->answered(session);
        auto to = client.lock();
        if (!to)
          return;
        reply["id"] = id;
        if (names_session)
          reply["sessionId"] = asked_session;
        to->send_text(text_of(reply));
      },
      link->gone);
  return true;
}

void DevToolsRelay::close(const std::shared_ptr<RelayLink>& link) {
  std::string hub;
  {
    std::lock_guard lock(mutex_);
    if (link->closed)
      return;
    link->closed = true;
    link->gone->store(true);
    hub = link->hub;
  }
  pipe_->withdraw(link->gone);
  if (hub.empty())
    return;
  // Detaching the browser session detaches whatever was attached through it.
  pipe_->send("Target.detachFromTarget", {{"sessionId", hub}}, {},
              [this, hub](Result<json::Value>) { forget_hub(hub); });
}

void DevToolsRelay::forget_hub(const std::string& hub) {
  std::vector<std::shared_ptr<RelayLink>> ended;
  {
    std::lock_guard lock(mutex_);
    hubs_.erase(hub);
    hub_count_ = hubs_.size();
    for (auto it = routes_.begin(); it != routes_.end();) {
      if (it->second.link->hub == hub) {
        if (it->first == hub && !it->second.link->closed)
          ended.push_back(it->second.link);
        it = routes_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& link : ended)
    link->client->end();
}

void DevToolsRelay::engine_lost() {
  std::vector<std::shared_ptr<RelayLink>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto& [session, route] : routes_)
      if (route.link->hub == session)
        ended.push_back(route.link);
    routes_.clear();
    hubs_.clear();
    hub_count_ = 0;
  }
  for (auto& link : ended)
    link->client->end();
}

bool DevToolsRelay::active() const {
  return hub_count_ > 0;
}

bool DevToolsRelay::take_event(json::Value& message) {
  const std::string method = string_at(message, "method");
  const std::string session = string_at(message, "sessionId");
  const json::Value& params = message.contains("params") ? message["params"] : json::Value();
  const std::string about = string_at(params, "sessionId");
  if (session.empty()) {
    // Only this relay attaches to the browser itself: the browser's pages are its own concern.
    if (method == "Target.attachedToTarget" &&
        string_at(params.value("targetInfo", json::Value()), "type") == "browser") {
      std::lock_guard lock(mutex_);
      hubs_.insert(about);
      hub_count_ = hubs_.size();
      return true;
    }
    if (method == "Target.detachedFromTarget") {
      {
        std::lock_guard lock(mutex_);
        if (!hubs_.contains(about))
          return false;
      }
      forget_hub(about);
      return true;
    }
    return false;
  }
  std::shared_ptr<RelayClient> client;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    auto route = routes_.find(session);
    if (route == routes_.end())
      return hubs_.contains(session);
    const auto link = route->second.link;
    if (route->second.role == Role::kHub) {
      // The page client's own browser session: it only reports the page's session coming and
      // going.
      if (method == "Target.attachedToTarget" && link->root.empty() && !about.empty()) {
        link->root = about;
        routes_[about] = Route{link, Role::kRoot};
      } else if (method == "Target.detachedFromTarget" && about == link->root && !link->closed) {
        client = link->client;
        ended = true;
      }
    } else {
      if (method == "Target.attachedToTarget" && !about.empty()) {
        routes_[about] = Route{link, Role::kChild};
      } else if (method == "Target.detachedFromTarget") {
        auto child = routes_.find(about);
        if (child != routes_.end() && child != route && child->second.link == link &&
            child->second.role == Role::kChild)
          routes_.erase(child);
      }
      if (route->second.role == Role::kRoot)
        message.erase("sessionId");
      if (!link->closed)
        client = link->client;
    }
  }
  if (!client)
    return true;
  if (ended)
    client->end();  // the page went, and its connection ends with it
  else
    client->send_text(text_of(message));
  return true;
}

}  // namespace orbitnest::cef::detail
