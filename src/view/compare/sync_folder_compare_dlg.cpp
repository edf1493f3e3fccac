/*
 * Drives the folder comparison window: it builds the controls, lists the compared rows and turns
 * clicks, keys and state changes into work. A CompareRun holds the two sides and the rows, a
 * CompareActions carries out copies and deletions, and their signals return through wireRun().
 * Nearly all that the window shows is then set by refresh(), which ends in buildStatusInfo(). The
 * selection is kept as row uids, not list positions, so it stays right while rows arrive or
 * filters hide some. Once shutDown() has run, refreshes return at once, and coroutines that go on
 * working after a wait check for it first.
 */
#include "view/compare/sync_folder_compare_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "base/task.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/compare_delete_item_provider.h"
#include "controller/provider/compare_retrieving_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "model/remote_item.h"
#include "util/explorer_common.h"
#include "util/file_size_formatter.h"
#include "util/rclone_path.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "view/compare/compare_marks.h"
#include "view/compare/compare_result_view.h"
#include "view/compare/filter_settings_dlg.h"
#include "view/components/app_theme.h"
#include "view/components/custom_dialog.h"
#include "view/components/dialog_frame.h"
#include "view/components/preferred_size_box.h"
#include "view/components/sideways_scroll.h"
#include "view/components/usage_event.h"

namespace {

// Reads one switch of the settings state through a member pointer. While no settings controller
// exists the fallback counts; the callers here pass true, so the completion message and the delete
// question appear by default.
bool settingOn(bool SettingsState::*field, bool fallback) {
    SettingsController* c = SettingsController::instanceIfMade();
    return c ? c->state().*field : fallback;
}
}  // namespace

// ---- opening ------------------------------------------------------------------------------------------------

SyncFolderCompareDlg::FolderPicker& SyncFolderCompareDlg::folderPicker() {
    // One picker shared by all comparison dialogs, handed out by reference so that a host can
    // assign it. While it is empty, refresh() hides both folder buttons and pickFolder() does
    // nothing.
    static FolderPicker picker;
    return picker;
}

// The top-level window of `context` becomes the parent; a null context gives a dialog without one.
// Presenting runs as a detached task, so the caller gets the dialog back without waiting for it to
// be closed.
SyncFolderCompareDlg* SyncFolderCompareDlg::show(QWidget* context, QString leftPath, QString leftRemoteName,
                                                 QString rightPath, QString rightRemoteName) {
    auto* dialog = new SyncFolderCompareDlg(context ? context->window() : nullptr, std::move(leftPath),
                                            std::move(leftRemoteName), std::move(rightPath),
                                            std::move(rightRemoteName));
    task::startDetached(dlg_util::present(dialog, context, false), "the comparison dialog");
    return dialog;
}

// The order of the steps counts: the run takes the normalised sides, the actions take the run, and
// the handlers made in buildUi() and wireRun() use both. Only then can refresh() be called, since
// it reads the run and writes to the widgets.
SyncFolderCompareDlg::SyncFolderCompareDlg(QWidget* parent, QString leftPath, QString leftRemoteName,
                                           QString rightPath, QString rightRemoteName, StateScope* scope)
    : QDialog(parent),
      leftRemoteName_(std::move(leftRemoteName)),
      leftPath_(std::move(leftPath)),
      rightRemoteName_(std::move(rightRemoteName)),
      rightPath_(std::move(rightPath)),
      scope_(scope ? scope : root_state::rootStateRef()) {
    setObjectName(QStringLiteral("SyncFolderCompareDlg"));
    // It draws its own title row and close button: no second frame from the window manager.
    dialog_frame::makeFrameless(this);
    setModal(true);
    // The two sides, each remote without one trailing ":".
    CompareSides sides;
    if (!leftRemoteName_.isEmpty()) sides.leftRemote = rclone_path::deleteColonInString(leftRemoteName_);
    // An empty right name means the same remote as the left: "abc:" and "" give "abc" for both
    // sides. With both names empty neither side has a remote.
    sides.rightRemote = rightRemoteName_.isEmpty()
                            ? sides.leftRemote
                            : std::optional<QString>(rclone_path::deleteColonInString(rightRemoteName_));
    sides.leftPath = CompareSides::keptPath(leftPath_);
    sides.rightPath = CompareSides::keptPath(rightPath_);
    run_ = new CompareRun(std::move(sides), scope_, this);
    actions_ = new CompareActions(run_, scope_, this);
    buildUi();
    wireRun();
    // Animates the dots while copies are being prepared: the count goes 0, 1, 2, 3 and back to 0,
    // one step a second. The timer runs until shutDown(); in any transfer state but `start` a tick
    // does nothing.
    preparingCopyTimer_ = new QTimer(this);
    preparingCopyTimer_->setInterval(1000);
    connect(preparingCopyTimer_, &QTimer::timeout, this, [this] {
        if (actions_->transferState != TransferState::start) return;
        actions_->preparingDots = (actions_->preparingDots + 1) % 4;
        buildStatusInfo();
    });
    preparingCopyTimer_->start();

    if (scope_) {
        connect(scope_->read(transferItemsProvider), &NotifierBase::stateChanged, this, [this] { buildStatusInfo(); });
        connect(scope_->read(compareRetrievingProvider), &NotifierBase::stateChanged, this, [this] { refresh(); });
        // Every change of the deletion state is looked at twice: once to open or close the
        // progress dialog, once to take over deletions that have ended.
        connect(scope_->read(compareDeleteItemProvider), &NotifierBase::stateChanged, this, [this] {
            checkAndShowDeleteLoadingDialog();
            applyFinishedDeletions();
        });
    }
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, [this] {
        list_->viewport()->update();
        forgetShownLooks();
        refresh();
    });
    // The first run starts once the dialog has been drawn, unless a side is a remote's top or the local disk's
    // root: such a walk can cover a whole disk, so it waits for the user's Compare.
    if (!run_->sides.leftPath.isEmpty() && !run_->sides.rightPath.isEmpty())
        QTimer::singleShot(0, this, [this] { task::startDetached(startComparison(), "a comparison run"); });
    refresh();
}

SyncFolderCompareDlg::~SyncFolderCompareDlg() {
    // Does nothing when closeEvent() has already run it; it is needed here for a dialog that is
    // destroyed without having been closed.
    shutDown();
    // The list and its model read the run's rows: they go first, while the rows still exist.
    delete list_;
    // Cleared because the model outlives the list for a moment, and its belowView callback tests
    // this pointer before it reads the scroll bar.
    list_ = nullptr;
    delete model_;
    model_ = nullptr;
}

// Cuts the window off from everything that could still call it, and may be called more than once.
// The flag is set before the run is closed, so that a signal arriving in between finds refresh()
// and buildStatusInfo() already returning early. Copies are not cancelled here; askToStop() does
// that before it closes the window.
void SyncFolderCompareDlg::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    run_->close();
    if (preparingCopyTimer_) preparingCopyTimer_->stop();
    if (scrollAnimation_) scrollAnimation_->stop();
    // Nothing that the run, the queues or the engine report later reaches this window any more.
    run_->disconnect(this);
    actions_->disconnect(this);
    if (scope_) {
        // The providers belong to the state scope and not to this window, so their connections are
        // taken off by hand here instead of staying until the dialog is destroyed.
        scope_->read(transferItemsProvider)->disconnect(this);
        scope_->read(compareRetrievingProvider)->disconnect(this);
        scope_->read(compareDeleteItemProvider)->disconnect(this);
        scope_->read(compareDeleteItemProvider)->forgetOwner(actions_->owner());
    }
    app_theme::notifier()->disconnect(this);
}

QWidget* SyncFolderCompareDlg::findChildByName(const QString& name) const { return findChild<QWidget*>(name); }

