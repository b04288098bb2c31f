// The program's application object: pictures read ahead while the window is built are the
// pictures the window would have read itself.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/toolkit/toolkit.h"
#include "ui/frmPing.h"

#include <QPixmap>
#include <QTest>

namespace {

const QString kMissing = u":/quintarel-ping/no-such-picture.jpg"_qs;

QImage Pixels(const QPixmap &p)
{
    return p.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readAheadIsWhatTheWindowWouldRead_data()
    {
        QTest::addColumn<double>("ratio");
        // The denser screen first: what was read ahead for this one is not for it.
        QTest::newRow("a denser screen") << 2.0;
        QTest::newRow("this screen") << qApp->devicePixelRatio();
    }

    void readAheadIsWhatTheWindowWouldRead()
    {
        QFETCH(double, ratio);
        const QString banner = QString::fromUtf16(frmPing::kBanner);
        // The first is handed over from the read-ahead where it has it, the second is read.
        QPixmap first = toolkit::SharpPixmap(banner, ratio);
        QPixmap second = toolkit::SharpPixmap(banner, ratio);
        QVERIFY(!first.isNull());
        QCOMPARE(first.devicePixelRatio(), second.devicePixelRatio());
        QCOMPARE(Pixels(first), Pixels(second));
    }

    void aMissingPictureStaysMissing()
    {
        QVERIFY(toolkit::SharpPixmap(kMissing, qApp->devicePixelRatio()).isNull());
    }

    void aWindowBuildsAndShows()
    {
        frmPing window;
        window.Form().Show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget(window.Form())));
        QCOMPARE(Widget(window.Image1)->size(), QSize(350, 50));
    }
};

int main(int argc, char **argv)
{
    toolkit::Application app(argc, argv, {qp::Text(frmPing::kBanner), toolkit::FromQt(kMissing)});
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
