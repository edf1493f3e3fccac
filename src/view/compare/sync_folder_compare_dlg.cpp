#include "view/compare/sync_folder_compare_dlg.h"

#include <QApplication>
#include <QCoroFuture>
#include <QtConcurrentRun>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEasingCurve>
#include <QFileInfo>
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
#include "controller/api.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/compare_delete_item_provider.h"
#include "controller/provider/compare_retrieving_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/filter_settings_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "model/remote_item.h"
#include "platform/preference_store.h"
#include "util/file_size_formatter.h"
#include "util/rclone_filter.h"
#include "util/rclone_path.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "view/compare/compare_marks.h"
#include "view/compare/compare_result_view.h"
#include "view/compare/filter_settings_dlg.h"
#include "view/compare/folder_comparator.h"
#include "view/components/app_theme.h"
#include "view/components/custom_dialog.h"
#include "view/components/dialog_frame.h"

namespace {
const char* const kDisplayKeys[6] = {"isShowCopyToRight", "isShowDelete",   "isShowCopyToLeft",
                                     "isShowEqual",       "isShowNotEqual", "isShowError"};

void logEvent(const char* name, std::optional<Json> parameters = std::nullopt) {
    task::startDetached(UsageDataCollector::instance().logEvent(QString::fromLatin1(name), std::move(parameters)),
                        "a usage event");
}

QString parentPathOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString parent = slash < 0 ? QString() : path.left(slash);
    if (parent == QLatin1String("/") || parent == QLatin1String(".")) parent.clear();
    return parent;
}

// Is `path` the folder `root` or inside it, by whole segments?
bool liesBelow(const QString& path, const QString& root) {
    return root.isEmpty() || path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

QString joinEnginePath(const QString& a, const QString& b) {
    QString out = a.isEmpty() ? b : (b.isEmpty() ? a : a + QLatin1Char('/') + b);
    while (out.startsWith(QLatin1Char('/'))) out.remove(0, 1);
    while (out.contains(QStringLiteral("//"))) out.replace(QStringLiteral("//"), QStringLiteral("/"));
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

QToolButton* imageButton(const QIcon& icon, int size, const QString& tooltip = {}) {
    auto* b = new QToolButton;
    b->setIcon(icon);
    b->setIconSize(QSize(size - 6, size - 6));
    b->setFixedSize(size, size);
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QWidget* vDivider(const QColor& color = QColor(0x9E, 0x9E, 0x9E)) {
    auto* line = new QWidget;
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, color);
    line->setPalette(pal);
    return line;
}

QWidget* hDivider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("compareDivider"));
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, app_theme::current().colors.divider);
    line->setPalette(pal);
    return line;
}

bool settingOn(bool SettingsState::*field, bool fallback) {
    SettingsController* c = SettingsController::instanceIfMade();
    return c ? c->state().*field : fallback;
}
}  // namespace

// ---- opening ------------------------------------------------------------------------------------------------

SyncFolderCompareDlg::FolderPicker& SyncFolderCompareDlg::folderPicker() {
    static FolderPicker picker;
    return picker;
}

SyncFolderCompareDlg* SyncFolderCompareDlg::show(QWidget* context, QString leftPath, QString leftRemoteName,
                                                 QString rightPath, QString rightRemoteName) {
    auto* dialog = new SyncFolderCompareDlg(context ? context->window() : nullptr, std::move(leftPath),
                                            std::move(leftRemoteName), std::move(rightPath),
                                            std::move(rightRemoteName));
    task::startDetached(dlg_util::present(dialog, context, false), "the comparison dialog");
    return dialog;
}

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
    if (!leftRemoteName_.isEmpty()) leftRemote = rclone_path::deleteColonInString(leftRemoteName_);
    rightRemote = rightRemoteName_.isEmpty() ? leftRemote
                                             : std::optional<QString>(rclone_path::deleteColonInString(rightRemoteName_));
    leftPathText = leftPath_;
    rightPathText = rightPath_;
    comparator_ = std::make_unique<FolderComparator>(leftRemote.value_or(QString()), leftPathText,
                                                     rightRemote.value_or(QString()), rightPathText);
    buildUi();
    preparingCopyTimer_ = new QTimer(this);
    preparingCopyTimer_->setInterval(1000);
    connect(preparingCopyTimer_, &QTimer::timeout, this, [this] {
        if (transferState != TransferState::start) return;
        preparingDots = (preparingDots + 1) % 4;
        buildStatusInfo();
    });
    preparingCopyTimer_->start();
    loadDisplayPreferences();

    if (scope_) {
        connect(scope_->read(transferItemsProvider), &NotifierBase::stateChanged, this, [this] { buildStatusInfo(); });
        connect(scope_->read(compareRetrievingProvider), &NotifierBase::stateChanged, this, [this] { refresh(); });
        connect(scope_->read(compareDeleteItemProvider), &NotifierBase::stateChanged, this, [this] {
            checkAndShowDeleteLoadingDialog();
            applyFinishedDeletions();
        });
    }
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, [this] {
        list_->viewport()->update();
        refresh();
    });
    // The first run starts once the dialog has been drawn.
    QTimer::singleShot(0, this, [this] { task::startDetached(startComparison(), "a comparison run"); });
    refresh();
}

SyncFolderCompareDlg::~SyncFolderCompareDlg() {
    closing_ = true;
    if (comparator_) comparator_->stop();
}

QWidget* SyncFolderCompareDlg::findChildByName(const QString& name) const { return findChild<QWidget*>(name); }

// ---- layout -------------------------------------------------------------------------------------------------

