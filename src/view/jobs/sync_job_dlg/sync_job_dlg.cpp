/*
 * Drives the wizard that creates, edits or directly runs a sync job from one source to one or more
 * destinations. Choices go into config_ and destinations_ as they are made, and rebuild() then
 * brings pages, buttons and storage rows in line with them; typed texts stay in their fields until
 * buildConfigJson collects them. Editing first loads the stored job and only then shows the
 * dialog. Saving, running and dry-running share buildRows, which turns the state into a main row
 * and one row per additional destination. Coroutines hold the dialog through a QPointer, since it
 * can be closed while they wait.
 */
#include "view/jobs/sync_job_dlg/sync_job_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <stdexcept>

#include "base/error_text.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/job_runner.h"
#include "controller/usage_data_collector.h"
#include "db/history.h"
#include "l10n/app_localizations.h"
#include "util/dprint.h"
#include "util/rclone_path.h"
#include "util/schedule_util.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/font_util.h"
#include "view/components/dialog_frame.h"
#include "view/jobs/dry_run_sync_dialog.h"
#include "view/jobs/scheduling_widget.h"

namespace {
// The job-name filter: ASCII letters, digits, "_", "-", blanks and parentheses. Any other character that is
// typed or pasted is dropped and the rest of the input kept; so are tabs and line breaks, which a name of one
// line cannot show.
class JobNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the input rather than refusing it, so a paste of "a/b*c" leaves "abc". The result
    // is acceptable even when empty; saveJob is where an empty name is turned down.
    State validate(QString& input, int& pos) const override {
        QString kept;
        int keptPos = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input[i];
            // The limit of 128 comes first because isLetterOrNumber alone would also accept
            // letters such as "é".
            const bool allowed = c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') ||
                                                       c == QLatin1Char(' ') || c == QLatin1Char('(') || c == QLatin1Char(')'));
            if (!allowed) continue;
            kept += c;
            // The cursor moves back by the number of characters dropped before it: in "a/b" with
            // the cursor at 3 it ends at 2, behind the "b".
            if (i < pos) ++keptPos;
        }
        input = kept;
        pos = keptPos;
        return Acceptable;
    }
};
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QLabel* boldLabel(const QString& text, int width = -1) {
    auto* l = new QLabel(text);
    l->setFont(font_util::textFont(10, QFont::Bold));
    if (width > 0) l->setFixedWidth(width);
    return l;
}
QLabel* smallLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(font_util::textFont(8));
    l->setWordWrap(true);
    return l;
}
// Brings paths to one form for comparison: "/docs/" and "docs" both become "docs", and "/" becomes
// empty, which stands for the root.
QString stripSlashes(QString path) {
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}
// A remote as the wizard holds it: without one trailing ":".
QString heldRemote(const QString& remote) {
    return rclone_path::deleteColonInString(remote);
}
// The step indicator's entry: "Step n" and the step's title.
class StepIndicator : public QWidget {
  public:
    StepIndicator(int number, const QString& title, bool current, bool visited, std::function<void()> onTap)
        : onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("stepIndicator%1").arg(number));
        setCursor(Qt::PointingHandCursor);
        const ColorRoles& c = app_theme::current().colors;
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 8, 8, 8);
        auto* step =
            new QLabel(AppLocalizations::of(nullptr).step() + QLatin1Char(' ') + QString::number(number));
        step->setStyleSheet(QStringLiteral("color: %1").arg(c.onSurface.name()));
        auto* name = new QLabel(title);
        name->setObjectName(QStringLiteral("stepTitle"));
        // A title longer than the narrow column (German, say) goes on over two lines rather than being cut.
        name->setWordWrap(true);
        name->setFont(font_util::textFont(current ? 11.5 : 10.5, current ? QFont::Bold : QFont::Normal));
        // The current step's colour wins over the visited one, as the current step may have been
        // visited too.
        const QColor color = current ? c.onSurface : visited ? c.primary : c.onSecondary;
        name->setStyleSheet(QStringLiteral("color: %1").arg(color.name()));
        v->addWidget(step);
        v->addWidget(name);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A tap counts when the button is released inside the entry, so dragging off it before
        // letting go cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

  private:
    std::function<void()> onTap_;
};
}  // namespace

// The text is sent as the job_type of the usage event in saveJob.
QString syncJobDlgTypeText(SyncJobDlgType type) {
    switch (type) {
        case SyncJobDlgType::add:
            return QStringLiteral("SyncJobDlgType.add");
        case SyncJobDlgType::edit:
            return QStringLiteral("SyncJobDlgType.edit");
        case SyncJobDlgType::standalone:
            return QStringLiteral("SyncJobDlgType.standalone");
    }
    return {};
}

SyncJobDlgHooks& SyncJobDlg::hooks() {
    // One set of hooks serves all wizards. A hook may be unset, so callers test it before they use
    // it.
    static SyncJobDlgHooks value;
    return value;
}

// ---- opening ---------------------------------------------------------------------------------------------

SyncJobDlg::SyncJobDlg(StateScope* scope, ShowOptions options, QWidget* parent)
    : QDialog(parent), scope_(scope), options_(std::move(options)) {
    setObjectName(QStringLiteral("syncJobDlg"));
    // It draws its own title row and close button: no second frame from the window manager.
    dialog_frame::makeFrameless(this);
    setFixedSize(kWidth, kHeight);
    // The order matters. initState creates the name and schedule fields that buildFrame lays out,
    // and the two calls after that write to widgets which buildFrame has created.
    initState();
    buildFrame();
    fillFieldsFromState();
    rebuild();
}

SyncJobDlg::~SyncJobDlg() = default;

