// The account service's answers, straight from the service object (no HTTP): how it refuses, and
// how it holds back guessers, told apart by client address. What it issues is checked through the
// app, in ClientServerTest.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "server/AccountService.h"
#include "server/PrivateFiles.h"
#include "server/TlsListener.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString dev(const char* name) {
    return QStringLiteral(NIVOGX_DEV_CERTS_DIR "/") + QString::fromLatin1(name);
}

const QHostAddress kHome(u"192.0.2.1"_s);
const QHostAddress kGuesser(u"198.51.100.7"_s);

class AccountServiceTest : public ::testing::Test {
protected:
    AccountServiceTest()
        : store(AccountStore::sqliteUrl(QDir(dir.path()).filePath(u"accounts.db"_s))),
          authority(dev("service-root.cer"), dev("service-root.key")),
          service(store, authority, AccountService::Policy{}, [this] { return now; }) {}

    void SetUp() override {
        ASSERT_TRUE(store.open());
        ASSERT_TRUE(authority.isValid());
    }

    QString create(const QString& name, const QString& password, const QHostAddress& from = kHome) {
        return QString::fromUtf8(service
                                     .createProfile({{u"logInName"_s, name},
                                                     {u"logInPassword"_s, password},
                                                     {u"firstName"_s, u"Al"_s},
                                                     {u"lastName"_s, u"Ice"_s},
                                                     {u"email"_s, u"a@b.co"_s}},
                                                    from)
                                     .body);
    }

    QString getProfile(const QString& name, const QString& password,
                       const QHostAddress& from = kHome) {
        return QString::fromUtf8(
            service.getProfile({{u"logInName"_s, name}, {u"logInPassword"_s, password}}, from)
                .body);
    }

    QString getId(const QString& name) {
        return QString::fromUtf8(service.getId({{u"logInNameToRetrieve"_s, name}}).body);
    }

    QTemporaryDir dir;
    AccountStore store;
    AccountAuthority authority;
    QDateTime now = QDateTime(QDate(2026, 11, 22), QTime(9, 0), Qt::UTC);
    AccountService service;
};

TEST_F(AccountServiceTest, SignUpRefusesTakenAndMalformedNamesShortPasswordsAndFloods) {
    ASSERT_EQ(create(u"bob"_s, u"password"_s), u"Profile created for bob."_s);
    EXPECT_TRUE(create(u"BOB"_s, u"password"_s).contains(u"is not available"_s));
    EXPECT_TRUE(create(u"bo b"_s, u"password"_s).contains(u"Invalid Account Entry"_s));
    EXPECT_TRUE(create(u"carol"_s, QString()).contains(u"Invalid Account Entry"_s));
    // Counted in characters, not bytes.
    EXPECT_TRUE(create(u"carol"_s, u"äöüäöüä"_s).contains(u"Invalid Account Entry"_s));

    // Three more sign-ups make a burst of five from one address; the sixth waits for the refill.
    for (const auto* name : {"c1", "c2", "c3"}) {
        EXPECT_TRUE(
            create(QString::fromLatin1(name), u"password"_s).startsWith(u"Profile created"_s));
    }
    EXPECT_TRUE(create(u"c4"_s, u"password"_s).startsWith(u"Service not available"_s));
    EXPECT_TRUE(create(u"c4"_s, u"password"_s, kGuesser).startsWith(u"Profile created"_s));
    now = now.addSecs(ClientThrottle::Policy{}.signUpIntervalSeconds);
    EXPECT_TRUE(create(u"c5"_s, u"password"_s).startsWith(u"Profile created"_s));
    EXPECT_TRUE(create(u"c6"_s, u"password"_s).startsWith(u"Service not available"_s));
}