void SyncFolderCompareDlg::buildUi() {
    const AppLocalizations& l = AppLocalizations::of(this);
    setWindowTitle(l.compare());
    resize(1280, 760);
    auto* root = new QVBoxLayout(this);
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
    connect(useHashesBox_, &QCheckBox::toggled, this, [this](bool on) { useHashes = on; });
    progressLabel_ = new QLabel;
    progressLabel_->setObjectName(QStringLiteral("compareProgress"));
    QFont bold = progressLabel_->font();
    bold.setBold(true);
    progressLabel_->setFont(bold);
    busy_ = new QProgressBar;
    busy_->setRange(0, 0);
    busy_->setFixedSize(60, 8);
    busy_->setTextVisible(false);
    reloadButton_ = new QPushButton;
    reloadButton_->setObjectName(QStringLiteral("compareReload"));
    reloadButton_->setCursor(Qt::PointingHandCursor);
    connect(reloadButton_, &QPushButton::clicked, this, [this] {
        if (isComparing) {
            stopComparison();
            return;
        }
        if (copyRunActive()) return;
        logEvent("click_start_comparison");
        transferState = TransferState::none;
        isChanged = false;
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
    auto makeSide = [&](bool left) {
        auto* icon = new QLabel;
        icon->setFixedSize(20, 20);
        auto* label = new QLabel;
        label->setObjectName(left ? QStringLiteral("leftPath") : QStringLiteral("rightPath"));
        label->setMinimumWidth(50);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* pick = imageButton(compare_marks::icon(compare_marks::Mark::folder, 20), 28);
        pick->setObjectName(left ? QStringLiteral("leftPick") : QStringLiteral("rightPick"));
        connect(pick, &QToolButton::clicked, this, [this, left] { pickFolder(left); });
        pathRow->addWidget(icon);
        pathRow->addWidget(label, 1);
        pathRow->addWidget(pick);
        (left ? leftSide_ : rightSide_) = PathSide{icon, label, pick};
    };
    makeSide(true);
    pathRow->addWidget(vDivider(Qt::white));
    makeSide(false);
    root->addWidget(pathBar);
    root->addWidget(hDivider());

    // Toolbar.
    auto* toolbar = new QWidget;
    toolbar->setFixedHeight(44);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    tools->addWidget(new QLabel(l.display() + QLatin1Char(':')));
    using compare_marks::Mark;
    const Mark displayMarks[5] = {Mark::arrowRightCopy, Mark::arrowLeftCopy, Mark::equal, Mark::equalNot,
                                  Mark::anyError};
    const char* const displayEvents[5] = {"click_toggle_copy_to_right", "click_toggle_copy_to_left",
                                          "click_toggle_equal", "click_toggle_not_equal", "click_toggle_show_error"};
    const char* const displayNames[5] = {"toggleCopyToRight", "toggleCopyToLeft", "toggleEqual", "toggleNotEqual",
                                         "toggleError"};
    for (int i = 0; i < 5; ++i) {
        QIcon icon;
        icon.addPixmap(compare_marks::pixmap(displayMarks[i], 22, true), QIcon::Normal, QIcon::On);
        icon.addPixmap(compare_marks::pixmap(displayMarks[i], 22, false), QIcon::Normal, QIcon::Off);
        auto* b = imageButton(icon, 30);
        b->setCheckable(true);
        b->setObjectName(QString::fromLatin1(displayNames[i]));
        const char* event = displayEvents[i];
        connect(b, &QToolButton::clicked, this, [this, i, event](bool on) {
            logEvent(event);
            setDisplayFlag(i, on);
        });
        displayButtons_.append(b);
        tools->addWidget(b);
    }
    tools->addSpacing(4);
    tools->addWidget(vDivider());
    tools->addSpacing(4);
    tools->addWidget(new QLabel(l.navigate() + QLatin1Char(':')));
    lowerButton_ = imageButton(compare_marks::icon(Mark::folderLower, 24), 30, l.lowerFolder());
    lowerButton_->setObjectName(QStringLiteral("lowerFolder"));
    upperButton_ = imageButton(compare_marks::icon(Mark::folderUpper, 24), 30, l.upperFolder());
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
    filterButton_ = imageButton(compare_marks::icon(Mark::filter, 22), 28, l.filter());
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
        auto* b = imageButton(compare_marks::icon(mark, 22), 28, tip);
        findButtons_.append(b);
        tools->addWidget(b);
    }
    auto* sliderBox = new QWidget;
    auto* sliderCol = new QVBoxLayout(sliderBox);
    sliderCol->setContentsMargins(0, 0, 0, 0);
    sliderCol->setSpacing(0);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("findSlider"));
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
        if (syncingSlider_) return;
        navigateFolderBySlider(v / 1000.0);
    });
    tools->addWidget(sliderBox);
    const std::pair<Mark, QString> finds2[2] = {{Mark::findLarge, l.findTheFolderLarger()},
                                                {Mark::findLargest, l.findTheFolderLargest()}};
    for (const auto& [mark, tip] : finds2) {
        auto* b = imageButton(compare_marks::icon(mark, 22), 28, tip);
        findButtons_.append(b);
        tools->addWidget(b);
    }
    const char* const findNames[4] = {"findSmallest", "findSmaller", "findLarger", "findLargest"};
    for (int i = 0; i < 4; ++i) findButtons_[i]->setObjectName(QString::fromLatin1(findNames[i]));
    connect(findButtons_[0], &QToolButton::clicked, this, [this] { findSmallest(); });
    connect(findButtons_[1], &QToolButton::clicked, this, [this] { findSmaller(); });
    connect(findButtons_[2], &QToolButton::clicked, this, [this] { findLarger(); });
    connect(findButtons_[3], &QToolButton::clicked, this, [this] { findLargest(); });
    root->addWidget(toolbar);
    root->addWidget(hDivider());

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
    root->addWidget(hDivider());

    // The list.
    model_ = new CompareRowsModel(this);
    list_ = new CompareListView(this);
    list_->setObjectName(QStringLiteral("compareList"));
    list_->setModel(model_);
    list_->setItemDelegate(new CompareRowDelegate(this, list_));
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
    transferBar_->setRange(0, 1000);
    transferBar_->setFixedSize(100, 8);
    transferBar_->setTextVisible(false);
    cancelTransferButton_ = new QPushButton(l.cancel() + QStringLiteral("  ⊗"));
    cancelTransferButton_->setObjectName(QStringLiteral("cancelTransfer"));
    connect(cancelTransferButton_, &QPushButton::clicked, this, [this] {
        if (!isComparing) showCancellationDialog();
    });
    speedLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    transferStatusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    transferRow->addWidget(speedLabel_, 1);
    transferRow->addWidget(transferStatusLabel_, 1);
    transferRow->addWidget(transferProgressLabel_);
    transferRow->addSpacing(10);
    transferRow->addWidget(transferBar_);
    transferRow->addSpacing(10);
    transferRow->addWidget(cancelTransferButton_);
    statusStack_->addWidget(statusPage);
    statusStack_->addWidget(transferPage);
    root->addWidget(statusStack_);
    root->addSpacing(12);

    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(300);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { list_->verticalScrollBar()->setValue(v.toInt()); });
}

bool SyncFolderCompareDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        FileOperationType op = FileOperationType::none;
        if (event->type() == QEvent::Enter && !copyRunActive() && !isComparing) {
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
    const qint64 retrieved = leftFileCount + rightFileCount + excludedCount;
    qint64 expected = scope_ ? scope_->read(compareRetrievingProvider)->state() : 0;
    expected = std::max(expected, retrieved);
    if (isComparing)
        return l.retrievingData() + QStringLiteral("... (%1 / %2)").arg(retrieved).arg(expected);
    if (retrieved != expected) return l.dataRetrieved(retrieved, expected);
    if (excludedCount == 0) return l.allDataRetrieved(retrieved, expected);
    return l.allDataRetrieved(retrieved, expected) + QStringLiteral(", %1 ").arg(excludedCount) + l.filteredOut();
}

QString SyncFolderCompareDlg::leftSummaryText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    return QStringLiteral("%1 %2, %3 %4, %5")
        .arg(leftFolderCount)
        .arg(l.folder())
        .arg(leftFileCount)
        .arg(l.files(), FileSizeFormatter::readableFileSize(leftTotalSize));
}

QString SyncFolderCompareDlg::rightSummaryText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    return QStringLiteral("%1 %2, %3 %4, %5")
        .arg(rightFolderCount)
        .arg(l.folder())
        .arg(rightFileCount)
        .arg(l.files(), FileSizeFormatter::readableFileSize(rightTotalSize));
}

