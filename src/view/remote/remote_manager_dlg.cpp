/*
 * Shows the remotes as a three-column grid of cards, followed by a tile that opens the wizard for
 * a new one. The grid is drawn from the list that FetchRemoteList holds, and it is rebuilt whole
 * whenever that list changes to a state other than loading. A change made on a card therefore only
 * starts a reload, while the wizard's callback redraws at once from the list as it stands. Device
 * discovery decides only whether the NAS button is visible. That button leads through
 * offerNetworkStorage, which works on any widget, to the same wizard with its fields prefilled.
 */
#include "view/remote/remote_manager_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/task.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/settings_controller.h"
#include "l10n/app_localizations.h"
#include "util/synology_discovery_service.h"
#include "util/ui/dlg_util.h"
#include "view/components/app_theme.h"
#include "view/components/dialog_frame.h"
#include "view/remote/remote_config_dlg.h"
#include "view/remote/remote_panel.h"
#include "view/remote/synology_nas_dlg.h"

namespace {
constexpr int kCardColumns = 3;
// Minimum height in pixels, shared by the cards and the tile so that a row holding both stays
// even.
constexpr int kCardHeight = 330;

// The tile that creates a remote: a rounded frame with a large plus sign, tinted under the pointer.
class NewRemoteTile : public QWidget {
public:
    explicit NewRemoteTile(std::function<void()> onTap) : onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("newRemoteTile"));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(kCardHeight);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Qt sends the release to the widget that was pressed, even when the pointer has left it,
        // so the rect check lets the user cancel by dragging off the tile.
        if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && onTap_) onTap_();
    }
    // paintEvent picks the tint from underMouse(), so entering and leaving must each ask for a
    // repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override {
        const AppTheme& t = app_theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(app_theme::withAlpha(t.colors.primary, 100));
            p.drawRoundedRect(box, 10, 10);
        }
        p.setPen(QPen(t.colors.divider, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 10, 10);
        p.setPen(t.colors.divider);
        QFont f = font();
        f.setPixelSize(70);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+"));
    }

private:
    std::function<void()> onTap_;
};

// A full card in its frame.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* card) {
        auto* l = new QVBoxLayout(this);
        // Leaves the outermost pixel free, otherwise the card would cover the border painted below
        // it.
        l->setContentsMargins(1, 1, 1, 1);
        l->addWidget(card);
        setMinimumHeight(kCardHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(app_theme::current().colors.divider, 1));
        p.setBrush(app_theme::current().colors.surfaceBright);
        // The half-pixel inset centres the one-pixel pen on whole pixels and keeps the line inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};
}  // namespace

RemoteManagerDialog* RemoteManagerDialog::show(QWidget* context) {
    auto* dialog = new RemoteManagerDialog;
    // The dialog and context are parameters, not captures: a coroutine copies its parameters into
    // its own frame, while captures would die with the lambda when show returns.
    auto run = [](RemoteManagerDialog* d, QWidget* c) -> QCoro::Task<void> { co_await dlg_util::present(d, c, true); };
    task::startDetached(run(dialog, context), "remote manager");
    // The constructor has already filled the grid from the list known so far; the end of this load
    // replaces it.
    task::startDetached(FetchRemoteList::instance().fetchAllRemoteDetails(), "remote list reload");
    return dialog;
}

RemoteManagerDialog::RemoteManagerDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("remoteManagerDialog"));
    dialog_frame::makeFrameless(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);

    nasButton_ = new QPushButton(QStringLiteral("＋ ") + l10n.detectedSynologyNas());
    nasButton_->setObjectName(QStringLiteral("detectedNasButton"));
    connect(nasButton_, &QPushButton::clicked, this, [this] { task::startDetached(addDetectedNas(), "NAS remote"); });
    auto* reload = new QToolButton;
    reload->setObjectName(QStringLiteral("refreshButton"));
    reload->setText(QStringLiteral("⟳"));
    reload->setAutoRaise(true);
    connect(reload, &QToolButton::clicked, this, [this] { task::startDetached(refresh(), "remote list reload"); });
    auto* layout = dialog_frame::titledColumn(this, new QLabel(l10n.remoteManager()), {nasButton_, reload});

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    gridHost_ = new QWidget;
    grid_ = new QGridLayout(gridHost_);
    grid_->setSpacing(12);
    grid_->setAlignment(Qt::AlignTop);
    scroll->setWidget(gridHost_);
    layout->addWidget(scroll, 1);

    // The old cards stay in place while a load runs. Passing the dialog as context object ends the
    // connection when the dialog is destroyed.
    connect(&FetchRemoteList::instance(), &FetchRemoteList::stateChanged, this, [this] {
        if (FetchRemoteList::instance().state() != RemoteListState::loading) rebuildGrid();
    });
    connect(&SynologyDiscoveryService::instance(), &SynologyDiscoveryService::devicesChanged, this,
            [this] { updateNasButton(); });
    // The signals report only later changes, so the present state has to be drawn once here.
    rebuildGrid();
    updateNasButton();
    resize(800, 800);
}