void SyncJobDlg::initState() {
    if (const ConnectionRef c = ConnectionController::instance().selected()) connectionName_ = c->displayName;
    // A standalone run has no schedule, so its wizard ends with the filter step; page building,
    // the indicator and the last-step buttons all follow this number.
    stepCount_ = options_.dlgType == SyncJobDlgType::standalone ? 3 : 4;
    nameEdit_ = new QLineEdit;
    nameEdit_->setObjectName(QStringLiteral("jobName"));
    nameEdit_->setMaxLength(kMaxNameLength);
    // ASCII letters, digits, "_", "-", blanks and parentheses; anything else typed or pasted is dropped.
    nameEdit_->setValidator(new JobNameValidator(nameEdit_));
    nameEdit_->setPlaceholderText(AppLocalizations::of(this).allowedCharacters());
    for (int i = 0; i < 5; ++i) {
        scheduleFields_[i] = new QLineEdit;
        scheduleFields_[i]->setObjectName(QStringLiteral("scheduleField%1").arg(i));
    }
    const QDate today = QDate::currentDate();
    focusedDay_ = today;
    // Until a preview is computed, the tabs show this month and the next two. Starting from the
    // first of the month keeps addMonths from having to shorten a date, and in November the list
    // runs on into January.
    for (int i = 0; i < 3; ++i) scheduleMonths_.append(QDate(today.year(), today.month(), 1).addMonths(i));
    // An edited job gets its name and storage from loadJobData instead.
    if (options_.dlgType != SyncJobDlgType::edit) {
        nameEdit_->setText(QStringLiteral("Job_") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
        initializeTabInfo();
    }
}

// Takes source and destination from the panels of the main view through the hooks. Without a hook
// the panel count is 1 and both places are read as empty.
void SyncJobDlg::initializeTabInfo() {
    const SyncJobDlgHooks& h = hooks();
    const int panels = h.panelCount ? h.panelCount() : 1;
    const int src = options_.panelIndex;
    // With two or more panels the source in panel 0 is paired with panel 1, and a source in any
    // other panel with panel 0. A single panel serves as both ends.
    const int dst = panels >= 2 ? (src == 0 ? 1 : 0) : src;
    const auto read = [&](int panel) {
        return h.currentRemoteAndPath ? h.currentRemoteAndPath(panel) : std::pair<QString, QString>{};
    };
    auto [srcRemote, srcPath] = read(src);
    auto [dstRemote, dstPath] = read(dst);
    if (!srcRemote.isEmpty()) config_.source = heldRemote(srcRemote);
    // A destination panel without a remote borrows the source's remote but keeps its own path.
    config_.target = dstRemote.isEmpty() ? config_.source : std::optional<QString>(heldRemote(dstRemote));
    // Local paths are held with a leading slash; paths on other remotes stay as they were read.
    if (rclone_path::isLocalFs(srcRemote)) srcPath = rclone_path::addLeadingSlash(srcPath);
    if (rclone_path::isLocalFs(dstRemote)) dstPath = rclone_path::addLeadingSlash(dstPath);
    config_.sourcePath = srcPath;
    config_.targetPath = dstPath;
    // A one-way sync deletes at its destination what the source lacks: the root of a remote or of the local
    // disk is never offered as its destination; the user chooses the folder.
    if (config_.syncDirection == 0 && config_.target && stripSlashes(config_.targetPath).isEmpty()) {
        // With the target unset, storageProblem reports a missing destination until a folder is
        // chosen.
        config_.target.reset();
        config_.targetPath.clear();
    }
}

// Restores a stored job into the wizard: document, patterns, name, destinations, check marks,
// schedule. It returns true only when it gets through all of them; a missing job, a closed dialog
// or an exception gives false.
QCoro::Task<bool> SyncJobDlg::loadJobData() {
    if (!options_.job) {
        dprint::appLogDebug(QStringLiteral("Job is null"));
        co_return false;
    }
    QPointer<SyncJobDlg> self(this);
    // A copy is kept because the loop below waits for the database, and options_ goes away with
    // the dialog.
    const Job job = *options_.job;
    try {
        loadConfigJson(job.configJson.value());
        // The user's own patterns first, unchecked; then the stored check marks.
        QList<FilterTreeNode> tree = filterModel_->roots();
        // A local copy of the tree is filled and handed to the model once at the end, so the view
        // is reset only once.
        for (const QString& rule : config_.excludeRules) {
            const int o = filter_tree::othersIndex(tree);
            if (o >= 0) tree[o].children.append(FilterTreeNode{rule, false, true, false, {}});
        }
        nameEdit_->setText(job.title.valueOr(QString()));
        // Only text boxes are filled here; check boxes, radio buttons and storage rows follow from
        // config_ in rebuild().
        fillFieldsFromState();
        // The list is a JSON array of child job ids, such as [12, 15]. Each id leads to a job row
        // that holds one additional destination.
        if (const std::optional<QString> list = job.anotherAddTargetList.value(); list && !list->isEmpty()) {
            Json ids;
            try {
                ids = parseJson(*list);
            } catch (const Json::exception&) {
                ids = Json();
                // Once this flag is set, saveJob refuses to write. A list that was read only in
                // part would otherwise be saved as if it were the whole.
                destinationsIncomplete_ = true;
            }
            // A JSON null counts as no additional destinations, while any other value that is not
            // an array means the list could not be read.
            if (!ids.is_array() && !ids.is_null()) destinationsIncomplete_ = true;
            if (ids.is_array()) {
                for (const Json& id : ids) {
                    if (!id.is_number_integer()) {
                        destinationsIncomplete_ = true;
                        break;
                    }
                    const Job child = co_await Job::get(id.get<qint64>());
                    // The dialog may have been closed during the wait, and nothing of it may be
                    // touched then.
                    if (!self) co_return false;
                    if (!child.id.value()) {
                        destinationsIncomplete_ = true;
                        break;
                    }
                    // The child's own id is kept beside its location, so that saving the edit can
                    // pair the row with its stored job.
                    destinations_.append({child.dstRemote.valueOr(QString()),
                                          child.dstPath.valueOr(QString()), child.id.value()});
                }
            }
        }
        // The marks come after the custom patterns were appended, as checkEnabledRules can only
        // check nodes that are already in the tree.
        filter_tree::checkEnabledRules(tree, config_.excludeRulesEnabled);
        filterModel_->setRoots(tree);
        for (int i = 0; i < 5; ++i)
            scheduleFields_[i]->setText(std::array<QString, 5>{
                config_.minutes, config_.hours, config_.daysOfWeek, config_.daysOfMonth, config_.months}[i]);
        // Validation runs without messages here, so a stored schedule that cannot be read does not
        // open an alert before the wizard is shown.
        if (config_.enableScheduling && validateSchedulingInputValues(false)) previewSchedule();
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Error loading job data: ") + errorText(e));
        if (self) rebuild();
        co_return false;
    }
    rebuild();
    co_return true;
}

SyncJobDlg* SyncJobDlg::show(QWidget* context, StateScope* scope, ShowOptions options) {
    auto* dialog = new SyncJobDlg(scope, std::move(options), context);
    // For an edited job the dialog is presented only after loading has ended, so the user does not
    // see default values being replaced. The pointer handed back to the caller exists before the
    // window appears.
    auto run = [](QPointer<SyncJobDlg> d, QWidget* ctx) -> QCoro::Task<void> {
        if (d->dlgType() == SyncJobDlgType::edit) {
            auto load = d->loadJobData();
            co_await std::move(load);
        }
        // The context that owns the dialog may have been destroyed during the load.
        if (!d) co_return;
        co_await dlg_util::present(d, ctx, true);
    };
    task::startDetached(run(QPointer<SyncJobDlg>(dialog), context), "job wizard");
    return dialog;
}

// ---- the document ----------------------------------------------------------------------------------------

bool SyncJobDlg::loadConfigJson(const std::optional<QString>& text) {
    dprint::appLogDebug(QStringLiteral("configJson: ") + text.value_or(QStringLiteral("null")));
    // A job without a document leaves config_ as it was.
    if (!text) return false;
    config_ = JobConfig::fromJson(*text);
    return true;
}

// Copies the input fields into config_ and returns it as JSON. A number field that holds no
// integer raises std::invalid_argument with a text for the user, which callers catch and show;
// config_ may by then be updated in part.
QString SyncJobDlg::buildConfigJson() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const auto number = [&](QLineEdit* field, const QString& title) {
        bool ok = false;
        // Blanks around the number are accepted, so " 8 " gives 8, while an empty field or "8x"
        // throws.
        const int n = field->text().trimmed().toInt(&ok);
        if (!ok) throw std::invalid_argument(l.jobNumberFieldInvalid(title).toStdString());
        return n;
    };
    config_.transfers = number(transfers_, l.advancedSettings1Title());
    config_.multiThreadStreams = number(multiThreadStreams_, l.advancedSettings2Title());
    config_.numEqualityCheckers = number(checkers_, l.advancedSettings3Title());
    config_.retries = number(retries_, l.advancedSettings4Title());
    // The indexes follow the order of ScheduleFields, with days of the week before days of the
    // month. loadJobData fills the fields in the same order, and the two must stay alike.
    config_.minutes = job_config::compactScheduleField(scheduleFields_[0]->text());
    config_.hours = job_config::compactScheduleField(scheduleFields_[1]->text());
    config_.daysOfWeek = job_config::compactScheduleField(scheduleFields_[2]->text());
    config_.daysOfMonth = job_config::compactScheduleField(scheduleFields_[3]->text());
    config_.months = job_config::compactScheduleField(scheduleFields_[4]->text());
    const QList<FilterTreeNode>& tree = filterModel_->roots();
    config_.excludeRules.clear();
    // excludeRules takes the patterns under "Others" whether checked or not, and
    // excludeRulesEnabled below takes the checked ones from the whole tree. Loading needs both:
    // the first to recreate the user's nodes, the second to mark them.
    if (const int o = filter_tree::othersIndex(tree); o >= 0)
        for (const FilterTreeNode& c : tree[o].children) config_.excludeRules << c.name;
    config_.excludeRulesEnabled = filter_tree::getEnabledFilterRules(tree);
    dprint::appLogDebug(QStringLiteral("checkedRules: ") +
                        config_.excludeRulesEnabled.join(QStringLiteral(", ")));
    // The three limits are stored as typed. Whether each applies is a separate flag in config_,
    // which its check box sets at once.
    config_.maxSize = maxSize_->text();
    config_.maxAge = maxAge_->text();
    config_.maxDepth = maxDepth_->text();
    return config_.toJson();
}