void SyncFolderCompareDlg::wireRun() {
    // A new run brings new rows, so neither the selection nor the anchor for Shift clicks may
    // carry over from the old ones.
    connect(run_, &CompareRun::started, this, [this] {
        selectedUids.clear();
        lastSelectedUid.reset();
    });
    connect(run_, &CompareRun::rowsReset, this, [this] {
        model_->reset();
        emit rowsChanged();
    });
    // The progress and the summaries follow through the refresh after each batch (see below).
    connect(run_, &CompareRun::rowsAppended, this, [this](int first, int last) {
        model_->appended(first, last);
        emit rowsChanged();
    });
    // While rows arrive (a change per listed folder) the window is brought up to date at once and then at most
    // ten times a second.
    auto* refreshSoon = new QTimer(this);
    refreshSoon->setSingleShot(true);
    refreshSoon->setInterval(100);
    // Both lambdas below read and write this flag after wireRun() has returned, so it lives on the
    // heap and goes with the last of them.
    auto refreshDue = std::make_shared<bool>(false);
    connect(refreshSoon, &QTimer::timeout, this, [this, refreshSoon, refreshDue] {
        if (!*refreshDue) return;
        *refreshDue = false;
        refresh();
        refreshSoon->start();
    });
    connect(run_, &CompareRun::changed, this, [this, refreshSoon, refreshDue] {
        if (run_->isComparing && refreshSoon->isActive()) {
            *refreshDue = true;
            return;
        }
        *refreshDue = false;
        // The end of a run is never held back: with isComparing false the test above fails, so the
        // model is flushed, the window refreshed and the timer stopped at once. Otherwise the last
        // rows and the final figures could wait for a tick.
        if (!run_->isComparing) model_->flush();
        refresh();
        if (run_->isComparing) refreshSoon->start();
        else refreshSoon->stop();
    });
    connect(run_, &CompareRun::cannotStart, this, [this](const QString& title, const QString& message) {
        dlg_util::showAlertDialog(this, title, message, AppLocalizations::of(this).ok());
    });
    connect(run_, &CompareRun::comparisonFinished, this, [this] {
        model_->flush();
        emit comparisonFinished();
        showComparisonCompletedMessage();
    });
    connect(actions_, &CompareActions::copiesEnded, this, [this] {
        selectedUids.clear();
        lastSelectedUid.reset();
    });
    connect(actions_, &CompareActions::finished, this, [this] { refresh(); });
}

