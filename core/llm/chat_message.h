#pragma once

#include <optional>
#include <string>

namespace orbitnest::llm {

// One message of a model conversation.
struct ChatMessage {
  // "user" or "assistant" as the agent writes them; other roles pass through.
  std::string role;
  std::string content;
  // A JPEG screenshot as standard base64 without any prefix.
  std::optional<std::string> image;

  static ChatMessage text(std::string role, std::string content) {
    return ChatMessage{std::move(role), std::move(content), std::nullopt};
  }
  // An empty image text gives a message without image.
  static ChatMessage with_image(std::string role, std::string content, std::string image) {
    ChatMessage message{std::move(role), std::move(content), std::nullopt};
    if (!image.empty()) message.image = std::move(image);
    return message;
  }

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace orbitnest::llm
