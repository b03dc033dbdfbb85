#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "server/AccountAuthority.h"
#include "server/AccountDatabase.h"
#include "server/AccountSchema.h"
#include "server/DatabaseLocation.h"

// Everything the service keeps between requests, in a database named by a URL:
// `sqlite:/path/accounts.db`, a file that only its owner may read (it holds every password hash
// and key file), or `postgresql://user[:password]@host[:port]/dbname[?sslmode=...]`, which
// several server processes may share. It holds the accounts (one row per login name, stored
// lower-cased), the counter behind certificate serial numbers and the records of the throttling
// (wrong passwords, sign-ups), so that no process keeps state of its own.
//
// The database records the version of its tables; open() creates them, brings an older database
// up to date and refuses a newer one. Every thread that calls in gets a connection of its own, so
// calls from several threads (and processes) may overlap; a PostgreSQL connection that was lost
// is made again on the next call.
class AccountStore {
public:
    // The version of the tables this server reads and writes (see AccountSchema).
    static constexpr int kSchemaVersion = AccountSchema::kVersion;

    using Engine = DatabaseLocation::Engine;
    using Location = DatabaseLocation;
    // Empty (engine None) when the URL names no database this store can use.
    [[nodiscard]] static Location parseUrl(const QString& url) {
        return DatabaseLocation::parse(url);
    }
    static constexpr auto kUrlForms = DatabaseLocation::kUrlForms;

    struct Account {
        QString loginName;
        QString firstName;
        QString lastName;
        QString email;
        AccountAuthority::PasswordHash password;
        QByteArray pfx;
        QByteArray certificate;
        bool disabled = false;  // kept, but not found by sign-ins and look-ups
    };

    [[nodiscard]] static QString sqliteUrl(const QString& path) {
        return DatabaseLocation::sqliteUrl(path);
    }
    // The file of a `sqlite:` URL (absolute), or empty when the URL names no SQLite database.
    [[nodiscard]] static QString sqlitePath(const QString& url) {
        return DatabaseLocation::sqlitePath(url);
    }

    // `password`, when given, wins over one in the URL.
    explicit AccountStore(const QString& url, const QString& password = {});

    [[nodiscard]] Engine engine() const { return m_database.location().engine; }
    [[nodiscard]] QString display() const { return m_database.location().display(); }

    // Creates the file (owner-only) and tables when absent and updates older tables, in one
    // transaction; false, with the reason in error(), when the database cannot be used.
    [[nodiscard]] bool open();
    [[nodiscard]] QString error() const { return m_error; }
    // True when the database answers a query.
    [[nodiscard]] bool isHealthy();
    // False when the name is taken or the write failed.
    [[nodiscard]] bool insert(const Account& account);
    // A look-up's answer: the account, none, or a database that failed (after one more try on a
    // new connection, since the first statement after PostgreSQL dropped one fails).
    struct Found {
        std::optional<Account> account;
        bool failed = false;
    };
    [[nodiscard]] Found find(const QString& loginName);
    // Empty when the database failed.
    [[nodiscard]] std::optional<bool> exists(const QString& loginName);
    [[nodiscard]] bool updateCredentials(const QString& loginName,
                                         const AccountAuthority::PasswordHash& password,
                                         const QByteArray& pfx);
    // 1, 2, 3 ... over the database's life, each number handed out once however many processes
    // ask at once; empty when the database fails.
    [[nodiscard]] std::optional<quint64> nextCertificateNumber();

    // For the operator: every login name with its state and creation time, by name.
    struct Listed {
        QString loginName;
        QString email;
        QString created;
        bool disabled = false;
    };
    [[nodiscard]] QList<Listed> list();
    // False when there is no such account or the write failed.
    [[nodiscard]] bool setDisabled(const QString& loginName, bool disabled);
    [[nodiscard]] bool remove(const QString& loginName);

    // The throttling's records (see ClientThrottle), times in ms since the epoch, 0 for none.
    struct PairRecord {  // one account, one client
        qint64 failures = 0;
        qint64 lastFailure = 0;
        qint64 lockedUntil = 0;
    };
    struct AccountRecord {  // one account, every client
        qint64 failures = 0;
        qint64 nextCheck = 0;
        qint64 lastFailure = 0;
    };
    struct SignUpRecord {  // one client
        double tokens = 0;
        qint64 updated = 0;
    };
    // A change sees the record as it is (a new one as default-made, for sign-ups with `tokens`)
    // with other writers of it held off, and returns whether to write it back. False when the
    // database failed.
    template <typename Record>
    using Change = std::function<bool(Record&)>;
    [[nodiscard]] std::optional<PairRecord> pairRecord(const QString& account,
                                                       const QString& client);
    [[nodiscard]] std::optional<AccountRecord> accountRecord(const QString& account);
    [[nodiscard]] bool changePair(const QString& account, const QString& client,
                                  const Change<PairRecord>& change);
    [[nodiscard]] bool changeAccount(const QString& account, const Change<AccountRecord>& change);
    [[nodiscard]] bool changeSignUps(const QString& client, double tokens,
                                     const Change<SignUpRecord>& change);
    // A right password: the account's record and that of the client go.
    bool forgetFailures(const QString& account, const QString& client);
    // Drops records that hold no one back: failures last seen before `quietSince` and no longer
    // locking, sign-up records last used before `signUpsSince`.
    void forgetQuiet(qint64 now, qint64 quietSince, qint64 signUpsSince);

    // Copies what `from` holds that this store lacks (accounts by name, throttling records by
    // key) in one transaction, and raises the serial counter to at least that of `from`. Empty
    // when done, else why not; `report` gets one line per table: copied, already there, total.
    [[nodiscard]] QString copyFrom(AccountStore& from, QStringList* report);

private:
    // Runs a kept look-up and hands its statement to `read` (one more try on a new connection,
    // as above); empty when the statement could not run.
    template <typename Read, typename... Values>
    auto lookUp(const QString& sql, Read read, const Values&... values)
        -> std::optional<decltype(read(std::declval<AccountDatabase::Kept&>()))>;

    AccountDatabase m_database;
    QString m_error;
};