// ---- layout -------------------------------------------------------------------------------------------------
void SyncFolderCompareDlg::buildUi() {
    // Creates the controls once, from top to bottom. Labels whose text depends on the run stay
    // empty here, and refresh() fills them, so anything that changes later belongs there and not
    // in this method. Object names are set on the controls that are looked up by name, such as the
    // path bar in refresh().
    const AppLocalizations& l = AppLocalizations::of(this);
    setWindowTitle(l.compare());
    auto* body = new QWidget;
    PreferredSizeBox::fill(this, body, QSize(1280, 760), QSize(640, 420));
    auto* root = new QVBoxLayout(body);
    root->setContentsMargins(12, 8, 12, 8);
    root->setSpacing(0);

    // Title.
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(l.compare());
    QFont tf = title->font();
    tf.setPointSize(tf.pointSize() + 4);
    tf.setBold(true);
    title->setFont(tf);
    auto* closeButton = new QToolButton;
    closeButton->setObjectName(QStringLiteral("compareClose"));
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setAutoRaise(true);
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(closeButton);
    root->addLayout(titleRow);

    // Top bar.
    auto* top = new QWidget;
    top->setFixedHeight(40);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    useHashesBox_ = new QCheckBox(l.useHashesForComparison());
    useHashesBox_->setObjectName(QStringLiteral("useHashes"));
    // The choice is only stored in the run; ticking the box starts no new comparison.
    connect(useHashesBox_, &QCheckBox::toggled, this, [this](bool on) { run_->useHashes = on; });
    progressLabel_ = new QLabel;
    progressLabel_->setObjectName(QStringLiteral("compareProgress"));
    QFont bold = progressLabel_->font();
    bold.setBold(true);
    progressLabel_->setFont(bold);
    busy_ = new QProgressBar;
    // An equal minimum and maximum turn a QProgressBar into a busy indicator without a percentage.
    busy_->setRange(0, 0);
    busy_->setFixedSize(60, 8);
    busy_->setTextVisible(false);
    reloadButton_ = new QPushButton;
    reloadButton_->setObjectName(QStringLiteral("compareReload"));
    reloadButton_->setCursor(Qt::PointingHandCursor);
    // One button with two roles: it stops a running comparison and otherwise starts one. During
    // copies it does nothing, since a new run would replace the rows that are being copied.
    connect(reloadButton_, &QPushButton::clicked, this, [this] {
        if (run_->isComparing) {
            stopComparison();
            return;
        }
        if (copyRunActive()) return;
        usage_event::log("click_start_comparison");
        // Going back to `none` takes the panel of a finished copy off the status line, and
        // clearing isChanged takes the highlight off this button at the next refresh().
        actions_->transferState = TransferState::none;
        actions_->isChanged = false;
        task::startDetached(startComparison(), "a comparison run");
    });
    topRow->addWidget(useHashesBox_);
    topRow->addStretch();
    topRow->addWidget(progressLabel_);
    topRow->addWidget(busy_);
    topRow->addWidget(reloadButton_);
    root->addWidget(top);

    // Path bar.
    auto* pathBar = new QWidget;
    pathBar->setObjectName(QStringLiteral("comparePathBar"));
    pathBar->setFixedHeight(40);
    pathBar->setAutoFillBackground(true);
    auto* pathRow = new QHBoxLayout(pathBar);
    pathRow->setContentsMargins(8, 0, 8, 0);
    // Builds one half of the path bar and stores its widgets in the matching PathSide. Widgets
    // appear in the order they are added, so the left half must be made first, then the divider,
    // then the right half.
    auto makeSide = [&](bool left) {
        auto* icon = new QLabel;
        icon->setFixedSize(20, 20);
        auto* label = new QLabel;
        label->setObjectName(left ? QStringLiteral("leftPath") : QStringLiteral("rightPath"));
        label->setMinimumWidth(50);
        // With the Ignored policy a long path does not widen the window; the label takes the room
        // that is left, though never less than 50 pixels. The full text is in the tool tip that
        // refresh() sets.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* pick = compare_marks::toolButton(compare_marks::icon(compare_marks::Mark::folder, 20), 28);
        pick->setObjectName(left ? QStringLiteral("leftPick") : QStringLiteral("rightPick"));
        connect(pick, &QToolButton::clicked, this, [this, left] { pickFolder(left); });
        pathRow->addWidget(icon);
        pathRow->addWidget(label, 1);
        pathRow->addWidget(pick);
        (left ? leftSide_ : rightSide_) = PathSide{icon, label, pick};
    };
    makeSide(true);
    pathRow->addWidget(compare_marks::vDivider(Qt::white));
    makeSide(false);
    root->addWidget(pathBar);
    root->addWidget(compare_marks::hDivider());

    // Toolbar.
    auto* toolbar = new QWidget;
    toolbar->setFixedHeight(44);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    tools->addWidget(new QLabel(l.display() + QLatin1Char(':')));
    using compare_marks::Mark;
    // The index into these three arrays is also the flag number given to setDisplayFlag(), and
    // refresh() lists the run's flags in the same order. Index 2, for instance, is the "equal"
    // filter in all of them, so a new filter has to go in at the same place everywhere.
    const Mark displayMarks[5] = {Mark::arrowRightCopy, Mark::arrowLeftCopy, Mark::equal, Mark::equalNot,
                                  Mark::anyError};
    const char* const displayEvents[5] = {"click_toggle_copy_to_right", "click_toggle_copy_to_left",
                                          "click_toggle_equal", "click_toggle_not_equal", "click_toggle_show_error"};
    const char* const displayNames[5] = {"toggleCopyToRight", "toggleCopyToLeft", "toggleEqual", "toggleNotEqual",
                                         "toggleError"};
    for (int i = 0; i < 5; ++i) {
        QIcon icon;
        // One icon carries both pictures, for checked and unchecked, so the button swaps them by
        // itself when refresh() or a click changes its state.
        icon.addPixmap(compare_marks::pixmap(displayMarks[i], 22, true), QIcon::Normal, QIcon::On);
        icon.addPixmap(compare_marks::pixmap(displayMarks[i], 22, false), QIcon::Normal, QIcon::Off);
        auto* b = compare_marks::toolButton(icon, 30);
        b->setCheckable(true);
        b->setObjectName(QString::fromLatin1(displayNames[i]));
        const char* event = displayEvents[i];
        // Connected to clicked and not to toggled: refresh() calls setChecked(), which emits
        // toggled but not clicked, so bringing the button up to date does not set the filter
        // again. The captured event name points to a string literal and stays valid after the
        // array is gone.
        connect(b, &QToolButton::clicked, this, [this, i, event](bool on) {
            usage_event::log(event);
            setDisplayFlag(i, on);
        });
        displayButtons_.append(b);
        tools->addWidget(b);
    }
    tools->addSpacing(4);
    tools->addWidget(compare_marks::vDivider());
    tools->addSpacing(4);
    tools->addWidget(new QLabel(l.navigate() + QLatin1Char(':')));
    lowerButton_ = compare_marks::toolButton(compare_marks::icon(Mark::folderLower, 24), 30, l.lowerFolder());
    lowerButton_->setObjectName(QStringLiteral("lowerFolder"));
    upperButton_ = compare_marks::toolButton(compare_marks::icon(Mark::folderUpper, 24), 30, l.upperFolder());
    upperButton_->setObjectName(QStringLiteral("upperFolder"));
    connect(lowerButton_, &QToolButton::clicked, this, [this] { navigateLowerFolder(); });
    connect(upperButton_, &QToolButton::clicked, this, [this] { navigateUpperFolder(); });
    tools->addWidget(lowerButton_);
    tools->addWidget(upperButton_);
    tools->addStretch();

    auto framed = [](const QString& text, const QString& name) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(nullptr);
        return b;
    };
    deleteLeftButton_ = framed(QString(), QStringLiteral("deleteLeft"));
    deleteLeftButton_->setIcon(compare_marks::icon(Mark::deleteMark, 20));
    copyRightButton_ = framed(l.copy() + QStringLiteral("  →"), QStringLiteral("copyRight"));
    filterButton_ = compare_marks::toolButton(compare_marks::icon(Mark::filter, 22), 28, l.filter());
    filterButton_->setObjectName(QStringLiteral("compareFilter"));
    copyLeftButton_ = framed(QStringLiteral("←  ") + l.copy(), QStringLiteral("copyLeft"));
    deleteRightButton_ = framed(QString(), QStringLiteral("deleteRight"));
    deleteRightButton_->setIcon(compare_marks::icon(Mark::deleteMark, 20));
    connect(deleteLeftButton_, &QPushButton::clicked, this,
            [this] { task::startDetached(deleteLeftSide(), "deleting on the left"); });
    connect(copyRightButton_, &QPushButton::clicked, this, [this] { copyToRight(); });
    connect(filterButton_, &QToolButton::clicked, this, [this] { openFilterSettings(); });
    connect(copyLeftButton_, &QPushButton::clicked, this, [this] { copyToLeft(); });
    connect(deleteRightButton_, &QPushButton::clicked, this,
            [this] { task::startDetached(deleteRightSide(), "deleting on the right"); });
    // The filter lets eventFilter() see the pointer enter and leave. The filter button is in this
    // list because the loop also adds the five buttons to the toolbar in order; eventFilter()
    // leaves the operation alone for it.
    for (QWidget* w : {static_cast<QWidget*>(deleteLeftButton_), static_cast<QWidget*>(copyRightButton_),
                       static_cast<QWidget*>(filterButton_), static_cast<QWidget*>(copyLeftButton_),
                       static_cast<QWidget*>(deleteRightButton_)}) {
        w->installEventFilter(this);
        tools->addWidget(w);
    }
    tools->addStretch();

    auto* findLabel = new QLabel(l.findFolderMajorChange());
    findLabel->setToolTip(l.findFolderMajorChange());
    findLabel->setMaximumWidth(190);
    tools->addWidget(findLabel);
    countButton_ = new QToolButton;
    countButton_->setText(l.count());
    countButton_->setCheckable(true);
    countButton_->setChecked(true);
    countButton_->setObjectName(QStringLiteral("modeCount"));
    sizeButton_ = new QToolButton;
    sizeButton_->setText(l.size());
    sizeButton_->setCheckable(true);
    sizeButton_->setObjectName(QStringLiteral("modeSize"));
    auto* modes = new QButtonGroup(this);
    modes->addButton(countButton_);
    modes->addButton(sizeButton_);
    modes->setExclusive(true);
    // The mode is kept as a fixed word that modeList() compares with "Size"; it must stay
    // untranslated, unlike the button's text. Any other word means sorting by count.
    connect(countButton_, &QToolButton::clicked, this, [this] {
        findMode = QStringLiteral("Count");
        refresh();
    });
    connect(sizeButton_, &QToolButton::clicked, this, [this] {
        findMode = QStringLiteral("Size");
        refresh();
    });
    tools->addWidget(countButton_);
    tools->addWidget(sizeButton_);
    tools->addWidget(new QLabel(QStringLiteral(":")));
    const std::pair<Mark, QString> finds[2] = {{Mark::findSmallest, l.findTheFolderSmallest()},
                                               {Mark::findSmall, l.findTheFolderSmaller()}};
    for (const auto& [mark, tip] : finds) {
        auto* b = compare_marks::toolButton(compare_marks::icon(mark, 22), 28, tip);
        findButtons_.append(b);
        tools->addWidget(b);
    }
    auto* sliderBox = new QWidget;
    auto* sliderCol = new QVBoxLayout(sliderBox);
    sliderCol->setContentsMargins(0, 0, 0, 0);
    sliderCol->setSpacing(0);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("findSlider"));
    // The slider works in thousandths: position 250 stands for 0.25, and refresh() turns a stored
    // 0.25 back into 250.
    slider_->setRange(0, 1000);
    slider_->setFixedWidth(120);
    auto* labels = new QHBoxLayout;
    sliderLeftLabel_ = new QLabel(QStringLiteral("0%"));
    sliderRightLabel_ = new QLabel(QStringLiteral("0%"));
    QFont small = sliderLeftLabel_->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    sliderLeftLabel_->setFont(small);
    sliderRightLabel_->setFont(small);
    labels->addWidget(sliderLeftLabel_);
    labels->addStretch();
    labels->addWidget(sliderRightLabel_);
    sliderCol->addWidget(slider_);
    sliderCol->addLayout(labels);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        // refresh() moves the slider itself, which also emits valueChanged. Without this check
        // that would count as a drag, select another folder and start the next refresh.
        if (syncingSlider_) return;
        navigateFolderBySlider(v / 1000.0);
    });
    tools->addWidget(sliderBox);
    const std::pair<Mark, QString> finds2[2] = {{Mark::findLarge, l.findTheFolderLarger()},
                                                {Mark::findLargest, l.findTheFolderLargest()}};
    for (const auto& [mark, tip] : finds2) {
        auto* b = compare_marks::toolButton(compare_marks::icon(mark, 22), 28, tip);
        findButtons_.append(b);
        tools->addWidget(b);
    }
    // By now the list holds two buttons from before the slider and two from after it, in the order
    // smallest, smaller, larger, largest. The names and the connections below rely on those
    // positions.
    const char* const findNames[4] = {"findSmallest", "findSmaller", "findLarger", "findLargest"};
    for (int i = 0; i < 4; ++i) findButtons_[i]->setObjectName(QString::fromLatin1(findNames[i]));
    connect(findButtons_[0], &QToolButton::clicked, this, [this] { findSmallest(); });
    connect(findButtons_[1], &QToolButton::clicked, this, [this] { findSmaller(); });
    connect(findButtons_[2], &QToolButton::clicked, this, [this] { findLarger(); });
    connect(findButtons_[3], &QToolButton::clicked, this, [this] { findLargest(); });
    root->addWidget(new SidewaysScroll(toolbar));
    root->addWidget(compare_marks::hDivider());

    // Column headings.
    auto* headings = new QWidget;
    headings->setFixedHeight(22);
    auto* headRow = new QHBoxLayout(headings);
    headRow->setContentsMargins(6, 0, 20, 0);
    for (int side = 0; side < 2; ++side) {
        auto* name = new QLabel(l.name());
        auto* size = new QLabel(l.size());
        auto* date = new QLabel(l.dateModified());
        headRow->addWidget(name, 55);
        headRow->addWidget(size, 17);
        headRow->addWidget(date, 28);
        if (side == 0) headRow->addSpacing(35);
    }
    root->addWidget(headings);
    root->addWidget(compare_marks::hDivider());

    // The list.
    model_ = new CompareRowsModel(this);
    list_ = new CompareListView(this);
    list_->setObjectName(QStringLiteral("compareList"));
    list_->setModel(model_);
    list_->setItemDelegate(new CompareRowDelegate(this, list_));
    // Tells the model whether a row starts at or below the lower edge of the visible area: row
    // times row height against scroll position plus viewport height. The sums are done in 64 bits,
    // because a large row number times the height can exceed an int.
    model_->belowView = [this](int row) {
        return list_ && qint64(row) * CompareRowsModel::kRowHeight >=
                            qint64(list_->verticalScrollBar()->value()) + list_->viewport()->height();
    };
    root->addWidget(list_, 1);
    root->addSpacing(5);

    // Status line and transfer panel.
    statusStack_ = new QStackedWidget;
    statusStack_->setFixedHeight(30);
    auto* statusPage = new QWidget;
    auto* statusRow = new QHBoxLayout(statusPage);
    statusRow->setContentsMargins(0, 0, 0, 0);
    leftSummary_ = new QLabel;
    leftSummary_->setObjectName(QStringLiteral("leftSummary"));
    statusLabel_ = new QLabel;
    statusLabel_->setObjectName(QStringLiteral("statusText"));
    statusLabel_->setFont(bold);
    statusLabel_->setAlignment(Qt::AlignCenter);
    rightSummary_ = new QLabel;
    rightSummary_->setObjectName(QStringLiteral("rightSummary"));
    rightSummary_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRow->addWidget(leftSummary_, 1);
    statusRow->addWidget(statusLabel_, 1);
    statusRow->addWidget(rightSummary_, 1);
    auto* transferPage = new QWidget;
    transferPage->setObjectName(QStringLiteral("transferPanel"));
    auto* transferRow = new QHBoxLayout(transferPage);
    transferRow->setContentsMargins(0, 0, 0, 0);
    speedLabel_ = new QLabel;
    speedLabel_->setObjectName(QStringLiteral("transferSpeed"));
    transferStatusLabel_ = new QLabel;
    transferStatusLabel_->setObjectName(QStringLiteral("transferStatus"));
    transferStatusLabel_->setAlignment(Qt::AlignCenter);
    transferStatusLabel_->setFont(bold);
    transferProgressLabel_ = new QLabel;
    transferProgressLabel_->setObjectName(QStringLiteral("transferProgress"));
    transferBar_ = new QProgressBar;
    // Shows progress in thousandths: buildStatusInfo() turns a progress of 0.425 into 425.
    transferBar_->setRange(0, 1000);
    transferBar_->setFixedSize(100, 8);
    transferBar_->setTextVisible(false);
    cancelTransferButton_ = new QPushButton(l.cancel() + QStringLiteral("  ⊗"));
    cancelTransferButton_->setObjectName(QStringLiteral("cancelTransfer"));
    connect(cancelTransferButton_, &QPushButton::clicked, this, [this] {
        if (!run_->isComparing) showCancellationDialog();
    });
    // The speed and status texts change all through a copy; with their own width ignored they
    // share the free space evenly and do not push the bar and the button about.
    speedLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    transferStatusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    transferRow->addWidget(speedLabel_, 1);
    transferRow->addWidget(transferStatusLabel_, 1);
    transferRow->addWidget(transferProgressLabel_);
    transferRow->addSpacing(10);
    transferRow->addWidget(transferBar_);
    transferRow->addSpacing(10);
    transferRow->addWidget(cancelTransferButton_);
    // buildStatusInfo() switches by index, so the status page has to stay 0 and the transfer page
    // 1.
    statusStack_->addWidget(statusPage);
    statusStack_->addWidget(transferPage);
    root->addWidget(statusStack_);
    root->addSpacing(12);

    // A single animation serves all jumps; scrollToIndex() gives it new end points each time, and
    // each step simply sets the scroll bar.
    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(300);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { list_->verticalScrollBar()->setValue(v.toInt()); });
}