void SyncFolderCompareDlg::refresh() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const ColorRoles& colors = app_theme::current().colors;
    const bool active = copyRunActive();
    progressLabel_->setText(progressLabelText());
    progressLabel_->setMinimumWidth(progressLabel_->sizeHint().width());
    busy_->setVisible(isComparing);
    if (isComparing) {
        reloadButton_->setText(l.stop());
        reloadButton_->setIcon(compare_marks::icon(compare_marks::Mark::stop, 16));
        reloadButton_->setStyleSheet(QStringLiteral("QPushButton { color: #E53935; padding: 4px 12px; }"));
    } else {
        reloadButton_->setText(l.reload());
        reloadButton_->setIcon(compare_marks::icon(compare_marks::Mark::refresh, 16));
        const QColor bg = isChanged ? colors.primary : app_theme::withAlpha(colors.onSurface, 51);
        const QColor fg = isChanged ? colors.onPrimary : colors.onSurface;
        reloadButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 4px; "
                                                    "padding: 4px 12px; }")
                                         .arg(bg.name(QColor::HexArgb), fg.name()));
    }
    auto pathText = [](const std::optional<QString>& remote, const QString& path) {
        return remote.value_or(QString()) + QLatin1Char(':') + path;
    };
    auto remoteIcon = [](const std::optional<QString>& name) {
        const RemoteItemRef item = name ? FetchRemoteList::instance().getRemoteItem(*name) : RemoteItemRef{};
        return item ? remote_icon::getIconImage(*item, 20) : remote_icon::getLocalIconImage(20);
    };
    const bool canPick = bool(folderPicker());
    for (const bool left : {true, false}) {
        const PathSide& side = left ? leftSide_ : rightSide_;
        const std::optional<QString>& remote = left ? leftRemote : rightRemote;
        side.path->setText(pathText(remote, left ? leftPathText : rightPathText));
        side.path->setToolTip(side.path->text());
        side.remoteIcon->setPixmap(remoteIcon(remote));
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
    const bool flags[5] = {isShowCopyToRight, isShowCopyToLeft, isShowEqual, isShowNotEqual, isShowError};
    for (int i = 0; i < 5; ++i) {
        displayButtons_[i]->setChecked(flags[i]);
        displayButtons_[i]->setEnabled(!active);
    }
    lowerButton_->setEnabled(!active);
    upperButton_->setEnabled(!active);
    deleteLeftButton_->setEnabled(!isComparing && !active);
    deleteRightButton_->setEnabled(!isComparing && !active);
    copyRightButton_->setEnabled(!isComparing);
    copyLeftButton_->setEnabled(!isComparing);
    filterButton_->setEnabled(!active);
    filterButton_->setIcon(compare_marks::icon(compare_marks::Mark::filter, 22, !active));
    const auto& list = modeList();
    for (QToolButton* b : findButtons_) b->setEnabled(!active);
    slider_->setEnabled(!list.isEmpty() && !active);
    if (list.isEmpty()) {
        sliderLeftLabel_->setText(QStringLiteral("0%"));
        sliderRightLabel_->setText(QStringLiteral("0%"));
    } else {
        const double largest = double(list.last().second);
        const int pct = largest < 1 ? 0 : int(std::lround(double(list.first().second) / largest * 100));
        sliderLeftLabel_->setText(QStringLiteral("%1%").arg(pct));
        sliderRightLabel_->setText(QStringLiteral("100%"));
    }
    syncingSlider_ = true;
    slider_->setValue(int(std::lround(sliderValue * 1000)));
    syncingSlider_ = false;
    buildStatusInfo();
}

// ---- the run ----------------------------------------------------------------------------------------------

std::optional<QString> SyncFolderCompareDlg::chooseHashType(bool leftLocal, const QStringList& leftHashes,
                                                            bool rightLocal, const QStringList& rightHashes) {
    const QString crc = QStringLiteral("crc32");
    auto preferCrc = [&](const QStringList& hashes) -> std::optional<QString> {
        if (hashes.contains(crc)) return crc;
        if (!hashes.isEmpty()) return hashes.first();
        return std::nullopt;
    };
    if (leftLocal && rightLocal) return crc;
    if (leftLocal) return preferCrc(rightHashes);
    if (rightLocal) return preferCrc(leftHashes);
    if (leftHashes.isEmpty() || rightHashes.isEmpty()) return std::nullopt;
    if (leftHashes.contains(crc) && rightHashes.contains(crc)) return crc;
    const QString md5 = QStringLiteral("md5");
    if (leftHashes.contains(md5) && rightHashes.contains(md5)) return md5;
    for (const QString& h : leftHashes)
        if (rightHashes.contains(h)) return h;
    return std::nullopt;
}

SyncFolderCompareDlg::RunFilter SyncFolderCompareDlg::filterFromSettings(const QList<ExcludeRule>& rules) {
    RunFilter out;
    for (const ExcludeRule& rule : rules) {
        if (rule.type == ExcludeRuleType::existRule || (rule.type == ExcludeRuleType::customRule && rule.isChecked)) {
            const QString text = QStringLiteral("-") + rule.rule;
            if (!out.rules.contains(text)) out.rules.append(text);
        }
    }
    for (const ExcludeRule& rule : rules)
        if (rule.type == ExcludeRuleType::maxSize && rule.isChecked) {
            out.sizeLimit = rule.size > 0 && rule.size <= std::numeric_limits<qint64>::max() / 1048576
                                ? rule.size * 1048576
                                : (rule.size > 0 ? std::numeric_limits<qint64>::max() : 0);
            break;
        }
    return out;
}

void SyncFolderCompareDlg::resetRows() {
    selectedUids.clear();
    lastSelectedUid.reset();
    leftFolderCount = leftFileCount = leftTotalSize = 0;
    rightFolderCount = rightFileCount = rightTotalSize = 0;
    leftDiffSize = leftDiffCount = rightDiffSize = rightDiffCount = 0;
    folderDiffSize.clear();
    folderDiffCount.clear();
    foldersBySize.clear();
    foldersByCount.clear();
    lastFolderUid.reset();
    openFolders_.clear();
    excludedCount = 0;
    allItems.clear();
    shownItems.clear();
    uidIndex_.clear();
    model_->reset();
}

