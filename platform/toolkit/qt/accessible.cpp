// What a screen reader finds beyond Qt's own interfaces.
#include "platform/toolkit/qt/backend.h"

#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace toolkit::qt {
namespace {

// Qt leaves popup windows out of the application's children, so an open menu is found by no
// one who looks from the top: it is listed here after the windows, while it is shown. Its own
// interface is Qt's, which names the application as its parent.
class ApplicationAccessible final : public QAccessibleApplication
{
public:
    int childCount() const override
    {
        return QAccessibleApplication::childCount() + int(OpenMenus().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = OpenMenus();
        return index - windows < menus.size()
                   ? QAccessible::queryAccessibleInterface(menus[index - windows])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child)
            return window;
        const int menu = int(OpenMenus().indexOf(qobject_cast<QMenu *>(child->object())));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }

private:
    static QList<QMenu *> OpenMenus()
    {
        QList<QMenu *> menus;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *menu = qobject_cast<QMenu *>(window); menu && menu->isVisible())
                menus.append(menu);
        return menus;
    }
};

// A picture, as Qt's own interface tells a label that shows one, with the action its form
// named: asked for, it does what a double-click does.
class PictureAccessible final : public QAccessibleWidget, public QAccessibleImageInterface
{
public:
    explicit PictureAccessible(Picture *picture) : QAccessibleWidget(picture, QAccessible::Graphic)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface *>(this);
        return QAccessibleWidget::interface_cast(type); // the actions too
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return Shown()->action.isEmpty() ? QStringList() : QStringList{Shown()->action};
    }
    QString localizedActionName(const QString &name) const override { return name; }
    QString localizedActionDescription(const QString &name) const override { return name; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (name.isEmpty() || name != Shown()->action)
            return;
        // Once the reader has its answer: what the double-click starts may take a while.
        QMetaObject::invokeMethod(
            Shown(),
            [picture = QPointer<Picture>(Shown())] {
                if (picture)
                    picture->Act();
            },
            Qt::QueuedConnection);
    }

    QString imageDescription() const override { return widget()->toolTip(); }
    QSize imageSize() const override { return Shown()->pixmap().deviceIndependentSize().toSize(); }
    QPoint imagePosition() const override { return widget()->mapToGlobal(QPoint(0, 0)); }

private:
    Picture *Shown() const { return static_cast<Picture *>(widget()); }
};

// The dynamic properties that mark a chart and its readout, each naming the other.
constexpr char kChart[] = "qp-chart", kReadoutOf[] = "qp-readout-of";

QWidget *Named(const QObject *object, const char *property)
{
    return qobject_cast<QWidget *>(object->property(property).value<QObject *>());
}

// The chart: a chart to a screen reader, with its name and its summary as Qt's own widget
// interface gives them, and the controller of its readout.
class ChartAccessible final : public QAccessibleWidget
{
public:
    explicit ChartAccessible(QWidget *chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        if (match & QAccessible::Controlled)
            if (QWidget *readout = Named(widget(), kChart))
                if (QAccessibleInterface *i = QAccessible::queryAccessibleInterface(readout))
                    related.append({i, QAccessible::Controlled});
        return related;
    }
};

// The readout: the text it shows, as a label's, and the chart that controls it.
class ReadoutAccessible final : public QAccessibleWidget
{
public:
    explicit ReadoutAccessible(QLabel *readout)
        : QAccessibleWidget(readout, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        if (match & QAccessible::Controller)
            if (QWidget *chart = Named(widget(), kReadoutOf))
                if (QAccessibleInterface *i = QAccessible::queryAccessibleInterface(chart))
                    related.append({i, QAccessible::Controller});
        return related;
    }
};

QAccessibleInterface *Interfaces(const QString &className, QObject *object)
{
    if (object && object->property(kChart).isValid())
        return new ChartAccessible(static_cast<QWidget *>(object));
    if (auto *label = qobject_cast<QLabel *>(object); label && Named(label, kReadoutOf))
        return new ReadoutAccessible(label);
    if (className == QLatin1String("QApplication") && object == qApp)
        return new ApplicationAccessible;
    if (auto *picture = dynamic_cast<Picture *>(object))
        return new PictureAccessible(picture);
    return nullptr;
}

// An interface Qt made before the object was marked goes; the next look-up makes the one the
// mark asks for.
template <class Wanted> void Renew(QObject *object)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(object);
    if (i && !dynamic_cast<Wanted *>(i))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
}

} // namespace

void MarkAccessibleChart(QWidget *chart)
{
    chart->setProperty(kChart, QVariant::fromValue<QObject *>(nullptr));
    Renew<ChartAccessible>(chart);
}

void RelateReadout(QWidget *chart, QWidget *readout)
{
    if (!chart || !readout)
        return;
    chart->setProperty(kChart, QVariant::fromValue<QObject *>(readout));
    readout->setProperty(kReadoutOf, QVariant::fromValue<QObject *>(chart));
    Renew<ReadoutAccessible>(readout);
}

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(Interfaces);
        return true;
    }();
    Q_UNUSED(installed);
    // The application's interface, when Qt made its own before, goes; the next look-up makes
    // this one.
    if (QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
        app && !dynamic_cast<ApplicationAccessible *>(app))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
}

} // namespace toolkit::qt
