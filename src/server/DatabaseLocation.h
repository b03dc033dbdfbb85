#pragma once

#include <QString>

// Where an account database URL points, split into what Qt SQL wants: `sqlite:/path/accounts.db`
// (also `sqlite:///path`) or `postgresql://user[:password]@host[:port]/dbname[?sslmode=...]`,
// whose query items are libpq's own settings.
struct DatabaseLocation {
    enum class Engine { None, Sqlite, Postgres };

    static constexpr auto kUrlForms =
        "sqlite:/path/accounts.db or "
        "postgresql://user@host[:port]/dbname";

    Engine engine = Engine::None;
    QString database;  // the SQLite file (absolute), or the PostgreSQL database's name
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString options;  // libpq's key=value settings, separated by ';'

    // Empty (engine None) when the URL names no database the account store can use.
    [[nodiscard]] static DatabaseLocation parse(const QString& url);
    [[nodiscard]] static QString sqliteUrl(const QString& path);
    // The file of a `sqlite:` URL (absolute), or empty when the URL names no SQLite database.
    [[nodiscard]] static QString sqlitePath(const QString& url);

    [[nodiscard]] bool isValid() const { return engine != Engine::None; }
    // The URL without its password, for messages.
    [[nodiscard]] QString display() const;
};
