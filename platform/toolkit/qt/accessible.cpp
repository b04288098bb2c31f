// What a screen reader finds beyond Qt's own interfaces.
#include "platform/toolkit/qt/backend.h"

#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QApplication>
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

QAccessibleInterface *Interfaces(const QString &className, QObject *object)
{
    if (className == QLatin1String("QApplication") && object == qApp)
        return new ApplicationAccessible;
    if (auto *picture = dynamic_cast<Picture *>(object))
        return new PictureAccessible(picture);
    return nullptr;
}

} // namespace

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
