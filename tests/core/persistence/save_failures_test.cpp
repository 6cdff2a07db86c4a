#include "core/persistence/save_failures.h"

#include <gtest/gtest.h>

namespace orbitnest::persistence {
namespace {

// Each store's failure is told once for each reason, and again once the store saved since.
TEST(SaveFailuresTest, EachStoreIsToldOfOnceForEachReasonUntilItSavesAgain) {
  const Result<void> saved;
  const Result<void> denied = Error("Permission denied");
  const Result<void> full = Error("could not write", Error("No space left on device"));
  const Result<void> blank = Error("");
  struct Step {
    const char* store;
    const Result<void>* result;
    const char* reason;  // nullptr: nothing to tell
  };
  const Step steps[] = {
      {"Bookmarks", &saved, nullptr},
      {"Bookmarks", &denied, "Permission denied"},
      {"Bookmarks", &denied, nullptr},
      {"History", &denied, "Permission denied"},
      {"Bookmarks", &full, "could not write: No space left on device"},
      {"Bookmarks", &full, nullptr},
      {"History", &saved, nullptr},
      {"History", &denied, "Permission denied"},
      {"Bookmarks", &saved, nullptr},
      {"Bookmarks", &full, "could not write: No space left on device"},
      {"Reading List", &blank, "unknown error"},
  };
  SaveFailures failures;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    const auto notice = notice_for_save(failures, step.store, *step.result);
    if (step.reason)
      EXPECT_EQ(notice, (SaveFailureNotice{step.store, step.reason}));
    else
      EXPECT_EQ(notice, std::nullopt);
  }
}

TEST(SaveFailuresTest, NoticesToldAtOnceNameTheStoresOfOneReasonTogether) {
  struct Case {
    std::vector<SaveFailureNotice> notices;
    const char* text;
  };
  const Case cases[] = {
      {{{"Bookmarks", "Permission denied"}}, "Bookmarks could not be saved: Permission denied"},
      {{{"History", "Read-only file system"}, {"Session", "Read-only file system"}},
       "History and Session could not be saved: Read-only file system"},
      {{{"History", "x"}, {"Session", "y"}, {"Settings", "x"}, {"Bookmarks", "x"}},
       "History, Settings and Bookmarks could not be saved: x; Session could not be saved: y"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(save_notices_text(c.notices), c.text);
}

}  // namespace
}  // namespace orbitnest::persistence
