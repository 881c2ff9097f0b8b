#pragma once
// One connection to a SQLite file, closed with the object. Statements are
// prepared from fixed text only (SqliteStatement); nothing from outside ever
// forms SQL. Not thread-safe: one thread uses a connection.
#include <string>

struct sqlite3;

namespace circuitcast {

class SqliteDatabase {
 public:
  enum class Mode { kReadOnly, kReadWrite, kCreate };

  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  /// Opens `path`; false with SQLite's reason in `error`.
  bool Open(const std::string& path, Mode mode, std::string& error);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  /// Runs fixed SQL text (several statements allowed); false with the reason.
  bool Exec(const char* sql, std::string& error);
  /// The connection's last error text.
  std::string LastError() const;
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace circuitcast