// While the pointer rests on a copy or delete button, selectedOperation names that operation, and
// the status line tells how many selected rows it would take and their size. Leaving the button
// sets it back to none, and during a comparison or copies entering counts as none too. The event
// is always passed on, so the buttons react as usual.
bool SyncFolderCompareDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        FileOperationType op = FileOperationType::none;
        if (event->type() == QEvent::Enter && !copyRunActive() && !run_->isComparing) {
            if (watched == deleteLeftButton_) op = FileOperationType::deleteLeftSide;
            if (watched == copyRightButton_) op = FileOperationType::copyToRight;
            if (watched == copyLeftButton_) op = FileOperationType::copyToLeft;
            if (watched == deleteRightButton_) op = FileOperationType::deleteRightSide;
        }
        if (watched != filterButton_ && op != selectedOperation) {
            selectedOperation = op;
            buildStatusInfo();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- refreshing the controls ----------------------------------------------------------------------------------

QString SyncFolderCompareDlg::progressLabelText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    const qint64 retrieved = run_->retrievedFileCount();
    const qint64 expected = run_->expectedFileCount();
    const qint64 excludedCount = run_->excludedCount;
    // The states are tried in order: not started, running, stopped, ended with figures that
    // differ, complete. A stopped run must be caught before the figures are compared, or 120 of
    // 150 would read as data retrieved and not as a comparison that was stopped.
    if (!run_->hasStarted()) return l.pressCompareToStart();
    if (run_->isComparing)
        return l.retrievingData() + QStringLiteral("... (%1 / %2)").arg(retrieved).arg(expected);
    if (run_->wasStopped()) return l.comparisonStoppedProgress(retrieved, expected);
    if (retrieved != expected) return l.dataRetrieved(retrieved, expected);
    if (excludedCount == 0) return l.allDataRetrieved(retrieved, expected);
    // The part about filtered rows is added only when something was excluded: 150 of 150 with 3
    // excluded gives the text for complete data, then ", 3 " and the word for filtered out.
    return l.allDataRetrieved(retrieved, expected) + QStringLiteral(", %1 ").arg(excludedCount) + l.filteredOut();
}

QString SyncFolderCompareDlg::leftSummaryText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    return l.nFolders(run_->leftFolderCount) + QStringLiteral(", ") + l.nFiles(run_->leftFileCount) +
           QStringLiteral(", ") + FileSizeFormatter::readableFileSize(run_->leftTotalSize);
}

QString SyncFolderCompareDlg::rightSummaryText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    return l.nFolders(run_->rightFolderCount) + QStringLiteral(", ") + l.nFiles(run_->rightFileCount) +
           QStringLiteral(", ") + FileSizeFormatter::readableFileSize(run_->rightTotalSize);
}

