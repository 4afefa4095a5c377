/*
 * Tests app::KeyedListModel, which replaces its rows with a new list while announcing the change
 * as row-level inserts, removals, moves and data changes. checkReplacement runs each replacement
 * under QAbstractItemModelTester and mirrors the model with Follower, which rebuilds the list only
 * from signals. It also holds persistent indexes to prove that kept rows keep their index and that
 * rows which left lose theirs. The tests feed it hand-picked letter lists and random long lists,
 * and, through CountedKey, a large list whose key comparisons are counted to cap the work per row.
 */
#include "app/core/screens/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The model tracks each row across replacements by key; value is the part that may change in
// place.
struct Row {
    QString key;
    int value = 0;
};

// Roles start above Qt::UserRole so they never clash with Qt's built-in roles.
enum Role { KeyRole = Qt::UserRole + 1, ValueRole };

// Each entry pairs a role number and name with the getter that reads it from a row.
constexpr app::RowRole<Row> kRoles[] = {
    app::rowRole<Row>(KeyRole, "key", [](const Row &row) { return row.key; }),
    app::rowRole<Row>(ValueRole, "value", [](const Row &row) { return row.value; }),
};

class Model : public app::KeyedListModel<Row> {
public:
    Model() : KeyedListModel(kRoles, KeyRole, nullptr) {}
    using KeyedListModel::replaceRows;
};

using Pairs = std::vector<std::pair<QString, int>>;

// What a view that follows only the model's announcements holds.
class Follower {
public:
    // Copies the model's rows once, then changes its copy only in answer to signals, as a view
    // does.
    explicit Follower(Model &model) : _model(model)
    {
        for (int r = 0; r < model.rowCount(); ++r)
            _rows.push_back(read(r));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            // The model already holds the new rows when rowsInserted arrives, so they are read at
            // their final positions.
            for (int r = first; r <= last; ++r)
                _rows.insert(_rows.begin() + r, read(r));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex &, int start, int end, const QModelIndex &, int to) {
                             Pairs block(_rows.begin() + start, _rows.begin() + end + 1);
                             _rows.erase(_rows.begin() + start, _rows.begin() + end + 1);
                             // The destination is given in numbering from before the move, so a
                             // block moved down must be shifted by its length. Example: in abcde,
                             // moving rows 0 to 1 to 4 leaves cde after the erase, at is 4 - 2 =
                             // 2, and the result is cdabe.
                             const int at = to > end ? to - (end - start + 1) : to;
                             _rows.insert(_rows.begin() + at, block.begin(), block.end());
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             // A key never changes in place; a row with a new key has to arrive as
                             // a removal and an insertion.
                             QVERIFY(!roles.contains(KeyRole));
                             for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
                                 _rows[std::size_t(r)].second = read(r).second;
                         });
    }
    const Pairs &rows() const { return _rows; }

private:
    std::pair<QString, int> read(int row) const
    {
        const QModelIndex index = _model.index(row);
        return {index.data(KeyRole).toString(), index.data(ValueRole).toInt()};
    }

    Model &_model;
    Pairs _rows;
};

// One row per letter; the value of a key is its position in the list times `scale`.
std::vector<Row> rowsOf(const QString &keys, int scale)
{
    // Example: "abc" with scale 10 gives a=0, b=10, c=20.
    std::vector<Row> rows;
    for (qsizetype i = 0; i < keys.size(); ++i)
        rows.push_back({QString(keys[i]), int(i) * scale});
    return rows;
}

Pairs pairsOf(const std::vector<Row> &rows)
{
    Pairs pairs;
    for (const Row &row : rows)
        pairs.emplace_back(row.key, row.value);
    return pairs;
}