QCoro::Task<void> SyncFolderCompareDlg::startComparison() {
    QPointer<SyncFolderCompareDlg> self(this);
    const AppLocalizations& l = AppLocalizations::of(this);
    const quint64 generation = ++runGeneration_;
    const std::optional<QString> leftType =
        leftRemote ? FetchRemoteList::instance().getRemoteType(*leftRemote) : std::nullopt;
    const std::optional<QString> rightType =
        rightRemote ? FetchRemoteList::instance().getRemoteType(*rightRemote) : std::nullopt;
    Json params = Json::object();
    params["src"] = toStd(leftType.value_or(QString()));
    params["dst"] = toStd(rightType.value_or(QString()));
    logEvent("on_start_comparison", params);
    isComparing = true;
    isStopRequested = false;
    runError.reset();
    resetRows();
    comparator_->setRemote(leftRemote.value_or(QString()), rightRemote.value_or(QString()));
    comparator_->setFolderPath(leftPathText, rightPathText);
    comparator_->reset();
    if (scope_) scope_->read(compareRetrievingProvider)->clearValue();
    refresh();

    auto cannotStart = [this](const QString& title, const QString& message) {
        isComparing = false;
        runError = message;
        refresh();
        dlg_util::showAlertDialog(this, title, message, AppLocalizations::of(this).ok());
    };
    if (leftRemote == rightRemote && leftPathText == rightPathText) {
        cannotStart(l.compareSelectRemote(), l.compareSelectRemoteAndPath());
        co_return;
    }
    if (!leftRemote || !rightRemote) {
        cannotStart(l.compareSelectRemote(), l.compareSelectRemoteAndPath());
        co_return;
    }
    task::startDetached(API::getTotalSize(*leftRemote + QLatin1Char(':') + leftPathText, scope_), "a file count");
    task::startDetached(API::getTotalSize(*rightRemote + QLatin1Char(':') + rightPathText, scope_), "a file count");

    // The filter rules.
    QList<ExcludeRule> stored;
    if (scope_) stored = co_await scope_->read(filterSettingsProvider)->loadFilters();
    if (!self || self->closing_ || generation != runGeneration_) co_return;
    const RunFilter runFilter = filterFromSettings(stored);
    auto filter = std::make_shared<RcloneFilter>();
    try {
        if (!runFilter.rules.isEmpty()) {
            filter->clearRules();
            filter->addRules(runFilter.rules);
        }
    } catch (const FilterFormatError& e) {
        cannotStart(l.filter(), l.compareFilterInvalid(e.text()));
        co_return;
    }

    // The hash type.
    std::optional<QString> hashType;
    if (useHashes) {
        const RemoteItemRef leftItem = FetchRemoteList::instance().resolveRemoteItem(*leftRemote);
        const RemoteItemRef rightItem = FetchRemoteList::instance().resolveRemoteItem(*rightRemote);
        if (!leftItem || !rightItem) {
            cannotStart(l.compareSelectRemote(), l.compareRemoteNotFound(leftItem ? *rightRemote : *leftRemote));
            co_return;
        }
        hashType = chooseHashType(leftItem->isLocal, leftItem->getHashes(), rightItem->isLocal,
                                  rightItem->getHashes());
        if (!hashType) {
            cannotStart(l.compareSelectRemote(), l.compareNoCommonHash(*leftRemote, *rightRemote));
            co_return;
        }
    }

    const bool filtering = !runFilter.rules.isEmpty() || runFilter.sizeLimit > 0;
    const qint64 sizeLimit = runFilter.sizeLimit;
    FolderComparator::BatchSink sink = [self, generation, filter, filtering, sizeLimit](QList<CompareItem> batch) {
        if (!self || self->closing_ || generation != self->runGeneration_ || self->isStopRequested) return false;
        self->appendRows(std::move(batch), filtering ? filter.get() : nullptr, sizeLimit);
        return true;
    };
    const std::optional<QString> leftRoot = leftPathText;
    const std::optional<QString> rightRoot = rightPathText;
    co_await comparator_->compareFolders(leftRoot, rightRoot, hashType, sink);
    if (!self || self->closing_ || generation != runGeneration_) co_return;

    sortFolderList();
    isComparing = false;
    refresh();
    emit comparisonFinished();
    showComparisonCompletedMessage();
    collectExtensionStats();
}

void SyncFolderCompareDlg::stopComparison() {
    logEvent("on_stop_comparison");
    comparator_->stop();
    isStopRequested = true;
    isComparing = false;
    refresh();
}

void SyncFolderCompareDlg::appendRows(QList<CompareItem> rows, const RcloneFilter* filter, qint64 sizeLimit) {
    const int firstShown = int(shownItems.size());
    for (CompareItem& row : rows) {
        if (filter && !row.hasListError()) {
            const CompactFileItem* entry = row.primary();
            const QString path = entry ? entry->path : QString();
            const qint64 size = entry ? entry->size : 0;
            const bool isDir = entry && entry->isDir;
            const QString base = liesBelow(path, leftPathText) ? leftPathText : rightPathText;
            if (filter->shouldExclude(path, base, isDir) || (sizeLimit > 0 && size > sizeLimit)) {
                excludedCount += (row.left && row.right && row.left->name == row.right->name) ? 2 : 1;
                continue;
            }
        }
        row.uid = nextUid_++;
        // The comparator sends a folder's own files right after its folder row, and a folder row after the
        // rows of the folder that holds it: the holder is the latest folder row whose path is the parent.
        row.folderUid = holderOf(row);
        countRow(row);
        row.visible = visibleByType(row);
        uidIndex_.insert(row.uid, int(allItems.size()));
        allItems.push_back(std::move(row));
        if (allItems.back().visible) shownItems.append(int(allItems.size()) - 1);
    }
    if (shownItems.size() > firstShown) model_->appended(firstShown, int(shownItems.size()) - 1);
    progressLabel_->setText(progressLabelText());
    progressLabel_->setMinimumWidth(progressLabel_->sizeHint().width());
    leftSummary_->setText(leftSummaryText());
    rightSummary_->setText(rightSummaryText());
    emit rowsChanged();
}

quint64 SyncFolderCompareDlg::holderOf(const CompareItem& row) {
    const CompactFileItem* entry = row.primary();
    const QString parent = parentPathOf(entry ? entry->path : QString());
    // Folder rows on the way down, newest last; the holder is the nearest one whose path is the parent.
    while (!openFolders_.isEmpty()) {
        const CompareItem* folder = rowByUid(openFolders_.last());
        const QString path = folder ? (folder->left ? folder->left->path : (folder->right ? folder->right->path : QString()))
                                    : QString();
        const QString otherPath = folder && folder->left && folder->right ? folder->right->path : path;
        if (folder && (path == parent || otherPath == parent)) break;
        openFolders_.removeLast();
    }
    const quint64 holder = openFolders_.isEmpty() ? 0 : openFolders_.last();
    if (row.isDir) openFolders_.append(row.uid);
    return holder;
}

void SyncFolderCompareDlg::attribute(qint64 size) {
    if (folderDiffCount.isEmpty() || !lastFolderUid) return;
    folderDiffCount[*lastFolderUid] += 1;
    folderDiffSize[*lastFolderUid] += size;
}

void SyncFolderCompareDlg::countRow(const CompareItem& row) {
    const bool leftDir = row.left && row.left->isDir;
    const bool rightDir = row.right && row.right->isDir;
    if (row.isDir || leftDir || rightDir) {
        if (row.left) leftFolderCount += 1;
        if (row.right) rightFolderCount += 1;
        folderDiffCount.insert(row.uid, 0);
        folderDiffSize.insert(row.uid, 0);
        lastFolderUid = row.uid;
        return;
    }
    if (row.left && !row.right) {
        leftFileCount += 1;
        leftTotalSize += row.left->size;
        leftDiffCount += 1;
        leftDiffSize += row.left->size;
        attribute(row.left->size);
    } else if (row.right && !row.left) {
        rightFileCount += 1;
        rightTotalSize += row.right->size;
        rightDiffCount += 1;
        rightDiffSize += row.right->size;
        attribute(row.right->size);
    } else if (row.left && row.right) {
        leftFileCount += 1;
        leftTotalSize += row.left->size;
        rightFileCount += 1;
        rightTotalSize += row.right->size;
        if (row.type == FileComparisonType::notEqual) {
            leftDiffCount += 1;
            leftDiffSize += row.left->size;
            rightDiffCount += 1;
            rightDiffSize += row.right->size;
            attribute(row.left->size);
        }
    }
}