// Brings every control in line with the run and the actions. It keeps no record of what changed,
// so it can be called at any time and as often as needed; a handler changes the state first and
// then calls this.
void SyncFolderCompareDlg::refresh() {
    if (shutDown_) return;
    const bool isComparing = run_->isComparing;
    const bool isChanged = actions_->isChanged;
    const AppLocalizations& l = AppLocalizations::of(this);
    const ColorRoles& colors = app_theme::current().colors;
    const bool active = copyRunActive();
    // While rows arrive this runs ten times a second: a control is set again only where what it shows changed
    // (each new icon, style sheet or width lays the whole window out again).
    progressLabel_->setText(progressLabelText());
    // During a run the label only widens, so that the growing figures do not lay the window out each time.
    const int labelWidth = progressLabel_->sizeHint().width();
    if (!isComparing || labelWidth > progressLabel_->minimumWidth()) progressLabel_->setMinimumWidth(labelWidth);
    busy_->setVisible(isComparing);
    if (isComparing) {
        reloadButton_->setText(l.stop());
        if (shownReloadLook_ != QLatin1String("stop")) {
            shownReloadLook_ = QStringLiteral("stop");
            reloadButton_->setIcon(compare_marks::icon(compare_marks::Mark::stop, 16));
            reloadButton_->setStyleSheet(QStringLiteral("QPushButton { color: #E53935; padding: 4px 12px; }"));
        }
    } else {
        reloadButton_->setText(run_->hasStarted() ? l.reload() : l.compare());
        // When isChanged is set the button takes the theme's primary colour; otherwise it gets a
        // faint tint, alpha 51 of 255, which is 20 %. HexArgb keeps that alpha in the style sheet,
        // where a plain name() would drop it.
        const QColor bg = isChanged ? colors.primary : app_theme::withAlpha(colors.onSurface, 51);
        const QColor fg = isChanged ? colors.onPrimary : colors.onSurface;
        const QString sheet = QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 4px; "
                                             "padding: 4px 12px; }")
                                  .arg(bg.name(QColor::HexArgb), fg.name());
        // What is remembered is either the word "stop" or the whole style sheet with its colours,
        // so a switch between the two roles, a new theme and a change of isChanged are all noticed
        // by one comparison.
        if (shownReloadLook_ != sheet) {
            shownReloadLook_ = sheet;
            reloadButton_->setIcon(compare_marks::icon(compare_marks::Mark::refresh, 16));
            reloadButton_->setStyleSheet(sheet);
        }
    }
    // Gives an empty reference for a side without a remote name or on the local disk; the loop
    // below then shows the local icon.
    auto remoteItem = [](const std::optional<QString>& name) {
        return name && !rclone_path::isLocalFs(*name) ? FetchRemoteList::instance().getRemoteItem(*name) : RemoteItemRef{};
    };
    const bool canPick = bool(folderPicker());
    for (const bool left : {true, false}) {
        const PathSide& side = left ? leftSide_ : rightSide_;
        const std::optional<QString>& remote = left ? run_->sides.leftRemote : run_->sides.rightRemote;
        side.path->setText(CompareSides::displayText(remote, left ? run_->sides.leftPath : run_->sides.rightPath));
        side.path->setToolTip(side.path->text());
        const RemoteItemRef item = remoteItem(remote);
        const QString iconPath = item ? item->_getIconPath() : RemoteItem::localIconPath();
        QString& shownIcon = left ? shownLeftIcon_ : shownRightIcon_;
        if (shownIcon != iconPath) {
            shownIcon = iconPath;
            side.remoteIcon->setPixmap(item ? remote_icon::getIconImage(*item, 20) : remote_icon::getLocalIconImage(20));
        }
        side.pick->setVisible(canPick);
        QPalette pal = side.path->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        side.path->setPalette(pal);
    }
    if (auto* bar = findChild<QWidget*>(QStringLiteral("comparePathBar"))) {
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, colors.primary);
        bar->setPalette(pal);
    }
    const bool flags[5] = {run_->isShowCopyToRight, run_->isShowCopyToLeft, run_->isShowEqual, run_->isShowNotEqual,
                           run_->isShowError};
    for (int i = 0; i < 5; ++i) {
        displayButtons_[i]->setChecked(flags[i]);
        displayButtons_[i]->setEnabled(!active);
    }
    lowerButton_->setEnabled(!active);
    upperButton_->setEnabled(!active);
    // Deleting is locked both while comparing and while copying. The copy buttons are disabled
    // only while comparing; during copies queueCopies() turns the click away itself.
    deleteLeftButton_->setEnabled(!isComparing && !active);
    deleteRightButton_->setEnabled(!isComparing && !active);
    copyRightButton_->setEnabled(!isComparing);
    copyLeftButton_->setEnabled(!isComparing);
    filterButton_->setEnabled(!active);
    if (shownFilterIconActive_ != active) {
        shownFilterIconActive_ = active;
        filterButton_->setIcon(compare_marks::icon(compare_marks::Mark::filter, 22, !active));
    }
    const auto& list = modeList();
    for (QToolButton* b : findButtons_) b->setEnabled(!active);
    slider_->setEnabled(!list.isEmpty() && !active);
    if (list.isEmpty()) {
        sliderLeftLabel_->setText(QStringLiteral("0%"));
        sliderRightLabel_->setText(QStringLiteral("0%"));
    } else {
        // The list runs from the smallest figure to the largest, so the left label gives the
        // smallest as a share of the largest: 20 and 80 show 25 %. A largest figure below 1 gives
        // 0 % and avoids dividing by zero.
        const double largest = double(list.last().second);
        const int pct = largest < 1 ? 0 : int(std::lround(double(list.first().second) / largest * 100));
        sliderLeftLabel_->setText(QStringLiteral("%1%").arg(pct));
        sliderRightLabel_->setText(QStringLiteral("100%"));
    }
    // The flag must be up around setValue(), because valueChanged is emitted during that call.
    syncingSlider_ = true;
    slider_->setValue(int(std::lround(sliderValue * 1000)));
    syncingSlider_ = false;
    buildStatusInfo();
}

// Empties the record of what the window shows, so that the next refresh() sets icons and style
// sheet anew. Without it an icon whose path had not changed would keep the picture made for the
// old theme.
void SyncFolderCompareDlg::forgetShownLooks() {
    shownReloadLook_.clear();
    shownLeftIcon_.clear();
    shownRightIcon_.clear();
    // An empty optional differs from both true and false, so the filter icon is set again whatever
    // the state.
    shownFilterIconActive_.reset();
}

// ---- the completion message ---------------------------------------------------------------------------------

