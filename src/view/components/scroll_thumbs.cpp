/*
 * Keeps a property on each scroll bar that tells the style sheet whether its thumb shows. An
 * application-wide event filter attaches the tracking when a bar is polished, and `install` scans
 * for the bars that exist already. Value changes and presses then set the property, and a timer
 * per bar clears it.
 */
#include "view/components/scroll_thumbs.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace scroll_thumbs {
namespace {
const char* const kScrolling = "scrolling";
const char* const kFollowed = "tidewellThumbFollowed";

void setScrolling(QScrollBar* bar, bool scrolling) {
    if (bar->property(kScrolling).toBool() == scrolling) return;
    bar->setProperty(kScrolling, scrolling);
    // the style sheet reads the property when the widget is polished
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    bar->update();
}

void follow(QScrollBar* bar) {
    // Without this mark a bar found by the scan and polished later would be connected twice.
    bar->setProperty(kFollowed, true);
    bar->setProperty(kScrolling, false);
    auto* hide = new QTimer(bar);
    hide->setSingleShot(true);
    hide->setInterval(kHideDelayMs);
    QPointer<QScrollBar> guard(bar);
    QObject::connect(hide, &QTimer::timeout, bar, [guard] {
        // A timeout while the thumb is held leaves it shown; its release starts the timer again.
        if (guard && !guard->isSliderDown()) setScrolling(guard, false);
    });
    auto shown = [guard, hide] {
        if (!guard) return;
        setScrolling(guard, true);
        // Starting a running timer restarts it: changes at 0 and 400 ms hide the thumb at 1000 ms.
        hide->start();
    };
    QObject::connect(bar, &QAbstractSlider::valueChanged, bar, shown);
    QObject::connect(bar, &QAbstractSlider::sliderPressed, bar, shown);
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [hide] { hide->start(); });
}

class Follower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* bar = qobject_cast<QScrollBar*>(watched); bar && !bar->property(kFollowed).toBool()) follow(bar);
        }
        return false;
    }
};
}  // namespace

void install() {
    static QPointer<Follower> follower;
    if (follower || !qApp) return;
    follower = new Follower(qApp);
    qApp->installEventFilter(follower);
    for (QWidget* w : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QScrollBar*>(w); bar && !bar->property(kFollowed).toBool()) follow(bar);
}

bool isShown(const QScrollBar* bar) {
    return bar->property("alwaysShown").toBool() || bar->property(kScrolling).toBool();
}
}  // namespace scroll_thumbs