const QList<FilterTreeNode>& SyncJobDlg::filterTree() const {
    return filterModel_->roots();
}

QString SyncJobDlg::nowText() const {
    return QDateTime::currentDateTime().toString(kTimeFormat);
}

// Makes the main row and one child row per additional destination. They share one document and one
// source and differ in destination, child flag and, depending on the purpose, title and id.
SyncJobDlg::Rows SyncJobDlg::buildRows(RowsFor purpose, const QString& now) {
    // The document is built first, so a bad number throws before there is any row.
    const QString doc = buildConfigJson();
    const bool edit = options_.dlgType == SyncJobDlgType::edit;
    const auto base = [&](const QString& title) {
        Job j;
        j.title.set(title);
        j.type.set(config_.jobType());
        j.lastUpdated.set(now);
        j.srcRemote.set(config_.source);
        j.srcPath.set(config_.sourcePath);
        j.configJson.set(doc);
        // Only rows meant for the database carry the connection's name and an earlier creation
        // date.
        if (purpose == RowsFor::save) {
            // An edited job keeps its creation date.
            if (edit && options_.job && options_.job->created.isSet())
                j.created.set(options_.job->created.value());
            else
                j.created.set(now);
            j.connectionName.set(connectionName_);
        } else {
            j.created.set(now);
        }
        return j;
    };
    Rows rows;
    const QString name = nameEdit_->text();
    const QString runTitle =
        QStringLiteral("Job_") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    for (const AdditionalDestination& d : destinations_) {
        // A standalone run has no name from the user, so its rows are titled by time: children to
        // the second, the main row by the ISO form with milliseconds.
        Job child = base(purpose == RowsFor::standaloneRun ? QStringLiteral("Job_") + now : name);
        child.dstRemote.set(d.remote);
        child.dstPath.set(d.path);
        child.isChildJob.set(QStringLiteral("true"));
        // Nothing is stored for a standalone run, so its rows carry -1 in place of a database id.
        if (purpose == RowsFor::standaloneRun) child.id.set(-1);
        rows.children.append(child);
    }
    rows.main = base(purpose == RowsFor::standaloneRun ? runTitle : name);
    if (purpose == RowsFor::standaloneRun) {
        const QString iso = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        rows.main.lastUpdated.set(iso);
        rows.main.created.set(iso);
        rows.main.id.set(-1);
    }
    rows.main.dstRemote.set(config_.target);
    rows.main.dstPath.set(config_.targetPath);
    rows.main.isChildJob.set(QStringLiteral("false"));
    // The stored id goes along only when an edited job is saved. In a new job and in a dry run the
    // main row's id stays unset.
    if (purpose == RowsFor::save && edit && options_.job) rows.main.id.set(options_.job->id.value());
    return rows;
}

// Returns the text of the first problem found, or nothing when source and destinations can be used
// together. Missing ends are reported before any paths are compared.
std::optional<QString> SyncJobDlg::storageProblem() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    const QString src = config_.source.value_or(QString());
    if (src.isEmpty()) return l.jobSourceMissing();
    QList<std::pair<QString, QString>> targets;
    if (config_.target && !config_.target->isEmpty()) targets.append({*config_.target, config_.targetPath});
    for (const AdditionalDestination& d : destinations_) targets.append({d.remote, d.path});
    // An additional destination does not stand in for the main one: the target must be set even
    // when the list has entries.
    if (targets.isEmpty() || !config_.target || config_.target->isEmpty()) return l.jobDestinationMissing();
    const QString srcPath = stripSlashes(config_.sourcePath);
    const auto display = [](const QString& remote, const QString& path) { return rclone_path::shownLocation(remote, path); };
    for (const auto& [remote, path] : targets) {
        if (remote.isEmpty()) return l.jobDestinationMissing();
        // Paths are compared only within one remote; the same path on two remotes is no conflict.
        if (remote != src) continue;
        const QString p = stripSlashes(path);
        if (p == srcPath) return l.jobDestinationEqualsSource(display(remote, path));
        // Only a bidirectional sync refuses nested folders, in either direction, and an empty path
        // is the root that contains everything. The added slash compares whole folder names:
        // "docs" and "docs/old" are refused, "docs" and "docs2" are not.
        if (config_.syncDirection == 1 &&
            (srcPath.isEmpty() || p.isEmpty() || p.startsWith(srcPath + QLatin1Char('/')) ||
             srcPath.startsWith(p + QLatin1Char('/'))))
            return l.jobDestinationInsideSource(display(src, config_.sourcePath), display(remote, path));
    }
    return std::nullopt;
}

// ---- the frame -------------------------------------------------------------------------------------------

void SyncJobDlg::buildFrame() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("syncJobFrame"));
    const ColorRoles& c = app_theme::current().colors;
    frame->setStyleSheet(
        QStringLiteral("#syncJobFrame { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(c.surface.name(), c.primary.name()));
    outer->addWidget(frame);
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(28, 16, 28, 16);

    auto* titleRow = new QHBoxLayout;
    const QString title = options_.dlgType == SyncJobDlgType::add    ? l.addJob()
                          : options_.dlgType == SyncJobDlgType::edit ? l.editJob()
                                                                     : l.sync();
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("syncJobTitle"));
    titleLabel->setFont(font_util::textFont(18));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    auto* closeIcon = new QPushButton(QStringLiteral("✕"));
    closeIcon->setObjectName(QStringLiteral("syncJobClose"));
    closeIcon->setFlat(true);
    closeIcon->setFixedSize(28, 28);
    connect(closeIcon, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(closeIcon);
    v->addLayout(titleRow);
    auto* note = new QLabel(QStringLiteral("* ") + l.changeConfirmedFields());
    note->setFont(font_util::textFont(9));
    v->addWidget(note);

    auto* body = new QHBoxLayout;
    indicator_ = new QWidget;
    indicatorLayout_ = new QVBoxLayout(indicator_);
    indicatorLayout_->setContentsMargins(0, 0, 0, 0);
    // A quarter of the width left inside the frame; 56 is the sum of the two side margins of 28.
    indicator_->setFixedWidth((kWidth - 56) / 4);
    body->addWidget(indicator_, 0, Qt::AlignTop);
    pages_ = new QStackedWidget;
    pages_->setFixedHeight(568 - 120);
    // Building the pages also creates the widgets that rebuild() and buildConfigJson use through
    // members. The order here fixes the page index, which is the step number minus one.
    const std::array<QWidget*, 3> steps{buildConfigureStorage(), buildAdvancedSettings(),
                                        buildFilterSettings()};
    for (int i = 0; i < 3; ++i) {
        scrolls_[i] = new QScrollArea;
        scrolls_[i]->setObjectName(QStringLiteral("stepScroll%1").arg(i + 1));
        scrolls_[i]->setWidget(steps[i]);
        scrolls_[i]->setWidgetResizable(true);
        scrolls_[i]->setFrameShape(QFrame::NoFrame);
        pages_->addWidget(scrolls_[i]);
    }
    // The schedule page comes with its own scroll area, so it is added as it is rather than
    // wrapped in the loop above.
    if (stepCount_ == 4) pages_->addWidget(buildSchedulingStep());
    body->addWidget(pages_, 1);
    v->addLayout(body, 1);
    v->addWidget(buildDialogActions());
}

QWidget* SyncJobDlg::buildStepIndicators() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const std::array<QString, 4> titles{l.configureStorage(), l.advancedSettings(), l.filteringSettings(),
                                        l.scheduling()};
    // The titles cover four steps, but the loop stops at stepCount_, so a standalone wizard shows
    // no scheduling entry.
    for (int i = 1; i <= stepCount_; ++i) {
        v->addWidget(new StepIndicator(i, titles[i - 1], i == currentStep_, visited_[i - 1],
                                       [this, i] { goToStep(i); }));
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1").arg(app_theme::current().colors.divider.name()));
        v->addWidget(line);
    }
    v->addStretch(1);
    return w;
}

