#pragma once
// A small library built inside a test: rows with chosen hashes, times,
// kinds and states, written straight into the tables.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "index/db.hpp"
#include "index/schema.hpp"

namespace tavix_test {

struct Row {
  int64_t folder = 1;
  std::string path;
  int64_t size = 10;
  std::string kind = "text";
  std::optional<int64_t> created{};
  int64_t modified = 0;
  std::optional<std::string> hash{};
  std::string state = "ok";
  std::optional<std::string> text{};  // content
};

class Library {
 public:
  // In memory unless a file is named (a file gives the read connections).
  explicit Library(const std::string& path = ":memory:") {
    auto d = tavix_index::db::Db::open(path);
    EXPECT_TRUE(d.ok());
    db = std::move(*d);
  }

  void folder(int64_t id, const std::string& path) {
    exec("INSERT INTO folders (id, path) VALUES (" + std::to_string(id) + ", '" + path + "')");
  }

  int64_t add(const Row& r) {
    return db->with_lock([&](tavix_index::db::Conn& c) -> int64_t {
      auto st = c.prepare(
          "INSERT INTO files (folder_id, path, name, size, kind, created, modified, hash, state) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      EXPECT_TRUE(st.ok());
      std::string name = r.path.substr(r.path.rfind('/') + 1);
      EXPECT_TRUE(st->bind(1, r.folder).ok());
      EXPECT_TRUE(st->bind(2, r.path).ok());
      EXPECT_TRUE(st->bind(3, name).ok());
      EXPECT_TRUE(st->bind(4, r.size).ok());
      EXPECT_TRUE(st->bind(5, r.kind).ok());
      EXPECT_TRUE(st->bind(6, r.created).ok());
      EXPECT_TRUE(st->bind(7, r.modified).ok());
      EXPECT_TRUE(st->bind(8, r.hash).ok());
      EXPECT_TRUE(st->bind(9, r.state).ok());
      auto done = st->run();
      EXPECT_TRUE(done.ok()) << done.error().message();
      int64_t id = c.last_insert_rowid();
      if (r.text) {
        auto t = c.prepare("INSERT INTO content (file_id, text) VALUES (?1, ?2)");
        EXPECT_TRUE(t.ok());
        EXPECT_TRUE(t->bind(1, id).ok());
        EXPECT_TRUE(t->bind(2, *r.text).ok());
        EXPECT_TRUE(t->run().ok());
      }
      EXPECT_TRUE(tavix_index::schema::reindex_file(c, id).ok());
      return id;
    });
  }

  void exec(const std::string& sql) {
    auto r = db->with_lock([&](tavix_index::db::Conn& c) { return c.exec(sql); });
    ASSERT_TRUE(r.ok()) << r.error().message() << " in " << sql;
  }

  int64_t scalar(const std::string& sql) {
    return db->with_lock([&](tavix_index::db::Conn& c) -> int64_t {
      auto st = c.prepare(sql);
      EXPECT_TRUE(st.ok()) << sql;
      auto row = st->step();
      EXPECT_TRUE(row.ok() && *row) << sql;
      return sqlite3_column_int64(st->raw(), 0);
    });
  }

  std::shared_ptr<tavix_index::db::Db> db;
};

}  // namespace tavix_test
