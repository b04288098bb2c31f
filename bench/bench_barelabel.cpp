// A second yardstick for start-up: a bare window that shows one line of text, and so pays for
// the font set-up that any window with text needs.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Ping - Quintarel"));
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(443, 347);
    window.show();
    return app.exec();
}