// Creates the bottom row once. Next, Save and Run all exist from the start, and rebuild() shows
// the one that suits the step and the kind of dialog.
QWidget* SyncJobDlg::buildDialogActions() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 8, 0, 0);
    const auto button = [&](const QString& text, const char* name, std::function<void()> onPressed) {
        auto* b = new CustomFilledButton(text, std::move(onPressed));
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    QPointer<SyncJobDlg> self(this);
    cancelButton_ = button(l.cancel(), "cancelButton", [this] { reject(); });
    h->addWidget(cancelButton_);
    if (options_.dlgType == SyncJobDlgType::standalone) {
        saveToJobsButton_ = button(l.saveToJobs(), "saveToJobsButton", [self] {
            if (self) task::startDetached(self->saveToJobs(), "saving to the job list");
        });
        h->addWidget(saveToJobsButton_);
    }
    h->addStretch(1);
    dryRunButton_ = button(l.dryRun(), "dryRunButton", [this] { performDryRun(); });
    h->addWidget(dryRunButton_);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: grey"));
    h->addWidget(line);
    // On the first step the button does nothing.
    previousButton_ = button(l.previous(), "previousButton", [this] {
        if (currentStep_ > 1) moveToStep(currentStep_ - 1);
    });
    h->addWidget(previousButton_);
    // Leaving a step with Next marks it as visited; visited_ is indexed by step minus one. Leaving
    // step 2 marks step 3 as well.
    nextButton_ = button(l.next(), "nextButton", [this] {
        visited_[currentStep_ - 1] = true;
        if (currentStep_ == 2) visited_[2] = true;
        moveToStep(currentStep_ + 1);
    });
    h->addWidget(nextButton_);
    saveButton_ = button(l.save(), "saveButton", [self] {
        if (self) task::startDetached(self->save(), "saving a job");
    });
    h->addWidget(saveButton_);
    runButton_ = button(l.run(), "runButton", [this] { runJob(); });
    h->addWidget(runButton_);
    return w;
}

// A tap on the indicator may jump to any step, forward or back, without validation. The checks
// come when the job is saved or run.
void SyncJobDlg::goToStep(int step) {
    if (step < 1 || step > stepCount_) return;
    visited_[step - 1] = true;
    moveToStep(step);
}

void SyncJobDlg::moveToStep(int step) {
    // A step outside the wizard is ignored, so currentStep_ stays usable as an index.
    if (step < 1 || step > stepCount_) return;
    currentStep_ = step;
    resetScrollControllers();
    rebuild();
}

void SyncJobDlg::resetScrollControllers() {
    for (QScrollArea* s : scrolls_)
        if (s) s->verticalScrollBar()->setValue(0);
}

void SyncJobDlg::keyPressEvent(QKeyEvent* event) {
    // Enter in a field does not press a button of the wizard.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    // Other keys keep their usual effect in a dialog, so Escape still closes the wizard.
    QDialog::keyPressEvent(event);
}

// Brings the widgets in line with the state and is called after a change to it. Typed numbers and
// limits are deliberately not written here: they may not have reached config_ yet, and a refresh
// would discard them.
void SyncJobDlg::rebuild() {
    // The step indicator.
    if (QLayoutItem* old = indicatorLayout_->takeAt(0)) {
        // Deleting a layout item does not delete the widget it holds, so both are deleted.
        delete old->widget();
        delete old;
    }
    indicatorLayout_->addWidget(buildStepIndicators());
    pages_->setCurrentIndex(currentStep_ - 1);
    const bool last = currentStep_ == stepCount_;
    const bool standalone = options_.dlgType == SyncJobDlgType::standalone;
    nextButton_->setVisible(currentStep_ < stepCount_);
    saveButton_->setVisible(last && !standalone);
    runButton_->setVisible(last && standalone);

    // Step 1.
    const bool bisync = config_.syncDirection == 1;
    rebuildStorageRows();
    // The two lines exclude each other's case: a bidirectional job cannot gain additional
    // destinations, and a job that has some cannot become bidirectional until they are removed.
    addDestinationButton_->setEnabled(!bisync);
    bidirectional_->setEnabled(destinations_.isEmpty());
    {
        // Signals are held back while the state is shown, since the toggle handlers write to
        // config_ and should answer only to the user.
        const QSignalBlocker b1(oneWay_), b2(bidirectional_), b3(createEmptyDir_);
        (bisync ? bidirectional_ : oneWay_)->setChecked(true);
        createEmptyDir_->setChecked(config_.createEmptyDir);
    }
    const AppLocalizations& l = AppLocalizations::of(this);
    notice_->setText(bisync ? l.noticeBisync() : l.noticeSync());
    // Step 2.
    resyncRow_->setVisible(bisync);
    // The rows are only hidden: resyncEnabled and forceSync keep their values in config_ while the
    // direction is one-way.
    forceRow_->setVisible(bisync);
    {
        const QSignalBlocker b1(checkSum_), b2(resync_), b3(force_), b4(maxSizeEnabled_), b5(maxAgeEnabled_),
            b6(maxDepthEnabled_);
        checkSum_->setChecked(config_.checkSumEnabled);
        resync_->setChecked(config_.resyncEnabled);
        force_->setChecked(config_.forceSync);
        maxSizeEnabled_->setChecked(config_.maxSizeEnabled);
        maxAgeEnabled_->setChecked(config_.maxAgeEnabled);
        maxDepthEnabled_->setChecked(config_.maxDepthEnabled);
    }
    // Step 4.
    if (scheduling_) {
        // This part runs only when the schedule page was built, which a standalone wizard skips.
        // The widget keeps no schedule state itself, so the preview is put together from the
        // dialog's members each time.
        scheduling_->setSchedulingEnabled(config_.enableScheduling);
        SchedulePreview p;
        p.runTimes = runTimes_;
        p.years = scheduleYears_;
        p.months = scheduleMonths_;
        p.selectedMonthIndex = selectedMonthIndex_;
        p.focusedDay = focusedDay_;
        scheduling_->setPreview(p);
    }
    emit rebuilt();
}

// Writes the stored numbers and limits into their boxes. It runs at construction and after
// loading, apart from rebuild(), because it overwrites whatever was typed. The schedule fields are
// filled by loadJobData.
void SyncJobDlg::fillFieldsFromState() {
    transfers_->setText(QString::number(config_.transfers));
    multiThreadStreams_->setText(QString::number(config_.multiThreadStreams));
    checkers_->setText(QString::number(config_.numEqualityCheckers));
    retries_->setText(QString::number(config_.retries));
    maxSize_->setText(config_.maxSize);
    maxAge_->setText(config_.maxAge);
    maxDepth_->setText(config_.maxDepth);
}

void SyncJobDlg::showErrorDialog(const QString& message) {
    const AppLocalizations& l = AppLocalizations::of(this);
    dlg_util::showAlertDialog(this, l.error(), message, l.ok());
}

// ---- step 1: storage -------------------------------------------------------------------------------------

QWidget* SyncJobDlg::buildConfigureStorage() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 8, 0);
    // A standalone run needs no name. Should the user save it after all, saveToJobs asks for one.
    if (options_.dlgType != SyncJobDlgType::standalone) {
        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(boldLabel(QStringLiteral("* ") + l.jobName() + QStringLiteral(" :")));
        nameRow->addWidget(nameEdit_, 1);
        v->addLayout(nameRow);
        auto* hint = smallLabel(l.allowedCharacters());
        hint->setWordWrap(false);
        hint->setStyleSheet(QStringLiteral("color: grey"));
        v->addWidget(hint, 0, Qt::AlignRight);
    }
    storageRows_ = new QVBoxLayout;
    v->addLayout(storageRows_);
    auto* addRow = new QHBoxLayout;
    addRow->addSpacing(100);
    addDestinationButton_ = new CustomFilledButton(l.addDestinationButton(), [this] { addDestination(); });
    addDestinationButton_->setObjectName(QStringLiteral("addDestinationButton"));
    addRow->addWidget(addDestinationButton_);
    addRow->addStretch(1);
    v->addLayout(addRow);

    v->addWidget(boldLabel(l.syncDirection() + QLatin1Char(':')));
    auto* dirRow = new QHBoxLayout;
    oneWay_ = new QRadioButton(l.modifyingDestinationOnly());
    oneWay_->setObjectName(QStringLiteral("oneWay"));
    bidirectional_ = new QRadioButton(l.bidirection());
    bidirectional_->setObjectName(QStringLiteral("bidirection"));
    auto* group = new QButtonGroup(w);
    group->addButton(oneWay_, 0);
    group->addButton(bidirectional_, 1);
    // The button ids 0 and 1 are the values of syncDirection. idClicked answers to clicks only,
    // not to setChecked, so the refresh in rebuild() does not come back here.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        config_.syncDirection = id;
        rebuild();
    });
    dirRow->addWidget(oneWay_);
    dirRow->addWidget(bidirectional_);
    dirRow->addStretch(1);
    v->addLayout(dirRow);
    createEmptyDir_ = new QCheckBox(l.createEmptyDir());
    createEmptyDir_->setObjectName(QStringLiteral("createEmptyDir"));
    connect(createEmptyDir_, &QCheckBox::toggled, this, [this](bool on) { config_.createEmptyDir = on; });
    v->addWidget(createEmptyDir_);
    notice_ = smallLabel(QString());
    notice_->setObjectName(QStringLiteral("storageNotice"));
    notice_->setStyleSheet(QStringLiteral("color: %1").arg(app_theme::current().colors.error.name()));
    v->addWidget(notice_);
    v->addStretch(1);
    return w;
}

