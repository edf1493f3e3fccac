#include "view/main_page/key_event_filter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace {
// Whether the control that takes typed keys is a text field (one that copies and pastes text itself).
bool focusIsTextField() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
        qobject_cast<QAbstractSpinBox*>(focus))
        return true;
    auto* combo = qobject_cast<QComboBox*>(focus);
    return combo && combo->isEditable();
}
}  // namespace

KeyEventFilter::KeyEventFilter(StateScope* scope, key_handler::Hooks hooks, QObject* parent)
    : QObject(parent), scope_(scope), hooks_(std::move(hooks)) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

KeyEventFilter::~KeyEventFilter() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KeyEventFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Keys released while another window had the focus never come here: the states follow the real keys.
    if (type == QEvent::ApplicationDeactivate && scope_) {
        const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        key_handler::takeRealModifiers(*scope_, held & Qt::ControlModifier, held & Qt::ShiftModifier);
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !scope_) return false;
    // The same press travels on to the focused control and its parents: only its delivery to the window counts.
    if (!qobject_cast<QWindow*>(watched)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const key_handler::KeyEventKind kind = key->isAutoRepeat()       ? key_handler::KeyEventKind::repeat
                                           : type == QEvent::KeyPress ? key_handler::KeyEventKind::down
                                                                      : key_handler::KeyEventKind::up;
    key_handler::onKeyEvent(*scope_, kind, key->key(), hooks_, focusIsTextField());
    return false;
}
