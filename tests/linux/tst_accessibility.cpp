// What a screen reader finds in the window (offscreen): a name and a role for every control,
// the host box named by its label, the reply lines as list items, a word when the replies
// change and silence while they repeat, and every function within reach of the keyboard; what
// Qt is told as the list's lines are moved through and selected, the labels' names only when
// they change, the open menu among the application's children, and the banner's action.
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
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <algorithm>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <vector>

namespace {

std::vector<QString> descriptionsOfList; // what the list said, in order
// Set by the test that installs Listen. It is only compared, never followed, so it may outlast its
// window.
QObject *listObject = nullptr;

// A QCOMPARE that fails in here returns from this function only: the failure is recorded, but the
// test that caused the announcement runs on.
void Listen(QObject *list, const QString &news)
{
    if (list == listObject) {
        descriptionsOfList.push_back(news);
        // What a screen reader that asks afterwards finds.
        QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Description), news);
    }
}

using fakes::Reply;

// What Qt was told, as its update handler hears it: the event, its object and which child.
struct Told {
    QAccessible::Event type;
    QObject *object;
    // Negative when the event concerns the object itself and not one of its children.
    int child;
};
// Filled by Hear for the whole run, so a test clears it just before the step it measures;
// otherwise news from showing the window or from preparing the list would be counted too.
std::vector<Told> told;

// Copies the three values out, because the event belongs to its sender and need not outlive this
// call.
void Hear(QAccessibleEvent *event)
{
    told.push_back({event->type(), event->object(), event->child()});
}

// What the list told of its lines' focus and selection, as "Focus 3", "SelectionAdd 2" or
// "SelectionWithin" (of the whole list).
QStringList ListNews(QObject *list)
{
    // The table is also the filter: an event type that is not in it, such as NameChanged, is left
    // out of the news.
    static const QHash<QAccessible::Event, QString> names{
        {QAccessible::Focus, "Focus"},
        {QAccessible::Selection, "Selection"},
        {QAccessible::SelectionAdd, "SelectionAdd"},
        {QAccessible::SelectionRemove, "SelectionRemove"},
        {QAccessible::SelectionWithin, "SelectionWithin"}};
    // The order of telling is kept, since the tests compare whole sequences. An event Focus with
    // child 3 becomes "Focus 3", with child -1 plain "Focus".
    QStringList news;
    for (const Told &t : told)
        if (t.object == list && names.contains(t.type))
            news << (t.child < 0 ? names[t.type] : names[t.type] + ' ' + QString::number(t.child));
    return news;
}

// Counts repeats as well, so a label that tells the same name twice shows up as 2.
int NamesTold(QObject *object)
{
    return int(std::count_if(told.begin(), told.end(), [object](const Told &t) {
        return t.object == object && t.type == QAccessible::NameChanged;
    }));
}

// Sends the chords one after the other, so "Down, Shift+Down" is two key presses. An empty
// sequence has a count of 0 and presses nothing, which the data rows use for "no preparation". A
// QKeySequence holds four chords at most.
void Press(QWidget *widget, const QKeySequence &keys)
{
    for (int i = 0; i < keys.count(); ++i)
        QTest::keyClick(widget, keys[i].key(), keys[i].keyboardModifiers());
}

} // namespace