// Row -2 is the source, -1 the main destination, and 0 or more an index into destinations_.
// selectFolder uses the same numbers.
QWidget* SyncJobDlg::buildSyncIconRow(int row) {
    const AppLocalizations& l = AppLocalizations::of(this);
    QString remote, path;
    if (row == -2) {
        remote = config_.source.value_or(QString());
        path = config_.sourcePath;
    } else if (row == -1) {
        remote = config_.target.value_or(QString());
        path = config_.targetPath;
    } else {
        remote = destinations_[row].remote;
        path = destinations_[row].path;
    }
    auto* w = new QWidget;
    w->setObjectName(row == -2   ? QStringLiteral("sourceRow")
                     : row == -1 ? QStringLiteral("destinationRow")
                                 : QStringLiteral("destinationRow%1").arg(row));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 2, 0, 2);
    // An additional destination has no label; a gap as wide as the label and its spacing stands in
    // for it and keeps the icons in one column.
    if (row == -2)
        h->addWidget(boldLabel(l.source() + QLatin1Char(':'), 100));
    else if (row == -1)
        h->addWidget(boldLabel(l.destination() + QLatin1Char(':'), 100));
    else
        h->addSpacing(100 + h->spacing());
    auto* icon = new QLabel;
    icon->setFixedSize(25, 25);
    const RemoteItemRef item = FetchRemoteList::instance().getRemoteItem(remote);
    QPixmap pix = item ? remote_icon::getIconImage(*item, 20) : QPixmap();
    // The local icon stands in when the remote is unknown, not chosen yet or has no picture.
    if (pix.isNull()) pix = remote_icon::getLocalIconImage(20);
    icon->setPixmap(pix);
    h->addWidget(icon);
    auto* text = new QLabel;
    text->setObjectName(QStringLiteral("storageText"));
    text->setFixedWidth(279);
    const QString full = remote.isEmpty() ? QStringLiteral("—") : rclone_path::shownLocation(remote, path);
    text->setToolTip(full);
    // The text is cut to the label's fixed width of 279, and the tooltip keeps the whole location.
    text->setText(text->fontMetrics().elidedText(full, Qt::ElideRight, 279));
    h->addWidget(text);
    auto* select = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), l.select());
    select->setObjectName(QStringLiteral("selectButton"));
    connect(select, &QPushButton::clicked, this, [this, row] { selectFolder(row); });
    h->addWidget(select);
    if (row >= 0) {
        auto* remove = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), l.remove());
        remove->setObjectName(QStringLiteral("removeButton"));
        // The button remembers its row by number. After a removal the rows are therefore all built
        // anew: with row 0 gone, the former row 1 becomes row 0.
        connect(remove, &QPushButton::clicked, this, [this, row] {
            if (row < destinations_.size()) destinations_.removeAt(row);
            rebuild();
        });
        h->addWidget(remove);
    }
    h->addStretch(1);
    return w;
}

void SyncJobDlg::rebuildStorageRows() {
    while (QLayoutItem* item = storageRows_->takeAt(0)) {
        // Deletion is put off because a rebuild can start from the click of a button inside one of
        // these rows, and that button must outlive its own handler.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    storageRows_->addWidget(buildSyncIconRow(-2));
    storageRows_->addWidget(buildSyncIconRow(-1));
    for (int i = 0; i < destinations_.size(); ++i) storageRows_->addWidget(buildSyncIconRow(i));
}

void SyncJobDlg::selectFolder(int row) {
    // Without a picker hook the button has no effect.
    if (!hooks().pickFolder) return;
    QString remote = row == -2   ? config_.source.value_or(QString())
                     : row == -1 ? config_.target.value_or(QString())
                                 : destinations_.value(row).remote;
    const QString path = row == -2   ? config_.sourcePath
                         : row == -1 ? config_.targetPath
                                     : destinations_.value(row).path;
    // A bare drive is handed to the picker by its letter: "C:/" becomes "C". The size test keeps
    // longer remote names out of this.
    if (remote.endsWith(QStringLiteral(":/")) && remote.size() == 3) remote.chop(2);
    // The coroutine takes what it needs as parameters, which are copied into its frame. Captures
    // would belong to the lambda object, which is gone once this method returns.
    auto body = [](QPointer<SyncJobDlg> self, int row, QString remote, QString path) -> QCoro::Task<void> {
        auto pick = hooks().pickFolder(self, remote, path);
        const std::optional<FileItem> folder = co_await std::move(pick);
        // A cancelled choice, a closed wizard or a folder without a remote leaves the row
        // unchanged.
        if (!self || !folder || !folder->Remote) co_return;
        QString p = folder->Path;
        if (rclone_path::isLocalFs(folder->Remote)) p = rclone_path::addLeadingSlash(p);
        // The row is resolved only after the wait, and an additional destination that has since
        // been removed is skipped.
        if (row == -2) {
            self->config_.source = *folder->Remote;
            self->config_.sourcePath = p;
        } else if (row == -1) {
            self->config_.target = *folder->Remote;
            self->config_.targetPath = p;
        } else if (row < self->destinations_.size()) {
            // Only the location changes. The entry keeps its jobId, so an edited job's stored
            // child is updated with the new folder.
            self->destinations_[row].remote = *folder->Remote;
            self->destinations_[row].path = p;
        }
        self->rebuild();
    };
    task::startDetached(body(QPointer<SyncJobDlg>(this), row, remote, path), "choosing a folder");
}

void SyncJobDlg::addDestination() {
    // The direction is tested here as well as through the disabled button, which keeps a
    // bidirectional job at a single destination.
    if (!hooks().pickFolder || config_.syncDirection != 0) return;
    auto body = [](QPointer<SyncJobDlg> self) -> QCoro::Task<void> {
        // With an empty remote and no path the picker is given no starting folder.
        auto pick = hooks().pickFolder(self, QString(), std::nullopt);
        const std::optional<FileItem> folder = co_await std::move(pick);
        if (!self || !folder || !folder->Remote || folder->Remote->isEmpty()) co_return;
        QString p = folder->Path;
        if (rclone_path::isLocalFs(folder->Remote)) p = rclone_path::addLeadingSlash(p);
        // A new destination has no stored child job yet, hence the empty id.
        self->destinations_.append({*folder->Remote, p, std::nullopt});
        self->rebuild();
    };
    task::startDetached(body(QPointer<SyncJobDlg>(this)), "adding a destination");
}

// ---- step 2: advanced settings
// -----------------------------------------------------------------------------

QWidget* SyncJobDlg::buildNumberSetting(const QString& title, const QString& subtitle, QLineEdit*& field) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 4, 0, 4);
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel(title));
    // The parameter is a reference to the caller's pointer, so the dialog's member points to the
    // new field from here on.
    field = new QLineEdit;
    field->setFixedWidth(60);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    h->addWidget(field);
    // The step function outlives this call, so it captures the pointer itself and not the
    // reference parameter.
    QLineEdit* f = field;
    const auto step = [f](int delta) {
        bool ok = false;
        const int n = f->text().trimmed().toInt(&ok);
        // Text that is not an integer is left as it is by the arrows; "7" becomes "8" or "6".
        if (ok) f->setText(QString::number(n + delta));
    };
    auto* up = new QPushButton(QStringLiteral("▲"));
    up->setObjectName(QStringLiteral("upArrow"));
    up->setFixedSize(24, 20);
    // The field is the receiver of the connection, so the arrow stops acting when the field is
    // destroyed.
    connect(up, &QPushButton::clicked, f, [step] { step(1); });
    auto* down = new QPushButton(QStringLiteral("▼"));
    down->setObjectName(QStringLiteral("downArrow"));
    down->setFixedSize(24, 20);
    connect(down, &QPushButton::clicked, f, [step] { step(-1); });
    h->addWidget(up);
    h->addWidget(down);
    h->addStretch(1);
    v->addLayout(h);
    v->addWidget(smallLabel(subtitle));
    return w;
}