// Replaces `before` with `after` on a checked model and compares the model, a follower of its announcements
// and the rows that stayed with what `after` says.
void checkReplacement(const std::vector<Row> &before, const std::vector<Row> &after)
{
    Model model;
    // The tester reports any breach of the item-model rules as a QtTest failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Loaded before the follower connects, so the follower starts from before and sees only the
    // second replacement's signals.
    model.replaceRows(before);
    Follower follower(model);
    // Indexes held like a view's delegates: a row that stays keeps its index and is never removed.
    std::vector<QPersistentModelIndex> held;
    // held[i] refers to before[i], since the model's rows come in the same order as before.
    for (int r = 0; r < model.rowCount(); ++r)
        held.emplace_back(model.index(r));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    int removedRows = 0;
    // Adds up every removed row across all rowsRemoved signals, so a batch counts by its size.
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int last) { removedRows += last - first + 1; });

    model.replaceRows(after);

    QCOMPARE(pairsOf(model.rows()), pairsOf(after));
    QCOMPARE(follower.rows(), pairsOf(after));
    QCOMPARE(model.rowCount(), int(after.size()));
    int gone = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const QString key = before[i].key;
        const bool stays =
            std::any_of(after.begin(), after.end(), [&](const Row &row) { return row.key == key; });
        if (!stays) {
            QVERIFY2(!held[i].isValid(), qPrintable(key));
            ++gone;
            continue;
        }
        QVERIFY2(held[i].isValid(), qPrintable(QStringLiteral("%1 was removed though it stays").arg(key)));
        QCOMPARE(held[i].data(KeyRole).toString(), key);
    }
    // Beyond the rows that left, only repeats of a key in `after` may be cut.
    const auto unique = [](std::vector<Row> rows) {
        QSet<QString> keys;
        for (const Row &row : rows)
            keys.insert(row.key);
        return qsizetype(rows.size()) == keys.size();
    };
    // With a repeated key, a row may be removed and inserted again, so the count is compared only
    // when both lists have unique keys: "ab" to "aab" is skipped.
    if (unique(before) && unique(after))
        QCOMPARE(removedRows, gone);
}

// A key that counts how often two keys are compared.
struct CountedKey {
    int id = 0;
    // Reset by each test before the step it measures. Hashing uses the id and does not count, so
    // only equality checks add to the total.
    static inline qint64 comparisons = 0;
    friend bool operator==(CountedKey a, CountedKey b)
    {
        ++comparisons;
        return a.id == b.id;
    }
    friend size_t qHash(CountedKey key, size_t seed = 0) { return qHash(key.id, seed); }
};

struct CountedRow {
    CountedKey key;
    int value = 0;
};

constexpr app::RowRole<CountedRow> kCountedRoles[] = {
    app::rowRole<CountedRow>(ValueRole, "value", [](const CountedRow &row) { return row.value; }),
};

class CountedModel : public app::KeyedListModel<CountedRow> {
public:
    CountedModel() : KeyedListModel(kCountedRoles, ValueRole, nullptr) {}
    using KeyedListModel::replaceRows;
};

}  // namespace

