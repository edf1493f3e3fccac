/*
 * Shows a small label beside the pointer during a drag, saying whether a drop would move, copy or
 * be refused, and into which folder. runDrag() creates the label and blocks in QDrag::exec() while
 * a timer keeps it at the pointer. The target comes from dragTargetProvider; the Ctrl state comes
 * from ctrlKeyDownProvider and the keyboard until takeControlKey() is first called, and from that
 * call's callers afterwards. These inputs are compared with the stored values, and rebuild() runs
 * only when one differs, so a timer tick normally just moves the window.
 */
#include "view/explorer/drag_feedback.h"

#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "base/state_scope.h"
#include "controller/key_handler.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/drag_target_provider.h"
#include "l10n/app_localizations.h"
#include "util/explorer_common.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"
#include "view/components/drawn_icon.h"
#include "view/components/font_util.h"
#include "view/explorer/explorer_icons.h"

namespace {
constexpr int kDragIconSize = 18;
// The QPointer becomes null by itself when the label is deleted, so current() returns null after a
// drag without anyone resetting it.
QPointer<DragFeedback>& currentLabel() {
    static QPointer<DragFeedback> label;
    return label;
}

// Draws a red disc with a white exclamation mark. Positions scale with the size while the stroke
// widths are fixed: at 18, the disc is 16 wide, the bar runs from y 4.32 to 10.44, and the dot is
// centred at y 12.96.
QPixmap errorIcon(int size) {
    return drawn_icon::paint(size, 2, [size](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD3, 0x2F, 0x2F));
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(size / 2.0 - 1.2, size * 0.24, 2.4, size * 0.34), 1, 1);
        p.drawEllipse(QPointF(size / 2.0, size * 0.72), 1.4, 1.4);
    });
}
}  // namespace

// The window has no parent, takes no input and never takes the focus, so it cannot intercept the
// drag or deactivate the window the drag came from.
DragFeedback::DragFeedback(StateScope* scope, FileItemRef item, FileItemRef initialTarget, bool initialControlKeyPressed)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
      scope_(scope),
      item_(std::move(item)),
      dragTarget_(std::move(initialTarget)),
      isControlKeyPressed_(initialControlKeyPressed) {
    setObjectName(QStringLiteral("dragFeedback"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont f = font();
    f.setFamily(font_util::getFontFamilyForLocale(QLocale(AppLocalizations::of(this).localeName)));
    setFont(f);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 10, 4);
    layout->setSpacing(6);
    icon_ = new QLabel;
    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("dragFeedbackText"));
    folderIcon_ = new QLabel;
    folder_ = new QLabel;
    folder_->setObjectName(QStringLiteral("dragFeedbackFolder"));
    // The text is black whatever the theme, because paintEvent() always draws a light grey
    // background.
    for (QLabel* l : {text_, folder_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(pal);
    }
    layout->addWidget(icon_);
    layout->addWidget(text_);
    layout->addWidget(folderIcon_);
    layout->addWidget(folder_);
    follower_ = new QTimer(this);
    // About 60 moves a second.
    follower_->setInterval(16);
    connect(follower_, &QTimer::timeout, this, &DragFeedback::follow);
    // Without a scope there are no providers to listen to: the target stays the initial one and
    // follow() reads Ctrl from the keyboard alone.
    if (scope_) {
        connect(scope_->read(dragTargetProvider), &NotifierBase::stateChanged, this, &DragFeedback::refresh);
        connect(scope_->read(ctrlKeyDownProvider), &NotifierBase::stateChanged, this, &DragFeedback::refresh);
    }
    rebuild();
}

// False also stands for a missing target or item, so callers that must tell "copy" from "cannot
// drop" look at dragTarget_ first, as actionText() does.
bool DragFeedback::moves() const {
    if (!dragTarget_ || !item_) return false;
    return explorer_common::dropMoves(*item_, *dragTarget_, isControlKeyPressed_);
}

QString DragFeedback::actionText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    if (!dragTarget_) return l.cannotDropHere();
    return moves() ? l.moveTo() : l.copyTo();
}

QString DragFeedback::folderLabel() const {
    if (!dragTarget_) return {};
    // Name stands in only for an absent DisplayName. If the chosen text is empty, Remote is used
    // instead, so a folder with an empty name and the remote "gdrive" is shown as "gdrive".
    QString label = dragTarget_->DisplayName.value_or(dragTarget_->Name);
    if (label.isEmpty()) label = dragTarget_->Remote.value_or(dragTarget_->Name);
    return visible_name::of(label);
}