QWidget* SyncJobDlg::buildCheckSetting(const QString& title, const QString& subtitle, QCheckBox*& box) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 4, 0, 4);
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel(title), 1);
    // As with the number fields, the caller's member receives the new box; naming and connecting
    // it is left to the caller.
    box = new QCheckBox;
    h->addWidget(box);
    v->addLayout(h);
    v->addWidget(smallLabel(subtitle));
    return w;
}

QWidget* SyncJobDlg::buildAdvancedSettings() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 8, 0);
    v->addWidget(boldLabel(l.performance() + QLatin1Char(':')));
    v->addWidget(buildNumberSetting(l.advancedSettings1Title(), l.advancedSettings1Subtitle(), transfers_));
    v->addWidget(
        buildNumberSetting(l.advancedSettings2Title(), l.advancedSettings2Subtitle(), multiThreadStreams_));
    v->addWidget(buildNumberSetting(l.advancedSettings3Title(), l.advancedSettings3Subtitle(), checkers_));
    transfers_->setObjectName(QStringLiteral("transfers"));
    multiThreadStreams_->setObjectName(QStringLiteral("multiThreadStreams"));
    checkers_->setObjectName(QStringLiteral("checkers"));
    v->addWidget(boldLabel(l.safetyAndIntegrity() + QLatin1Char(':')));
    // The whole row is kept in a member, because rebuild() hides title, box and explanation
    // together when the sync is one-way.
    resyncRow_ = buildCheckSetting(l.resyncToVerifyPathsAreValid(), l.resyncSubTitle(), resync_);
    v->addWidget(resyncRow_);
    v->addWidget(buildCheckSetting(l.enableChecksumToCompareFiles(),
                                   l.checkForFileChangesWithSizeAndChecksumIfAvailable(), checkSum_));
    forceRow_ = buildCheckSetting(l.forceSync(), l.forceSyncSubTitle(), force_);
    v->addWidget(forceRow_);
    resync_->setObjectName(QStringLiteral("resync"));
    checkSum_->setObjectName(QStringLiteral("checkSum"));
    force_->setObjectName(QStringLiteral("force"));
    // Check boxes write to config_ at once, whereas the number fields have no handler and are read
    // by buildConfigJson.
    connect(resync_, &QCheckBox::toggled, this, [this](bool on) { config_.resyncEnabled = on; });
    connect(checkSum_, &QCheckBox::toggled, this, [this](bool on) { config_.checkSumEnabled = on; });
    connect(force_, &QCheckBox::toggled, this, [this](bool on) { config_.forceSync = on; });
    v->addWidget(boldLabel(l.errorControl() + QLatin1Char(':')));
    v->addWidget(buildNumberSetting(l.advancedSettings4Title(), l.advancedSettings4Subtitle(), retries_));
    retries_->setObjectName(QStringLiteral("retries"));
    auto* restore = new CustomFilledButton(l.restoreDefault(), [this] { restoreDefaultSettings(); });
    restore->setObjectName(QStringLiteral("restoreDefault"));
    v->addWidget(restore, 0, Qt::AlignLeft);
    v->addStretch(1);
    return w;
}

// The numbers go straight into their fields, since rebuild() does not write them. The checksum
// goes through config_, from which rebuild() sets the box. Resync and force are left as they are.
void SyncJobDlg::restoreDefaultSettings() {
    transfers_->setText(QStringLiteral("4"));
    multiThreadStreams_->setText(QStringLiteral("4"));
    checkers_->setText(QStringLiteral("8"));
    retries_->setText(QStringLiteral("3"));
    config_.checkSumEnabled = false;
    rebuild();
}

// ---- step 3: filtering
// -------------------------------------------------------------------------------------

QWidget* SyncJobDlg::buildFilterSettings() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 8, 0);
    // Builds one row of check box, text field and optional suffix, and hands both widgets back
    // through the references. The flag pointer leads into config_, which works as long as config_
    // remains a member that is assigned to and not replaced by another object.
    const auto checkRow = [&](QCheckBox*& box, const QString& text, QLineEdit*& field, int width,
                              const QString& suffix, bool* flag) {
        auto* h = new QHBoxLayout;
        box = new QCheckBox(text);
        connect(box, &QCheckBox::toggled, this, [flag](bool on) { *flag = on; });
        h->addWidget(box);
        field = new QLineEdit;
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        if (width > 0) field->setFixedWidth(width);
        h->addWidget(field);
        if (!suffix.isEmpty()) h->addWidget(new QLabel(suffix));
        h->addStretch(1);
        v->addLayout(h);
    };
    checkRow(maxSizeEnabled_, l.dontSyncFilesOver(), maxSize_, 50, QStringLiteral("MB"),
             &config_.maxSizeEnabled);
    checkRow(maxAgeEnabled_, l.dontSyncFilesOlderThanThis(), maxAge_, 120, QString(), &config_.maxAgeEnabled);
    auto* sample = smallLabel(l.dontSyncFilesOlderThanThisSample());
    sample->setStyleSheet(QStringLiteral("color: grey; margin-left: 40px"));
    v->addWidget(sample);
    checkRow(maxDepthEnabled_, l.dontSyncFolderOverThisDepth(), maxDepth_, 50, QString(),
             &config_.maxDepthEnabled);
    maxSizeEnabled_->setObjectName(QStringLiteral("maxSizeEnabled"));
    maxAgeEnabled_->setObjectName(QStringLiteral("maxAgeEnabled"));
    maxDepthEnabled_->setObjectName(QStringLiteral("maxDepthEnabled"));
    maxSize_->setObjectName(QStringLiteral("maxSize"));
    maxAge_->setObjectName(QStringLiteral("maxAge"));
    maxDepth_->setObjectName(QStringLiteral("maxDepth"));
    v->addWidget(new QLabel(l.specifyWhichFilesOrFileTypesToExclude()));

    // The model starts from this wizard's own copy of the default tree; for an edited job
    // loadJobData later replaces it. It must exist before filterTree() or buildConfigJson is
    // called.
    filterModel_ = new FilterTreeModel(filter_tree::workingTree(), this);
    filterView_ = new QTreeView;
    filterView_->setObjectName(QStringLiteral("filterTree"));
    filterView_->setModel(filterModel_);
    filterView_->setHeaderHidden(true);
    filterView_->setIndentation(22);
    filterView_->setFixedSize(400, 260);
    // Without this the last column would take the spare width. Now the name column stretches and
    // the remove mark keeps its narrow 28 pixels.
    filterView_->header()->setStretchLastSection(false);
    filterView_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    filterView_->header()->resizeSection(1, 28);
    filterView_->setStyleSheet(QStringLiteral("QTreeView { border: 1px solid grey; }"));
    connect(filterView_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 1 && index.parent().isValid()) filterModel_->removeCustom(index.row());
    });
    v->addWidget(filterView_);
    auto* addRow = new QHBoxLayout;
    addPattern_ = new QLineEdit;
    addPattern_->setObjectName(QStringLiteral("addPattern"));
    addPattern_->setFixedWidth(320);
    addPattern_->setPlaceholderText(l.fileNameOrFileExtension());
    addPattern_->setToolTip(l.fileNameOrFileExtensionTooltip());
    addRow->addWidget(addPattern_);
    auto* add = new CustomFilledButton(l.add(), [this] {
        // An empty or repeated text leaves the model unchanged. "Others" is expanded so that a new
        // pattern can be seen, and the field is cleared in each case.
        filterModel_->addToOthers(addPattern_->text());
        filterView_->expand(filterModel_->othersModelIndex());
        addPattern_->clear();
    });
    add->setObjectName(QStringLiteral("addPatternButton"));
    add->setFixedHeight(25);
    addRow->addWidget(add);
    addRow->addStretch(1);
    v->addLayout(addRow);
    v->addStretch(1);
    return w;
}

