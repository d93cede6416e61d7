/*
 * Lets tests run commands without a desktop. What a command asks of the shell is kept in memory
 * and reported as successful, and the state and server it is given are whatever the test has put
 * into the public fields. The responder carries an answer from the thread that gives it to the
 * test that waits for it.
 */
#pragma once
// A recording stand-in for the desktop shell.

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"

namespace tavix_test {

class FakeApp : public tavix_app::AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // m guards events alone. The other fields are meant to be set before a call and read once its
    // answer has arrived.
    std::lock_guard lock(m);
    events.emplace_back(std::string(event), payload);
  }
  std::shared_ptr<tavix_app::AppState> state() const override { return managed; }
  std::optional<tavix_app::pdf_server::PdfServer> pdf_server() const override { return server; }
  tavix_core::Result<void, std::string> open_viewer_window() override {
    ++viewer_opened;
    return {};
  }
  tavix_core::Result<void, std::string> copy_file_to_clipboard(const std::filesystem::path& p) override {
    // Both copy methods write the same field, so the prefix tells which of them was used.
    clipboard = "file:" + p.string();
    return {};
  }
  tavix_core::Result<void, std::string> copy_text_to_clipboard(const std::string& t) override {
    clipboard = "text:" + t;
    return {};
  }

  std::vector<std::pair<std::string, nlohmann::ordered_json>> recorded() {
    // Returns a copy, which the test can go through after the lock is released.
    std::lock_guard lock(m);
    return events;
  }

  std::mutex m;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  // Empty until a test sets it, which is how commands see the time before set-up.
  std::shared_ptr<tavix_app::AppState> managed;
  std::optional<tavix_app::pdf_server::PdfServer> server;
  int viewer_opened = 0;
  std::string clipboard;
};

// Keeps the one answer of a call and lets a test wait for it.
class RecordingResponder : public tavix_app::Responder {
 public:
  void resolve(const tavix_app::Json& v) override { set(true, v); }
  void reject(const tavix_app::Json& v) override { set(false, v); }

  // {ok, value}; waits for an asynchronous answer.
  std::pair<bool, tavix_app::Json> wait() {
    std::unique_lock lock(m_);
    // The condition covers an answer given before the wait began, and waking without one.
    cv_.wait(lock, [&] { return done_; });
    return {ok_, value_};
  }
  int answers() {
    std::lock_guard lock(m_);
    return count_;
  }

 private:
  void set(bool ok, const tavix_app::Json& v) {
    {
      std::lock_guard lock(m_);
      ok_ = ok;
      value_ = v;
      done_ = true;
      // A second answer would replace the first, but the count still shows that there were two.
      ++count_;
    }
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false, ok_ = false;
  int count_ = 0;
  tavix_app::Json value_;
};

}  // namespace tavix_test