bool SyncFolderCompareDlg::visibleByType(const CompareItem& row) const {
    if (!isShowCopyToRight && !isShowCopyToLeft && !isShowEqual && !isShowNotEqual && !isShowError) return true;
    switch (row.type) {
        case FileComparisonType::copyToRight: return isShowCopyToRight;
        case FileComparisonType::copyToLeft: return isShowCopyToLeft;
        case FileComparisonType::equal: return isShowEqual;
        case FileComparisonType::notEqual: return isShowNotEqual;
        case FileComparisonType::none: return (row.error || row.hasListError()) ? isShowError : true;
    }
    return true;
}

void SyncFolderCompareDlg::sortFolderList() {
    auto sorted = [](const QHash<quint64, qint64>& figures) {
        QList<std::pair<quint64, qint64>> out;
        for (auto it = figures.cbegin(); it != figures.cend(); ++it)
            if (it.value() > 0) out.append({it.key(), it.value()});
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        return out;
    };
    foldersByCount = sorted(folderDiffCount);
    foldersBySize = sorted(folderDiffSize);
}

void SyncFolderCompareDlg::showComparisonCompletedMessage() {
    if (!settingOn(&SettingsState::showComparisonCompleted, true)) return;
    const AppLocalizations& l = AppLocalizations::of(this);
    qint64 notEqual = 0, equal = 0;
    for (const CompareItem& row : allItems) {
        if (row.type == FileComparisonType::notEqual) notEqual += 1;
        if (row.type == FileComparisonType::equal) equal += 1;
    }
    const qint64 leftOnly = leftDiffCount - notEqual;
    const qint64 rightOnly = rightDiffCount - notEqual;

    auto* titleBox = new QWidget;
    auto* titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(l.comparisonCompleted());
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

namespace {
QMap<QString, int> extensionStats(const QStringList& names) {
    QMap<QString, int> stats;
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = (dot < 0 || dot == name.size() - 1) ? QStringLiteral("(no ext)") : name.mid(dot + 1).toLower();
        stats[ext] += 1;
    }
    return stats;
}
}  // namespace

void SyncFolderCompareDlg::collectExtensionStats() { task::startDetached(collectExtensionStatsTask(), "extension statistics"); }

QCoro::Task<void> SyncFolderCompareDlg::collectExtensionStatsTask() {
    QPointer<SyncFolderCompareDlg> self(this);
    QStringList leftNames, rightNames;
    leftNames.reserve(qsizetype(allItems.size()));
    rightNames.reserve(qsizetype(allItems.size()));
    for (const CompareItem& row : allItems) {
        if (row.left && !row.left->isDir) leftNames.append(row.left->name);
        if (row.right && !row.right->isDir) rightNames.append(row.right->name);
    }
    // Counted away from the window's thread: a run can hold many files.
    auto count = [leftNames, rightNames] { return std::make_pair(extensionStats(leftNames), extensionStats(rightNames)); };
    QFuture<std::pair<QMap<QString, int>, QMap<QString, int>>> counting = QtConcurrent::run(count);
    const auto stats = co_await counting;
    if (!self) co_return;
    leftExtensionStats = stats.first;
    rightExtensionStats = stats.second;
    co_await UsageDataCollector::instance().logFileExtensionStats(QStringLiteral("compare_left_ext_stat"), stats.first);
    co_await UsageDataCollector::instance().logFileExtensionStats(QStringLiteral("compare_right_ext_stat"), stats.second);
}

// ---- rows, visibility and selection -------------------------------------------------------------------------

const CompareItem* SyncFolderCompareDlg::rowByUid(quint64 uid) const {
    const auto it = uidIndex_.constFind(uid);
    return it == uidIndex_.constEnd() ? nullptr : &allItems[std::size_t(*it)];
}

void SyncFolderCompareDlg::reindex() {
    uidIndex_.clear();
    uidIndex_.reserve(qsizetype(allItems.size()));
    for (std::size_t i = 0; i < allItems.size(); ++i) uidIndex_.insert(allItems[i].uid, int(i));
}

void SyncFolderCompareDlg::rebuildShown() {
    shownItems.clear();
    for (std::size_t i = 0; i < allItems.size(); ++i)
        if (allItems[i].visible) shownItems.append(int(i));
    model_->reset();
    emit rowsChanged();
}

int SyncFolderCompareDlg::shownIndexOfUid(quint64 uid) const {
    const auto it = uidIndex_.constFind(uid);
    if (it == uidIndex_.constEnd() || !allItems[std::size_t(*it)].visible) return -1;
    const auto pos = std::lower_bound(shownItems.cbegin(), shownItems.cend(), *it);
    return pos != shownItems.cend() && *pos == *it ? int(pos - shownItems.cbegin()) : -1;
}

bool SyncFolderCompareDlg::uidVisible(quint64 uid) const {
    const CompareItem* row = rowByUid(uid);
    return row && row->visible;
}

QList<int> SyncFolderCompareDlg::selectedShownIndices() const {
    QList<int> out;
    for (quint64 uid : selectedUids)
        if (const int i = shownIndexOfUid(uid); i >= 0) out.append(i);
    std::sort(out.begin(), out.end());
    return out;
}

void SyncFolderCompareDlg::setDisplayFlag(int flag, bool on) {
    if (copyRunActive()) return;
    bool* flags[5] = {&isShowCopyToRight, &isShowCopyToLeft, &isShowEqual, &isShowNotEqual, &isShowError};
    *flags[flag] = on;
    toggleDisplay();
}

void SyncFolderCompareDlg::toggleDisplay() {
    const bool none = !isShowCopyToRight && !isShowCopyToLeft && !isShowEqual && !isShowNotEqual && !isShowError;
    // A folder row stays visible only when a visible file lies directly in it.
    QSet<quint64> holders;
    for (CompareItem& row : allItems) {
        if (row.isDir) continue;
        row.visible = visibleByType(row);
        if (row.visible) holders.insert(row.folderUid);
    }
    for (CompareItem& row : allItems) {
        if (!row.isDir) continue;
        if (row.hasListError()) {
            // A folder that could not be compared holds nothing visible; it shows with the error rows.
            row.visible = none || isShowError;
            continue;
        }
        row.visible = holders.contains(row.uid);
    }
    saveDisplayPreferences();
    rebuildShown();
    refresh();
}

void SyncFolderCompareDlg::loadDisplayPreferences() {
    PreferenceStore* store = scope_ ? scope_->read(sharedPreferencesProvider) : nullptr;
    bool* flags[6] = {&isShowCopyToRight, &isShowDelete, &isShowCopyToLeft, &isShowEqual, &isShowNotEqual, &isShowError};
    for (int i = 0; i < 6; ++i)
        *flags[i] = store ? store->getBool(QString::fromLatin1(kDisplayKeys[i])).value_or(false) : false;
    refresh();
}