// ---- step 4: scheduling
// ------------------------------------------------------------------------------------

QWidget* SyncJobDlg::buildSchedulingStep() {
    // The widget reports back through these callbacks, and each of them ends in the dialog's own
    // state, which rebuild() then shows.
    SchedulingWidget::Callbacks callbacks;
    callbacks.onSchedulingChanged = [this](bool on) {
        config_.enableScheduling = on;
        rebuild();
    };
    callbacks.onMonthSelected = [this](int i) { selectMonth(i); };
    callbacks.onSimulate = [this] {
        // The first call tells the user what is wrong and trims the fields. previewSchedule checks
        // again by itself and returns quietly, so a bad field gives one message and leaves the
        // last preview in place.
        validateSchedulingInputValues(true);
        previewSchedule();
    };
    // The fields were made in initState and are laid out by the widget, while the dialog goes on
    // reading their text.
    scheduling_ = new SchedulingWidget(scheduleFields_, callbacks, this);
    auto* scroll = new QScrollArea;
    scroll->setWidget(scheduling_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// True only when all five fields can be read and at least one is filled: "30" for the minutes with
// the rest empty passes, five empty fields do not. Without warning it stays silent. As a side
// effect the fields are rewritten trimmed.
bool SyncJobDlg::validateSchedulingInputValues(bool warning) {
    const AppLocalizations& l = AppLocalizations::of(this);
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        const QString text = scheduleFields_[i]->text().trimmed();
        // A field that cannot be read stops the schedule: emptied, it would match every value.
        if (!ScheduleFields::isValid(i, text)) {
            if (warning)
                dlg_util::showAlertDialog(this, l.scheduling(),
                                          l.schedulingInvalidField(ScheduleFields::label(this, i), text),
                                          l.ok());
            // The first unreadable field ends the check, so the user gets one message at a time.
            return false;
        }
        scheduleFields_[i]->setText(text);
        any = any || !text.isEmpty();
    }
    if (!any && warning)
        dlg_util::showAlertDialog(this, l.scheduling(), l.schedulingPleaseEnterValidValuesForScheduling(),
                                  l.ok());
    return any;
}

// Computes the runs from the fields as they stand and stores them for rebuild() to show. An
// unreadable field or an entirely empty schedule leaves the previous preview untouched.
void SyncJobDlg::previewSchedule() {
    ScheduleFields fields;
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        fields.texts[i] = scheduleFields_[i]->text();
        if (!ScheduleFields::isValid(i, fields.texts[i])) return;
        any = any || !fields.texts[i].isEmpty();
    }
    if (!any) return;
    // The present selection goes along because a schedule without runs has no month of its own to
    // select.
    SchedulePreview previous;
    previous.selectedMonthIndex = selectedMonthIndex_;
    previous.focusedDay = focusedDay_;
    const SchedulePreview p = SchedulePreview::compute(fields, previous);
    runTimes_ = p.runTimes;
    scheduleYears_ = p.years;
    scheduleMonths_ = p.months;
    selectedMonthIndex_ = p.selectedMonthIndex;
    focusedDay_ = p.focusedDay;
    rebuild();
}

// The focused day moves to the first of the chosen month, which takes the calendar there. An index
// without a tab is ignored.
void SyncJobDlg::selectMonth(int index) {
    if (index < 0 || index >= scheduleMonths_.size()) return;
    selectedMonthIndex_ = index;
    focusedDay_ = scheduleMonths_[index];
    rebuild();
}

// ---- save, run, dry run
// --------------------------------------------------------------------------------------

namespace {
// A bidirectional job that has had no successful run has no common state of its two sides, and the engine
// runs it only with --resync, which a scheduled run does not do by itself. Once its schedule is saved on,
// the user learns it before the first scheduled minute and may run it with --resync at once.
QCoro::Task<void> offerFirstResync(QPointer<StateScope> scope, qint64 jobId, JobConfig config) {
    // By now the wizard may be closed. That is why this is a free function with its own copies of
    // the id and the configuration and a guarded pointer to the scope.
    const History latest = co_await History::getLatestHistoryOfJob(jobId);
    // Only the latest entry counts: a job without history, or whose latest run ended in "error",
    // is treated as not yet synchronised.
    const bool succeededBefore = latest.id.value() && latest.status.value() != std::optional<QString>(QStringLiteral("error"));
    if (succeededBefore || !scope) co_return;
    const Job job = co_await Job::get(jobId);
    // The job is read again because it may have been deleted in the meantime, and one that already
    // has a place among the runs is not offered another.
    if (!job.id.value() || job_run::runPlace(jobId) != job_run::RunPlace::none) co_return;
    QString next;
    try {
        // The time of the next run only informs the question. If it cannot be worked out, the text
        // shows "-" and the question is asked all the same.
        const QList<QDateTime> times = schedule_util::getNextRunTimes(config.minutes, config.hours, config.daysOfWeek,
                                                                      config.daysOfMonth, config.months, 1,
                                                                      {.limit = 1, .now = std::nullopt});
        // As the job manager shows the next run.
        if (!times.isEmpty()) next = times.first().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    } catch (const std::exception&) {
    }
    // The wizard cannot serve as the parent of this question, so the application's main context is
    // used.
    QWidget* context = dlg_util::scaffoldContext();
    const AppLocalizations& l = AppLocalizations::of(context);
    // The value given to popDialog is the answer that is awaited below: false for later, true for
    // running now.
    QList<ButtonAction> actions{ButtonAction{l.resyncLater(), [] { dlg_util::popDialog(false); }},
                                ButtonAction{l.runWithResyncNow(), [] { dlg_util::popDialog(true); }}};
    const QString title = l.scheduleNeedsResyncTitle();
    const QString text = l.scheduleNeedsResyncQuestion(job.title.valueOr(QString()), next.isEmpty() ? QStringLiteral("-") : next);
    // The scope is tested again, as it may have gone while the question was open.
    if (!co_await dlg_util::showChoiceDialog(title, text, actions) || !scope) co_return;
    try {
        // The resync is requested as an option of this one run; the job passed along is the stored
        // one, unchanged.
        job_run::runSync(job, scope.data(), {.withResync = true});
        dlg_util::showTransientMessage(context, l.jobStartedMessage(job.title.valueOr(QString())),
                                       job_run::timings().startedMessageMs);
    } catch (const std::exception& e) {
        dlg_util::showAlert(context, l.error(), l.jobRunRefused(QString::fromUtf8(e.what())));
    }
}
}  // namespace

// Checks in a fixed order: schedule, storage, then the name's uniqueness in the database. saveJob
// goes on with the empty name, the completeness of the destinations and the numbers. The first
// failure shows its message and keeps the wizard open.
QCoro::Task<void> SyncJobDlg::save() {
    // A second click while the database is being asked is dropped.
    if (saving_) co_return;
    QPointer<SyncJobDlg> self(this);
    const AppLocalizations& l = AppLocalizations::of(this);
    // The schedule fields are checked only when scheduling is on.
    if (config_.enableScheduling && !validateSchedulingInputValues(true)) co_return;
    if (const std::optional<QString> problem = storageProblem()) {
        showErrorDialog(*problem);
        co_return;
    }
    saving_ = true;
    std::optional<qint64> editedId;
    // The edited job's own id goes into the name check, so that keeping its name does not count as
    // a duplicate.
    if (options_.dlgType == SyncJobDlgType::edit && options_.job) editedId = options_.job->id.value();
    const bool unique = co_await Job::isJobNameUnique(nameEdit_->text(), editedId);
    if (!self) co_return;
    saving_ = false;
    if (!unique) {
        showErrorDialog(l.jobNameAlreadyExists());
        co_return;
    }
    auto saving = saveJob();
    co_await std::move(saving);
}

