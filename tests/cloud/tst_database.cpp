/*
 * Exercises the local cloud database through the LocalCloud fixture. An admin connection seeds and
 * inspects data, and cloud.database acts as a client on the same folder for whichever account the
 * test signs in. The tests cover values surviving a trip through the file, replace and merge
 * writes, server timestamps, generated ids, path and query validation, query ordering, per-account
 * access rules and live listeners. Listener deliveries arrive later than the registering call and
 * are polled with QTRY_COMPARE. To prove that something was not delivered, many tests add a
 * sentinel listener whose later delivery shows that the earlier change has already been looked at.
 */
#include "local_cloud_fixture.h"

#include "platform/local_cloud/secure_random.h"

#include <QRegularExpression>

using cloud::Map;
using cloud::Query;
using cloud::Value;
using cloud::WriteMode;
using namespace cloud_testing;

namespace {

// Builds the only query shape the visits rules accept: userId equal to uid, ordered by createdAt,
// newest first as the ordering tests show, with an optional limit.
Query visitsOf(const QString &uid, std::optional<int> limit = std::nullopt)
{
    return Query{QStringLiteral("visits"), QStringLiteral("userId"), uid, QStringLiteral("createdAt"), limit};
}

// createdAt is a Timestamp in microseconds, so visit("u1", 1'000) is dated one millisecond after
// zero.
Map visit(const QString &uid, qint64 createdMicros, const QString &vehicle = QStringLiteral("MH12AB1234"))
{
    return Map{{"userId", uid}, {"createdAt", cloud::Timestamp{createdMicros}}, {"vehicleNumber", vehicle}};
}

}  // namespace