void RemoteManagerDialog::updateNasButton() {
    nasButton_->setVisible(!SynologyDiscoveryService::instance().discoveredDevices().isEmpty());
}

void RemoteManagerDialog::rebuildGrid() {
    // takeAt hands over the layout item but not its widget, so both are disposed of separately.
    // The widget goes through deleteLater because a rebuild may be reached from a handler of the
    // very card being removed.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    cards_.clear();
    const QList<RemoteItemRef> remotes = FetchRemoteList::instance().remoteItemList();
    int at = 0;
    // The cards keep copies of the callback, which may run after the dialog is gone.
    QPointer<RemoteManagerDialog> self(this);
    // A change made through a card: the list is loaded again, since a load that was already running when the
    // change was saved reports the remotes as they were before it; the grid follows the list.
    auto redraw = [self] {
        if (self) task::startDetached(FetchRemoteList::instance().fetchAllRemoteDetails(), "remote list reload");
    };
    for (const RemoteItemRef& remote : remotes) {
        auto* card = new RemotePanel(remote, redraw, false, 0);
        cards_ << card;
        // Fills row by row: index 4 lands in row 1, column 1.
        grid_->addWidget(new CardFrame(card), at / kCardColumns, at % kCardColumns);
        ++at;
    }
    // The tile takes the next free cell: row 0, column 0 without remotes, row 1, column 0 with
    // three.
    grid_->addWidget(new NewRemoteTile([this] { openNewRemote(); }), at / kCardColumns, at % kCardColumns);
    // Equal stretch keeps each column at a third of the width, even when a single remote leaves
    // the last one empty.
    for (int c = 0; c < kCardColumns; ++c) grid_->setColumnStretch(c, 1);
}

void RemoteManagerDialog::openNewRemote() {
    QPointer<RemoteManagerDialog> self(this);
    // The wizard may outlive this dialog, hence the guarded pointer in its callback.
    RemoteConfigDialog::show(this, AppLocalizations::of(this).newRemote(), {.onNewRemoteAdded = [self] {
                                 if (self) self->rebuildGrid();
                             }});
}

QCoro::Task<void> RemoteManagerDialog::refresh() {
    // The grid follows the list's end of loading, and its new cards ask for their usage.
    co_await FetchRemoteList::instance().fetchAllRemoteDetails();
}

QCoro::Task<void> RemoteManagerDialog::addDetectedNas() {
    QPointer<RemoteManagerDialog> self(this);
    auto redraw = [self] {
        if (self) self->rebuildGrid();
    };
    co_await remote_views::offerNetworkStorage(this, redraw);
}

namespace remote_views {
QCoro::Task<void> offerNetworkStorage(QWidget* context, std::function<void()> onAdded) {
    // The context may be destroyed while the choice is awaited; the wizard then opens on the
    // scaffold context.
    QPointer<QWidget> guard(context);
    const std::optional<SynologyNasChoice> choice = co_await synology_nas_dlg::showSynologyNASDialog(context);
    // Without a choice, neither the setting nor the wizard is touched.
    if (!choice) co_return;
    // The flag is inverted: a ticked "disable" stores false. It is stored before the wizard opens,
    // so it holds even if the wizard is abandoned.
    if (SettingsController* settings = SettingsController::instanceIfMade())
        settings->updateAutoDetectSynologyNAS(!choice->disableAutoDetection);
    RemoteConfigDialog::show(guard ? guard.data() : dlg_util::scaffoldContext(),
                             AppLocalizations::of(nullptr).newRemote(),
                             {.onNewRemoteAdded = std::move(onAdded),
                              .synologyDevice = choice->device,
                              .synologyConnectionMethod = choice->connectionMethod});
}
}  // namespace remote_views
