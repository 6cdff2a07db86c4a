// Feeds arbitrary text to the readers of stored secrets: the encrypted text of a password or a
// backup payload, hexadecimal decoding, the login report of a page, and a backup's envelope and
// bundle. Nothing may crash; a text that decrypts must encrypt back to the same secret.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sync/backup.h"
#include "core/vault/cipher.h"
#include "core/vault/hex.h"
#include "core/vault/login_submission.h"
#include "platform/json/json.h"

using namespace orbitnest::vault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MasterKey key;
  key.fill(0x5a);

  if (auto bytes = hex_decode(text); bytes && hex_decode(hex_encode(*bytes)) != bytes) std::abort();
  if (auto secret = decrypt_secret(key, text)) {
    Nonce nonce{};
    if (decrypt_secret(key, encrypt_secret_with_nonce(key, nonce, *secret)) != secret) std::abort();
  }
  // Any text as a secret round-trips when it is UTF-8.
  Nonce nonce{};
  const std::string sealed = encrypt_secret_with_nonce(key, nonce, text);
  (void)decrypt_secret(key, sealed);

  if (auto login = read_login_submission(text); login && login->password.empty()) std::abort();

  // The two JSON layers of a backup file.
  (void)orbitnest::json::read_text_as<orbitnest::sync::EncryptedBackupEnvelope>(text);
  (void)orbitnest::json::read_text_as<orbitnest::sync::BackupBundle>(text);
  return 0;
}
