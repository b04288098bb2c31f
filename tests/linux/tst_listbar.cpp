// The list box's tick on a real X server: the lines move by a copy, the row they uncover is
// drawn, and the scroll bar only when its slider's pixels move.
#include "platform/toolkit/qt/lineview.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/child_linux.h"

#include <QApplication>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <cstdlib>

using namespace std::chrono_literals;
using toolkit::LineView;

namespace {

child::Child xServer(child::Ending{0ms, 2s});
std::string missing; // why the display could not be had

// The paint events that reach one widget itself, and what they asked to be drawn.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// Where the bar's style puts its slider, with the bar's range and value as they are now.
QRect SliderRect(QScrollBar &bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                       &bar);
}

} // namespace

class tst_ListBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!missing.empty())
            QSKIP(missing.c_str());
    }

    void tickPaintsOnlyWhatMoved_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("growing") << false;
        // At its limit the list lets its first line go as each comes: the range stays.
        QTest::newRow("full") << true;
    }

    // A tick as the window makes it: a line appended, the list scrolled to its end. The lines
    // already drawn move by a copy and only the row they uncover is drawn; the scroll bar is
    // drawn only when its slider's pixels move.
    void tickPaintsOnlyWhatMoved()
    {
        QFETCH(bool, full);
        QWidget top;
        top.resize(420, 220);
        auto *view = new LineView(&top);
        view->setGeometry(10, 10, 400, 200);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        auto tick = [view](int i, bool dropFirst) {
            view->Append(QStringLiteral("Reply from 127.0.0.1\t%1 ms\t[ ip success ]").arg(i),
                         dropFirst);
            view->ScrollToBottom();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        };
        for (int i = 0; i < 20; ++i)
            tick(i, false);
        QScrollBar &bar = *view->verticalScrollBar();
        QVERIFY(bar.isVisible());
        PaintCounter barPaints, linePaints;
        bar.installEventFilter(&barPaints);
        view->viewport()->installEventFilter(&linePaints);
        int still = 0, moved = 0, stillPaints = 0, movedPaints = 0;
        for (int i = 20; i < 1000; ++i) {
            const QRect before = SliderRect(bar);
            barPaints.paints = linePaints.paints = 0;
            linePaints.painted = QRegion();
            tick(i, full);
            if (SliderRect(bar) == before) {
                ++still;
                stillPaints += barPaints.paints;
            } else {
                ++moved;
                movedPaints += barPaints.paints;
            }
            // The new last line's row, and below it what is left of the viewport.
            const int from = view->LineRect(view->Count() - 1).top();
            const QRect uncovered(0, from, view->viewport()->width(),
                                  view->viewport()->height() - from);
            QCOMPARE(linePaints.paints, 1);
            QCOMPARE(linePaints.painted, QRegion(uncovered));
        }
        qInfo("ticks %d: slider still %d (bar paints %d), moved %d (bar paints %d)", still + moved,
              still, stillPaints, moved, movedPaints);
        QVERIFY(still > 0);
        QCOMPARE(stillPaints, 0);
        // The bar is still drawn when its slider does move, once a move.
        if (full)
            QCOMPARE(moved, 0);
        else
            QVERIFY(moved > 0);
        QCOMPARE(movedPaints, moved);
    }
};

int main(int argc, char **argv)
{
    const std::optional<std::string> display = child::StartXvfb(xServer, "800x600x24", missing);
    if (display) {
        ::setenv("DISPLAY", (':' + *display).c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        // As the program does: no session bus here, so none is started for the theme.
        const std::string bus = toolkit::SessionBusOverride(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                            std::getenv("XDG_RUNTIME_DIR"));
        if (!bus.empty())
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    tst_ListBar test;
    const int status = QTest::qExec(&test, argc, argv);
    xServer.Stop();
    return status;
}

#include "tst_listbar.moc"
