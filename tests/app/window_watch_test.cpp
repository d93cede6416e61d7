#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/window_watch.hpp"

namespace {

using tavix_app::WindowWatch;
using tavix_shell::WindowEvent;

// Windows by label; destroying one reports its end at once, as GTK does.
struct FakeWindows : WindowWatch::Windows {
  WindowWatch& watch;
  std::set<std::string> open;
  std::vector<std::string> sent;  // "label:event:payload"
  explicit FakeWindows(WindowWatch& w, std::set<std::string> labels) : watch(w), open(std::move(labels)) {}

  bool has(const std::string& label) override { return open.count(label) > 0; }
  void destroy(const std::string& label) override {
    if (!open.erase(label)) return;
    watch.on_event(*this, label, WindowEvent::Destroyed);
  }
  void emit_to(const std::string& label, std::string event, nlohmann::ordered_json payload) override {
    sent.push_back(label + ":" + event + ":" + payload.dump());
  }
  // The user or the window manager closes a window: asked, then gone.
  void close(const std::string& label) {
    watch.on_event(*this, label, WindowEvent::CloseRequested);
    destroy(label);
  }
};

TEST(WindowWatch, AViewerThatGoesIsReportedToTheMainWindow) {
  WindowWatch watch;
  FakeWindows w(watch, {"main", "viewer"});
  w.close("viewer");
  EXPECT_EQ(w.sent, std::vector<std::string>{"main:viewer-closed:null"});
  EXPECT_EQ(w.open, std::set<std::string>{"main"});

  // Destroyed without being asked (the app's own destroy) is reported too.
  w.open.insert("viewer");
  w.destroy("viewer");
  EXPECT_EQ(w.sent.size(), 2u);
}

TEST(WindowWatch, ClosingTheMainWindowTakesTheViewerAndTellsNobody) {
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "closed as the user does" : "destroyed at once");
    WindowWatch watch;
    FakeWindows w(watch, {"main", "viewer"});
    if (asked)
      w.close("main");
    else
      w.destroy("main");
    EXPECT_TRUE(w.open.empty());
    EXPECT_TRUE(w.sent.empty());

    // The watch is not left thinking the main window is still going.
    w.open = {"main", "viewer"};
    w.close("viewer");
    EXPECT_EQ(w.sent, std::vector<std::string>{"main:viewer-closed:null"});
  }
}

TEST(WindowWatch, OtherWindowsAndAMissingMainWindowSendNothing) {
  WindowWatch watch;
  FakeWindows w(watch, {"viewer", "other"});
  w.close("other");
  w.close("viewer");
  EXPECT_TRUE(w.sent.empty());
}

}  // namespace