TEST_F(AccountServiceTest, WrongPasswordsHoldBackTheirAddressNotTheOwner) {
    ASSERT_EQ(create(u"frank"_s, u"the right one"_s), u"Profile created for frank."_s);
    for (int i = 0; i < ClientThrottle::kFreeAttempts; ++i) {
        EXPECT_TRUE(getProfile(u"frank"_s, u"wrong"_s, kGuesser).contains(u"Wrong password"_s));
    }
    // The guesser's address waits, even with the right password, and learns nothing.
    EXPECT_TRUE(getProfile(u"frank"_s, u"the right one"_s, kGuesser)
                    .startsWith(u"Service not available"_s));
    // An IPv6 client counts by its /64, where it could pick any address.
    for (int i = 0; i < ClientThrottle::kFreeAttempts; ++i) {
        (void)getProfile(u"frank"_s, u"wrong"_s, QHostAddress(u"2001:db8:1:2::%1"_s.arg(i + 1)));
    }
    EXPECT_TRUE(getProfile(u"frank"_s, u"the right one"_s, QHostAddress(u"2001:db8:1:2:ff::1"_s))
                    .startsWith(u"Service not available"_s));
    // The owner, elsewhere, gets in; that does not free the guesser.
    EXPECT_TRUE(getProfile(u"frank"_s, u"the right one"_s).startsWith(u"{"_s));
    EXPECT_TRUE(
        getProfile(u"frank"_s, u"wrong"_s, kGuesser).startsWith(u"Service not available"_s));

    now = now.addSecs(2);
    EXPECT_TRUE(getProfile(u"frank"_s, u"wrong"_s, kGuesser).contains(u"Wrong password"_s));
    now = now.addSecs(1);
    EXPECT_TRUE(
        getProfile(u"frank"_s, u"the right one"_s, kGuesser).startsWith(u"Service not available"_s))
        << "the second wait lasts longer than the first";
    now = now.addSecs(2);
    EXPECT_TRUE(getProfile(u"frank"_s, u"the right one"_s, kGuesser).startsWith(u"{"_s));
    // A success forgets that address's history.
    EXPECT_TRUE(getProfile(u"frank"_s, u"wrong"_s, kGuesser).contains(u"Wrong password"_s));
    EXPECT_TRUE(getProfile(u"frank"_s, u"the right one"_s, kGuesser).startsWith(u"{"_s));
}

TEST_F(AccountServiceTest, GuessingFromManyAddressesDelaysChecksButLetsTheRightPasswordIn) {
    ASSERT_EQ(create(u"gus"_s, u"the right one"_s), u"Profile created for gus."_s);
    const AccountService::Form form{{u"logInName"_s, u"Gus"_s}};
    const int spread = ClientThrottle::kAccountFreeFailures - ClientThrottle::kFreeAttempts;
    for (int i = 0; i < ClientThrottle::kAccountFreeFailures; ++i) {
        EXPECT_EQ(service.reservePasswordCheck(form), 0) << i;
        const QHostAddress from =
            i < spread ? QHostAddress(u"203.0.113.%1"_s.arg(i + 1)) : kGuesser;
        EXPECT_TRUE(getProfile(u"gus"_s, u"wrong"_s, from).contains(u"Wrong password"_s));
    }
    // Now checks of this account take turns, one per spacing; each caller is told how long to
    // wait. An address that must wait anyway is refused unchecked and takes no turn.
    EXPECT_EQ(service.reservePasswordCheck(form, kGuesser), 0);
    EXPECT_EQ(service.reservePasswordCheck(form, kGuesser), 0);
    EXPECT_EQ(service.reservePasswordCheck(form), 0);
    EXPECT_EQ(service.reservePasswordCheck(form), ClientThrottle::kAccountSpacingMs);
    EXPECT_EQ(service.reservePasswordCheck(form), 2 * ClientThrottle::kAccountSpacingMs);
    // Turns further off than the app would wait are refused, and taken by no one.
    const int turns = ClientThrottle::kMaxWaitMs / ClientThrottle::kAccountSpacingMs;
    for (int i = 3; i <= turns; ++i) {
        EXPECT_EQ(service.reservePasswordCheck(form), i * ClientThrottle::kAccountSpacingMs);
    }
    EXPECT_FALSE(service.reservePasswordCheck(form).has_value());
    EXPECT_FALSE(service.reservePasswordCheck(form).has_value());
    now = now.addMSecs((turns + 1) * ClientThrottle::kAccountSpacingMs);
    EXPECT_EQ(service.reservePasswordCheck(form), 0);
    // Waiting its turn, the right password still gets in, and the account is at ease again.
    EXPECT_TRUE(getProfile(u"gus"_s, u"the right one"_s).startsWith(u"{"_s));
    EXPECT_EQ(service.reservePasswordCheck(form), 0);
    EXPECT_EQ(service.reservePasswordCheck(form), 0);
}