void SyncFolderCompareDlg::saveDisplayPreferences() {
    PreferenceStore* store = scope_ ? scope_->read(sharedPreferencesProvider) : nullptr;
    if (!store) return;
    const bool flags[6] = {isShowCopyToRight, isShowDelete, isShowCopyToLeft, isShowEqual, isShowNotEqual, isShowError};
    for (int i = 0; i < 6; ++i) store->setBool(QString::fromLatin1(kDisplayKeys[i]), flags[i]);
}

void SyncFolderCompareDlg::leaveFinishedRun() {
    TransferItemsNotifier* queue = scope_ ? scope_->read(transferItemsProvider) : nullptr;
    if (transferState == TransferState::finish) {
        transferState = TransferState::none;
        isCancelled = false;
        selectedOperation = FileOperationType::none;
        statusText.clear();
        progressText.clear();
        progress = speed = 0;
        totalSize = receivedSize = 0;
    }
    if (queue && !queue->state().items.isEmpty()) queue->clearTransferItems();
}

void SyncFolderCompareDlg::handleItemTap(int shownIndex, bool shift, bool ctrl) {
    if (copyRunActive() || shownIndex < 0 || shownIndex >= shownItems.size()) return;
    leaveFinishedRun();
    if (scope_) {
        shift = shift || scope_->read(shiftKeyDownProvider)->state();
        ctrl = ctrl || scope_->read(ctrlKeyDownProvider)->state();
    }
    const quint64 uid = shownRow(shownIndex).uid;
    const int anchor = lastSelectedUid ? shownIndexOfUid(*lastSelectedUid) : -1;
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
    lastSelectedUid = uid;
    list_->viewport()->update();
    refresh();
}

void SyncFolderCompareDlg::selectItemsInDragBox(int top, int bottom) {
    selectedUids.clear();
    const int offset = list_->verticalScrollBar()->value();
    const int k = CompareRowsModel::kRowHeight;
    // Rows whose top lies within [top - 25, bottom].
    const int first = std::max(0, int(std::ceil(double(top - 25 + offset) / k)));
    const int last = std::min(int(shownItems.size()) - 1, int(std::floor(double(bottom + offset) / k)));
    for (int i = first; i <= last; ++i) selectedUids.insert(shownRow(i).uid);
    list_->viewport()->update();
    buildStatusInfo();
}

void SyncFolderCompareDlg::selectedOneItem(int shownIndex) {
    if (shownIndex < 0 || shownIndex >= shownItems.size()) return;
    selectedUids = {shownRow(shownIndex).uid};
    lastSelectedUid = shownRow(shownIndex).uid;
    list_->viewport()->update();
    refresh();
}