void SyncFolderCompareDlg::showComparisonCompletedMessage() {
    if (shutDown_ || !settingOn(&SettingsState::showComparisonCompleted, true)) return;
    const AppLocalizations& l = AppLocalizations::of(this);
    qint64 notEqual = 0, equal = 0;
    // Counts over all rows and not over the shown ones, so the summary does not depend on which
    // display filters are on.
    for (const CompareItem& row : run_->allItems) {
        if (row.type == FileComparisonType::notEqual) notEqual += 1;
        if (row.type == FileComparisonType::equal) equal += 1;
    }
    // A side's difference count also holds the files that exist on both sides but differ; taking
    // those away leaves the ones found on that side alone. With 7 differences on the left and 3
    // unequal files, 4 are only on the left.
    const qint64 leftOnly = run_->leftDiffCount - notEqual;
    const qint64 rightOnly = run_->rightDiffCount - notEqual;

    auto* titleBox = new QWidget;
    auto* titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(run_->wasStopped() ? l.comparisonStopped() : l.comparisonCompleted());
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(18);
    title->setFont(f);
    auto* cross = new QToolButton;
    cross->setText(QStringLiteral("✕"));
    cross->setAutoRaise(true);
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(cross);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    auto* text = new QLabel(l.leftRightOnlyFiles(leftOnly, rightOnly) + QLatin1Char('\n') +
                            l.differIdenticalFiles(notEqual, equal));
    text->setObjectName(QStringLiteral("completedText"));
    auto* box = new QCheckBox(l.dontShowMsgAgain());
    box->setObjectName(QStringLiteral("dontShowAgain"));
    box->setChecked(!settingOn(&SettingsState::showComparisonCompleted, true));
    // The box says "don't show" while the setting says "show", so the value is stored negated. It
    // is saved the moment the box is toggled, however the dialog is closed afterwards.
    connect(box, &QCheckBox::toggled, box, [](bool on) {
        if (SettingsController* c = SettingsController::instanceIfMade()) c->updateShowComparisonCompleted(!on);
    });
    col->addWidget(text);
    col->addWidget(box);
    auto* okButton = new QPushButton(l.ok());
    auto* dialog = new CustomDialog(titleBox, content, {okButton});
    dialog->setObjectName(QStringLiteral("comparisonCompletedDialog"));
    connect(okButton, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(cross, &QToolButton::clicked, dialog, &QDialog::reject);
    task::startDetached(dlg_util::present(dialog, this, false), "the comparison summary");
}

// ---- selection ------------------------------------------------------------------------------------------------

void SyncFolderCompareDlg::handleItemTap(int shownIndex, bool shift, bool ctrl) {
    // A plain click selects one row, or clears the selection if that row was the only one
    // selected. Ctrl adds or removes a row. Shift takes the range from the last clicked row,
    // replacing the selection, or adding to it when Ctrl is held as well. An index outside the
    // shown rows is ignored, as is any click during copies.
    if (copyRunActive() || shownIndex < 0 || shownIndex >= run_->shownItems.size()) return;
    leaveFinishedRun();
    if (scope_) {
        // A key counts as held if either the caller or the key state provider says so.
        shift = shift || scope_->read(shiftKeyDownProvider)->state();
        ctrl = ctrl || scope_->read(ctrlKeyDownProvider)->state();
    }
    const quint64 uid = shownRow(shownIndex).uid;
    // The anchor is stored as a uid and looked up afresh, since filters may have moved or hidden
    // its row. If it is not shown the index is -1, and a Shift click then acts as a Ctrl click or
    // a plain one.
    const int anchor = lastSelectedUid ? run_->shownIndexOfUid(*lastSelectedUid) : -1;
    if (shift && anchor >= 0) {
        if (!ctrl) selectedUids.clear();
        for (int i = std::min(anchor, shownIndex); i <= std::max(anchor, shownIndex); ++i)
            selectedUids.insert(shownRow(i).uid);
    } else if (ctrl) {
        if (selectedUids.contains(uid))
            selectedUids.remove(uid);
        else
            selectedUids.insert(uid);
    } else {
        if (selectedUids.size() == 1 && selectedUids.contains(uid)) {
            selectedUids.clear();
            lastSelectedUid.reset();
            list_->viewport()->update();
            refresh();
            return;
        }
        selectedUids = {uid};
    }
    // The clicked row becomes the new anchor after a range too. With the anchor at 8, Shift on row
    // 5 selects 5 to 8; Shift on row 10 next selects 5 to 10, not 8 to 10.
    lastSelectedUid = uid;
    list_->viewport()->update();
    refresh();
}

// Replaces the selection with the rows under a rubber band given in viewport coordinates. The
// scroll position is added to get list coordinates. The Shift anchor is left as it was.
void SyncFolderCompareDlg::selectItemsInDragBox(int top, int bottom) {
    selectedUids.clear();
    const int offset = list_->verticalScrollBar()->value();
    const int k = CompareRowsModel::kRowHeight;
    // Rows whose top lies within [top - 25, bottom].
    const int first = std::max(0, int(std::ceil(double(top - 25 + offset) / k)));
    // If rows were 25 high, the list scrolled by 100 and the box from 30 to 90, the first row
    // would be ceil(105 / 25) = 5 and the last floor(190 / 25) = 7. A box below the last row gives
    // first > last, and nothing is selected.
    const int last = std::min(int(run_->shownItems.size()) - 1, int(std::floor(double(bottom + offset) / k)));
    for (int i = first; i <= last; ++i) selectedUids.insert(shownRow(i).uid);
    list_->viewport()->update();
    // No full refresh is needed: of all the controls only the status line depends on the
    // selection.
    buildStatusInfo();
}

void SyncFolderCompareDlg::selectedOneItem(int shownIndex) {
    if (shownIndex < 0 || shownIndex >= run_->shownItems.size()) return;
    selectedUids = {shownRow(shownIndex).uid};
    // The row also becomes the anchor, so the next folder step or Shift click starts from here.
    lastSelectedUid = shownRow(shownIndex).uid;
    list_->viewport()->update();
    refresh();
}

void SyncFolderCompareDlg::scrollToIndex(int shownIndex) {
    QScrollBar* bar = list_->verticalScrollBar();
    const int k = CompareRowsModel::kRowHeight;
    // Aims to put the row in the middle of the view, kept within the scroll bar's range, so rows
    // near either end do not reach the middle. If rows were 25 high and the view 500, row 40 would
    // give 1000 - 250 + 12 = 762.
    const int target = std::clamp(shownIndex * k - list_->viewport()->height() / 2 + k / 2, bar->minimum(), bar->maximum());
    // A scroll still under way is stopped first, and the new one starts from where the list is at
    // that moment.
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

void SyncFolderCompareDlg::selectAndScrollToUid(quint64 uid) {
    const int i = run_->shownIndexOfUid(uid);
    // A row that the filters hide has no shown index; selection and scroll position then stay as
    // they are.
    if (i < 0) return;
    selectedOneItem(i);
    scrollToIndex(i);
}

// ---- navigation and find-folder tools -------------------------------------------------------------------------

void SyncFolderCompareDlg::navigateLowerFolder() {
    if (copyRunActive()) return;
    // The anchor counts only while something is selected, because lastSelectedUid can outlast the
    // selection, for example after an empty rubber band. Without an anchor this is -1 and the
    // search starts at row 0. It ends at the last row and does not wrap round.
    const int anchor = (!selectedUids.isEmpty() && lastSelectedUid) ? run_->shownIndexOfUid(*lastSelectedUid) : -1;
    for (int i = anchor + 1; i < run_->shownItems.size(); ++i)
        if (shownRow(i).isDir) {
            selectedOneItem(i);
            scrollToIndex(i);
            return;
        }
}

void SyncFolderCompareDlg::navigateUpperFolder() {
    if (copyRunActive()) return;
    const int anchor = (!selectedUids.isEmpty() && lastSelectedUid) ? run_->shownIndexOfUid(*lastSelectedUid) : -1;
    // Starts just above the anchor, or at the last row when there is none: anchor 6 starts at 5,
    // no anchor among 20 rows starts at 19. An anchor at row 0 leaves nothing to search.
    for (int i = (anchor >= 0 ? anchor : int(run_->shownItems.size())) - 1; i >= 0; --i)
        if (shownRow(i).isDir) {
            selectedOneItem(i);
            scrollToIndex(i);
            return;
        }
}

// Pairs of folder uid and figure, ordered by size or by count as the mode says. The reference
// points into the run's own lists, so it must not be kept for longer than the current call.
const QList<std::pair<quint64, qint64>>& SyncFolderCompareDlg::modeList() const {
    return findMode == QLatin1String("Size") ? run_->foldersBySize : run_->foldersByCount;
}

void SyncFolderCompareDlg::findSmallest() {
    if (copyRunActive()) return;
    // Set before the row is selected, because the refresh that follows positions the slider from
    // this value.
    sliderValue = 0.0;
    for (const auto& [uid, value] : modeList())
        if (run_->uidVisible(uid)) {
            selectAndScrollToUid(uid);
            return;
        }
    // Reached when the filters hide every folder in the list; the slider still moves to its end
    // although no row is selected.
    refresh();
}

void SyncFolderCompareDlg::findLargest() {
    if (copyRunActive()) return;
    sliderValue = 1.0;
    const auto& list = modeList();
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (run_->uidVisible(it->first)) {
            selectAndScrollToUid(it->first);
            return;
        }
    refresh();
}

void SyncFolderCompareDlg::findSmaller() {
    const auto& list = modeList();
    // Works from exactly one selected row, which must be a folder in the current list; with a file
    // selected the search below leaves p at -1 and nothing happens. The next smaller folder is the
    // nearest one before p that the filters show.
    if (copyRunActive() || selectedUids.size() != 1 || list.isEmpty()) return;
    const quint64 selected = *selectedUids.cbegin();
    qsizetype p = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].first == selected) p = i;
    if (p < 0) return;
    for (qsizetype i = p - 1; i >= 0; --i)
        if (run_->uidVisible(list[i].first)) {
            if (list.size() > 1) sliderValue = double(p - 1) / double(list.size() - 1);
            selectAndScrollToUid(list[i].first);
            return;
        }
}

void SyncFolderCompareDlg::findLarger() {
    const auto& list = modeList();
    if (copyRunActive() || selectedUids.size() != 1 || list.isEmpty()) return;
    const quint64 selected = *selectedUids.cbegin();
    qsizetype p = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].first == selected) p = i;
    if (p < 0) return;
    // Walks up the list past hidden folders to the nearest visible one. If none follows, selection
    // and slider stay unchanged.
    for (qsizetype i = p + 1; i < list.size(); ++i)
        if (run_->uidVisible(list[i].first)) {
            if (list.size() > 1) sliderValue = double(p + 1) / double(list.size() - 1);
            selectAndScrollToUid(list[i].first);
            return;
        }
}

