// The times of the result lines and the total kept beside them, against a plain recount.
#include "ui/TimeList.h"

#include <QRandomGenerator>
#include <QTest>
#include <numeric>

namespace {

// Sums elements 1 to n and skips element 0, which is no line. An n past the end stops at the last
// element: for {9, 5, 7}, both n = 2 and n = 5 give 12.
long long Recount(const std::vector<std::int32_t> &v, std::size_t n)
{
    long long total = 0;
    for (std::size_t i = 1; i <= n && i < v.size(); ++i)
        total += v[i];
    return total;
}

} // namespace

class tst_TimeList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds make each random run repeatable, and the row name tells which one failed.
        for (quint32 seed : {1u, 2u, 3u, 42u, 2024u})
            QTest::addRow("seed %u", seed) << seed;
    }

    void operations()
    {
        // Random resizes, writes, drops and clears; after each, the kept total is the recount.
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        TimeList times;
        std::vector<std::int32_t> model;
        for (int step = 0; step < 3000; ++step) {
            const int op = int(random.bounded(100));
            if (op < 40) {
                std::size_t n = random.bounded(60);
                std::int32_t fill = std::int32_t(random.bounded(5));
                times.resize(n, fill);
                model.resize(n, fill);
            } else if (op < 80 && !model.empty()) {
                // An empty model has no index to write, so such a step falls through to
                // DropFirstLine instead.
                std::size_t i = random.bounded(quint32(model.size()));
                std::int32_t v = std::int32_t(random.bounded(-300, 70000));
                times.set(i, v);
                model[i] = v;
            } else if (op < 95) {
                times.DropFirstLine();
                // The first line is element 1. With fewer than two elements there is no line, and
                // the drop must change nothing.
                if (model.size() >= 2)
                    model.erase(model.begin() + 1);
            } else {
                times.clear();
                model.clear();
            }
            QCOMPARE(times.Values(), model);
            const std::size_t lines = model.empty() ? 0 : model.size() - 1;
            QCOMPARE(times.TotalOfLines(lines), Recount(model, lines));
            // Asking for more lines than exist must give the full total, not fail.
            QCOMPARE(times.TotalOfLines(lines + 3), Recount(model, lines + 3));
            if (lines > 0)
                QCOMPARE(times.TotalOfLines(lines - 1), Recount(model, lines - 1));
        }
    }

    void outOfRange()
    {
        TimeList times{0, 5};
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, times.set(2, 1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, times.at(2));
        // The rejected write must leave both the total and the values untouched.
        QCOMPARE(times.TotalOfLines(1), 5LL);
        QCOMPARE(times.Values(), (std::vector<std::int32_t>{0, 5}));
    }

    void elementZeroIsNoLine()
    {
        TimeList times;
        // Four elements of 7 make three lines, so the total is 21, not 28.
        times.assign(4, 7);
        QCOMPARE(times.TotalOfLines(3), 21LL);
        times.set(0, 1000);
        QCOMPARE(times.TotalOfLines(3), 21LL);
        times.resize(1);
        QCOMPARE(times.TotalOfLines(0), 0LL);
    }
};

QTEST_GUILESS_MAIN(tst_TimeList)
#include "tst_timelist.moc"
