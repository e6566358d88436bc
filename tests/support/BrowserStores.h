/*
 * Builds SQLite test stores: for each store kind, a CREATE TABLE statement and an INSERT with one
 * parameter, run through a connection wrapper that turns any SQLite failure into
 * std::runtime_error. MakeStore opens or creates the file, runs the schema, then inserts every
 * value inside a single BEGIN/COMMIT, so the table must not already exist.
 */
#pragma once
// Browser stores built in the test with SQLite: the tables and columns of Firefox's
// cookies.sqlite and places.sqlite and of the Chromium family's Cookies and History that
// the survey reads, with some of their neighbours.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vxtest {

enum class Store { FirefoxCookies, FirefoxPlaces, ChromiumCookies, ChromiumHistory };

// The default branch shares the history schema, so a value outside the four enumerators yields the
// urls table.
inline const char* StoreSchemaSql(Store s)
{
    switch (s) {
    case Store::FirefoxCookies:
        return "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT "
               "NULL DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, "
               "lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, isHttpOnly "
               "INTEGER)";
    case Store::FirefoxPlaces:
        return "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title "
               "LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden "
               "INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, frecency "
               "INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, guid TEXT)";
    case Store::ChromiumCookies:
        // host_key is the only NOT NULL column here without a default, which is why the cookie
        // insert supplies just that column.
        return "CREATE TABLE cookies(creation_utc INTEGER NOT NULL DEFAULT 0, host_key TEXT "
               "NOT NULL, top_frame_site_key TEXT NOT NULL DEFAULT '', name TEXT NOT NULL "
               "DEFAULT '', value TEXT NOT NULL DEFAULT '', encrypted_value BLOB NOT NULL "
               "DEFAULT x'763130', path TEXT NOT NULL DEFAULT '/', expires_utc INTEGER NOT "
               "NULL DEFAULT 0)";
    case Store::ChromiumHistory:
    default:
        return "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, "
               "title LONGVARCHAR, visit_count INTEGER DEFAULT 0 NOT NULL, typed_count "
               "INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL DEFAULT 0, "
               "hidden INTEGER DEFAULT 0 NOT NULL)";
    }
}

// Each statement binds only ?1; every other column is a literal or left to its default, so one
// prepared statement serves every value.
inline const char* StoreInsertSql(Store s)
{
    switch (s) {
    case Store::FirefoxCookies:
        return "INSERT INTO moz_cookies(name, value, host, path) VALUES('n', 'v', ?1, '/')";
    case Store::FirefoxPlaces:
        return "INSERT INTO moz_places(url, title, visit_count) VALUES(?1, 't', 1)";
    case Store::ChromiumCookies:
        return "INSERT INTO cookies(host_key) VALUES(?1)";
    case Store::ChromiumHistory:
    default:
        return "INSERT INTO urls(url, title, visit_count) VALUES(?1, 't', 1)";
    }
}

inline void Exec(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    // err stays null when SQLite gives no message, hence the "?"; the text is copied into a
    // std::string before sqlite3_free releases it.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(sql + ": " + message);
    }
}

// An open connection to a store file, closed on destruction.
class StoreDb {
public:
    explicit StoreDb(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    ~StoreDb() { sqlite3_close(db_); }
    // Copying is deleted so only one object ever closes db_.
    StoreDb(const StoreDb&) = delete;
    StoreDb& operator=(const StoreDb&) = delete;
    sqlite3* get() const { return db_; }
    void Exec(const std::string& sql) const { vxtest::Exec(db_, sql); }
    void Insert(Store s, const std::vector<std::string>& values) const
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, StoreInsertSql(s), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error("prepare insert");
        for (const std::string& v : values) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, and the explicit length keeps any
            // embedded NUL.
            sqlite3_bind_text(st, 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE)
                throw std::runtime_error("insert");
            // Reset returns the statement to its start so the next step runs again; the next bind
            // then replaces the parameter.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }

private:
    sqlite3* db_ = nullptr;
};

// Creates the store at `path` (the folder must exist) holding `values` in its host or URL
// column; history rows count one visit each.
inline void MakeStore(const std::string& path, Store s, const std::vector<std::string>& values)
{
    StoreDb db(path);
    db.Exec(StoreSchemaSql(s));
    // One transaction holds all the inserts, so they are committed together; if an insert throws,
    // COMMIT is not reached.
    db.Exec("BEGIN");
    db.Insert(s, values);
    db.Exec("COMMIT");
}

} // namespace vxtest
