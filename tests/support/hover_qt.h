#pragma once
// The Qt suites' look at a result line's tooltip, as hovering the line shows it.
#include "platform/toolkit/qt/lineview.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>

namespace fakes {

// The tooltip that hovering line `index` of `view` shows; empty when none opens.
inline QString Hover(toolkit::LineView &view, int index)
{
    QPoint at = view.LineRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view.viewport(), &help);
    QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

} // namespace fakes