// Writes the job and its children, then closes the wizard. It returns the main job's id, or
// nothing when the input was refused or the write failed. save() and saveToJobs() check storage
// and uniqueness before they call it.
QCoro::Task<std::optional<qint64>> SyncJobDlg::saveJob() {
    QPointer<SyncJobDlg> self(this);
    const AppLocalizations& l = AppLocalizations::of(this);
    if (nameEdit_->text().isEmpty()) {
        showErrorDialog(l.jobNameCannotBeEmpty());
        co_return std::nullopt;
    }
    if (destinationsIncomplete_) {
        showErrorDialog(l.jobDestinationsNotLoaded());
        co_return std::nullopt;
    }
    Rows rows;
    try {
        rows = buildRows(RowsFor::save, nowText());
    } catch (const std::invalid_argument& e) {
        showErrorDialog(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    QList<JobChildSave> children;
    // buildRows makes the children in the order of destinations_, so the same index finds the
    // stored id of each. Outside an edit no child has one.
    for (int i = 0; i < rows.children.size(); ++i)
        children.append({rows.children[i],
                         options_.dlgType == SyncJobDlgType::edit ? destinations_[i].jobId : std::nullopt});
    const bool oneToN = !children.isEmpty();
    saving_ = true;
    std::optional<qint64> mainId;
    QString failure;
    try {
        mainId = co_await Job::saveWithChildren(rows.main, children);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // When the wizard was closed during the write, the id is still returned but the follow-up
    // steps are skipped.
    if (!self) co_return mainId;
    saving_ = false;
    // Covers an exception as well as a write that gave no id; in the second case the failure text
    // is empty.
    if (!mainId) {
        dprint::appLogError(QStringLiteral("Saving the job failed: ") + failure);
        showErrorDialog(l.jobSaveFailed(failure));
        co_return std::nullopt;
    }
    // Scheduler and job list are told only after the write has succeeded, so they can read the new
    // rows.
    if (hooks().rescheduleTasks) hooks().rescheduleTasks();
    if (options_.refreshJobs) options_.refreshJobs();
    Json parameters = Json::object();
    parameters["job_type"] = toStd(syncJobDlgTypeText(options_.dlgType));
    parameters["1_to_n"] = oneToN;
    task::startDetached(
        UsageDataCollector::instance().logEvent(QStringLiteral("on_sync_job_dlg_save_job"), parameters),
        "sending a usage event");
    // The question is needed only when the schedule is on and the document does not ask for a
    // resync already. It gets copies, since accept() closes the wizard right after.
    if (config_.syncDirection == 1 && config_.enableScheduling && !config_.resyncEnabled)
        task::startDetached(offerFirstResync(QPointer<StateScope>(scope_), *mainId, config_), "the first resync question");
    accept();
    co_return mainId;
}

QCoro::Task<void> SyncJobDlg::saveToJobs() {
    QPointer<SyncJobDlg> self(this);
    const AppLocalizations& l = AppLocalizations::of(this);
    task::startDetached(UsageDataCollector::instance().logEvent(QStringLiteral("click_save_to_job")),
                        "sending a usage event");
    // Storage is checked before a name is asked for, so the user does not type one for a job that
    // cannot be saved.
    if (const std::optional<QString> problem = storageProblem()) {
        showErrorDialog(*problem);
        co_return;
    }
    // The name dialog shows the wizard's own field.
    auto* nameDialog = new QDialog(this);
    nameDialog->setObjectName(QStringLiteral("jobNameDialog"));
    // Its own title row is its only title: no system frame above it.
    dialog_frame::makeFrameless(nameDialog);
    auto* v = new QVBoxLayout(nameDialog);
    v->setContentsMargins(22, 16, 22, 16);
    auto* title = new QLabel(l.jobName());
    title->setFont(font_util::textFont(16));
    v->addWidget(title);
    auto* field = new QLineEdit(nameEdit_->text());
    field->setObjectName(QStringLiteral("jobName"));
    field->setMaxLength(kMaxNameLength);
    field->setValidator(new JobNameValidator(field));
    field->setPlaceholderText(l.allowedCharacters());
    field->setMinimumWidth(360);
    v->addWidget(field);
    auto* hint = smallLabel(l.allowedCharacters());
    hint->setStyleSheet(QStringLiteral("color: grey"));
    v->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new CustomFilledButton(l.cancel(), [nameDialog] { nameDialog->reject(); });
    cancel->setObjectName(QStringLiteral("nameCancel"));
    // This field is separate from the wizard's own, and each edit is copied over, because saveJob
    // reads the name from nameEdit_. The copy runs in this direction only.
    connect(field, &QLineEdit::textChanged, nameEdit_, &QLineEdit::setText);
    QPointer<QDialog> guard(nameDialog);
    auto onSave = [self, guard, field] {
        // The name goes in as a parameter, so the check concerns the text at the moment of the
        // click, even if the field is edited during the wait.
        auto check = [](QPointer<SyncJobDlg> self, QPointer<QDialog> guard,
                        QString name) -> QCoro::Task<void> {
            const bool unique = co_await Job::isJobNameUnique(name, std::nullopt);
            if (!self || !guard) co_return;
            // After a name that is taken, the name dialog stays open for another try.
            if (!unique) {
                dlg_util::showAlertDialog(guard, AppLocalizations::of(self).error(),
                                          AppLocalizations::of(self).jobNameAlreadyExists(),
                                          AppLocalizations::of(self).ok());
                co_return;
            }
            // The name dialog closes before the job is written, so a message from saveJob appears
            // over the wizard.
            guard->accept();
            auto saving = self->saveJob();
            const std::optional<qint64> id = co_await std::move(saving);
            // The job manager opens only for a job that was really written. It gets the main
            // context because saveJob has closed the wizard by then.
            if (id && hooks().showJobManager) hooks().showJobManager(dlg_util::scaffoldContext(), *id);
        };
        task::startDetached(check(self, guard, field->text()), "saving to the job list");
    };
    auto* saveButton = new CustomFilledButton(l.save(), onSave);
    saveButton->setObjectName(QStringLiteral("nameSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    v->addLayout(buttons);
    co_await dlg_util::present(nameDialog, this, false);
}

// Runs the job without saving it: neither a name nor a schedule is asked for. Any refusal shows
// its message and leaves the wizard open with nothing started.
void SyncJobDlg::runJob() {
    if (const std::optional<QString> problem = storageProblem()) {
        showErrorDialog(*problem);
        return;
    }
    Rows rows;
    try {
        rows = buildRows(RowsFor::standaloneRun, nowText());
        // Every job is checked before the first one starts.
        job_run::planSync(rows.main);
        for (const Job& child : rows.children) job_run::planSync(child);
    } catch (const std::exception& e) {
        showErrorDialog(errorText(e));
        return;
    }
    try {
        // Every destination is checked before any run starts.
        job_run::planSync(rows.main);
        for (const Job& child : rows.children) job_run::planSync(child);
    } catch (const job_run::RunRefused& e) {
        showErrorDialog(AppLocalizations::of(this).jobRunRefused(QString::fromUtf8(e.what())));
        return;
    }
    // Each destination is a run of its own: a job with two additional destinations starts three,
    // the main one first.
    job_run::runSync(rows.main, scope_);
    for (const Job& child : rows.children) job_run::runSync(child, scope_);
    accept();
}

// Hands the present input to the dry-run dialog and leaves the wizard open, so the settings can be
// changed afterwards. A number field without an integer is reported here as it is on saving.
void SyncJobDlg::performDryRun() {
    Rows rows;
    try {
        rows = buildRows(RowsFor::dryRun, nowText());
    } catch (const std::invalid_argument& e) {
        showErrorDialog(QString::fromUtf8(e.what()));
        return;
    }
    DryRunSyncDialog::show(this, rows.main, rows.children, scope_);
}
