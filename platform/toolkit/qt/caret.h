#pragma once
// The text caret blinks as the desktop says while the user types or clicks, and rests, shown
// steady, once the program has had no key or click for a while, as GTK's
// gtk-cursor-blink-timeout makes it; the next key or click sets it blinking again. A caret
// left blinking redraws its box twice a second for as long as the window stays open.
#include <QObject>
#include <QTimer>
#include <functional>

namespace toolkit {

class CaretRest final : public QObject
{
public:
    static constexpr int kRestMs = 10000;
    // `arm`: what times the rest, told at each key or click how long to wait before calling
    // Rest(); by default a single-shot timer. Watches the whole application from now on.
    explicit CaretRest(std::function<void(int ms)> arm = {});
    ~CaretRest() override;
    // The caret stops blinking, shown steady.
    void Rest();
    bool Resting() const { return resting_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Wake();
    std::function<void(int ms)> arm_;
    QTimer timer_;
    int blink_ = 0; // the flash time before the rest
    bool resting_ = false;
};

} // namespace toolkit