void SyncFolderCompareDlg::navigateFolderBySlider(double value) {
    if (copyRunActive()) return;
    sliderValue = value;
    QList<quint64> visible;
    for (const auto& [uid, figure] : modeList())
        if (run_->uidVisible(uid)) visible.append(uid);
    if (visible.isEmpty()) return;
    // The slider picks by rank among the visible folders, not by their figures. With 5 visible,
    // 0.5 gives round(0.5 * 4) = 2, the third folder; with one visible it is always that one. The
    // clamp keeps the index valid for values outside 0 to 1.
    const qsizetype at = qsizetype(std::round(value * double(visible.size() - 1)));
    selectAndScrollToUid(visible[std::clamp<qsizetype>(at, 0, visible.size() - 1)]);
}

// ---- the status line ------------------------------------------------------------------------------------------

void SyncFolderCompareDlg::buildStatusInfo() {
    if (shutDown_) return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const CompareActions& a = *actions_;
    const bool wasActive = copyRunActive();
    // Running copies are also checked from here, so each change in the transfer queue moves them
    // on; a true result asks for the rows to be painted again.
    if (copyRunActive() && actions_->checkTransfer()) list_->viewport()->update();
    // The check may just have ended the copies, and the controls locked during them must then be
    // freed. refresh() calls this method again, but by then no copies are active, so the two
    // values agree and the recursion ends.
    if (wasActive != copyRunActive()) refresh();
    const QColor text = app_theme::isDark() ? Qt::white : Qt::black;
    for (QLabel* label : {leftSummary_, rightSummary_, speedLabel_, transferStatusLabel_, transferProgressLabel_}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, text);
        label->setPalette(pal);
    }
    // Every state except `none` shows the transfer panel, a finished copy included, and hides the
    // selection text. The panel stays until leaveFinishedRun() or a new comparison ends it.
    if (a.transferState != TransferState::none) {
        statusStack_->setCurrentIndex(1);
        speedLabel_->setText(l.speed() + QStringLiteral(": ") + CompareActions::displaySpeed(a.speed) +
                             QStringLiteral(", ") + l.timeLeft() + QStringLiteral(": ") +
                             CompareActions::getRemainingTime(a.totalSize, a.receivedSize, a.speed));
        transferStatusLabel_->setText(a.statusText);
        transferProgressLabel_->setText(a.progressText);
        transferBar_->setValue(int(std::lround(a.progress * 1000)));
        cancelTransferButton_->setVisible(copyRunActive());
        cancelTransferButton_->setEnabled(!run_->isComparing);
        return;
    }
    statusStack_->setCurrentIndex(0);
    leftSummary_->setText(leftSummaryText());
    rightSummary_->setText(rightSummaryText());
    qint64 count = 0, bytes = 0;
    const QList<int> selected = selectedShownIndices();
    for (int i : selected) {
        const CompareItem& row = shownRow(i);
        // Only the selected rows that the hovered operation would touch are counted, so the number
        // can be lower than the number of selected rows.
        if (!CompareActions::takesPart(selectedOperation, row.type)) continue;
        count += 1;
        // The size comes from the side whose entries the operation works on; a row without an
        // entry there adds 0 bytes.
        const std::optional<CompactFileItem>& entry =
            CompareActions::onLeftEntries(selectedOperation) ? row.left : row.right;
        bytes += entry ? entry->size : 0;
    }
    const QString size = FileSizeFormatter::readableFileSize(bytes);
    switch (selectedOperation) {
        case FileOperationType::copyToRight:
            statusText = l.copyItemsRight(count) + QStringLiteral(" (") + size + QLatin1Char(')');
            break;
        case FileOperationType::copyToLeft:
            statusText = l.copyItemsLeft(count) + QStringLiteral(" (") + size + QLatin1Char(')');
            break;
        case FileOperationType::deleteLeftSide:
        case FileOperationType::deleteRightSide: statusText = l.deleteItemsWithSize(count, size); break;
        case FileOperationType::none:
            statusText = selected.isEmpty() ? QString() : l.itemsSelected(selected.size());
            break;
    }
    // These two lines come after the switch because they replace its text. A run's error shows
    // only when the run has ended without any rows, and a deletion error only while no row is
    // selected and no button hovered.
    if (run_->runError && !run_->isComparing && run_->allItems.empty()) statusText = *run_->runError;
    if (a.deleteError && selectedOperation == FileOperationType::none && selected.isEmpty())
        statusText = l.compareDeleteFailed(*a.deleteError);
    statusLabel_->setText(statusText);
}

// ---- the run, copies and deletions ------------------------------------------------------------------------------

QCoro::Task<void> SyncFolderCompareDlg::startComparison() {
    // This is a plain function that passes on the run's task, so the selection is cleared at the
    // call itself and not when the task is first awaited.
    selectedUids.clear();
    lastSelectedUid.reset();
    return run_->startComparison();
}

void SyncFolderCompareDlg::stopComparison() { run_->stopComparison(); }

void SyncFolderCompareDlg::setDisplayFlag(int flag, bool on) {
    if (copyRunActive()) return;
    run_->setDisplayFlag(flag, on);
}

// Selected rows that the filters hide are left out. Copies and deletions get their rows through
// here, so they never touch a row the user cannot see. The selection is an unordered set, hence
// the sort into list order.
QList<int> SyncFolderCompareDlg::selectedShownIndices() const {
    QList<int> out;
    for (quint64 uid : selectedUids)
        if (const int i = run_->shownIndexOfUid(uid); i >= 0) out.append(i);
    std::sort(out.begin(), out.end());
    return out;
}

// Hands out uids instead of indices, because indices would point to other rows if the filters
// changed while a question is open.
QList<quint64> SyncFolderCompareDlg::selectedRows() const {
    QList<quint64> out;
    for (int i : selectedShownIndices()) out.append(shownRow(i).uid);
    return out;
}

void SyncFolderCompareDlg::leaveFinishedRun() {
    // The state has to be read before the call below, which makes the actions leave the finished
    // run.
    if (actions_->transferState == TransferState::finish) selectedOperation = FileOperationType::none;
    actions_->leaveFinishedRun();
}

void SyncFolderCompareDlg::copyToRight() { queueCopies(true); }

void SyncFolderCompareDlg::copyToLeft() { queueCopies(false); }

void SyncFolderCompareDlg::queueCopies(bool toRight) {
    if (run_->isComparing || copyRunActive() || selectedUids.isEmpty()) return;
    actions_->queueCopies(toRight, selectedRows());
    // The pointer still rests on the copy button after the click; without this the hovered
    // operation would stay set.
    selectedOperation = FileOperationType::none;
    refresh();
}

