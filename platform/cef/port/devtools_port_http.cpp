#include "platform/cef/port/devtools_port_http.h"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>
#include <fmt/format.h>

namespace orbitnest::cef::detail {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::string string_at(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const char* reason_of(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 426: return "Upgrade Required";
    default: return "Internal Server Error";
  }
}

}  // namespace

std::string PortRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool PortRequest::asks_for_websocket() const {
  return lower(header("upgrade")).find("websocket") != std::string::npos;
}

Result<PortRequest> parse_port_request(std::string_view head) {
  const auto line_end = head.find("\r\n");
  if (line_end == std::string_view::npos)
    return Error("the request has no request line");
  const std::string_view line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto second_space = line.rfind(' ');
  if (first_space == std::string_view::npos || second_space == first_space ||
      !line.substr(second_space + 1).starts_with("HTTP/1."))
    return Error("the request line is not HTTP/1.x: " + std::string(line.substr(0, 200)));
  PortRequest request;
  request.method = std::string(line.substr(0, first_space));
  const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  if (!target.starts_with('/'))
    return Error("the request's address is no path: " + std::string(target.substr(0, 200)));
  const auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos)
    request.query = std::string(target.substr(question + 1));
  std::size_t at = line_end + 2;
  while (at < head.size()) {
    const auto end = head.find("\r\n", at);
    const std::string_view field = head.substr(at, end == std::string_view::npos ? end : end - at);
    if (field.empty())
      break;
    const auto colon = field.find(':');
    if (colon == std::string_view::npos)
      return Error("a header line has no name: " + std::string(field.substr(0, 200)));
    request.headers[lower(trimmed(field.substr(0, colon)))] =
        std::string(trimmed(field.substr(colon + 1)));
    if (end == std::string_view::npos)
      break;
    at = end + 2;
  }
  return request;
}

std::string port_answer(int status,
                        std::string_view content_type,
                        std::string_view body,
                        std::string_view extra_headers) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}",
      status, reason_of(status), content_type, body.size(), extra_headers, body);
}

bool host_is_loopback(std::string_view host) {
  if (host.empty())
    return true;  // HTTP/1.0 clients may send none, and no page can leave it out
  std::string name;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos)
      return false;
    name = std::string(host.substr(1, close - 1));
    in6_addr six;
    return ::inet_pton(AF_INET6, name.c_str(), &six) == 1;
  }
  name = std::string(host.substr(0, host.rfind(':')));
  if (lower(name) == "localhost")
    return true;
  in_addr four;
  return ::inet_pton(AF_INET, name.c_str(), &four) == 1;
}

bool origin_allowed(std::string_view origin) {
  return origin.empty() || origin == "devtools://devtools";
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

json::Value target_description(const json::Value& target_info, std::string_view host) {
  const std::string id = string_at(target_info, "targetId");
  const std::string socket = fmt::format("{}/devtools/page/{}", host, id);
  return {{"description", ""},
          {"devtoolsFrontendUrl", "devtools://devtools/bundled/devtools_app.html?ws=" + socket},
          {"id", id},
          {"title", string_at(target_info, "title")},
          {"type", string_at(target_info, "type")},
          {"url", string_at(target_info, "url")},
          {"webSocketDebuggerUrl", "ws://" + socket}};
}

json::Value version_description(const json::Value& version,
                                std::string_view host,
                                std::string_view browser_id) {
  return {{"Browser", string_at(version, "product")},
          {"Protocol-Version", string_at(version, "protocolVersion")},
          {"User-Agent", string_at(version, "userAgent")},
          {"V8-Version", string_at(version, "jsVersion")},
          {"WebKit-Version", string_at(version, "revision")},
          {"webSocketDebuggerUrl", fmt::format("ws://{}/devtools/browser/{}", host, browser_id)}};
}

}  // namespace orbitnest::cef::detail
