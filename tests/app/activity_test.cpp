#include "app/activity.hpp"

#include <gtest/gtest.h>

#include "tests/app/fake_app.hpp"

namespace {

using tavix_app::Activity;
using tavix_app::ActivityStatus;

TEST(Activity, RulesAndEvents) {
  tavix_test::FakeApp app;
  Activity a;
  EXPECT_EQ(to_json(a.status()).dump(), R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})");

  a.scan_ended(app);  // never below zero
  a.scan_started(app);
  a.scan_started(app);
  a.failed(app, "Tavix could not scan the folder: gone");
  a.reading(app, 0, 7);
  a.reading(app, 3, 7);
  a.reading(app, 7, 7);
  a.scan_ended(app);
  a.scan_started(app);  // clears the error
  a.reading(app, 0, 0);

  std::vector<std::string> got;
  for (auto& [event, payload] : app.recorded()) {
    EXPECT_EQ(event, "activity-progress");
    got.push_back(payload.dump());
  }
  std::vector<std::string> want = {
      R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":1,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":2,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":2,"readDone":0,"readTotal":0,"error":"Tavix could not scan the folder: gone"})",
      R"({"scanning":2,"readDone":0,"readTotal":7,"error":"Tavix could not scan the folder: gone"})",
      R"({"scanning":2,"readDone":3,"readTotal":7,"error":"Tavix could not scan the folder: gone"})",
      R"({"scanning":2,"readDone":0,"readTotal":0,"error":"Tavix could not scan the folder: gone"})",
      R"({"scanning":1,"readDone":0,"readTotal":0,"error":"Tavix could not scan the folder: gone"})",
      R"({"scanning":2,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":2,"readDone":0,"readTotal":0,"error":null})",
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(a.status(), (ActivityStatus{2, 0, 0, std::nullopt}));
}

// A lasting notice (part of a folder unwatched) outlives the scans that clear
// their own errors; a failure still shows over it.
TEST(Activity, NoticeStaysAcrossScans) {
  tavix_test::FakeApp app;
  Activity a;
  const std::string notice = "Tavix will see changes in /lib only when it scans the folder again: too deep.";
  a.notice(app, notice);
  EXPECT_EQ(a.status().error, notice);
  a.scan_started(app);
  EXPECT_EQ(a.status().error, notice);
  a.failed(app, "Tavix could not scan the folder: gone");
  EXPECT_EQ(a.status().error, "Tavix could not scan the folder: gone");
  a.scan_ended(app);
  a.scan_started(app);
  EXPECT_EQ(a.status().error, notice);
}

}  // namespace
