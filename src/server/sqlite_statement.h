#pragma once
// Prepared SQLite statements, the only way the built-in server's rooms reach
// their databases: every value is bound, never spliced into SQL text.

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace orvessa::server {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text) {
    ok_ = ok_ && sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK;
    return *this;
  }
  Statement& bind(int index, std::int64_t number) {
    ok_ = ok_ && sqlite3_bind_int64(statement_, index, number) == SQLITE_OK;
    return *this;
  }
  // True while a row is there.
  bool row() {
    if (!ok_) return false;
    const int step = sqlite3_step(statement_);
    if (step != SQLITE_ROW && step != SQLITE_DONE) ok_ = false;
    return step == SQLITE_ROW;
  }
  // Runs a statement that gives no rows; false when it failed.
  bool run() {
    row();
    return ok_;
  }
  std::string text(int column) const {
    const unsigned char* value = sqlite3_column_text(statement_, column);
    return value ? std::string(reinterpret_cast<const char*>(value), sqlite3_column_bytes(statement_, column)) : "";
  }
  std::int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }
  bool ok() const { return ok_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool ok_ = false;
};

}  // namespace orvessa::server
