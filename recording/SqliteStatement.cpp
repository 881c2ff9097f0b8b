/*
 * Wraps one sqlite3_stmt. Prepare compiles fixed text on a SqliteDatabase's handle, the Bind calls
 * fill its parameters, Next or Run steps it, and the column getters read the current row. Next
 * resets a statement that reaches its end or fails, so it can be bound and stepped again, while
 * Reset also clears the bindings. Finalize releases the handle and runs from the destructor and
 * before each Prepare.
 */
#include "SqliteStatement.h"

#include <sqlite3.h>

#include "SqliteDatabase.h"

namespace circuitcast {

SqliteStatement::~SqliteStatement() { Finalize(); }

bool SqliteStatement::Prepare(SqliteDatabase& db, const char* sql, std::string& error) {
  // Finalizing first lets one object be prepared again without holding on to the earlier
  // statement.
  Finalize();
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt_, nullptr) == SQLITE_OK) return true;
  error = db.LastError();
  // The stored handle is cleared, so Finalize and the destructor have nothing to release.
  stmt_ = nullptr;
  return false;
}

void SqliteStatement::Finalize() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

void SqliteStatement::Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void SqliteStatement::Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end as soon as Bind returns.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void SqliteStatement::Bind(int index, std::span<const std::uint8_t> blob) {
  // A zero-length blob is still a blob, never NULL.
  static const std::uint8_t kEmpty = 0;
  sqlite3_bind_blob64(stmt_, index, blob.empty() ? &kEmpty : blob.data(), blob.size(), SQLITE_TRANSIENT);
}
void SqliteStatement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

SqliteStatement::Step SqliteStatement::Next() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::kRow;
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_);
    return Step::kDone;
  }
  // Resetting a failed statement leaves its error readable on the connection.
  sqlite3_reset(stmt_);
  return Step::kError;
}

bool SqliteStatement::Run() {
  const Step step = Next();
  // A statement that returned a row is reset here, so a later Bind and Run start it from the top;
  // on kDone, Next has already reset it.
  if (step == Step::kRow) Reset();
  return step != Step::kError;
}

void SqliteStatement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
double SqliteStatement::Real(int column) const { return sqlite3_column_double(stmt_, column); }
std::string SqliteStatement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}
std::span<const std::uint8_t> SqliteStatement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

}  // namespace circuitcast