void DragFeedback::refresh() {
    if (!scope_) return;
    bool changed = false;
    // Once drag events supply the key, the provider's value is ignored here; otherwise a target
    // change could bring back an outdated Ctrl state.
    const bool ctrl = keyFromDragEvents_ ? isControlKeyPressed_ : scope_->read(ctrlKeyDownProvider)->state();
    if (ctrl != isControlKeyPressed_) {
        isControlKeyPressed_ = ctrl;
        changed = true;
    }
    const FileItemRef target = scope_->read(dragTargetProvider)->state();
    if (target != dragTarget_) {
        dragTarget_ = target;
        changed = true;
    }
    // One rebuild covers both changes when the key and the target differ together.
    if (changed) rebuild();
}

void DragFeedback::takeControlKey(bool held) {
    // Set before the early return, so that the keyboard is no longer polled even when the first
    // report matches the current state.
    keyFromDragEvents_ = true;
    if (held == isControlKeyPressed_) return;
    isControlKeyPressed_ = held;
    rebuild();
}

void DragFeedback::rebuild() {
    const bool has = dragTarget_ != nullptr;
    // Three looks are possible: the error icon without a target, an arrow for a move and a plus
    // for a copy.
    if (!has) icon_->setPixmap(errorIcon(kDragIconSize));
    else
        icon_->setPixmap(explorer_icons::pixmap(moves() ? explorer_icons::Glyph::arrowForward : explorer_icons::Glyph::add,
                                                kDragIconSize, Qt::black));
    text_->setText(actionText());
    folderIcon_->setVisible(has);
    folder_->setVisible(has);
    if (has) {
        folderIcon_->setPixmap(explorer_icons::pixmap(explorer_icons::Glyph::folder, kDragIconSize,
                                                      QColor::fromRgba(explorer_common::kFolderIconColor)));
        folder_->setText(folderLabel());
    }
    // The texts differ in length and the folder part may be hidden, so the window is fitted to its
    // contents again each time.
    adjustSize();
    if (const auto& rebuilt = rebuiltForTests()) rebuilt(*this);
}

void DragFeedback::follow() {
    // Until a drop place reports the drag's own modifiers, the keyboard is asked as well (the key handler may
    // not see the keys while the platform runs the drag).
    if (!keyFromDragEvents_) {
        // Ctrl counts as held if either source says so.
        const bool ctrl = (scope_ && scope_->read(ctrlKeyDownProvider)->state()) ||
                          (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
        if (ctrl != isControlKeyPressed_) {
            isControlKeyPressed_ = ctrl;
            rebuild();
        }
    }
    // Just below and right of the pointer, so that the drop places under the pointer stay reachable.
    move(QCursor::pos() + QPoint(14, 14));
}

// The translucent window leaves the corners outside the rounded shape see-through. The half-pixel
// inset keeps the smoothed edge inside the widget.
void DragFeedback::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0, 215));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

DragFeedback* DragFeedback::current() { return currentLabel(); }

std::function<void(const DragFeedback&)>& DragFeedback::rebuiltForTests() {
    static std::function<void(const DragFeedback&)> rebuilt;
    return rebuilt;
}

// Blocks until the drag ends and returns the action that was carried out. The label belongs to
// this call, which also disposes of it.
Qt::DropAction DragFeedback::runDrag(QDrag* drag, StateScope* scope, FileItemRef item, FileItemRef initialTarget,
                                     bool initialControlKeyPressed) {
    auto* label = new DragFeedback(scope, std::move(item), std::move(initialTarget), initialControlKeyPressed);
    currentLabel() = label;
    // The platform's own drag image is replaced by the label.
    QPixmap none(1, 1);
    none.fill(Qt::transparent);
    drag->setPixmap(none);
    // Placed once before it is shown, so that it does not first appear away from the pointer; the
    // timer takes over from there.
    label->follow();
    label->show();
    label->follower_->start();
    // exec() processes events while it waits, so the scope may be destroyed before it returns.
    QPointer<StateScope> scopeGuard(scope);
    const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction);
    label->deleteLater();
    // The drag loop took the key events: the Ctrl and Shift states are brought back to the real keys.
    if (scopeGuard) {
        const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        key_handler::takeRealModifiers(*scopeGuard, held & Qt::ControlModifier, held & Qt::ShiftModifier);
    }
    return result;
}
