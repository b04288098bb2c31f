#pragma once
// What the Qt backend adds to the toolkit, for its own files and for tests that look at the
// widgets: the conversions at its edge, the widget behind a handle, the program's font, the
// pictures and the focus mark.
#include "platform/toolkit/qt/text_qt.h"
#include "platform/toolkit/toolkit.h"

#include <string>

class QFont;
class QObject;
class QPixmap;
class QRect;
class QWidget;

namespace toolkit {

// Handles are always made from a QWidget pointer (a QObject one for a timer), so they go back
// the same way.
inline NativeHandle Handle(QWidget *widget)
{
    return widget;
}
inline QWidget *Widget(NativeHandle handle)
{
    return static_cast<QWidget *>(handle);
}
template <class Owner>
requires requires(const Owner &o)
{
    o.Native();
}
QWidget *Widget(const Owner &owner)
{
    return Widget(owner.Native());
}
inline QObject *TimerObject(const Timer &timer)
{
    return static_cast<QObject *>(timer.Native());
}

// How many captions `chart` has shaped since it was made: a paint whose captions, font and
// scale are those of the last one shapes none.
int CaptionShapings(const Chart &chart);

// Where a command button of `button`'s rectangle draws its dotted focus mark.
QRect FocusMarkRect(const QRect &button);

// The picture in `resource` for a screen of `devicePixelRatio`: its "@2x" rendering where
// there is one and the screen is denser than one device pixel per pixel.
QPixmap SharpPixmap(const QString &resource, double devicePixelRatio);

// The font of every form and control, whatever the desktop's theme says.
QFont ProgramFont();

// Qt's key for one of the toolkit's.
int QtKey(Key key);

// The session bus address to set before Qt first asks for the bus, or empty to leave the
// environment as it is. Where no bus is named and none listens where a user session keeps one,
// libdbus would start one with dbus-launch, forked from a process whose other threads may hold
// locks the child needs before its exec: the window waited for it for good. A session that has
// no bus has no screen reader and no notification server to lose.
std::string SessionBusOverride(const char *address, const char *runtimeDir);

// The real message box, for a QApplication that a test makes itself.
void InstallQtMessageBox();

} // namespace toolkit
