#include "core/vault/login_submission.h"

#include <gtest/gtest.h>

namespace orbitnest::vault {
namespace {

TEST(ReadLoginSubmission, ReadsObjectAndArrayForms) {
  const LoginSubmission expected{"https://site.com", "alice", "pw"};
  EXPECT_EQ(read_login_submission(R"({"origin":"https://site.com","username":"alice","password":"pw"})"), expected);
  EXPECT_EQ(read_login_submission(R"( {"password":"pw","extra":1,"origin":"https://site.com","username":"alice"} )"),
            expected);
  EXPECT_EQ(read_login_submission(R"(["https://site.com","alice","pw"])"), expected);
  EXPECT_EQ(read_login_submission(R"({"origin":"https://site.com","password":"pw"})"),
            (LoginSubmission{"https://site.com", "", "pw"}));
}

TEST(ReadLoginSubmission, DropsInvalidOrPointlessLogins) {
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
