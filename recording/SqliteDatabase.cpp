/*
 * Owns one sqlite3 connection handle, null when closed. Open replaces any earlier connection, and
 * the destructor closes it.
 */
#include "SqliteDatabase.h"

#include <sqlite3.h>

namespace circuitcast {

SqliteDatabase::~SqliteDatabase() { Close(); }

bool SqliteDatabase::Open(const std::string& path, Mode mode, std::string& error) {
  Close();
  // NOMUTEX leaves the connection without its own lock, so only one thread may use it at a time.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::kReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::kReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::kCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can return a handle even when it fails. Its message is taken from that
    // handle, and the handle still has to be closed.
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return false;
  }
  // A file locked by another writer waits a little rather than failing at once.
  sqlite3_busy_timeout(db, 2000);
  sqlite3_extended_result_codes(db, 1);
  db_ = db;
  return true;
}

void SqliteDatabase::Close() {
  if (!db_) return;
  // close_v2 defers the real close until any statements still open are finalized.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SqliteDatabase::Exec(const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : LastError();
  sqlite3_free(message);
  return false;
}

std::string SqliteDatabase::LastError() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

}  // namespace circuitcast
