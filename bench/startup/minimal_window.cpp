// The reference of the start-up benchmark: a minimal Qt Quick window in the Material style, of the program's
// size, with one label. It writes "first-frame MinimalWindow <nanoseconds>" on the monotonic clock when its
// first frame is swapped, the same way the program reports its screens, and stays until it is ended.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

constexpr char kWindow[] = R"(
import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    width: 420
    height: 760
    visible: true
    title: "Minimal"
    Label {
        anchors.centerIn: parent
        text: "Morvantis Computer"
    }
}
)";

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(kWindow));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "bench_minimal_window: the window could not be made\n");
        return 1;
    }
    std::atomic<bool> reported{false};
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&reported] {
        if (reported.exchange(true))
            return;
        std::printf("first-frame MinimalWindow %lld\n", static_cast<long long>(monotonicNanoseconds()));
        std::fflush(stdout);
    }, Qt::DirectConnection);
    return application.exec();
}
