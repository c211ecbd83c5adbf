// What the history's source files share: a prepared statement that finalises itself, and the
// words of its problems. Not for use outside history/.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace history::detail {

/// Statements prepared once and kept for the connection's life, by their SQL text (a literal,
/// known by its address): those run for every result, where preparing each time costs more than
/// the statement.
class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { Clear(); }
    /// The statement of `sql`, prepared on first use; null when it cannot be.
    sqlite3_stmt* Get(sqlite3* db, const char* sql) {
        sqlite3_stmt*& stmt = m_statements[sql];
        if (!stmt &&
            sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            stmt = nullptr;
        return stmt;
    }
    /// Finalises every statement (before the connection closes).
    void Clear() {
        for (auto& [sql, stmt] : m_statements)
            sqlite3_finalize(stmt);
        m_statements.clear();
    }

private:
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

/// A prepared statement that finalises itself, or one of a StatementCache's, which it resets
/// for its next use.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    Statement(sqlite3* db, const char* sql, StatementCache& cache)
        : m_db(db), m_stmt(cache.Get(db, sql)), m_cached(true) {}
    ~Statement() {
        if (!m_cached) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    Statement& Bind(int i, const std::string& text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    /// Binds `text` without copying it: it must stay as it is until the statement is reset (the
    /// end of the Statement's life).
    Statement& BindKept(int i, std::string_view text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    Statement& Bind(int i, double value) {
        sqlite3_bind_double(m_stmt, i, value);
        return *this;
    }
    Statement& Bind(int i, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, i, value);
        return *this;
    }
    Statement& Blob(int i, const std::string& bytes) {
        sqlite3_bind_blob(m_stmt, i, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Null(int i) {
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    bool Run() { return Step() == SQLITE_DONE; }

    std::string Text(int i) const {
        const auto* p = sqlite3_column_text(m_stmt, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                 : std::string();
    }
    /// The column's text, valid until the next Step.
    std::string_view View(int i) const {
        const auto* p = sqlite3_column_text(m_stmt, i);
        return p ? std::string_view(reinterpret_cast<const char*>(p),
                                    static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                 : std::string_view();
    }
    std::string BlobAt(int i) const {
        const void* p = sqlite3_column_blob(m_stmt, i);
        return p ? std::string(static_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                 : std::string();
    }
    double Real(int i) const { return sqlite3_column_double(m_stmt, i); }
    std::int64_t Int(int i) const { return sqlite3_column_int64(m_stmt, i); }
    bool IsNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    std::string Error() const { return sqlite3_errmsg(m_db); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_cached = false;
};

/// A problem of the history at `path`, in words for the user.
inline std::string Says(const std::string& path, const std::string& what) {
    return "The history " + path + " " + what;
}

}  // namespace history::detail