// The process tests disable, enable and delete through the command line; here, what a disabled
// account answers.
TEST_F(AccountServiceTest, DisabledAccountsAreNotFoundButKeepTheirName) {
    ASSERT_EQ(create(u"hugo"_s, u"password"_s), u"Profile created for hugo."_s);
    ASSERT_TRUE(store.setDisabled(u"Hugo"_s, true));
    EXPECT_TRUE(getProfile(u"hugo"_s, u"password"_s).contains(u"is not registered"_s));
    EXPECT_TRUE(getId(u"hugo"_s).contains(u"is not registered"_s));
    EXPECT_TRUE(create(u"hugo"_s, u"password"_s).contains(u"is not available"_s));
    ASSERT_TRUE(store.setDisabled(u"hugo"_s, false));
    EXPECT_TRUE(getProfile(u"hugo"_s, u"password"_s).startsWith(u"{"_s));
}

// The process tests cover the folder and the database; a TLS key has a rule of its own.
TEST(PrivateFilesTest, ATlsKeyMayBeSharedWithAGroupButNotWithEveryone) {
    QTemporaryDir dir;
    const QString key = QDir(dir.path()).filePath(u"tls.key"_s);
    QFile file(key);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    EXPECT_TRUE(PrivateFiles::checkPrivate(key).contains(u"chmod 600 '%1'"_s.arg(key)));
    EXPECT_EQ(PrivateFiles::checkPrivate(key, PrivateFiles::Others::NoWorldAccess), QString());
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ReadOther));
    EXPECT_TRUE(PrivateFiles::checkPrivate(key, PrivateFiles::Others::NoWorldAccess)
                    .contains(u"chmod 640 '%1'"_s.arg(key)));
}

TEST(AccountStoreTest, DatabaseUrlsNameAnSqliteFileOrAPostgresDatabase) {
    EXPECT_EQ(AccountStore::parseUrl(u"sqlite:///var/lib/a.db"_s).database, u"/var/lib/a.db"_s);
    const auto pg = AccountStore::parseUrl(
        u"postgresql://nivogx:s%40cret@db.example.org:5433/accounts?sslmode=verify-full"_s);
    ASSERT_EQ(pg.engine, AccountStore::Engine::Postgres);
    EXPECT_EQ(pg.host, u"db.example.org"_s);
    EXPECT_EQ(pg.port, 5433);
    EXPECT_EQ(pg.user, u"nivogx"_s);
    EXPECT_EQ(pg.password, u"s@cret"_s);
    EXPECT_EQ(pg.database, u"accounts"_s);
    EXPECT_EQ(pg.options, u"sslmode=verify-full;connect_timeout=10"_s);
    EXPECT_EQ(pg.display(), u"postgresql://nivogx@db.example.org:5433/accounts"_s) << "no password";
    EXPECT_EQ(AccountStore::parseUrl(u"postgres://u@/accounts?host=/run/postgresql"_s).host,
              u"/run/postgresql"_s);
    for (const auto* bad : {"postgresql://db.example.org/", "postgresql://h/a/b", "mysql://h/db",
                            "postgresql://h/db?sslmode=a%20b", "postgresql://h/db?x=1%3Bhost=y",
                            "sqlite:", "/var/lib/a.db"}) {
        EXPECT_FALSE(AccountStore::parseUrl(QString::fromLatin1(bad)).isValid()) << bad;
    }
}

TEST(TlsListenerTest, AProxyLineNamesTheClientOrIsRefused) {
    EXPECT_EQ(TlsListener::parseProxyLine("PROXY TCP4 192.0.2.7 127.0.0.1 50000 443"),
              QHostAddress(u"192.0.2.7"_s));
    EXPECT_EQ(TlsListener::parseProxyLine("PROXY TCP6 2001:db8::7 ::1 50000 443"),
              QHostAddress(u"2001:db8::7"_s));
    EXPECT_EQ(TlsListener::parseProxyLine("PROXY UNKNOWN"), QHostAddress()) << "the peer counts";
    for (const auto* bad :
         {"PROXY TCP4 2001:db8::7 ::1 50000 443", "PROXY TCP4 192.0.2.7 127.0.0.1 70000 443",
          "PROXY TCP4 192.0.2.7 127.0.0.1 +5 443", "PROXY TCP4 192.0.2.7 127.0.0.1 50000",
          "PROXY UDP4 192.0.2.7 127.0.0.1 1 2", "GET / HTTP/1.1", ""}) {
        EXPECT_FALSE(TlsListener::parseProxyLine(bad).has_value()) << bad;
    }
}

}  // namespace