class DatabaseTest : public QObject {
    Q_OBJECT
private slots:
    void documentsRoundTripThroughTheFile()
    {
        LocalCloud cloud;
        // Mixes an int, a bool, a double, a microsecond timestamp and a nested map with unsorted
        // keys. The nested list holds a double 2.0 and a null, so the round trip must keep int and
        // double apart.
        const Map fields{{"status", "pending"},
                         {"paired", false},
                         {"port", 3511},
                         {"ratio", 0.5},
                         {"created_at", cloud::Timestamp{1'741'363'500'123'456}},
                         {"nested", Map{{"b", 1}, {"a", cloud::List{"x", 2.0, nullptr}}}}};
        await(cloud.admin.database().setDocument("pairing_sessions/s1", fields));

        // A client opened afterwards reads it from the file.
        local_cloud::LocalAccountClient accounts(cloud.folder);
        // A fresh account client and database on the same folder, so the document can only come
        // from the file and not from memory of the writer.
        local_cloud::LocalCloudDatabase reader(cloud.folder, accounts);
        const cloud::DocumentSnapshot read = await(reader.getDocument("pairing_sessions/s1"));
        QVERIFY(read.exists);
        QCOMPARE(read.id, QStringLiteral("s1"));
        QCOMPARE(read.path, QStringLiteral("pairing_sessions/s1"));
        QVERIFY(read.fields == fields);
        QVERIFY(read.fields.value("port").isInteger());
        // 2.0 comes back as a double although its value is integral.
        QVERIFY(read.fields.value("nested").toMap().value("a").toList()[1].isDouble());

        // A missing document is not an error: it reads back with exists false and no fields.
        const cloud::DocumentSnapshot missing = await(reader.getDocument("pairing_sessions/none"));
        QVERIFY(!missing.exists);
        QVERIFY(missing.fields.isEmpty());
    }

    void wholeAndMergedWrites()
    {
        LocalCloud cloud;
        auto &db = cloud.admin.database();
        const QString path = QStringLiteral("users/u1");
        await(db.setDocument(path, Map{{"desktop_status", "online"}, {"desktop_port", 3511},
                                       {"phone", Map{{"model", "X"}, {"os", "A"}}}}));
        // A merge is deep. phone.model and desktop_port survive, while phone.os and desktop_status
        // are replaced.
        await(db.setDocument(path, Map{{"desktop_status", "offline"}, {"phone", Map{{"os", "B"}}}}, WriteMode::Merge));
        QVERIFY(await(db.getDocument(path)).fields
                == (Map{{"desktop_status", "offline"}, {"desktop_port", 3511}, {"phone", Map{{"model", "X"}, {"os", "B"}}}}));

        // A write without a mode replaces the document, so every earlier field is dropped.
        await(db.setDocument(path, Map{{"only", true}}));
        QVERIFY(await(db.getDocument(path)).fields == (Map{{"only", true}}));

        // A merge into nothing creates the document.
        await(db.setDocument("users/u1/devices/desktop", Map{{"status", "paired"}}, WriteMode::Merge));
        QVERIFY(await(db.getDocument("users/u1/devices/desktop")).exists);
    }

    void serverTimestampIsTheWriteTime()
    {
        LocalCloud cloud;
        auto &db = cloud.admin.database();
        const cloud::Timestamp before = cloud::Timestamp::now();
        await(db.setDocument("users/u1", Map{{"desktop_last_seen", cloud::ServerTimestamp{}},
                                             {"m", Map{{"at", cloud::ServerTimestamp{}}}}}));
        const cloud::Timestamp after = cloud::Timestamp::now();
        const Map fields = await(db.getDocument("users/u1")).fields;
        const Value &seen = fields.value("desktop_last_seen");
        QVERIFY(seen.isTimestamp());
        // The stored time must fall between the two clock readings taken around the write.
        QVERIFY(before <= seen.toTimestamp() && seen.toTimestamp() <= after);
        QCOMPARE(fields.value("m").toMap().value("at"), seen);
    }

    void addedDocumentsGetFreshIds()
    {
        LocalCloud cloud;
        auto &db = cloud.admin.database();
        // Generated ids are exactly 20 ASCII letters or digits.
        const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{20}$"));
        const QString first = await(db.addDocument("feedback", Map{{"message", "one"}}));
        const QString second = await(db.addDocument("feedback", Map{{"message", "two"}}));
        QVERIFY(shape.match(first).hasMatch());
        QVERIFY(first != second);
        QCOMPARE(await(db.getDocument("feedback/" + first)).fields.value("message"), Value("one"));
        // newDocumentId returns its id directly, with no await.
        QVERIFY(shape.match(db.newDocumentId("user_uploads/u1/files")).hasMatch());
    }

    void deletesRemoveOnlyTheirDocument()
    {
        LocalCloud cloud;
        auto &db = cloud.admin.database();
        cloud.put("users/u1/devices/desktop", Map{{"status", "online"}});
        // desktopX shares the prefix of the deleted path, so deletion must match the whole path
        // and not a prefix.
        cloud.put("users/u1/devices/desktopX", Map{{"status", "online"}});
        await(db.deleteDocument("users/u1/devices/desktop"));
        QVERIFY(!await(db.getDocument("users/u1/devices/desktop")).exists);
        QVERIFY(await(db.getDocument("users/u1/devices/desktopX")).exists);
        await(db.deleteDocument("users/u1/devices/desktop"));  // deleting nothing is no error
    }

    void callersNeedNotKeepArgumentsAlive()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        // Seeds one visit of u1, so the query below must return exactly one document.
        cloud.put("visits/v1", visit("u1", 1));
        // Started with temporaries that are gone before the work is: fire-and-forget writes do this.
        auto write = cloud.database.setDocument(QString("users/u1/devices/") + "desktop",
                                                Map{{"status", "online"}, {"lastSeen", cloud::ServerTimestamp{}}},
                                                WriteMode::Merge);
        auto query = cloud.database.getQuery(visitsOf(QString("u") + "1"));
        auto added = cloud.database.addDocument(QString("feed") + "back", Map{{"message", QString("m") + "1"}});
        await(std::move(write));
        QCOMPARE(await(std::move(query)).documents.size(), std::size_t(1));
        const QString id = await(std::move(added));
        QCOMPARE(await(cloud.admin.database().getDocument("users/u1/devices/desktop")).fields.value("status"),
                 Value("online"));
        QCOMPARE(await(cloud.admin.database().getDocument("feedback/" + id)).fields.value("message"), Value("m1"));
    }

    // A client destroyed while its calls are under way: the writes still land, a query fails with an error.
    void callsOutliveTheirClient()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        cloud.put("visits/v1", visit("u1", 1));
        // This database gets its own lifetime on the fixture's folder and account client, so it
        // can be destroyed while its calls are pending.
        auto database = std::make_unique<local_cloud::LocalCloudDatabase>(cloud.folder, cloud.accounts);
        auto write = database->setDocument("users/u1/devices/desktop", Map{{"status", "online"}});
        auto query = database->getQuery(visitsOf("u1"));
        // Destroyed with both calls still pending. The write still completes, while the query ends
        // with the cancelled code.
        database.reset();
        await(std::move(write));
        const std::optional<cloud::CloudError> error = errorOf(std::move(query));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("cancelled"));
        QVERIFY(await(cloud.admin.database().getDocument("users/u1/devices/desktop")).exists);
    }

    void malformedPathsAreRejected_data()
    {
        QTest::addColumn<QString>("path");
        // Each row is a path that must fail with invalid-argument when read as a document.
        QTest::newRow("collection, not document") << "users";
        QTest::newRow("empty") << "";
        QTest::newRow("empty segment") << "users//devices/desktop";
        QTest::newRow("leading slash") << "/users/u1";
        QTest::newRow("trailing slash") << "users/u1/";
        QTest::newRow("dot dot") << "users/..";
    }

    void malformedPathsAreRejected()
    {
        QFETCH(QString, path);
        LocalCloud cloud;
        // The read goes through the admin connection, and every row still fails with
        // invalid-argument.
        const auto error = errorOf(cloud.admin.database().getDocument(path));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("invalid-argument"));
    }

    void queriesFilterOrderAndLimit()
    {
        LocalCloud cloud;
        cloud.put("visits/old", visit("u1", 1'000'000));
        // newest (3'000'002) must come before middle (3'000'001), so the ordering keeps full
        // microsecond precision.
        cloud.put("visits/newest", visit("u1", 3'000'002));
        cloud.put("visits/middle", visit("u1", 3'000'001));  // a microsecond apart
        // Excluded by the userId filter.
        cloud.put("visits/other", visit("u2", 9'000'000));
        cloud.put("visits/undated", Map{{"userId", "u1"}});
        cloud.signIn("u1");

        const cloud::QuerySnapshot all = await(cloud.database.getQuery(visitsOf("u1")));
        QStringList ids;
        for (const auto &d : all.documents)
            ids << d.id;
        // Without the order field a document is not part of an ordered result.
        QCOMPARE(ids, (QStringList{"newest", "middle", "old"}));
        QCOMPARE(all.documents[0].path, QStringLiteral("visits/newest"));
        QCOMPARE(all.documents[0].fields.value("vehicleNumber"), Value("MH12AB1234"));

        // A limit of 2 keeps the first two of the ordered result, newest and middle, and drops
        // old.
        const cloud::QuerySnapshot two = await(cloud.database.getQuery(visitsOf("u1", 2)));
        QCOMPARE(two.documents.size(), std::size_t(2));
        QCOMPARE(two.documents[1].id, QStringLiteral("middle"));
    }

    void queriesCompareValuesByKind_data()
    {
        QTest::addColumn<Map>("values");  // id -> value of "v"
        QTest::addColumn<QStringList>("expected");
        // Order is descending, and numbers compare by value whatever their kind: 10.5 > 3.0 > 2 >
        // -1 gives b, d, a, c.
        QTest::newRow("numbers by value, int and double mixed")
            << Map{{"a", 2}, {"b", 10.5}, {"c", -1}, {"d", 3.0}} << QStringList{"b", "d", "a", "c"};
        // Strings compare case-sensitively, with uppercase before lowercase: "mango" > "apple" >
        // "Zebra" gives c, a, b.
        QTest::newRow("strings") << Map{{"a", "apple"}, {"b", "Zebra"}, {"c", "mango"}} << QStringList{"c", "a", "b"};
        QTest::newRow("kinds: string > timestamp > number > bool > null")
            << Map{{"n", nullptr}, {"b", true}, {"i", 5}, {"t", cloud::Timestamp{1}}, {"s", ""}}
            << QStringList{"s", "t", "i", "b", "n"};
        // Equal values fall back to the document id, also descending: c, b, a.
        QTest::newRow("ties by id") << Map{{"a", 1}, {"c", 1}, {"b", 1}} << QStringList{"c", "b", "a"};
    }

    void queriesCompareValuesByKind()
    {
        QFETCH(Map, values);
        QFETCH(QStringList, expected);
        LocalCloud cloud;
        for (const auto &[id, value] : values)
            cloud.put("config/root/items/" + id, Map{{"kind", "x"}, {"v", value}});
        const auto result = await(cloud.database.getQuery(
            Query{"config/root/items", "kind", "x", QStringLiteral("v"), std::nullopt}));
        QStringList ids;
        for (const auto &d : result.documents)
            ids << d.id;
        QCOMPARE(ids, expected);
    }

    void equalityFilterMatchesNumbersByValue()
    {
        LocalCloud cloud;
        cloud.put("config/a", Map{{"build", 2}});
        cloud.put("config/b", Map{{"build", 2.0}});
        cloud.put("config/c", Map{{"build", "2"}});
        // The number 2 matches both int 2 and double 2.0 but not the text "2". With no order field
        // the two results come back as a, then b.
        const auto result = await(cloud.database.getQuery(Query{"config", "build", 2, std::nullopt, std::nullopt}));
        QCOMPARE(result.documents.size(), std::size_t(2));
        QCOMPARE(result.documents[0].id, QStringLiteral("a"));
        QCOMPARE(result.documents[1].id, QStringLiteral("b"));
    }

    // Text filters are picked out by SQLite from the stored form: only a text of exactly that value matches,
    // never a number, a map or a timestamp that reads alike, and a field under an unusual name still works.
    void equalityFilterMatchesTextsExactly()
    {
        LocalCloud cloud;
        cloud.put("config/a", Map{{"status", "2"}, {"odd key", "x"}});
        cloud.put("config/b", Map{{"status", 2}, {"odd key", "x"}});
        cloud.put("config/c", Map{{"status", Map{{"t", "2"}}}});
        cloud.put("config/d", Map{{"status", "2 "}, {"odd key", "y"}});
        cloud.put("config/e", Map{{"other", "2"}});
        // Only a matches. b is a number, c is a map, d has a trailing space and e lacks the field.
        const auto texts = await(cloud.database.getQuery(Query{"config", "status", "2", std::nullopt, std::nullopt}));
        QCOMPARE(texts.documents.size(), std::size_t(1));
        QCOMPARE(texts.documents[0].id, QStringLiteral("a"));
        // The field name with a space still filters: a and b carry "x", and d carries "y".
        const auto odd = await(cloud.database.getQuery(Query{"config", "odd key", "x", std::nullopt, std::nullopt}));
        QCOMPARE(odd.documents.size(), std::size_t(2));
    }

    void invalidQueriesAreRejected()
    {
        LocalCloud cloud;
        // Three malformed queries each give invalid-argument: an empty field name, a limit of
        // zero, and a two-segment path, which names a document rather than a collection.
        QCOMPARE(errorOf(cloud.database.getQuery(Query{"config", "", 1, std::nullopt, std::nullopt}))->code(),
                 QStringLiteral("invalid-argument"));
        QCOMPARE(errorOf(cloud.database.getQuery(Query{"config", "a", 1, std::nullopt, 0}))->code(),
                 QStringLiteral("invalid-argument"));
        QCOMPARE(errorOf(cloud.database.getQuery(Query{"config/x", "a", 1, std::nullopt, std::nullopt}))->code(),
                 QStringLiteral("invalid-argument"));
    }

    void liveQueryFollowsEveryChangeThatMatters()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        cloud.put("visits/v1", visit("u1", 1'000));
        Recorder seen;
        // The limit of 2 makes a third matching visit push the oldest one out of the result.
        const auto registration = cloud.database.listenQuery(visitsOf("u1", 2), seen.onQuery(), seen.onError());
        QVERIFY(seen.queries.empty());  // never inside the registering call
        QTRY_COMPARE(seen.queries.size(), std::size_t(1));
        QCOMPARE(seen.lastIds(), QStringList{"v1"});

        auto &phone = cloud.admin.database();  // another connection, as another process would be
        // v2, at 2'000, is newer than v1, so it is listed first.
        await(phone.setDocument("visits/v2", visit("u1", 2'000)));
        QTRY_COMPARE(seen.queries.size(), std::size_t(2));
        QCOMPARE(seen.lastIds(), (QStringList{"v2", "v1"}));

        // Another account's survey changes nothing this listener shows: no delivery. The sentinel listener
        // is evaluated in the same pass, so once it has seen its change this one has been looked at too.
        Recorder sentinel;
        const auto sentinelRegistration =
            cloud.database.listenDocument("pairing_sessions/s", sentinel.onDocument(), sentinel.onError());
        // The sentinel's first delivery is awaited before the writes, so its second delivery can
        // only come from the write below.
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(1));
        await(phone.setDocument("visits/x", visit("u2", 5'000)));
        await(phone.setDocument("pairing_sessions/s", Map{{"status", "pending"}}));
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(2));
        QCOMPARE(seen.queries.size(), std::size_t(2));

        // An update moves a document into the filter, and past the limit's edge.
        await(phone.setDocument("visits/x", Map{{"userId", "u1"}}, WriteMode::Merge));
        QTRY_COMPARE(seen.queries.size(), std::size_t(3));
        QCOMPARE(seen.lastIds(), (QStringList{"x", "v2"}));

        // ... and out of it again.
        await(phone.setDocument("visits/x", Map{{"userId", "u3"}}, WriteMode::Merge));
        QTRY_COMPARE(seen.queries.size(), std::size_t(4));
        QCOMPARE(seen.lastIds(), (QStringList{"v2", "v1"}));

        // A change to a listed document's fields is a new result too.
        await(phone.setDocument("visits/v1", Map{{"ownerName", "Ravi"}}, WriteMode::Merge));
        QTRY_COMPARE(seen.queries.size(), std::size_t(5));
        // v1 sits at index 1, after v2, and its new field must appear in the delivered result.
        QCOMPARE(seen.queries.back().documents[1].fields.value("ownerName"), Value("Ravi"));

        await(phone.deleteDocument("visits/v2"));
        QTRY_COMPARE(seen.queries.size(), std::size_t(6));
        // A deletion of a listed document is delivered as a shorter result.
        QCOMPARE(seen.lastIds(), QStringList{"v1"});
        QVERIFY(seen.errors.empty());
    }

    // An upload's write must not re-read the surveys: a write of this client looks again only at the listeners
    // that can see the document, another connection's only at those of the collections it changed. The
    // evaluation count shows it, as no delivery could: an unchanged result delivers nothing either way.
    void writesRefreshOnlyTheListenersThatCanSeeThem()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        cloud.put("visits/v1", visit("u1", 1'000));
        const QString files = QStringLiteral("user_uploads/u1/files");
        const QString device = QStringLiteral("users/u1/devices/desktop");
        Recorder surveys, uploaded, desktop;
        const auto r1 = cloud.database.listenQuery(visitsOf("u1", 100), surveys.onQuery(), surveys.onError());
        const auto r2 = cloud.database.listenQuery(Query{files, "status", "uploaded", std::nullopt, std::nullopt},
                                                   uploaded.onQuery(), uploaded.onError());
        const auto r3 = cloud.database.listenDocument(device, desktop.onDocument(), desktop.onError());
        QTRY_COMPARE(desktop.documents.size(), std::size_t(1));
        QTRY_COMPARE(uploaded.queries.size(), std::size_t(1));
        QTRY_COMPARE(surveys.queries.size(), std::size_t(1));

        // One write per row. uploadedEvaluations counts how often that write makes the
        // uploaded-files query be evaluated again, and uploadedIds is what that listener must show
        // afterwards.
        struct Step {
            const char *what;
            std::function<void()> write;
            quint64 uploadedEvaluations;  // the surveys listener is never looked at again
            QStringList uploadedIds;      // as last delivered
        };
        auto &phone = cloud.admin.database();  // another connection, as another process would be
        // Returns a closure that writes status to files/id through this client. id, status and
        // mode are copied because the closure runs later, inside the loop.
        const auto own = [&](const QString &id, const char *status, WriteMode mode = WriteMode::Replace) {
            return [&, id, status, mode] { await(cloud.database.setDocument(files + "/" + id, Map{{"status", status}}, mode)); };
        };
        const std::vector<Step> steps{
            {"a file no query can see", own("f1", "downloaded"), 0, {}},
            {"a file that matches", own("f2", "uploaded"), 1, {"f2"}},
            {"a merge moves it out", own("f2", "downloaded", WriteMode::Merge), 1, {}},
            {"a file another connection writes", [&] { await(phone.setDocument(files + "/f3", Map{{"status", "uploaded"}})); },
             1, {"f3"}},
            {"a listed file deleted", [&] { await(cloud.database.deleteDocument(files + "/f3")); }, 1, {}},
            {"another connection's write elsewhere", [&] { await(phone.setDocument("pairing_sessions/p", Map{{"a", 1}})); },
             0, {}},
        };
        int round = 0;
        for (const Step &step : steps) {
            // The counter is read before the step, so only this step's evaluations are measured.
            const quint64 evaluations = cloud.database.listenerEvaluations();
            step.write();
            // Another connection's write of the desktop document goes last: once its listener has delivered,
            // the step's write has been looked at, by this client at once or by the next look at the file.
            const std::size_t desktopSeen = desktop.documents.size();
            // A new round number makes each desktop write a real change, so the desktop listener
            // always delivers.
            await(phone.setDocument(device, Map{{"round", qint64(++round)}}));
            QTRY_COMPARE(desktop.documents.size(), desktopSeen + 1);
            QTRY_COMPARE(uploaded.lastIds(), step.uploadedIds);
            // The 1 taken off is the evaluation caused by the desktop write itself.
            const quint64 seen = cloud.database.listenerEvaluations() - evaluations - 1;
            QVERIFY2(seen == step.uploadedEvaluations,
                     qPrintable(QStringLiteral("%1: %2 query evaluations").arg(step.what).arg(seen)));
        }
        // The surveys listener delivered only its first result: no step made it deliver again.
        QCOMPARE(surveys.queries.size(), std::size_t(1));
        QVERIFY(surveys.errors.empty() && uploaded.errors.empty() && desktop.errors.empty());
    }

    // Reads go to a connection of their own; they still see a write asked for before them that nobody awaited.
    void readsSeeEarlierWritesNotAwaited()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        // Twenty rounds, each on a fresh path. Each read is started after its write is asked for
        // and before that write is awaited.
        for (int i = 0; i < 20; ++i) {
            const QString path = QStringLiteral("users/u1/devices/d%1").arg(i);
            auto write = cloud.database.setDocument(path, Map{{"n", qint64(i)}});
            QVERIFY(await(cloud.database.getDocument(path)).exists);
            await(std::move(write));
        }
    }

    void documentListenerSeesFirstStateOwnWritesOthersWritesAndDeletion()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        const QString path = QStringLiteral("users/u1/devices/desktop");
        Recorder seen;
        const auto registration = cloud.database.listenDocument(path, seen.onDocument(), seen.onError());
        QVERIFY(seen.documents.empty());
        QTRY_COMPARE(seen.documents.size(), std::size_t(1));
        // The first delivery of a missing document arrives with exists false.
        QVERIFY(!seen.documents[0].exists);

        await(cloud.database.setDocument(path, Map{{"status", "online"}, {"hostname", "pc"}}, WriteMode::Merge));
        QTRY_COMPARE(seen.documents.size(), std::size_t(2));
        QVERIFY(seen.documents[1].exists);
        QCOMPARE(seen.documents[1].fields.value("status"), Value("online"));

        // Writing what is already there changes nothing and delivers nothing.
        await(cloud.database.setDocument(path, Map{{"status", "online"}}, WriteMode::Merge));

        // A second client on the same file.
        local_cloud::LocalAccountClient otherAccounts(cloud.folder);
        local_cloud::LocalCloudDatabase other(cloud.folder, otherAccounts);
        await(other.setDocument(path, Map{{"status", "disconnected"}}, WriteMode::Merge));
        QTRY_COMPARE(seen.documents.size(), std::size_t(3));
        QCOMPARE(seen.documents[2].fields.value("status"), Value("disconnected"));
        // The merge from the second client kept hostname from the first write.
        QCOMPARE(seen.documents[2].fields.value("hostname"), Value("pc"));

        await(cloud.admin.database().deleteDocument(path));
        QTRY_COMPARE(seen.documents.size(), std::size_t(4));
        // A deletion is delivered as a snapshot with exists false that still carries the document
        // id.
        QVERIFY(!seen.documents[3].exists);
        QCOMPARE(seen.documents[3].id, QStringLiteral("desktop"));
        QVERIFY(seen.errors.empty());
    }

    void removedListenerHearsNothingMore()
    {
        LocalCloud cloud;
        Recorder seen;
        auto registration = cloud.database.listenDocument("config/app_downloads", seen.onDocument(), seen.onError());
        QTRY_COMPARE(seen.documents.size(), std::size_t(1));
        // Destroying the registration removes the listener.
        registration.reset();
        Recorder sentinel;
        const auto keep = cloud.database.listenDocument("config/other", sentinel.onDocument(), sentinel.onError());
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(1));
        // This write to the removed listener's document must produce no delivery. The sentinel
        // write after it shows when that has been checked.
        cloud.put("config/app_downloads", Map{{"desktop_version", "1.0.1"}});
        cloud.put("config/other", Map{{"x", 1}});
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(2));
        QCOMPARE(seen.documents.size(), std::size_t(1));
    }

    void listenerMayCancelItselfInItsCallback()
    {
        LocalCloud cloud;
        std::unique_ptr<cloud::ListenerRegistration> registration;
        int calls = 0;
        registration = cloud.database.listenDocument(
            "config/app_downloads",
            [&](const cloud::DocumentSnapshot &) {
                ++calls;
                // The registration is destroyed from inside its own callback. Later changes must
                // neither call the callback again nor break the delivery to other listeners.
                registration.reset();
            },
            [](const cloud::CloudError &) {});
        QTRY_COMPARE(calls, 1);
        Recorder sentinel;
        const auto keep = cloud.database.listenDocument("config/other", sentinel.onDocument(), sentinel.onError());
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(1));
        cloud.put("config/app_downloads", Map{{"x", 1}});
        cloud.put("config/other", Map{{"x", 1}});
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(2));
        // The change to app_downloads after the self-cancel reached nobody.
        QCOMPARE(calls, 1);
    }

    void rulesGuardEachAccountsDocuments_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("signedIn");  // empty: nobody
        QTest::addColumn<bool>("allowed");

        // Access rules: users/uid and everything under it, and user_uploads/uid, belong to that
        // account only. Visits are reachable only through a userId query for the signed-in
        // account. pairing_sessions and config are open even signed out. feedback and
        // creator_contacts accept adds only, and unknown collections are denied.
        QTest::newRow("own user document") << "get" << "users/u1" << "u1" << true;
        QTest::newRow("own device document") << "merge" << "users/u1/devices/desktop" << "u1" << true;
        QTest::newRow("another account's user document") << "get" << "users/u2" << "u1" << false;
        QTest::newRow("another account's device") << "delete" << "users/u2/devices/desktop" << "u1" << false;
        QTest::newRow("user document signed out") << "get" << "users/u1" << "" << false;
        QTest::newRow("own uploads") << "set" << "user_uploads/u1/files/f1" << "u1" << true;
        QTest::newRow("another account's uploads") << "set" << "user_uploads/u2/files/f1" << "u1" << false;
        QTest::newRow("own uploads queried") << "query:status" << "user_uploads/u1/files" << "u1" << true;
        QTest::newRow("another account's uploads queried") << "query:status" << "user_uploads/u2/files" << "u1" << false;
        QTest::newRow("all users queried") << "query:status" << "users" << "u1" << false;
        QTest::newRow("own visits") << "query:userId=u1" << "visits" << "u1" << true;
        QTest::newRow("visits signed out") << "query:userId=u1" << "visits" << "" << false;
        QTest::newRow("another account's visits") << "query:userId=u2" << "visits" << "u1" << false;
        QTest::newRow("visits by another field") << "query:status" << "visits" << "u1" << false;
        QTest::newRow("one visit read directly") << "get" << "visits/v1" << "u1" << false;
        QTest::newRow("pairing session signed out") << "set" << "pairing_sessions/s1" << "" << true;
        QTest::newRow("pairing session read") << "get" << "pairing_sessions/s1" << "" << true;
        QTest::newRow("pairing session deleted") << "delete" << "pairing_sessions/s1" << "" << true;
        QTest::newRow("config read signed out") << "get" << "config/app_downloads" << "" << true;
        QTest::newRow("feedback added signed out") << "add" << "feedback" << "" << true;
        QTest::newRow("contact added") << "add" << "creator_contacts" << "u1" << true;
        QTest::newRow("feedback read") << "get" << "feedback/f1" << "u1" << false;
        QTest::newRow("feedback overwritten") << "set" << "feedback/f1" << "u1" << false;
        QTest::newRow("unknown collection") << "get" << "secrets/s" << "u1" << false;
        QTest::newRow("added to unknown collection") << "add" << "secrets" << "u1" << false;
    }

    void rulesGuardEachAccountsDocuments()
    {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QString, signedIn);
        QFETCH(bool, allowed);
        LocalCloud cloud;
        if (!signedIn.isEmpty())
            cloud.signIn(signedIn);
        auto &db = cloud.database;
        std::optional<cloud::CloudError> error;
        if (operation == "get")
            error = errorOf(db.getDocument(path));
        else if (operation == "set")
            error = errorOf(db.setDocument(path, Map{{"a", 1}}));
        else if (operation == "merge")
            error = errorOf(db.setDocument(path, Map{{"a", 1}}, WriteMode::Merge));
        else if (operation == "delete")
            error = errorOf(db.deleteDocument(path));
        else if (operation == "add")
            error = errorOf(db.addDocument(path, Map{{"a", 1}}));
        else if (operation.startsWith("query:")) {
            // "query:status" filters status on the default "uploaded", while "query:userId=u1"
            // filters userId on u1.
            const QStringList filter = operation.mid(6).split('=');
            error = errorOf(db.getQuery(Query{path, filter[0], filter.value(1, "uploaded"), std::nullopt, std::nullopt}));
        }
        if (allowed) {
            // On an unexpected refusal the error's message is printed.
            QVERIFY2(!error, error ? error->what() : "");
        } else {
            QVERIFY(error);
            // Refusal is recognised by permission-denied appearing in the message text.
            QVERIFY(QString::fromUtf8(error->what()).contains("permission-denied"));
        }
    }

    void rejectedWriteLeavesNothing()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        // The refused write of another account's device must not leave the document behind.
        QVERIFY(errorOf(cloud.database.setDocument("users/u2/devices/desktop", Map{{"status", "disconnected"}})));
        QVERIFY(!await(cloud.admin.database().getDocument("users/u2/devices/desktop")).exists);
    }

    void failingListenerReportsOnceThenFallsSilent()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        Recorder denied;
        // The refusal of a query for u2's visits comes through onError after the registering call,
        // not inside it.
        const auto registration = cloud.database.listenQuery(visitsOf("u2"), denied.onQuery(), denied.onError());
        QVERIFY(denied.errors.empty());
        QTRY_COMPARE(denied.errors.size(), std::size_t(1));
        QVERIFY(QString::fromUtf8(denied.errors[0].what()).contains("permission-denied"));

        Recorder sentinel;
        const auto keep = cloud.database.listenDocument("config/c", sentinel.onDocument(), sentinel.onError());
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(1));
        // A change that would match the refused query must produce neither a result nor a second
        // error.
        cloud.put("visits/v", visit("u2", 1));
        cloud.put("config/c", Map{{"x", 1}});
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(2));
        QCOMPARE(denied.errors.size(), std::size_t(1));
        QVERIFY(denied.queries.empty());
    }

    void signOutEndsAListenerThatNeededTheAccount()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        Recorder seen;
        const auto registration = cloud.database.listenQuery(visitsOf("u1"), seen.onQuery(), seen.onError());
        QTRY_COMPARE(seen.queries.size(), std::size_t(1));
        // Signing out turns the listener, which needed u1, into a single permission-denied error.
        await(cloud.accounts.signOut());
        QTRY_COMPARE(seen.errors.size(), std::size_t(1));
        QVERIFY(QString::fromUtf8(seen.errors[0].what()).contains("permission-denied"));
        Recorder sentinel;
        const auto keep = cloud.database.listenDocument("config/c", sentinel.onDocument(), sentinel.onError());
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(1));
        // After that error the listener stays silent even for a matching visit.
        cloud.put("visits/v", visit("u1", 1));
        cloud.put("config/c", Map{{"x", 1}});
        QTRY_COMPARE(sentinel.documents.size(), std::size_t(2));
        QCOMPARE(seen.queries.size(), std::size_t(1));
        QCOMPARE(seen.errors.size(), std::size_t(1));
    }

    void invalidListenerReportsItsErrorLater()
    {
        LocalCloud cloud;
        Recorder seen;
        // "users" is a collection, so listening to it as a document fails with invalid-argument,
        // reported later through onError.
        const auto registration = cloud.database.listenDocument("users", seen.onDocument(), seen.onError());
        QVERIFY(seen.errors.empty());
        QTRY_COMPARE(seen.errors.size(), std::size_t(1));
        QCOMPARE(seen.errors[0].code(), QStringLiteral("invalid-argument"));
    }

    void settingsAreAccepted()
    {
        LocalCloud cloud;
        cloud::DatabaseSettings settings = cloud.database.settings();
        // Both changed settings must read back unchanged after setSettings.
        settings.persistenceEnabled = true;
        settings.cacheSizeBytes = cloud::DatabaseSettings::kUnlimitedCache;
        cloud.database.setSettings(settings);
        QVERIFY(cloud.database.settings().persistenceEnabled);
        QCOMPARE(cloud.database.settings().cacheSizeBytes, cloud::DatabaseSettings::kUnlimitedCache);
    }
};

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