void SyncFolderCompareDlg::scrollToIndex(int shownIndex) {
    QScrollBar* bar = list_->verticalScrollBar();
    const int k = CompareRowsModel::kRowHeight;
    const int target = std::clamp(shownIndex * k - list_->viewport()->height() / 2 + k / 2, bar->minimum(), bar->maximum());
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

void SyncFolderCompareDlg::selectAndScrollToUid(quint64 uid) {
    const int i = shownIndexOfUid(uid);
    if (i < 0) return;
    selectedOneItem(i);
    scrollToIndex(i);
}

// ---- navigation and find-folder tools -------------------------------------------------------------------------

void SyncFolderCompareDlg::navigateLowerFolder() {
    if (copyRunActive()) return;
    const int anchor = (!selectedUids.isEmpty() && lastSelectedUid) ? shownIndexOfUid(*lastSelectedUid) : -1;
    for (int i = anchor + 1; i < shownItems.size(); ++i)
        if (shownRow(i).isDir) {
            selectedOneItem(i);
            scrollToIndex(i);
            return;
        }
}

void SyncFolderCompareDlg::navigateUpperFolder() {
    if (copyRunActive()) return;
    const int anchor = (!selectedUids.isEmpty() && lastSelectedUid) ? shownIndexOfUid(*lastSelectedUid) : -1;
    for (int i = (anchor >= 0 ? anchor : int(shownItems.size())) - 1; i >= 0; --i)
        if (shownRow(i).isDir) {
            selectedOneItem(i);
            scrollToIndex(i);
            return;
        }
}

const QList<std::pair<quint64, qint64>>& SyncFolderCompareDlg::modeList() const {
    return findMode == QLatin1String("Size") ? foldersBySize : foldersByCount;
}

void SyncFolderCompareDlg::findSmallest() {
    if (copyRunActive()) return;
    sliderValue = 0.0;
    for (const auto& [uid, value] : modeList())
        if (uidVisible(uid)) {
            selectAndScrollToUid(uid);
            return;
        }
    refresh();
}

void SyncFolderCompareDlg::findLargest() {
    if (copyRunActive()) return;
    sliderValue = 1.0;
    const auto& list = modeList();
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (uidVisible(it->first)) {
            selectAndScrollToUid(it->first);
            return;
        }
    refresh();
}

void SyncFolderCompareDlg::findSmaller() {
    const auto& list = modeList();
    if (copyRunActive() || selectedUids.size() != 1 || list.isEmpty()) return;
    const quint64 selected = *selectedUids.cbegin();
    qsizetype p = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].first == selected) p = i;
    if (p < 0) return;
    for (qsizetype i = p - 1; i >= 0; --i)
        if (uidVisible(list[i].first)) {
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
    for (qsizetype i = p + 1; i < list.size(); ++i)
        if (uidVisible(list[i].first)) {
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
        if (uidVisible(uid)) visible.append(uid);
    if (visible.isEmpty()) return;
    const qsizetype at = qsizetype(std::round(value * double(visible.size() - 1)));
    selectAndScrollToUid(visible[std::clamp<qsizetype>(at, 0, visible.size() - 1)]);
}

// ---- copies ---------------------------------------------------------------------------------------------------

FileItemRef SyncFolderCompareDlg::makeFileItemFromCompactItem(const CompactFileItem& entry, const QString& remote) {
    auto parent = std::make_shared<FileItem>();
    parent->ID = QString();
    parent->IsDir = true;
    parent->Path = entry.listedFolder;
    parent->Size = -1;
    parent->Remote = remote;
    auto item = std::make_shared<FileItem>();
    item->ID = entry.id;
    item->IsDir = entry.isDir;
    item->ModTime = entry.modTime;
    item->Name = entry.name;
    item->Path = entry.path;
    item->Size = entry.size;
    item->Remote = remote;
    item->parent = parent;
    return item;
}

QString SyncFolderCompareDlg::destinationFolder(const CompactFileItem& entry, const QString& sourceRoot,
                                                const QString& targetRoot) {
    // The folder that holds the entry, relative to the compared folder by whole segments, below the other root.
    const QString holder = parentPathOf(entry.path);
    return joinEnginePath(targetRoot, FolderComparator::relativePath(holder, sourceRoot));
}

namespace {
// Whether a row of comparison type `t` takes part in `op`: a copy takes the rows that differ in its direction,
// a deletion every row with an entry on its side.
bool takesPart(FileOperationType op, FileComparisonType t) {
    using T = FileComparisonType;
    switch (op) {
        case FileOperationType::copyToRight: return t == T::copyToRight || t == T::notEqual;
        case FileOperationType::copyToLeft: return t == T::copyToLeft || t == T::notEqual;
        case FileOperationType::deleteLeftSide: return t == T::copyToRight || t == T::notEqual || t == T::equal;
        case FileOperationType::deleteRightSide: return t == T::copyToLeft || t == T::notEqual || t == T::equal;
        case FileOperationType::none: return false;
    }
    return false;
}

// Whether `op` works on the entries of the left side.
bool onLeftEntries(FileOperationType op) {
    return op == FileOperationType::copyToRight || op == FileOperationType::deleteLeftSide;
}
}  // namespace

void SyncFolderCompareDlg::copyToRight() { queueCopies(true); }

void SyncFolderCompareDlg::copyToLeft() { queueCopies(false); }

void SyncFolderCompareDlg::queueCopies(bool toRight) {
    if (isComparing || copyRunActive() || selectedUids.isEmpty() || !scope_) return;
    logEvent(toRight ? "click_copy_to_right" : "click_copy_to_left");
    const FileOperationType operation = toRight ? FileOperationType::copyToRight : FileOperationType::copyToLeft;
    const std::optional<QString>& fromRemote = toRight ? leftRemote : rightRemote;
    const std::optional<QString>& toRemote = toRight ? rightRemote : leftRemote;
    const QString& fromRoot = toRight ? leftPathText : rightPathText;
    const QString& toRoot = toRight ? rightPathText : leftPathText;
    TransferItemsNotifier* queue = scope_->read(transferItemsProvider);
    queue->clearTransferItems();
    transferState = TransferState::none;
    isCancelled = false;
    for (int i : selectedShownIndices()) {
        const CompareItem& row = shownRow(i);
        const std::optional<CompactFileItem>& from = toRight ? row.left : row.right;
        if (row.hasListError() || !from || from->isDir) continue;
        if (!takesPart(operation, row.type)) continue;
        const FileItemRef source = makeFileItemFromCompactItem(*from, fromRemote.value_or(QString()));
        auto target = std::make_shared<FileItem>(*source);
        target->ID = QString();
        target->parent.reset();
        target->Path = destinationFolder(*from, fromRoot, toRoot);
        target->Remote = toRemote;
        // The queue's item names its sides as the window shows them: left first.
        CompareTransferItem sides = toRight ? CompareTransferItem{source, target, operation}
                                            : CompareTransferItem{target, source, operation};
        TransferItem order;
        order.item = std::make_shared<CompareTransferItem>(std::move(sides));
        order.index = row.uid;
        order.size = from->size;
        order.operationType = operation;
        task::startDetached(queue->addTransferItem(scope_, order), "a comparison copy");
    }
    if (!queue->state().items.isEmpty()) transferState = TransferState::start;
    preparingDots = 0;
    selectedOperation = FileOperationType::none;
    refresh();
}

QString SyncFolderCompareDlg::displaySpeed(double s) {
    if (std::fabs(s) >= 1048576) return QString::number(s / 1048576, 'f', 2) + QStringLiteral(" MB/s");
    if (std::fabs(s) >= 1024) return QString::number(s / 1024, 'f', 2) + QStringLiteral(" kB/s");
    return QString::number(s, 'f', 2) + QStringLiteral(" B/s");
}

QString SyncFolderCompareDlg::getRemainingTime(qint64 total, qint64 received, double speed) {
    const qint64 left = total - received;
    const qint64 s = (left >= 0 && speed > 0) ? qint64(std::floor(double(left) / speed)) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void SyncFolderCompareDlg::checkTransfer() {
    if (!scope_) return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const TransferItemsInfo& q = scope_->read(transferItemsProvider)->state();
    speed = q.totalSpeed;
    totalSize = q.totalSize;
    receivedSize = q.totalReceivedSize;
    progress = totalSize == 0 ? 0 : double(receivedSize) / double(totalSize);
    const QString percent =
        QStringLiteral("%1%").arg(totalSize == 0 ? 0 : qint64(std::lround(double(receivedSize) / double(totalSize) * 100)));
    const bool allEnded = q.totalCount > 0 && q.totalCompleteCount == q.totalCount;
    if (allEnded) {
        selectedUids.clear();
        lastSelectedUid.reset();
        const qint64 total = q.totalCount, errors = q.totalErrorCount;
        if (errors == 0)
            statusText = QStringLiteral("%1/%2 ").arg(q.totalCompleteCount).arg(total) + l.copied() + QLatin1Char('.');
        else
            statusText = QStringLiteral("%1/%2, %3 ").arg(total - errors).arg(total).arg(errors) +
                         (isCancelled ? l.cancel() : l.errors()) + QLatin1Char('.');
    } else {
        statusText = l.copyingItems(std::min(q.totalCompleteCount + 1, q.totalCount), q.totalCount);
    }
    bool rowsChangedHere = false;
    for (const TransferItem& order : q.items) {
        if (!order.isCompleted) continue;
        const auto it = uidIndex_.constFind(order.index);
        if (it == uidIndex_.constEnd()) continue;
        CompareItem& row = allItems[std::size_t(*it)];
        if (!order.isSuccess) {
            if (!isCancelled && !row.error) {
                row.error = true;
                rowsChangedHere = true;
            }
            isChanged = true;
            continue;
        }
        const bool toRight = order.operationType == FileOperationType::copyToRight;
        const FileItemRef source = toRight ? order.item->leftItem : order.item->rightItem;
        const FileItemRef target = toRight ? order.item->rightItem : order.item->leftItem;
        CompactFileItem copied;
        copied.name = source->Name;
        copied.isDir = source->IsDir;
        copied.size = source->Size;
        copied.modTime = source->ModTime;
        copied.path = joinEnginePath(target->Path, source->Name);
        std::optional<CompactFileItem>& side = toRight ? row.right : row.left;
        if (!side || side->path != copied.path || side->size != copied.size || row.type != FileComparisonType::equal) {
            side = copied;
            if (!row.isDir) row.type = FileComparisonType::equal;
            rowsChangedHere = true;
        }
        isChanged = true;
    }
    if (rowsChangedHere) list_->viewport()->update();
    if (receivedSize > 0 || allEnded) {
        transferState = TransferState::transferring;
        progressText = percent + QStringLiteral("(%1/%2) ").arg(FileSizeFormatter::readableFileSize(receivedSize),
                                                                FileSizeFormatter::readableFileSize(totalSize)) +
                       l.completed() + QLatin1Char('.');
        if (allEnded) {
            QPointer<SyncFolderCompareDlg> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self || self->transferState != TransferState::transferring) return;
                self->transferState = TransferState::finish;
                self->refresh();
            });
        }
    } else {
        progressText = l.preparingCopy() + QString(preparingDots, QLatin1Char('.'));
    }
}

// ---- the status line ------------------------------------------------------------------------------------------