class KeyedListModelTest : public QObject {
    Q_OBJECT

private slots:
    void aReplacementIsAnnouncedRowByRow_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        QTest::newRow("into an empty list") << "" << "abc";
        QTest::newRow("all leave") << "abc" << "";
        QTest::newRow("scattered removals") << "abcdefg" << "acf";
        QTest::newRow("insertions between") << "abc" << "xabyzc";
        QTest::newRow("new rows first") << "abc" << "xyzabc";
        QTest::newRow("reversed") << "abcde" << "edcba";
        QTest::newRow("last to the front") << "abcde" << "eabcd";
        QTest::newRow("first to the end") << "abcde" << "bcdea";
        QTest::newRow("removal, move and insertion at once") << "abcd" << "dxbyza";
        QTest::newRow("all replaced") << "abc" << "xyz";
        // "aab" puts a second row with key a next to the first.
        QTest::newRow("a key repeated in the new list") << "ab" << "aab";
        QTest::newRow("only a repeated key stays") << "abc" << "bxb";
    }

    void aReplacementIsAnnouncedRowByRow()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The second list's values differ wherever a row moved, so that changes ride along with moves.
        checkReplacement(rowsOf(before, 1), rowsOf(after, 10));
        // Stops after the first pass fails, so its messages are not buried under the second
        // pass's.
        if (QTest::currentTestFailed())
            return;
        // With scale 1, a row's value changes only when its index does: "abcdefg" to "acf" keeps a
        // at 0, while c goes from 2 to 1 and f from 5 to 2.
        checkReplacement(rowsOf(before, 1), rowsOf(after, 1));
    }

    // Long lists shuffled, cut and grown, as a registry of hundreds of transfers changes between two updates.
    void randomReplacementsOfLongLists()
    {
        // A fixed seed makes every run draw the same lists, so a failure repeats.
        QRandomGenerator random(20261215);
        for (int round = 0; round < 40; ++round) {
            std::vector<Row> before;
            // Each round starts with between 1 and 299 rows.
            const int size = random.bounded(1, 300);
            for (int i = 0; i < size; ++i)
                before.push_back({QStringLiteral("k%1").arg(i), i});
            std::vector<Row> after;
            for (const Row &row : before) {
                // About three rows in four stay, each with its value raised by 0 or 1.
                if (random.bounded(4) != 0)
                    after.push_back({row.key, row.value + int(random.bounded(2))});
                // About one row in eight is followed by a new key. The round number and the
                // current length of after keep each new key unique.
                if (random.bounded(8) == 0)
                    after.push_back({QStringLiteral("n%1_%2").arg(round).arg(after.size()), -1});
            }
            // A few rows change places.
            for (int swaps = int(random.bounded(4)); swaps > 0 && after.size() > 1; --swaps)
                std::swap(after[random.bounded(int(after.size()))], after[random.bounded(int(after.size()))]);
            checkReplacement(before, after);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Thousands of abandoned uploads stay in the list: an update that adds, changes and removes a few rows must
    // not compare every row with every other.
    void anUpdateComparesKeysAFewTimesPerRow_data()
    {
        QTest::addColumn<int>("removedEvery");
        QTest::addColumn<int>("added");
        QTest::newRow("one added at the end") << 0 << 1;
        QTest::newRow("a few left, none added") << 500 << 0;
        QTest::newRow("a few left, a few added") << 700 << 5;
    }

    void anUpdateComparesKeysAFewTimesPerRow()
    {
        QFETCH(int, removedEvery);
        QFETCH(int, added);
        constexpr int kRows = 4000;
        std::vector<CountedRow> before;
        for (int i = 0; i < kRows; ++i)
            before.push_back({{i}, 0});
        std::vector<CountedRow> after;
        for (const CountedRow &row : before) {
            // A row leaves when its id modulo removedEvery is 1. With 500 those are ids 1, 501, up
            // to 3501, which is 8 rows; with 700 it is 6 rows. Every row that stays has its value
            // changed from 0 to 1.
            if (removedEvery == 0 || row.key.id % removedEvery != 1)
                after.push_back({row.key, 1});
        }
        for (int i = 0; i < added; ++i)
            after.push_back({{kRows + i}, 0});
        CountedModel model;
        model.replaceRows(before);

        // Cleared after the first fill, so only the update is counted.
        CountedKey::comparisons = 0;
        model.replaceRows(after);
        QCOMPARE(model.rowCount(), int(after.size()));
        // The cap is 8 comparisons for each of the 4000 rows, which is 32000, whereas comparing
        // every row with every other would take about 16 million.
        QVERIFY2(CountedKey::comparisons <= 8 * kRows,
                 qPrintable(QStringLiteral("%1 comparisons for %2 rows").arg(CountedKey::comparisons).arg(kRows)));
    }
};

// Runs without a GUI application, since the model is only inspected through its API and signals.
QTEST_GUILESS_MAIN(KeyedListModelTest)
#include "tst_keyed_list_model.moc"
