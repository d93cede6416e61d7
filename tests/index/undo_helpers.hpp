#pragma once
// A library with an undo listener that records every event it hears, and
// the thread it heard it on.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/db.hpp"
#include "index/query.hpp"
#include "index/search.hpp"
#include "library.hpp"

namespace tavix_test {

// The error of a result that must have failed (Cancelled stands in when it
// did not, after the failed expectation).
template <class R>
tavix_core::Error error_of(const R& r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? tavix_core::Error::cancelled() : r.error();
}

struct Heard {
  tavix_index::undo::UndoEvent event;
  std::thread::id thread;
};

class UndoLibrary : public Library {
 public:
  UndoLibrary() {
    db->set_undo_listener([this](const tavix_index::undo::UndoEvent& e) {
      std::lock_guard<std::mutex> g(mu_);
      heard_.push_back({e, std::this_thread::get_id()});
    });
  }

  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> g(mu_);
    return heard_;
  }
  std::vector<std::string> whats() {
    std::vector<std::string> out;
    for (const auto& h : heard()) out.push_back(h.event.what + ":" + h.event.label);
    return out;
  }
  void forget_heard() {
    std::lock_guard<std::mutex> g(mu_);
    heard_.clear();
  }
  int64_t journal_rows() { return scalar("SELECT COUNT(*) FROM temp.undo_journal"); }

  int64_t make_tag(const std::string& name) {
    auto r = db->create_tag(name);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : -1;
  }
  // The ids a search for the word answers, in its order.
  std::vector<int64_t> found(const char* word) {
    tavix_index::query::Query q;
    q.text = word;
    auto r = db->search(q, 50);
    EXPECT_TRUE(r.ok());
    std::vector<int64_t> ids;
    if (r.ok())
      for (const auto& h : *r) ids.push_back(h.file.id);
    return ids;
  }
  // Tag names of a document, in list order.
  std::vector<std::string> names_of(int64_t file) {
    std::vector<std::string> out;
    auto r = db->tags_of(file);
    EXPECT_TRUE(r.ok());
    if (r.ok())
      for (const auto& t : *r) out.push_back(t.name);
    return out;
  }
  std::vector<std::string> all_tags() {
    std::vector<std::string> out;
    auto r = db->list_tags();
    EXPECT_TRUE(r.ok());
    if (r.ok())
      for (const auto& t : *r) out.push_back(t.name + "=" + std::to_string(t.count));
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Heard> heard_;
};

}  // namespace tavix_test
