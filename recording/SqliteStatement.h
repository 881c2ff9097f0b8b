#pragma once
// One prepared statement of fixed SQL text; values only ever enter through
// the Bind calls. Reset happens on every Step that ends a row set, so a
// statement is reused by binding again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace circuitcast {

class SqliteDatabase;

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  /// Prepares `sql` on `db`; false with the reason in `error`.
  bool Prepare(SqliteDatabase& db, const char* sql, std::string& error);
  void Finalize();

  void Bind(int index, std::int64_t value);
  void Bind(int index, double value);
  void Bind(int index, std::string_view text);
  void Bind(int index, std::span<const std::uint8_t> blob);
  void BindNull(int index);

  enum class Step { kRow, kDone, kError };
  /// The next row, kDone at the end (the statement is reset then), kError
  /// with the connection's reason available from the database.
  Step Next();
  /// Runs a statement that returns no rows; false on error.
  bool Run();
  void Reset();

  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace circuitcast
