/*
 * An application-wide event filter restarts a countdown at each key press, click or touch; when it
 * runs out, the global cursor flash time is saved and zeroed until the next such event.
 */
#include "platform/toolkit/qt/caret.h"

#include <QApplication>
#include <QEvent>

namespace toolkit {

CaretRest::CaretRest(std::function<void(int ms)> arm) : arm_(std::move(arm))
{
    if (!arm_) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &CaretRest::Rest);
        arm_ = [this](int ms) { timer_.start(ms); };
    }
    qApp->installEventFilter(this);
    arm_(kRestMs);
}

CaretRest::~CaretRest()
{
    // Otherwise a flash time of 0 would outlast this object.
    Wake();
}

void CaretRest::Rest()
{
    // A second call would save the 0 set below, and Wake() would restore that.
    if (resting_)
        return;
    resting_ = true;
    blink_ = QApplication::cursorFlashTime();
    // No flash time: a line edit shows its caret steady, and hears of the change itself.
    QApplication::setCursorFlashTime(0);
}

void CaretRest::Wake()
{
    if (!resting_)
        return;
    resting_ = false;
    QApplication::setCursorFlashTime(blink_);
}

bool CaretRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        Wake();
        // Restarting the running timer counts the 10000 ms from the latest input.
        arm_(kRestMs);
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace toolkit
