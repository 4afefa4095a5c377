// What one event of the transfer registry and one update of the live-sync tab's list of running transfers cost on
// the event loop's thread when thousands of uploads were started and never completed (each /upload/init leaves an
// active transfer). Per list size it times, over several rounds:
//   start        one more transfer registered, its announcement delivered
//   progress     one transfer's bytes added, its announcement delivered
//   tab update   the registry's list read and shown by the list model after one transfer came and four moved
//                on, as the tab does at most four times a second
// and prints min / median / max in milliseconds. The architecture's budget for one step on the loop is about
// 10 ms; the loop may never stall over 50 ms.

#include "app/core/screens/transfer_list_models.h"
#include "app/core/services/transfer_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kDefaultRounds = 21;
const std::vector<int> kDefaultSizes{10000, 20000, 30000};

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread timeRounds(int rounds, const std::function<void()> &prepare, const std::function<void()> &step)
{
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

void print(const char *what, int size, const Spread &s)
{
    std::printf("  %-12s %6d active: %8.3f / %8.3f / %8.3f ms\n", what, size, s.min, s.median, s.max);
    std::fflush(stdout);
}

QString idOf(int i) { return QStringLiteral("upload-%1-0f3a9c2e7b1d").arg(i, 6, 10, QLatin1Char('0')); }

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int rounds = kDefaultRounds;
    std::vector<int> sizes = kDefaultSizes;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size()) {
            rounds = std::max(1, arguments[++i].toInt());
        } else if (arguments[i] == QLatin1String("--sizes") && i + 1 < arguments.size()) {
            sizes.clear();
            for (const QString &size : arguments[++i].split(QLatin1Char(',')))
                sizes.push_back(size.toInt());
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N (default %d)] [--sizes N,N,... (default 10000,20000,30000)]\n",
                         argv[0], kDefaultRounds);
            return 2;
        }
    }

    std::printf("min / median / max of %d rounds\n", rounds);
    for (const int size : sizes) {
        TransferManager transfers;
        app::ActiveTransferModel model;
        // As the tab listens: told of changes, it reads the list when it shows it.
        int changes = 0;
        QObject::connect(&transfers, &TransferManager::activeChanged, &model, [&] { ++changes; });
        for (int i = 0; i < size; ++i)
            transfers.startTransfer(QStringLiteral("left_%1.jpg").arg(i), idOf(i), "direct", "BENCH", 16384);
        QCoreApplication::processEvents();
        model.show(transfers.currentActive());

        int next = size;
        print("start", size, timeRounds(rounds, [] {}, [&] {
                  transfers.startTransfer(QStringLiteral("photo_%1.jpg").arg(next), idOf(next), "direct", "BENCH",
                                          16384);
                  ++next;
                  QCoreApplication::processEvents();
              }));
        print("progress", size, timeRounds(rounds, [] {}, [&] {
                  transfers.addBytes(1024, idOf(next - 1));
                  QCoreApplication::processEvents();
              }));
        model.show(transfers.currentActive());
        print("tab update", size, timeRounds(rounds, [&] {
                  transfers.startTransfer(QStringLiteral("photo_%1.jpg").arg(next), idOf(next), "direct", "BENCH",
                                          16384);
                  for (int k = 1; k <= 4; ++k)
                      transfers.addBytes(1024, idOf(next - k));
                  ++next;
                  QCoreApplication::processEvents();
              }, [&] { model.show(transfers.currentActive()); }));
    }
    return 0;
}
