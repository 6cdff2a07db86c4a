/*
 * Follows a login from the page's JSON payload to the question whether to offer saving it. The
 * first tests feed raw text to read_login_submission and expect either a filled LoginSubmission or
 * nullopt. The last test hands such submissions to should_offer_to_save_login, together with a
 * vault that holds one login and a key that may be null.
 */
#include "core/vault/login_submission.h"

#include <gtest/gtest.h>

namespace orbitnest::vault {
namespace {

TEST(ReadLoginSubmission, ReadsObjectAndArrayForms) {
  const LoginSubmission expected{"https://site.com", "alice", "pw"};
  EXPECT_EQ(read_login_submission(R"({"origin":"https://site.com","username":"alice","password":"pw"})"), expected);
  // Outer spaces, member order and the unknown member "extra" make no difference. The array form
  // below has no names, so there the order origin, username, password carries the meaning.
  EXPECT_EQ(read_login_submission(R"( {"password":"pw","extra":1,"origin":"https://site.com","username":"alice"} )"),
            expected);
  EXPECT_EQ(read_login_submission(R"(["https://site.com","alice","pw"])"), expected);
  // A missing username becomes an empty string, while a missing password makes the whole payload
  // nullopt.
  EXPECT_EQ(read_login_submission(R"({"origin":"https://site.com","password":"pw"})"),
            (LoginSubmission{"https://site.com", "", "pw"}));
}

TEST(ReadLoginSubmission, DropsInvalidOrPointlessLogins) {
  // One bad part drops the whole payload: a repeated "origin" is not settled by taking either
  // value, the number 7 is not turned into text, and a fourth array element is not ignored.
  for (const char* payload : {
           R"({"origin":"https://site.com","username":"a","password":""})",
           R"({"origin":"https://site.com","username":"a"})",
           R"({"origin":"   ","username":"a","password":"pw"})",
           R"({"origin":"https://site.com","origin":"x","password":"pw"})",
           R"({"origin":"https://site.com","password":7})",
           R"({"origin":"https://site.com","password":"pw"} x)",
           R"(["https://site.com","a","pw","extra"])",
           R"("pw")",
           "not json",
           "",
       }) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(read_login_submission(payload), std::nullopt);
  }
}

}  // namespace
}  // namespace orbitnest::vault

#include "core/vault/login_offer.h"
#include "core/vault/vault_store.h"

namespace orbitnest::vault {
namespace {

TEST(ShouldOfferToSaveLogin, OnlyNewLoginsFromOrdinaryPages) {
  MasterKey key;
  key.fill(7);
  VaultStore vault;
  ASSERT_TRUE(vault.add_or_update(key, "site.com", "alice", "pw").value());
  const LoginSubmission fresh{"https://site.com", "bob", "pw"};

  EXPECT_TRUE(should_offer_to_save_login(vault, &key, fresh, false));
  EXPECT_TRUE(should_offer_to_save_login(vault, &key, {"https://site.com", "alice", "changed"}, false));
  // Counts as already stored: login.site.com is covered by site.com, " ALICE " matches alice once
  // trimmed and compared without case, and the password is equal. The check above differs from the
  // stored login only in its password, which is enough for an offer.
  EXPECT_FALSE(should_offer_to_save_login(vault, &key, {"https://login.site.com", " ALICE ", "pw"}, false));
  EXPECT_FALSE(should_offer_to_save_login(vault, &key, fresh, true));
  EXPECT_FALSE(should_offer_to_save_login(vault, nullptr, fresh, false));
  EXPECT_FALSE(should_offer_to_save_login(vault, &key, {"https://site.com", "bob", ""}, false));
  EXPECT_FALSE(should_offer_to_save_login(vault, &key, {"ob://newtab", "bob", "pw"}, false));
  EXPECT_FALSE(should_offer_to_save_login(vault, &key, {"about:blank", "bob", "pw"}, false));
}

}  // namespace
}  // namespace orbitnest::vault