// The fixture gives each test a window of its own through init and cleanup, while the update
// handler is installed once for the whole class. What the tests share beyond that are the
// variables above, which each test has to reset for itself.
class tst_Accessibility : public QObject, protected fakes::WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As Qt's own accessibility tests do: the platform told that a reader listens, and what
        // it would be sent heard here instead.
        QPlatformAccessibility *platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(platform);
        QAccessible::installUpdateHandler(Hear);
        platform->setActive(true);
        // Checked here so that a row that expects no news cannot pass merely because nobody
        // counted as listening.
        QVERIFY(QAccessible::isActive());
    }

    void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

    void init()
    {
        SetUpWindow();
        window->Form().Show();
        // Focus belongs to the active window, so the tests that ask for the focus widget or move
        // it with Tab need this wait.
        QVERIFY(QTest::qWaitForWindowActive(Widget(window->Form())));
    }

    void cleanup()
    {
        // Runs after a failed test too, so Listen is not carried over into the next one, and it is
        // gone before the window is taken down.
        toolkit::InstallAnnouncer(nullptr);
        TearDownWindow();
    }

    // The control is a key into the table in namesAndRoles, and the role travels as an int so that
    // it can be a plain column.
    void namesAndRoles_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("window") << "form" << int(QAccessible::Window) << "Ping - Quintarel";
        QTest::newRow("label") << "Label1" << int(QAccessible::StaticText)
                               << "IP Addresse to ping :";
        // The box takes its name from the label beside it, without the label's closing " :".
        QTest::newRow("host box") << "Text1" << int(QAccessible::EditableText)
                                  << "IP Addresse to ping";
        // The caption carries an ampersand for its shortcut, "&Ping"; the name must come without
        // it.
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
        // A key missing from the table yields a null widget and so a null interface, which the
        // next check reports instead of crashing.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widgets[control]);
        QVERIFY(iface && iface->isValid());
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
    }

    void eachControlLabelledByItsOwnLabel()
    {
        frmPing &f = *window;
        auto iface = [](toolkit::Control &c) {
            return QAccessible::queryAccessibleInterface(Widget(c));
        };
        // The relation is asked from both ends: the box for what labels it, the label for what it
        // labels. Each must give exactly the other, and Qt keeps one interface for each object, so
        // comparing pointers is enough.
        const auto byLabel = iface(f.Text1)->relations(QAccessible::Label);
        QCOMPARE(byLabel.size(), 1);
        QCOMPARE(byLabel.first().first, iface(f.Label1));
        const auto labelled = iface(f.Label1)->relations(QAccessible::Labelled);
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled.first().first, iface(f.Text1));
        // The two result labels stand for themselves; if one were tied to a control, a reader
        // would speak the results as that control's name.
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
        // One echo sent and one answered makes 100% and 0%. The name is read from the interface
        // after the change, so a name remembered from before would fail.
        QCOMPARE(iface->text(QAccessible::Name), QString("Results : 100% Success & 0% Loss."));
        QCOMPARE(QAccessible::queryAccessibleInterface(Widget(f.Command1))->text(QAccessible::Name),
                 QString("Stop"));
    }

    void linesAreListItems()
    {
        frmPing &f = *window;
        f.Command1_Click();
        Tick(Reply(0, 12));
        Tick(Reply(11010, 0));
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(Widget(f.List1));
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface *second = list->child(1);
        QVERIFY(second && second->isValid());
        QCOMPARE(int(second->role()), int(QAccessible::ListItem));
        QCOMPARE(second->text(QAccessible::Name),
                 QString("Reply from 10.1.2.3, 0 ms, ip req timed out"));
        // Parent and index must agree with child(1), since a reader walks the tree in both
        // directions.
        QCOMPARE(second->parent(), list);
        QCOMPARE(list->indexOfChild(second), 1);
        QVERIFY(!second->state().selected);
        auto *view = static_cast<QAbstractScrollArea *>(Widget(f.List1));
        view->setFocus();
        // End makes the last line both current and selected. With two lines that is index 1, the
        // item that was not selected just before.
        QTest::keyClick(view, Qt::Key_End);
        QVERIFY(list->child(1)->state().selected);
        QVERIFY(list->child(1)->state().focused);
        // The middle of the line's own rectangle must lead back to the same item, so rect and
        // childAt have to use the same coordinates.
        QCOMPARE(list->childAt(second->rect().center().x(), second->rect().center().y()),
                 list->child(1));
    }

    void changesAreToldRepeatsAreNot()
    {
        frmPing &f = *window;
        // Object, record and announcer have to be in place before the first tick, because the
        // first reply is already news.
        listObject = Widget(f.List1);
        descriptionsOfList.clear();
        toolkit::InstallAnnouncer(Listen);
        f.Command1_Click();
        // Eight ticks in three runs: three answers, three time-outs, two answers. The time is
        // fixed for each status, so the text repeats exactly within a run and only the first line
        // of each run is announced, three in all.
        for (int status : {0, 0, 0, 11010, 11010, 11010, 0, 0})
            Tick(Reply(status, status ? 0 : 5));
        QCOMPARE(descriptionsOfList,
                 (std::vector<QString>{"Reply from 10.1.2.3, 5 ms, ip success",
                                       "Reply from 10.1.2.3, 0 ms, ip req timed out",
                                       "Reply from 10.1.2.3, 5 ms, ip success"}));
    }

    void listTellsFocusAndSelection_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QKeySequence>("before");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QStringList>("news");
        // The keys in "before" only prepare the list; "news" is what the second group alone must
        // cause, in that order.
        auto row = [](const char *name, int lines, const char *before, const char *keys,
                      const QStringList &news) {
            QTest::newRow(name) << lines << QKeySequence(QString::fromLatin1(before))
                                << QKeySequence(QString::fromLatin1(keys)) << news;
        };
        row("Down, no line current yet", 5, "", "Down", {"Selection 0", "Focus 0"});
        // A plain move tells the new line's selection first, then the old line's removal, then the
        // focus.
        row("Down", 5, "Down", "Down", {"Selection 1", "SelectionRemove 0", "Focus 1"});
        row("Up", 5, "Down, Down", "Up", {"Selection 0", "SelectionRemove 1", "Focus 0"});
        // Nothing moves and nothing changes, so silence is expected, not a repeated focus.
        row("Down on the last line", 5, "End", "Down", {});
        row("Shift+Down", 5, "Down", "Shift+Down", {"SelectionAdd 1", "Focus 1"});
        row("Shift+Up above the anchor", 5, "Down, Down", "Shift+Up",
            {"SelectionAdd 0", "Focus 0"});
        row("Shift+Up back towards the anchor", 5, "Down, Shift+Down, Shift+Down", "Shift+Up",
            {"SelectionRemove 2", "Focus 1"});
        row("Down after Shift+Down", 5, "Down, Shift+Down", "Down",
            {"Selection 2", "SelectionRemove 0", "SelectionRemove 1", "Focus 2"});
        row("Ctrl+A, nothing selected", 3, "", "Ctrl+A",
            {"SelectionAdd 0", "SelectionAdd 1", "SelectionAdd 2", "Focus 2"});
        row("Ctrl+A, one line selected", 5, "Down, Down", "Ctrl+A",
            {"SelectionAdd 0", "SelectionAdd 2", "SelectionAdd 3", "SelectionAdd 4", "Focus 4"});
        row("Ctrl+A again", 5, "Ctrl+A", "Ctrl+A", {});
        // Past twenty lines, the list's own word and the current line's.
        row("Ctrl+A, many lines", 30, "", "Ctrl+A",
            {"SelectionWithin", "SelectionAdd 29", "Focus 29"});
        row("Shift+End, many lines", 30, "Down", "Shift+End",
            {"SelectionWithin", "SelectionAdd 29", "Focus 29"});
        row("Home after Ctrl+A, many lines", 30, "Ctrl+A", "Home",
            {"SelectionWithin", "Selection 0", "Focus 0"});
    }

    void listTellsFocusAndSelection()
    {
        QFETCH(int, lines);
        QFETCH(QKeySequence, before);
        QFETCH(QKeySequence, keys);
        QFETCH(QStringList, news);
        frmPing &f = *window;
        f.Command1_Click();
        for (int i = 0; i < lines; ++i)
            Tick(Reply(0, i));
        QWidget *view = Widget(f.List1);
        view->setFocus();
        Press(view, before);
        // Events still queued from the preparation are delivered before the record is cleared;
        // otherwise they would be counted as news of the measured keys.
        QCoreApplication::processEvents();
        told.clear();
        Press(view, keys);
        QCoreApplication::processEvents();
        QCOMPARE(ListNews(view), news);
        // What a reader that asks then finds: each line told selected is, each one let go is
        // not, and the focused line is the current one.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        for (const QString &n : std::as_const(news)) {
            const QStringList parts = n.split(' ');
            // "SelectionWithin" carries no line number, so there is no single line to look at.
            if (parts.size() < 2)
                continue;
            const QAccessible::State state = list->child(parts[1].toInt())->state();
            if (parts[0] == "Focus")
                QVERIFY(state.focused);
            else
                QCOMPARE(bool(state.selected), parts[0] != "SelectionRemove");
        }
    }

    void listReachedTellsItsCurrentLine()
    {
        frmPing &f = *window;
        f.Command1_Click();
        for (int i = 0; i < 3; ++i)
            Tick(Reply(0, i));
        QWidget *view = Widget(f.List1);
        view->setFocus();
        Press(view, QKeySequence(Qt::Key_Down, Qt::Key_Down));
        Widget(f.Text1)->setFocus();
        QCoreApplication::processEvents();
        told.clear();
        QTest::keyClick(Widget(f.Text1), Qt::Key_Tab); // the button
        QTest::keyClick(Widget(f.Command1), Qt::Key_Tab);
        QCoreApplication::processEvents();
        // First the list itself, then the line inside it, so that a reader lands on the line. The
        // selection did not change, so nothing is said of it.
        QCOMPARE(ListNews(view), (QStringList{"Focus", "Focus 1"}));
    }

    void clickedLineToldOnce()
    {
        frmPing &f = *window;
        f.Command1_Click();
        for (int i = 0; i < 3; ++i)
            Tick(Reply(0, i));
        auto *view = static_cast<toolkit::LineView *>(Widget(f.List1));
        QCoreApplication::processEvents();
        told.clear();
        // A scroll area gets its mouse events on the viewport, so the click goes there and not to
        // the view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->LineRect(1).center());
        QCoreApplication::processEvents();
        QCOMPARE(ListNews(view), (QStringList{"Focus", "Selection 1", "Focus 1"}));
    }

    void labelsTellOnlyChanges_data()
    {
        QTest::addColumn<std::vector<int>>("times"); // answered echoes, in milliseconds
        QTest::addColumn<int>("performanceNews");
        QTest::addColumn<int>("averageNews");
        // The percentages go from 0% and 0% to 100% and 0% with the first answer and stay there;
        // the average goes from 0 to 5 and stays. That is one change each.
        QTest::newRow("the same answer on every tick") << std::vector<int>{5, 5, 5, 5} << 1 << 1;
        // The running averages are 10, 10, 13.3 and 15, so the text changes three times, while the
        // percentages change only with the first answer.
        QTest::newRow("a slower answer") << std::vector<int>{10, 10, 20, 20} << 1 << 3;
    }

    void labelsTellOnlyChanges()
    {
        QFETCH(std::vector<int>, times);
        QFETCH(int, performanceNews);
        QFETCH(int, averageNews);
        frmPing &f = *window;
        told.clear();
        f.Command1_Click();
        for (int ms : times)
            Tick(Reply(0, ms));
        QCOMPARE(NamesTold(Widget(f.lblPerformance)), performanceNews);
        QCOMPARE(NamesTold(Widget(f.lblAverage)), averageNews);
    }

    void openMenuIsAmongTheApplicationsWindows()
    {
        frmPing &f = *window;
        f.Command1_Click();
        Tick(Reply(0, 3));
        QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
        const int windows = app->childCount();
        QStringList items;
        // Stays -1 if no menu opens, so the comparison below fails instead of passing by accident.
        int count = -1;
        // Set before the key press because the menu holds that call until it closes: the timer
        // fires inside the menu's own event loop, the one moment at which the open menu can be
        // examined.
        QTimer::singleShot(0, qApp, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            count = app->childCount();
            // The menu is expected as the last child, after the windows counted before. Should
            // parent, role or index disagree, the items stay empty and the comparison of the texts
            // fails.
            QAccessibleInterface *shown = app->child(count - 1);
            if (shown && shown->role() == QAccessible::PopupMenu && shown->parent() == app &&
                app->indexOfChild(shown) == count - 1) {
                for (int i = 0; i < shown->childCount(); ++i)
                    items << QString::number(shown->child(i)->role()) + ' ' +
                                 shown->child(i)->text(QAccessible::Name);
            }
            // Without this the menu would stay open and the key press below would not return.
            menu->close();
        });
        QWidget *view = Widget(f.List1);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(count, windows + 1);
        // Each entry is its role's number, a blank and its name. Separators have no name, so
        // theirs ends in the blank.
        const QString item = QString::number(QAccessible::MenuItem) + ' ';
        QCOMPARE(items,
                 (QStringList{item + "Copy", item + "Copy All",
                              QString::number(QAccessible::Separator) + ' ', item + "Select All",
                              QString::number(QAccessible::Separator) + ' ',
                              item + u"Details\u2026"_qs, item + u"Save As\u2026"_qs,
                              item + "Notify when the host goes down or comes back"}));
        QCOMPARE(app->childCount(), windows); // gone once closed
    }

    void bannerActionOpensTheHomePage()
    {
        frmPing &f = *window;
        QAccessibleActionInterface *action =
            QAccessible::queryAccessibleInterface(Widget(f.Image1))->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->actionNames(), QStringList{"open the home page"});
        // The log is emptied first, so that its last entry can only come from this action.
        fakes::CallLog().clear();
        action->doAction("open the home page");
        // Waits, because the request need not have been made by the time doAction returns.
        QTRY_COMPARE(shell.requests.size(), std::size_t{1});
        QCOMPARE(fakes::CallLog().back(),
                 std::string("ShellExecuteA \"Open\" \"https://quintarel.example/\" null null 1"));
        action->doAction("press"); // no other
        // Gives a request made by mistake the time to arrive before the count is checked to be
        // still 1.
        QCoreApplication::processEvents();
        QCOMPARE(shell.requests.size(), std::size_t{1});
    }

    void keyboardAlone()
    {
        // Type a host, start, reach the list, select, copy, open the menu, stop: no mouse.
        frmPing &f = *window;
        QCOMPARE(QApplication::focusWidget(), Widget(f.Text1));
        QTest::keyClicks(Widget(f.Text1), "10.1.2.3");
        // Return in the host box has to start the run as the button does; the changed caption in
        // the next line shows that it did.
        QTest::keyClick(Widget(f.Text1), Qt::Key_Return);
        QCOMPARE(f.Command1.Caption(), QString("&Stop"));
        Tick(Reply(0, 3));
        Tick(Reply(0, 4));
        // The Tab order is host box, button, list, so two presses from the box must reach the
        // list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the button
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the list
        QCOMPARE(QApplication::focusWidget(), Widget(f.List1));
        QTest::keyClick(Widget(f.List1), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Widget(f.List1), Qt::Key_C, Qt::ControlModifier);
        // Both lines are copied in the list's order, each with a line break after it.
        QVERIFY(QApplication::clipboard()->text().startsWith(f.List1.Item(0) + u'\n' +
                                                             f.List1.Item(1) + u'\n'));
        // Alt+S is the shortcut that the ampersand in "&Stop" gives the button. The press may take
        // effect a little later, hence the waiting comparison.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(f.Command1.Caption(), QString("&Ping"));
        bool menuShown = false;
        // Again queued before the key press, so that it runs while the menu is open and closes it.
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

// Creates the QApplication the widgets need and runs the slots. The generated moc source is
// included after it because the Q_OBJECT class is declared here and not in a header.
QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