QCoro::Task<bool> SyncFolderCompareDlg::showDeleteWarningDialog(QString title, QString message) {
    // With the question switched off in the settings this answers yes at once, without any dialog.
    if (!settingOn(&SettingsState::confirmDeleteFilesCompare, true)) co_return true;
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* titleLabel = new QLabel(title);
    QFont f = titleLabel->font();
    f.setPointSize(25);
    titleLabel->setFont(f);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("deleteWarningText"));
    col->addWidget(text);
    col->addSpacing(10);
    auto* box = new QCheckBox(l.dontShowMsgAgain());
    box->setObjectName(QStringLiteral("dontShowAgain"));
    // Stored as soon as the box is toggled, so it holds even if the user then cancels the
    // deletion.
    connect(box, &QCheckBox::toggled, box, [](bool on) {
        if (SettingsController* c = SettingsController::instanceIfMade()) c->updateConfirmDeleteFilesCompare(!on);
    });
    col->addWidget(box);
    col->addSpacing(5);
    auto* cancel = new QPushButton(l.cancel());
    auto* proceed = new QPushButton(l.continueMsg());
    proceed->setObjectName(QStringLiteral("continueDelete"));
    auto* dialog = new CustomDialog(titleLabel, content, {cancel, proceed});
    dialog->setObjectName(QStringLiteral("deleteWarningDialog"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(proceed, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await dlg_util::present(dialog, this, false);
    // Only the continue button counts as yes; cancelling or closing the dialog in any other way
    // counts as no.
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> SyncFolderCompareDlg::deleteLeftSide() { return deleteSide(true); }

QCoro::Task<void> SyncFolderCompareDlg::deleteRightSide() { return deleteSide(false); }

QCoro::Task<void> SyncFolderCompareDlg::deleteSide(bool left) {
    // Nothing can be deleted without a state scope, since the deletion state is kept there.
    if (run_->isComparing || copyRunActive() || selectedUids.isEmpty() || !scope_) co_return;
    QPointer<SyncFolderCompareDlg> self(this);
    usage_event::log(left ? "click_delete_left_side" : "click_delete_right_side");
    // The actions pick the rows that may go from the selected ones before anything is asked. If
    // none is left, no question appears.
    const QList<quint64> rows = actions_->rowsToDelete(left, selectedRows());
    if (rows.isEmpty()) co_return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const QString title = l.warning();
    // The question names what goes, as the explorer's does: the count and the first names.
    // A folder that only this side holds goes with everything below it: such folders are named again, and
    // counted, on a line of their own. A folder that both sides hold is not among the rows.
    QStringList names, folders;
    for (quint64 uid : rows)
        if (const CompareItem* row = run_->rowByUid(uid))
            if (const std::optional<CompactFileItem>& entry = left ? row->left : row->right) {
                names << entry->name;
                if (row->isDir) folders << entry->name;
            }
    QString message = (left ? l.deleteTheFilesOnLeftSide() : l.deleteTheFilesOnRightSide()) + QStringLiteral("\n\n") +
                      l.confirmDeleteItems(int(rows.size())) + QStringLiteral("\n") + explorer_common::namedItemsText(names);
    if (!folders.isEmpty()) {
        constexpr int kNamed = 5;
        // With 7 folders the first five are named, followed by ", …", while the count in the
        // message stays 7.
        QString named = folders.mid(0, kNamed).join(QStringLiteral(", "));
        if (folders.size() > kNamed) named += QStringLiteral(", …");
        message += QStringLiteral("\n\n") + l.compareDeleteFoldersWithContent(int(folders.size()), named);
    }
    const bool ok = co_await showDeleteWarningDialog(title, message);
    // The window may have been closed or destroyed while the question was open. `self` has to be
    // tested first, because reading shutDown_ needs a living object.
    if (!self || self->shutDown_ || !ok) co_return;
    // The actions outlive neither the window nor this step: they are the window's child.
    QPointer<CompareActions> actions(actions_);
    co_await actions_->deleteRows(left, rows);
    if (!self || self->shutDown_ || !actions) co_return;
    selectedUids.clear();
    lastSelectedUid.reset();
    list_->viewport()->update();
    refresh();
}

void SyncFolderCompareDlg::applyFinishedDeletions() {
    // Runs on every change of the deletion state; most of the work below is spared when the
    // actions report that nothing was taken over.
    if (shutDown_ || !actions_->applyFinishedDeletions()) return;
    list_->viewport()->update();
    refresh();
}

void SyncFolderCompareDlg::checkAndShowDeleteLoadingDialog() {
    if (!scope_ || shutDown_) return;
    CompareDeleteItemNotifier* deleter = scope_->read(compareDeleteItemProvider);
    const bool loading = deleter->state().isLoading;
    // The deletion state can change many times while it is loading. The flag makes sure that one
    // dialog opens at the first such change and is closed once when loading ends.
    if (loading && !isDeleteLoadingShown) {
        isDeleteLoadingShown = true;
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        auto* spinner = new QProgressBar;
        spinner->setRange(0, 0);
        spinner->setFixedSize(50, 8);
        row->addWidget(spinner);
        row->addSpacing(20);
        row->addWidget(new QLabel(AppLocalizations::of(this).deletingItem() + QStringLiteral("...")));
        auto* cross = new QToolButton;
        cross->setText(QStringLiteral("✕"));
        cross->setAutoRaise(true);
        row->addWidget(cross);
        auto* dialog = new CustomDialog(new QWidget, content, {});
        dialog->setObjectName(QStringLiteral("deleteLoadingDialog"));
        // The cross only stops the polling; the dialog itself is closed by the branch below once
        // the state no longer says loading.
        connect(cross, &QToolButton::clicked, dialog, [deleter] { deleter->stopPolling(); });
        deleteLoadingDialog_ = dialog;
        task::startDetached(dlg_util::present(dialog, this, false), "the deletion progress");
    } else if (!loading && isDeleteLoadingShown) {
        isDeleteLoadingShown = false;
        if (deleteLoadingDialog_) deleteLoadingDialog_->reject();
    }
}

// ---- confirmations, closing, folder picking, filters -----------------------------------------------------------

void SyncFolderCompareDlg::showCancellationDialog() {
    task::startDetached(askToStop(false), "the cancel question");
}

void SyncFolderCompareDlg::showCloseDialog() { task::startDetached(askToStop(true), "the close question"); }

// One question for both cancelling the copies and closing the window during them. Only a yes has
// an effect: the copies are cancelled, and with `thenClose` the window goes as well.
QCoro::Task<void> SyncFolderCompareDlg::askToStop(bool thenClose) {
    QPointer<SyncFolderCompareDlg> self(this);
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* titleLabel = new QLabel(l.warning());
    auto* content = new QLabel(thenClose ? l.compareCloseWhileCopying() : l.compareTransferCancel());
    auto* cancel = new QPushButton(l.cancel());
    auto* proceed = new QPushButton(l.proceed());
    proceed->setObjectName(QStringLiteral("proceed"));
    auto* dialog = new CustomDialog(titleLabel, content, {cancel, proceed});
    dialog->setObjectName(thenClose ? QStringLiteral("compareCloseDialog") : QStringLiteral("transferCancelDialog"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(proceed, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await dlg_util::present(dialog, this, false);
    if (!self || self->shutDown_ || result != QDialog::Accepted) co_return;
    actions_->cancelCopies();
    if (thenClose) {
        // Lets closeEvent() through even if the copies still count as active just after being
        // cancelled; otherwise it would ask the same question again.
        forceClose_ = true;
        close();
    }
}

void SyncFolderCompareDlg::closeEvent(QCloseEvent* event) {
    // With copies running the close is refused for now and the question put up instead; a yes
    // there calls close() again with forceClose_ set.
    if (copyRunActive() && !forceClose_) {
        event->ignore();
        showCloseDialog();
        return;
    }
    // Saved before shutDown(), which closes the run that holds these choices.
    run_->saveDisplayPreferences();
    shutDown();
    // Questions still open on this window are answered "no" now, so that nothing waits on them.
    for (QDialog* child : findChildren<QDialog*>())
        if (child->isVisible()) child->reject();
    QDialog::closeEvent(event);
}

void SyncFolderCompareDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape takes the same way as the close button, so the question about running copies and
        // the saving of the display choices apply here too.
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SyncFolderCompareDlg::pickFolder(bool left) {
    if (folderPicker()) task::startDetached(pickFolderTask(left), "picking a compared folder");
}

QCoro::Task<void> SyncFolderCompareDlg::pickFolderTask(bool left) {
    QPointer<SyncFolderCompareDlg> self(this);
    CompareSides& sides = run_->sides;
    const QString remote = (left ? sides.leftRemote : sides.rightRemote).value_or(QString());
    const QString path = left ? sides.leftPath : sides.rightPath;
    // A copy of the picker is kept for the wait, so that assigning another one meanwhile does not
    // destroy the function in use.
    const FolderPicker picker = folderPicker();
    const std::optional<std::pair<QString, QString>> chosen = co_await picker(this, remote, path);
    // A cancelled choice leaves the side as it was. A chosen folder only changes the side and its
    // label; no comparison is started.
    if (!self || self->shutDown_ || !chosen) co_return;
    // The next run compares the chosen folder; the rows shown still belong to the folders they came from.
    CompareSides& now = self->run_->sides;
    (left ? now.leftRemote : now.rightRemote) = rclone_path::deleteColonInString(chosen->first);
    (left ? now.leftPath : now.rightPath) = CompareSides::keptPath(chosen->second);
    refresh();
}

void SyncFolderCompareDlg::openFilterSettings() {
    if (copyRunActive() || shutDown_) return;
    FilterSettingsDialog::show(this, scope_);
}
