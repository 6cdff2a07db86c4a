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
    const char* notice;  // nullptr: nothing to tell
  };
  const Step steps[] = {
      {"Bookmarks", &saved, nullptr},
      {"Bookmarks", &denied, "Bookmarks could not be saved: Permission denied"},
      {"Bookmarks", &denied, nullptr},
      {"History", &denied, "History could not be saved: Permission denied"},
      {"Bookmarks", &full, "Bookmarks could not be saved: could not write: No space left on device"},
      {"Bookmarks", &full, nullptr},
      {"History", &saved, nullptr},
      {"History", &denied, "History could not be saved: Permission denied"},
      {"Bookmarks", &saved, nullptr},
      {"Bookmarks", &full, "Bookmarks could not be saved: could not write: No space left on device"},
      {"Reading List", &blank, "Reading List could not be saved: unknown error"},
  };
  SaveFailures failures;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    const auto notice = notice_for_save(failures, step.store, *step.result);
    if (step.notice)
      EXPECT_EQ(notice, step.notice);
    else
      EXPECT_EQ(notice, std::nullopt);
  }
}

}  // namespace
}  // namespace orbitnest::persistence
