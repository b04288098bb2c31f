// What a screen reader finds in the window (offscreen): a name and a role for every control,
// the host box named by its label, the reply lines as list items, a word when the replies
// change and silence while they repeat, and every function within reach of the keyboard.
#include "net/mdlPing.h"
#include "platform/toolkit/qt/lineview.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"
#include "tests/support/window.h"
#include "ui/frmPing.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

std::vector<QString> descriptionsOfList; // what the list said, in order
// The list whose news Listen keeps; news of other objects is dropped. It is compared by address
// only, and is set anew by the case that listens.
QObject *listObject = nullptr;

// A plain function, as the announcer is installed by pointer, hence the two variables above. A
// failed QCOMPARE here returns from Listen alone: the case is marked as failed but runs on.
void Listen(QObject *list, const QString &news)
{
    if (list == listObject) {
        descriptionsOfList.push_back(news);
        // What a screen reader that asks afterwards finds.
        QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Description), news);
    }
}

using fakes::Reply;

} // namespace

// Drives a real, shown window through Qt's accessibility interfaces and key events. QObject has to
// stay the first base, as moc requires.
class tst_Accessibility : public QObject, protected fakes::WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        SetUpWindow();
        window->Form().Show();
        // The focus and key checks need an active window. A failure here fails the case before its
        // body runs.
        QVERIFY(QTest::qWaitForWindowActive(Widget(window->Form())));
    }

    void cleanup()
    {
        // Done here and not in the case, because a failed check returns early from the case. It
        // comes before the window goes, so nothing said during the teardown reaches Listen.
        toolkit::InstallAnnouncer(nullptr);
        TearDownWindow();
    }

    void namesAndRoles_data()
    {
        // Qt Test calls the data function before init, when there is no window yet, so the rows
        // hold control names and the case turns them into widgets.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("window") << "form" << int(QAccessible::Window) << "Ping - Quintarel";
        QTest::newRow("label") << "Label1" << int(QAccessible::StaticText)
                               << "IP Addresse to ping :";
        // The box takes its label's text without the closing colon, while the label above keeps
        // it.
        QTest::newRow("host box") << "Text1" << int(QAccessible::EditableText)
                                  << "IP Addresse to ping";
        QTest::newRow("button") << "Command1" << int(QAccessible::Button) << "Ping";
        QTest::newRow("list") << "List1" << int(QAccessible::List) << "Replies";
        QTest::newRow("percentages") << "lblPerformance" << int(QAccessible::StaticText)
                                     << "Results : 0% Success & 0% Loss.";
        QTest::newRow("average") << "lblAverage" << int(QAccessible::StaticText)
                                 << "Average Time : 0ms";
        QTest::newRow("banner") << "Image1" << int(QAccessible::Graphic) << "Quintarel Ping";
    }

    void namesAndRoles()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        frmPing &f = *window;
        const QHash<QString, QWidget *> widgets{
            {"form", Widget(f.Form())},           {"Label1", Widget(f.Label1)},
            {"Text1", Widget(f.Text1)},           {"Command1", Widget(f.Command1)},
            {"List1", Widget(f.List1)},           {"lblPerformance", Widget(f.lblPerformance)},
            {"lblAverage", Widget(f.lblAverage)}, {"Image1", Widget(f.Image1)}};
        // A control name missing from the map gives a null widget and so no interface, which the
        // next check reports.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widgets[control]);
        QVERIFY(iface && iface->isValid());
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
    }

    // The link is checked from both ends: the box gives Label1 as its label, and Label1 gives the
    // box as what it labels. A size of 1 rules out a second, stray link.
    void eachControlLabelledByItsOwnLabel()
    {
        frmPing &f = *window;
        auto iface = [](toolkit::Control &c) {
            return QAccessible::queryAccessibleInterface(Widget(c));
        };
        const auto byLabel = iface(f.Text1)->relations(QAccessible::Label);
        QCOMPARE(byLabel.size(), 1);
        QCOMPARE(byLabel.first().first, iface(f.Label1));
        const auto labelled = iface(f.Label1)->relations(QAccessible::Labelled);
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled.first().first, iface(f.Text1));
        // The two result labels must not claim a neighbouring control, and the button and the list
        // must not be claimed by a label.
        for (toolkit::Control *c :
             std::initializer_list<toolkit::Control *>{&f.lblPerformance, &f.lblAverage})
            QVERIFY(iface(*c)->relations(QAccessible::Labelled).isEmpty());
        for (toolkit::Control *c : std::initializer_list<toolkit::Control *>{&f.Command1, &f.List1})
            QVERIFY(iface(*c)->relations(QAccessible::Label).isEmpty());
    }

    void labelsReadAsShownAfterEveryChange()
    {
        frmPing &f = *window;
        f.Command1_Click();
        Tick(Reply(0, 12));
        QAccessibleInterface *iface =
            QAccessible::queryAccessibleInterface(Widget(f.lblPerformance));
        QCOMPARE(iface->text(QAccessible::Name), QString("Results : 100% Success & 0% Loss."));
        // The caption is "&Stop"; the mnemonic mark is not part of the name.
        QCOMPARE(QAccessible::queryAccessibleInterface(Widget(f.Command1))->text(QAccessible::Name),
                 QString("Stop"));
    }

    void linesAreListItems()
    {
        frmPing &f = *window;
        f.Command1_Click();
        Tick(Reply(0, 12));
        // Status 11010 is a timeout and still adds a line, so the list has two children and the
        // timeout is child 1.
        Tick(Reply(11010, 0));
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(Widget(f.List1));
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface *second = list->child(1);
        QVERIFY(second && second->isValid());
        QCOMPARE(int(second->role()), int(QAccessible::ListItem));
        QCOMPARE(second->text(QAccessible::Name),
                 QString("Reply from 10.1.2.3, 0 ms, ip req timed out"));
        QCOMPARE(second->parent(), list);
        QCOMPARE(list->indexOfChild(second), 1);
        // New lines arrive unselected; only the End key below selects, and it goes to the last
        // line, index 1.
        QVERIFY(!second->state().selected);
        auto *view = static_cast<QAbstractScrollArea *>(Widget(f.List1));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        QVERIFY(list->child(1)->state().selected);
        QVERIFY(list->child(1)->state().focused);
        // A round trip: the centre of the item's rectangle, in screen coordinates, must lead back
        // to the same item.
        QCOMPARE(list->childAt(second->rect().center().x(), second->rect().center().y()),
                 list->child(1));
    }

    void changesAreToldRepeatsAreNot()
    {
        frmPing &f = *window;
        // Both variables are readied before Listen is installed, so that it never compares against
        // a list from an earlier window.
        listObject = Widget(f.List1);
        descriptionsOfList.clear();
        toolkit::InstallAnnouncer(Listen);
        f.Command1_Click();
        // Eight ticks in three runs: three successes, three timeouts, two successes. Only the
        // first of each run differs from the line before it, hence three announcements. The last
        // success is told again because a timeout came between.
        for (int status : {0, 0, 0, 11010, 11010, 11010, 0, 0})
            Tick(Reply(status, status ? 0 : 5));
        QCOMPARE(descriptionsOfList,
                 (std::vector<QString>{"Reply from 10.1.2.3, 5 ms, ip success",
                                       "Reply from 10.1.2.3, 0 ms, ip req timed out",
                                       "Reply from 10.1.2.3, 5 ms, ip success"}));
    }

    void keyboardAlone()
    {
        // Type a host, start, reach the list, select, copy, open the menu, stop: no mouse.
        frmPing &f = *window;
        // The window opens with the focus in the host box, so typing needs no Tab first.
        QCOMPARE(QApplication::focusWidget(), Widget(f.Text1));
        QTest::keyClicks(Widget(f.Text1), "10.1.2.3");
        QTest::keyClick(Widget(f.Text1), Qt::Key_Return);
        QCOMPARE(f.Command1.Caption(), QString("&Stop"));
        Tick(Reply(0, 3));
        Tick(Reply(0, 4));
        // The focused widget is asked for again at each step, since every Tab moves it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the button
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the list
        QCOMPARE(QApplication::focusWidget(), Widget(f.List1));
        QTest::keyClick(Widget(f.List1), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Widget(f.List1), Qt::Key_C, Qt::ControlModifier);
        // The copy holds the lines in list order, each ended by a newline, including the last.
        QVERIFY(QApplication::clipboard()->text().startsWith(f.List1.Item(0) + u'\n' +
                                                             f.List1.Item(1) + u'\n'));
        // Alt+S is the mnemonic of "&Stop". The check below retries, because the press may take
        // effect only after the event loop has run.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(f.Command1.Caption(), QString("&Ping"));
        bool menuShown = false;
        // Queued before the key press, because a context menu can run its own event loop and hold
        // keyClick until it closes. The timer then fires inside that loop and closes it; with no
        // menu open, menuShown stays false.
        QTimer::singleShot(0, qApp, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                menuShown = true;
                menu->close();
            }
        });
        QTest::keyClick(Widget(f.List1), Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(menuShown);
    }
};

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