void SyncFolderCompareDlg::buildStatusInfo() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool wasActive = copyRunActive();
    if (copyRunActive()) checkTransfer();
    if (wasActive != copyRunActive()) refresh();
    const QColor text = app_theme::isDark() ? Qt::white : Qt::black;
    for (QLabel* label : {leftSummary_, rightSummary_, speedLabel_, transferStatusLabel_, transferProgressLabel_}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, text);
        label->setPalette(pal);
    }
    if (transferState != TransferState::none) {
        statusStack_->setCurrentIndex(1);
        speedLabel_->setText(l.speed() + QStringLiteral(": ") + displaySpeed(speed) + QStringLiteral(", ") +
                             l.timeLeft() + QStringLiteral(": ") + getRemainingTime(totalSize, receivedSize, speed));
        transferStatusLabel_->setText(statusText);
        transferProgressLabel_->setText(progressText);
        transferBar_->setValue(int(std::lround(progress * 1000)));
        cancelTransferButton_->setVisible(copyRunActive());
        cancelTransferButton_->setEnabled(!isComparing);
        return;
    }
    statusStack_->setCurrentIndex(0);
    leftSummary_->setText(leftSummaryText());
    rightSummary_->setText(rightSummaryText());
    qint64 count = 0, bytes = 0;
    const QList<int> selected = selectedShownIndices();
    for (int i : selected) {
        const CompareItem& row = shownRow(i);
        if (!takesPart(selectedOperation, row.type)) continue;
        count += 1;
        const std::optional<CompactFileItem>& entry = onLeftEntries(selectedOperation) ? row.left : row.right;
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
    if (runError && !isComparing && allItems.empty()) statusText = *runError;
    statusLabel_->setText(statusText);
}

// ---- deletions ------------------------------------------------------------------------------------------------

QCoro::Task<bool> SyncFolderCompareDlg::showDeleteWarningDialog(QString title, QString message) {
    if (!settingOn(&SettingsState::confirmDeleteFilesCompare, true)) co_return true;
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* titleLabel = new QLabel(title);
    QFont f = titleLabel->font();
    f.setPointSize(25);
    titleLabel->setFont(f);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->addWidget(new QLabel(message));
    col->addSpacing(10);
    auto* box = new QCheckBox(l.dontShowMsgAgain());
    box->setObjectName(QStringLiteral("dontShowAgain"));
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
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> SyncFolderCompareDlg::deleteLeftSide() { return deleteSide(true); }

QCoro::Task<void> SyncFolderCompareDlg::deleteRightSide() { return deleteSide(false); }

QCoro::Task<void> SyncFolderCompareDlg::deleteSide(bool left) {
    if (isComparing || copyRunActive() || selectedUids.isEmpty() || !scope_) co_return;
    QPointer<SyncFolderCompareDlg> self(this);
    logEvent(left ? "click_delete_left_side" : "click_delete_right_side");
    const FileOperationType operation = left ? FileOperationType::deleteLeftSide : FileOperationType::deleteRightSide;
    const auto entryOf = [left](const CompareItem& row) -> const std::optional<CompactFileItem>& {
        return left ? row.left : row.right;
    };
    QList<quint64> rows;
    for (int i : selectedShownIndices()) {
        const CompareItem& row = shownRow(i);
        if (takesPart(operation, row.type) && entryOf(row) && !row.hasListError()) rows.append(row.uid);
    }
    if (rows.isEmpty()) co_return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool ok =
        co_await showDeleteWarningDialog(l.warning(), left ? l.deleteTheFilesOnLeftSide() : l.deleteTheFilesOnRightSide());
    if (!self || !ok) co_return;
    CompareDeleteItemNotifier* deleter = scope_->read(compareDeleteItemProvider);
    for (quint64 uid : rows) {
        const CompareItem* row = rowByUid(uid);
        if (!row || !entryOf(*row)) continue;
        const QString remote = (left ? leftRemote : rightRemote).value_or(QString());
        const QList<FileItemRef> files{makeFileItemFromCompactItem(*entryOf(*row), remote)};
        co_await deleter->addTransferItem(scope_, files, uid, left);
        if (!self) co_return;
    }
    selectedUids.clear();
    lastSelectedUid.reset();
    list_->viewport()->update();
    refresh();
}

void SyncFolderCompareDlg::applyFinishedDeletions() {
    if (!scope_) return;
    CompareDeleteItemNotifier* deleter = scope_->read(compareDeleteItemProvider);
    const QList<CompletedDeletion> done = deleter->state().completedIndices;
    if (done.isEmpty()) return;
    bool removed = false;
    for (const CompletedDeletion& d : done) {
        const auto it = uidIndex_.constFind(d.index);
        if (it == uidIndex_.constEnd()) continue;
        CompareItem& row = allItems[std::size_t(*it)];
        if (d.error) {
            // The row stays as it was and says why.
            row.error = true;
            statusText = AppLocalizations::of(this).compareDeleteFailed(*d.error);
            continue;
        }
        const bool onLeft = d.isLeftSide;
        switch (row.type) {
            case FileComparisonType::copyToRight:
                if (onLeft) row.left.reset();
                break;
            case FileComparisonType::copyToLeft:
                if (!onLeft) row.right.reset();
                break;
            case FileComparisonType::equal:
            case FileComparisonType::notEqual:
                if (onLeft) {
                    row.left.reset();
                    row.type = FileComparisonType::copyToLeft;
                } else {
                    row.right.reset();
                    row.type = FileComparisonType::copyToRight;
                }
                break;
            case FileComparisonType::none: break;
        }
        if (!row.left && !row.right) {
            allItems.erase(allItems.begin() + *it);
            reindex();
            removed = true;
        }
    }
    for (const CompletedDeletion& d : done) deleter->clearIndex(d.index);
    if (removed)
        rebuildShown();
    else
        list_->viewport()->update();
    refresh();
    if (!done.isEmpty() && done.last().error) statusLabel_->setText(statusText);
}

void SyncFolderCompareDlg::checkAndShowDeleteLoadingDialog() {
    if (!scope_) return;
    CompareDeleteItemNotifier* deleter = scope_->read(compareDeleteItemProvider);
    const bool loading = deleter->state().isLoading;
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
    if (!self || result != QDialog::Accepted) co_return;
    isCancelled = true;
    task::startDetached(scope_->read(transferItemsProvider)->cancelTransferring(), "cancelling copies");
    if (thenClose) {
        forceClose_ = true;
        close();
    }
}

void SyncFolderCompareDlg::closeEvent(QCloseEvent* event) {
    if (copyRunActive() && !forceClose_) {
        event->ignore();
        showCloseDialog();
        return;
    }
    closing_ = true;
    comparator_->stop();
    saveDisplayPreferences();
    if (preparingCopyTimer_) preparingCopyTimer_->stop();
    QDialog::closeEvent(event);
    reject();
}

void SyncFolderCompareDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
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
    const QString remote = (left ? leftRemote : rightRemote).value_or(QString());
    const QString path = left ? leftPathText : rightPathText;
    const FolderPicker picker = folderPicker();
    const std::optional<std::pair<QString, QString>> chosen = co_await picker(this, remote, path);
    if (!self || !chosen) co_return;
    (left ? leftRemote : rightRemote) = rclone_path::deleteColonInString(chosen->first);
    (left ? leftPathText : rightPathText) = chosen->second;
    refresh();
}

void SyncFolderCompareDlg::openFilterSettings() {
    if (copyRunActive()) return;
    FilterSettingsDialog::show(this, scope_);
}
