/*
 * Builds the category views of the settings dialog and keeps their rows in step with the settings
 * controller. A change goes round in a circle: a row's handler calls a controller update, the
 * controller's stateChanged signal brings the new state back, and refresh writes it into the rows.
 * The base class runs this circle and swaps the content when the language changes; each derived
 * view supplies build and refresh and calls buildNow from its own constructor. The engine view
 * also compares the settings with a record shared between visits, and checks typed global flags
 * before storing them, sometimes after the page has gone.
 */
#include "view/settings/settings_pages.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "controller/window_jobs.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "model/global.h"
#include "platform/launch_at_login.h"
#include "util/ui/dlg_util.h"
#include "util/ui/log_dlg.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/drawn_icon.h"
#include "view/components/font_util.h"
#include "view/components/usage_event.h"
#include "view/main_page/main_page.h"
#include "view/settings/form_rows.h"
#include "view/settings/restart_rclone.h"
#include "view/settings/settings_common.h"

namespace settings_pages {

// The area is returned without a parent, so the caller has to place it. The items need no parent
// either: the layout hands them to the content widget, and setWidget hands that widget to the
// area.
QScrollArea* scrolledColumn(const QList<QWidget*>& items, int spacing) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always shown, the width left for the rows is the same whether or not they
    // overflow. Sideways scrolling is off, so the rows have to fit that width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(2, 4, 12, 4);
    column->setSpacing(spacing);
    for (QWidget* item : items) column->addWidget(item);
    // Takes up the spare height, so that a short list stays at the top with its spacing unchanged.
    column->addStretch(1);
    scroll->setWidget(content);
    // Has to follow setWidget, which turns autoFillBackground on for the widget it is given; set
    // any earlier, this value would be overwritten.
    content->setAutoFillBackground(false);  // the dialog's surface shows through
    return scroll;
}

namespace {
QLabel* heading(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("heading"));
    label->setFont(font_util::textFont(11, QFont::Medium));
    return label;
}

// Draws a triangle with an exclamation mark in coordinates that fit a square of 40: the tip at
// (20, 3), the base from (2, 36) to (38, 36), the stroke from y 14 to 25 and the dot at y 31. The
// caller asks the icon for the pixmap size it needs.
QIcon warningIcon(const QColor& color) {
    return QIcon(drawn_icon::paint(40, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(20, 3), QPointF(38, 36), QPointF(2, 36)});
        // Width and round cap also shape the single point drawn below, which comes out as a round
        // dot as thick as the stroke.
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 14), QPointF(20, 25));
        p.drawPoint(QPointF(20, 31));
    }));
}

// A filled button half as wide as its frame, its caption under it.
QWidget* buttonEntry(const QString& label, const QString& captionText, std::function<void()> onPressed,
                     const QString& name) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    auto* button = new CustomFilledButton(label, std::move(onPressed));
    button->setObjectName(name);
    // The button and the empty stretch after it have the same factor of 1, which is what holds the
    // button to half of the row.
    row->addWidget(button, 1);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(SettingsCommon::caption(captionText, box));
    return box;
}

// The box has no margins of its own, so it can be nested in a bordered container without a second
// inset. Its layout adopts the widgets, and whoever places the box adopts the box.
QWidget* column(const QList<QWidget*>& widgets, int spacing = 6) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) layout->addWidget(w);
    return box;
}
}  // namespace

// ---- SettingsCategory

SettingsCategory::SettingsCategory(QWidget* parent) : QWidget(parent), controller_(SettingsController::instanceIfMade()) {
    // Only the empty frame is made here. build and refresh are pure virtual, and a call from this
    // constructor could not reach the derived versions, so the first build waits for buildNow in
    // the derived constructor.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Without a controller the view follows no state changes, and buildNow skips its refresh too,
    // so the rows keep the values that build gave them. With `this` as context the connection ends
    // with the view.
    if (controller_)
        connect(controller_, &SettingsController::stateChanged, this, [this] { refresh(controller_->state()); });
    connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, this, &SettingsCategory::rebuild);
}

// refresh writes through the row pointers that build assigns, so it has to come last. It also puts
// the stored values over the starting ones, which is why General and Interface can pass fixed
// values when they create their rows.
void SettingsCategory::buildNow() {
    content_ = new QWidget(this);
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(14);
    build(inner);
    layout_->addWidget(content_);
    if (controller_) refresh(controller_->state());
}

void SettingsCategory::rebuild() {
    // Text that is still waiting exists only in the rows about to go, so it is handed on before
    // they are dropped.
    flushPending();
    if (content_) {
        // deleteLater acts only when control is back in the event loop, so a row whose handler is
        // still running is not destroyed beneath it. Hiding takes the old rows out of sight and
        // out of the layout's reckoning at once, while the new ones come in.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // Until this call assigns new rows, the derived view's pointers still name the old widgets;
    // build therefore has to set every pointer that refresh or flushPending uses.
    buildNow();
}

// ---- General

std::function<void(bool)>& General::launchAtLoginSwitch() {
    // The function is made on the first call and returned by reference, so an assignment to the
    // result replaces it for later presses. The program path is looked up inside the lambda, at
    // the time of the change, because applicationFilePath needs the application object to exist.
    static std::function<void(bool)> change = [](bool on) {
        LaunchAtLogin launch;
        launch.setup(QStringLiteral("Tidewell"), LaunchAtLogin::programPath(QCoreApplication::applicationFilePath()));
        if (on)
            launch.enable();
        else
            launch.disable();
    };
    return change;
}

General::General(QWidget* parent) : SettingsCategory(parent) {
    setObjectName(QStringLiteral("generalSettings"));
    buildNow();
}

void General::build(QVBoxLayout* layout) {
    const AppLocalizations& l = AppLocalizations::of(this);
    SettingsController* c = controller();
    layout->addWidget(heading(l.language(), this));
    // Each entry carries the language's label as its value and the native name as the text to
    // show. The label is the key in both directions: the handler turns it back into a language,
    // and refresh selects the entry by it.
    QList<DropdownEntry> languages;
    for (UILanguage language : ui_language::values())
        languages << DropdownEntry{ui_language::label(language), ui_language::nativeName(language)};
    language_ = SettingsCommon::buildDropdownFormField(
        l.selectLanguageSubtitle(), languages,
        [c](const QVariant& chosen) {
            // A value that matches no language gives an empty optional and leaves the setting as
            // it is.
            if (const std::optional<UILanguage> language = ui_language::fromLabel(chosen.toString()))
                c->updateUILanguage(*language);
        },
        QVariant());
    language_->setObjectName(QStringLiteral("languageField"));
    layout->addWidget(language_);
    launchAtLogin_ = SettingsCommon::buildDenseCheckboxListTile(
        [c](bool on) {
            // The choice is stored first and then applied to the operating system's entry. The
            // switch can be replaced, even by an empty function; in that case only the setting
            // changes.
            c->updateLaunchAtLogin(on);
            if (launchAtLoginSwitch()) launchAtLoginSwitch()(on);
        },
        l.launchAtLoginSubtitle(), l.launchAtLogin(), false);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    startMinimized_ = SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateStartMinimized(on); },
                                                                 l.startMinimizedSubtitle(), l.startMinimized(), false);
    startMinimized_->setObjectName(QStringLiteral("startMinimized"));
    autoDetect_ = SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateAutoDetectSynologyNAS(on); },
                                                             l.autoDetectSynologyNASSubtitle(),
                                                             l.autoDetectSynologyNAS(), true);
    autoDetect_->setObjectName(QStringLiteral("autoDetectSynologyNAS"));
    layout->addWidget(launchAtLogin_);
    layout->addWidget(startMinimized_);
    layout->addWidget(autoDetect_);
}

// Relies on build having run, since the row pointers are null before that and are not checked
// here.
void General::refresh(const SettingsState& s) {
    language_->setSelectedValue(ui_language::label(s.uiLanguage));
    launchAtLogin_->setValue(s.launchAtLogin);
    startMinimized_->setValue(s.startMinimized);
    autoDetect_->setValue(s.autoDetectSynologyNAS);
}

// ---- Interface

const QList<Interface::ThemeColorEntry>& Interface::themeColors() {
    // The label is both the shown text and the key by which the dropdown's handler finds the
    // colour again, so labels must stay distinct and are not translated. The values are ARGB with
    // full alpha, which counts in the comparison made by themeColorLabel.
    static const QList<ThemeColorEntry> colors{{QStringLiteral("Cyan"), 0xFF00BCD4u},   {QStringLiteral("Blue"), 0xFF2196F3u},
                                               {QStringLiteral("Green"), 0xFF4CAF50u},  {QStringLiteral("Yellow"), 0xFFFFEB3Bu},
                                               {QStringLiteral("Red"), 0xFFF44336u},    {QStringLiteral("Purple"), 0xFF9C27B0u},
                                               {QStringLiteral("Orange"), 0xFFFF9800u}};
    return colors;
}

// The whole value has to match, alpha included: 0xFFF44336 gives "Red", while 0x00F44336 matches
// no entry and gives "Blue". Only a label is chosen here; the stored colour is not altered.
QString Interface::themeColorLabel(quint32 argb) {
    for (const ThemeColorEntry& e : themeColors())
        if (e.argb == argb) return e.label;
    return QStringLiteral("Blue");
}

Interface::Interface(QWidget* parent) : SettingsCategory(parent) {
    setObjectName(QStringLiteral("interfaceSettings"));
    buildNow();
}

void Interface::build(QVBoxLayout* layout) {
    const AppLocalizations& l = AppLocalizations::of(this);
    SettingsController* c = controller();
    // The box knows two states only: unticking it stores the light mode, and refresh shows it
    // unticked for any mode other than dark.
    darkMode_ = SettingsCommon::buildDenseCheckboxListTile(
        [c](bool on) { c->updateThemeMode(on ? ThemeMode::dark : ThemeMode::light); }, l.darkModeDescription(),
        l.darkMode(), false);
    darkMode_->setObjectName(QStringLiteral("darkMode"));
    layout->addWidget(darkMode_);
    layout->addWidget(heading(l.themeColor(), this));
    QList<DropdownEntry> colors;
    for (const ThemeColorEntry& e : themeColors())
        colors << DropdownEntry{e.label, e.label, QColor::fromRgba(e.argb)};
    themeColor_ = SettingsCommon::buildDropdownFormField(
        l.themeSubtitle(), colors,
        [c](const QVariant& chosen) {
            // Turns the chosen label back into its colour. Leaving at the first match means one
            // update per choice, and an unknown label stores nothing.
            for (const ThemeColorEntry& e : themeColors())
                if (e.label == chosen.toString()) {
                    c->updateThemeColor(e.argb);
                    return;
                }
        },
        QVariant());
    themeColor_->setObjectName(QStringLiteral("themeColorField"));
    layout->addWidget(themeColor_);
    confirmDragAndDrop_ = SettingsCommon::buildDenseCheckboxListTile(
        [c](bool on) { c->updateConfirmDragAndDrop(on); }, l.settingsConfirmDragAndDropDescription(),
        l.settingsConfirmDragAndDrop(), true);
    confirmDragAndDrop_->setObjectName(QStringLiteral("confirmDragAndDrop"));
    layout->addWidget(confirmDragAndDrop_);

    auto* types = new QWidget;
    auto* typeRow = new QHBoxLayout(types);
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->setSpacing(24);
    // These three are plain QCheckBox widgets, so refresh sets them with setChecked, whereas the
    // tiles take setValue.
    download_ = SettingsCommon::jobTypeCheckbox(l.download(), [c](bool on) { c->updateShowDownloadJobs(on); }, true);
    upload_ = SettingsCommon::jobTypeCheckbox(l.upload(), [c](bool on) { c->updateShowUploadJobs(on); }, true);
    sync_ = SettingsCommon::jobTypeCheckbox(l.sync(), [c](bool on) { c->updateShowSyncJobs(on); }, true);
    download_->setObjectName(QStringLiteral("showDownloadJobs"));
    upload_->setObjectName(QStringLiteral("showUploadJobs"));
    sync_->setObjectName(QStringLiteral("showSyncJobs"));
    typeRow->addWidget(download_);
    typeRow->addWidget(upload_);
    typeRow->addWidget(sync_);
    typeRow->addStretch(1);
    layout->addWidget(SettingsCommon::titledBorderContainer(types, l.showJobTypes(), l.showJobTypesSubtitle()));

    // Names a tile and gives it back, so that creating, naming and keeping it fit in one
    // statement. The name is read as Latin-1, so it has to be written in such characters.
    auto tile = [](CheckboxListTile* t, const char* name) {
        t->setObjectName(QLatin1String(name));
        return t;
    };
    showJobStateLog_ = tile(SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateShowJobStateLog(on); },
                                                                       l.showJobStateLogSubtitle(), l.showJobStateLog(), true),
                            "showJobStateLog");
    showComparisonCompleted_ = tile(
        SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateShowComparisonCompleted(on); },
                                                   l.showComparisonCompletedSubtitle(), l.showComparisonCompleted(), true),
        "showComparisonCompleted");
    confirmDeleteFilesCompare_ = tile(
        SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateConfirmDeleteFilesCompare(on); },
                                                   l.confirmDeleteFilesCompareSubtitle(), l.confirmDeleteFilesCompare(), true),
        "confirmDeleteFilesCompare");
    showSyncCompletion_ = tile(
        SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateShowSyncCompletionNotification(on); },
                                                   l.showSyncCompletionNotificationSubtitle(),
                                                   l.showSyncCompletionNotification(), true),
        "showSyncCompletionNotification");
    showNetworkErrorDialog_ = tile(
        SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateShowNetworkErrorDialog(on); },
                                                   l.showNetworkErrorDialogSubtitle(), l.showNetworkErrorDialog(), true),
        "showNetworkErrorDialog");
    // column gathers the tiles into the single widget that the bordered container takes; a spacing
    // of 2 instead of the usual 6 keeps this longer group compact.
    layout->addWidget(SettingsCommon::titledBorderContainer(
        column({showJobStateLog_, showComparisonCompleted_, confirmDeleteFilesCompare_, showSyncCompletion_,
                showNetworkErrorDialog_}, 2),
        l.notificationDialogs(), l.notificationDialogsSubtitle()));
}

// Each row has to read the field that its own handler changes. The names do not always agree: the
// tile that calls updateShowSyncCompletionNotification shows showSyncCompletedNotification.
void Interface::refresh(const SettingsState& s) {
    darkMode_->setValue(s.themeMode == ThemeMode::dark);
    themeColor_->setSelectedValue(themeColorLabel(s.themeColor));
    confirmDragAndDrop_->setValue(s.confirmDragAndDrop);
    download_->setChecked(s.showDownloadJobs);
    upload_->setChecked(s.showUploadJobs);
    sync_->setChecked(s.showSyncJobs);
    showJobStateLog_->setValue(s.showJobStateLog);
    showComparisonCompleted_->setValue(s.showComparisonCompleted);
    confirmDeleteFilesCompare_->setValue(s.confirmDeleteFilesCompare);
    showSyncCompletion_->setValue(s.showSyncCompletedNotification);
    showNetworkErrorDialog_->setValue(s.showNetworkErrorDialog);
}

// ---- EmbeddedRclone

EmbeddedRclone::EmbeddedRclone(QWidget* parent) : SettingsCategory(parent) {
    setObjectName(QStringLiteral("embeddedRcloneSettings"));
    // The record describes the running engine: taken now unless changes are pending from an earlier visit.
    restartRequired_ = SettingsCommon::rcloneSettingsChanged;
    // A new record is taken when no change is pending or when none exists yet. If a change is
    // pending and a record exists, the record is kept: taking the present settings instead would
    // make them look applied, and the warning would vanish just by reopening the page.
    if ((!SettingsCommon::rcloneSettingsChanged || !SettingsCommon::appliedRcloneSettings) && controller())
        SettingsCommon::recordAppliedSettings(controller()->state());
    // Ends in refresh, which compares the settings with the record, so the record has to be in
    // place by now.
    buildNow();
    // The engine's flags, read now, judge the global flags typed later without a wait.
    if (controller())
        task::startDetached(engine_flags::forExecutable(EmbeddedRcloneManager::getRcloneExecutablePath(
                                controller()->state().localRcloneLocation)),
                            "engine flags");
}

// The rows can still be flushed here because child widgets are destroyed later, in the QWidget
// destructor. The virtual call reaches this class's own flushPending. Flags whose check has to
// wait go on in a detached task, which then finds its page pointer null.
EmbeddedRclone::~EmbeddedRclone() {
    // What was typed just before the page goes is stored, and counted as a change to apply; after that the
    // page no longer follows the settings.
    flushPending();
    // Left alone, the base class's connection would last until the QObject destructor. A state
    // change in between would call refresh when this class's version is no longer there and the
    // base has only a pure virtual one.
    if (controller()) disconnect(controller(), nullptr, this, nullptr);
}

// The pointers are null until the first build, so callers that may run earlier have to check each
// one, as flushPending does.
QList<LocationRow*> EmbeddedRclone::locationRows() const {
    return {rcloneLocation_, rcloneConfigLocation_, defaultDownloadFolder_, defaultUploadFolder_, logFolder_, logFile_};
}

// Handing on one row's text may store it and so bring on a refresh while other rows still wait.
// Their text survives, because refresh passes over rows that are pending.
void EmbeddedRclone::flushPending() {
    for (LocationRow* row : locationRows())
        if (row) row->flush();
    if (globalFlags_) globalFlags_->flush();
    if (configPassword_) configPassword_->flush();
}

namespace {
// Only the flags typed last are stored, also when the engine's flags were still being read for earlier ones.
int& globalFlagsCheckGeneration() {
    // One counter serves all pages, so a check begun on a closed page is also outdated by typing
    // on a new one. For example, a first text gets 1 and a second gets 2; when the check for 1
    // comes back it finds 2 and stops.
    static int generation = 0;
    return generation;
}
}  // namespace

// The tests run in a fixed order and the first that objects supplies the message: a refused flag,
// then an unclosed quote, then a stray word. The row may be missing, in which case the verdict is
// still returned.
bool EmbeddedRclone::acceptGlobalFlags(const QString& flags, const engine_flags::Table& engineFlags) {
    QString message;
    const AppLocalizations& l = AppLocalizations::of(this);
    if (const std::optional<QString> refused = EmbeddedRcloneManager::refusedGlobalFlag(flags))
        message = l.globalFlagRefused(*refused);
    else if (EmbeddedRcloneManager::globalFlagsHaveUnclosedQuote(flags))
        message = l.globalFlagUnclosedQuote();
    else if (const std::optional<QString> stray = EmbeddedRcloneManager::strayGlobalFlagWord(flags, engineFlags))
        message = l.globalFlagStrayWord(*stray);
    // Has to be read before the unknown-flag notice is added, since from then on a message no
    // longer means a refusal. With only an unknown flag, the message is still empty here, so the
    // result is true although a notice is shown. With a stray word it is false, and the notice
    // does not replace that message.
    const bool storable = message.isEmpty();
    // Flags this rclone does not know are stored (another rclone may know them) and told: the engine starts
    // without them.
    if (const QStringList unknown = EmbeddedRcloneManager::unknownGlobalFlags(flags, engineFlags); storable && !unknown.isEmpty())
        message = l.globalFlagUnknown(unknown.join(QStringLiteral(", ")));
    // An empty message clears the one from earlier typing. refresh also reads this message to
    // decide whether it may replace the text in the field.
    if (globalFlags_) globalFlags_->setMessage(message);
    return storable;
}

// Static, and with its parameters taken by value, because the coroutine can outlive both the page
// and the call that started it. The two QPointers turn null when their objects are destroyed.
QCoro::Task<void> EmbeddedRclone::storeGlobalFlagsOnceChecked(QPointer<EmbeddedRclone> page,
                                                              QPointer<SettingsController> settings, QString flags,
                                                              QString executable, int generation) {
    const engine_flags::Table engineFlags = co_await engine_flags::forExecutable(executable);
    // Comes before acceptGlobalFlags, so that an outdated check neither stores its text nor puts
    // its message beside newer text.
    if (generation != globalFlagsCheckGeneration()) co_return;
    // The page may have gone meanwhile (the flags were typed just before it closed): they are checked all the same.
    const bool accepted = page ? page->acceptGlobalFlags(flags, engineFlags)
                               : !EmbeddedRcloneManager::refusedGlobalFlag(flags) &&
                                     !EmbeddedRcloneManager::globalFlagsHaveUnclosedQuote(flags) &&
                                     !EmbeddedRcloneManager::strayGlobalFlagWord(flags, engineFlags);
    if (accepted && settings) settings->updateRcloneGlobalFlags(flags);
}

// Runs when the global flags row hands on its text. Unlike the other rows of this page, that row
// does not call a controller update directly, because the text has to be judged first.
void EmbeddedRclone::setGlobalFlags(const QString& flags) {
    // The words are judged by the flags of the engine that the next start runs.
    const QString executable =
        EmbeddedRcloneManager::getRcloneExecutablePath(controller() ? controller()->state().localRcloneLocation : QString());
    // Counted up before the cache is consulted, so an immediate answer also cancels older checks
    // that are still waiting, even when the new text is refused.
    const int generation = ++globalFlagsCheckGeneration();
    // If the engine's flags have been read already, the text is judged and stored within this
    // call; otherwise a detached task does both once they are there. The reading started in the
    // constructor makes the first case likelier.
    if (const std::optional<engine_flags::Table> engineFlags = engine_flags::cached(executable)) {
        // The check stands on the left so that its message appears even when there is no
        // controller to store the text.
        if (acceptGlobalFlags(flags, *engineFlags) && controller()) controller()->updateRcloneGlobalFlags(flags);
        return;
    }
    task::startDetached(storeGlobalFlagsOnceChecked(this, controller(), flags, executable, generation), "global flags");
}

void EmbeddedRclone::build(QVBoxLayout* layout) {
    const AppLocalizations& l = AppLocalizations::of(this);
    SettingsController* c = controller();
    // A copy of the state gives the rows their starting values; without a controller the defaults
    // of SettingsState serve instead.
    const SettingsState s = c ? c->state() : SettingsState{};

    // The restart bar stays above the rows.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("restartBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 4, 0);
    // Read once for each build and used for both the icon and the text.
    const QColor errorColor = app_theme::current().colors.error;
    warningIcon_ = new QLabel(bar);
    warningIcon_->setObjectName(QStringLiteral("restartWarningIcon"));
    warningIcon_->setPixmap(warningIcon(errorColor).pixmap(18, 18));
    barRow->addWidget(warningIcon_);
    warning_ = new QLabel(bar);
    warning_->setObjectName(QStringLiteral("restartWarning"));
    warning_->setText(l.rcloneRestartRequired());
    // The palette is copied, changed in the one role that QLabel uses for its text, and set again;
    // the other colours stay as they were.
    QPalette wp = warning_->palette();
    wp.setColor(QPalette::WindowText, errorColor);
    warning_->setPalette(wp);
    barRow->addWidget(warning_);
    barRow->addStretch(1);
    // refresh hides only the icon and the text, so the button can be pressed when no restart is
    // called for. The work runs as a detached task because it waits for a dialog and for the
    // engine.
    auto* restart = new CustomFilledButton(l.restartEmbeddedRclone(), [this] {
        task::startDetached(onRestartPressed(), "engine restart");
    });
    restart->setObjectName(QStringLiteral("restartEmbeddedRclone"));
    barRow->addWidget(restart);
    layout->addWidget(bar);

    killWithApp_ = SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateKillRcloneWithApp(on); },
                                                              l.stopRcloneOnAppExitSubtitle(), l.stopRcloneOnAppExit(),
                                                              s.killRcloneWithApp);
    killWithApp_->setObjectName(QStringLiteral("stopRcloneOnAppExit"));

    // In these calls the argument after the stored text is false for the two rclone paths, true
    // for the folder rows and nullopt for the log file name. The next one is the row's enabled
    // state: always on for the paths, tied to rcloneLogEnabled for the log rows.
    rcloneLocation_ = LocationMixin::locationRow(l.localRcloneLocation(), l.localRcloneLocationSubtitle(),
                                                 s.localRcloneLocation, false, true,
                                                 [c](const QString& v) { c->updateLocalRcloneLocation(v); });
    rcloneConfigLocation_ = LocationMixin::locationRow(l.localRcloneConfigLocation(), l.localRcloneConfigLocationSubtitle(),
                                                       s.localRcloneConfigLocation, false, true,
                                                       [c](const QString& v) { c->updateLocalRcloneConfigLocation(v); });
    defaultDownloadFolder_ = LocationMixin::locationRow(l.defaultDownloadFolder(), l.defaultDownloadFolderSubtitle(),
                                                        s.defaultDownloadFolder, true, true,
                                                        [c](const QString& v) { c->updateDefaultDownloadFolder(v); });
    defaultUploadFolder_ = LocationMixin::locationRow(l.defaultUploadFolder(), l.defaultUploadFolderSubtitle(),
                                                      s.defaultUploadFolder, true, true,
                                                      [c](const QString& v) { c->updateDefaultUploadFolder(v); });
    rcloneLocation_->setObjectName(QStringLiteral("localRcloneLocation"));
    rcloneConfigLocation_->setObjectName(QStringLiteral("localRcloneConfigLocation"));
    defaultDownloadFolder_->setObjectName(QStringLiteral("defaultDownloadFolder"));
    defaultUploadFolder_->setObjectName(QStringLiteral("defaultUploadFolder"));
    QWidget* paths = SettingsCommon::titledBorderContainer(
        column({rcloneLocation_, rcloneConfigLocation_, defaultDownloadFolder_, defaultUploadFolder_}), l.pathSettings());

    // The caption says how the flags are separated, where they are typed.
    globalFlags_ = TextInputMixin::textInputRow(l.globalFlag() + QLatin1Char(':'),
                                                l.globalFlagDescription() + QLatin1Char(' ') + l.globalFlagSeparatorHint(),
                                                s.rcloneGlobalFlags, false, [this](const QString& v) { setGlobalFlags(v); });
    // The placeholder shows only while the field is empty; the caption repeats the same hint so
    // that it stays readable during typing.
    globalFlags_->field()->setPlaceholderText(l.globalFlagSeparatorHint());
    configPassword_ = TextInputMixin::textInputRow(l.rcloneConfigPassword() + QLatin1Char(':'),
                                                   l.rcloneConfigPasswordDescription(), s.rcloneConfigPassword, true,
                                                   [c](const QString& v) { c->updateRcloneConfigPassword(v); });
    globalFlags_->setObjectName(QStringLiteral("globalFlags"));
    configPassword_->setObjectName(QStringLiteral("configPassword"));
    QWidget* advanced = SettingsCommon::titledBorderContainer(column({globalFlags_, configPassword_}), l.advancedOptions());

    // The handler does not touch the log rows itself. They are enabled or disabled when the stored
    // change comes back through refresh.
    logEnabled_ = SettingsCommon::buildDenseCheckboxListTile([c](bool on) { c->updateRcloneLogEnabled(on); },
                                                             l.embeddedRcloneLogEnabledSubtitle(),
                                                             l.embeddedRcloneLogEnabled(), s.rcloneLogEnabled);
    logEnabled_->setObjectName(QStringLiteral("rcloneLogEnabled"));
    logFolder_ = LocationMixin::locationRow(l.rcloneLogFolder(), l.rcloneLogFolderSubtitle(), s.rcloneLogFolder, true,
                                            s.rcloneLogEnabled, [c](const QString& v) { c->updateRcloneLogFolder(v); });
    logFile_ = LocationMixin::locationRow(l.logFileName(), l.logFileNameSubtitle(), s.rcloneLogFileName, std::nullopt,
                                          s.rcloneLogEnabled, [c](const QString& v) { c->updateRcloneLogFileName(v); });
    logFolder_->setObjectName(QStringLiteral("rcloneLogFolder"));
    logFile_->setObjectName(QStringLiteral("rcloneLogFileName"));
    QList<DropdownEntry> levels;
    for (RcloneLogLevel level : rclone_log_level::values())
        levels << DropdownEntry{rclone_log_level::engineText(level), rclone_log_level::engineText(level)};
    logLevel_ = SettingsCommon::buildDropdownFormField(
        l.rcloneLogLevelSubtitle(), levels,
        [c](const QVariant& chosen) {
            // The loop does not stop at a match, so the levels' texts have to differ for one
            // choice to store one level. The same text is the entry's value and what refresh
            // selects by.
            for (RcloneLogLevel level : rclone_log_level::values())
                if (rclone_log_level::engineText(level) == chosen.toString()) c->updateRcloneLogLevel(level);
        },
        rclone_log_level::engineText(s.rcloneLogLevel), s.rcloneLogEnabled);
    logLevel_->setObjectName(QStringLiteral("rcloneLogLevel"));
    auto* levelBox = column({heading(l.embeddedRcloneLogLevel() + QLatin1Char(':')), logLevel_}, 4);
    QWidget* logging =
        SettingsCommon::titledBorderContainer(column({logEnabled_, logFolder_, logFile_, levelBox}), l.loggingConfiguration());
    QScrollArea* scroll = scrolledColumn({killWithApp_, paths, advanced, logging}, 14);
    scroll->setObjectName(QStringLiteral("engineRows"));
    // The stretch factor gives the scroll area the height that is left, while the restart bar
    // above keeps its own.
    layout->addWidget(scroll, 1);
}

void EmbeddedRclone::refresh(const SettingsState& s) {
    const bool changed = SettingsCommon::checkSettingsChanged(s);
    // The shared flag outlives the page and tells the next one whether a change is still to be
    // applied. Both flags are worked out anew on every state change, so the warning goes again
    // once the comparison finds no difference.
    SettingsCommon::rcloneSettingsChanged = changed;
    restartRequired_ = changed;
    warning_->setVisible(restartRequired_);
    warningIcon_->setVisible(restartRequired_);
    killWithApp_->setValue(s.killRcloneWithApp);
    logEnabled_->setValue(s.rcloneLogEnabled);
    // Rows whose typing is not waiting show the stored text (also a value put back from elsewhere); a refused
    // flag text stays for the user to mend.
    const QList<std::pair<LocationRow*, QString>> locations{
        {rcloneLocation_, s.localRcloneLocation}, {rcloneConfigLocation_, s.localRcloneConfigLocation},
        {defaultDownloadFolder_, s.defaultDownloadFolder}, {defaultUploadFolder_, s.defaultUploadFolder},
        {logFolder_, s.rcloneLogFolder}, {logFile_, s.rcloneLogFileName}};
    // A pending row holds text that is not in the settings yet; writing the stored value over it
    // would wipe out what the user is typing.
    for (const auto& [row, value] : locations)
        if (!row->pending()) row->setText(value);
    // A shown message blocks the update as well. A refusal means the typed text differs from the
    // stored one, and replacing it would leave the message beside flags it does not speak of.
    if (!globalFlags_->pending() && globalFlags_->message().isEmpty()) globalFlags_->setText(s.rcloneGlobalFlags);
    if (!configPassword_->pending()) configPassword_->setText(s.rcloneConfigPassword);
    logFolder_->setRowEnabled(s.rcloneLogEnabled);
    logFile_->setRowEnabled(s.rcloneLogEnabled);
    logLevel_->setSelectedValue(rclone_log_level::engineText(s.rcloneLogLevel));
    logLevel_->setFieldEnabled(s.rcloneLogEnabled);
}

QCoro::Task<bool> EmbeddedRclone::onRestartPressed() {
    // The page can be closed during any of the waits below, so self is tested after a wait before
    // the page is used again.
    QPointer<EmbeddedRclone> self(this);
    usage_event::log(QStringLiteral("click_restart_rclone"));
    const AppLocalizations& l = AppLocalizations::of(this);
    QList<ButtonAction> actions;
    // The value given to popDialog is what showChoiceDialog returns to the waiting code below:
    // true for proceed, false for cancel.
    actions.append(ButtonAction{l.proceed(), [] { dlg_util::popDialog(true); }});
    actions.append(ButtonAction{l.cancel(), [] { dlg_util::popDialog(false); }});
    const QString title = l.warning();
    // The main instance names the transfers of every window that the restart stops; a further window's
    // restart is carried out, and asked about, by the main instance.
    QStringList transfers;
    if (Global::windowId() == 0)
        transfers = (co_await window_jobs::transfersOfAllWindows(root_state::rootStateRef())).names;
    if (!self) co_return false;
    const QString text = restart_rclone::restartQuestion(this, transfers);
    const bool proceed = co_await dlg_util::showChoiceDialog(title, text, actions);
    // The order matters: self has to be tested before its controller is asked for. A refusal and a
    // closed page both end in false with the engine untouched.
    if (!proceed || !self || !self->controller()) co_return false;
    // Copied only after the user has agreed, so settings changed while the dialog was open take
    // part in the restart.
    const SettingsState state = self->controller()->state();
    restart_rclone::RestartOptions options;
    options.confirmed = Global::windowId() == 0;
    const bool restarted = co_await restart_rclone::handleProceedRestart(state, options);
    if (restarted) {
        // Records the copy that the restart was given, not the present settings, and does so even
        // if the page has gone, since the next page compares with it. After a failed restart the
        // old record stays, and the warning with it.
        SettingsCommon::recordAppliedSettings(state);
        if (self) {
            self->restartRequired_ = false;
            // Compares the present settings with the new record. If, say, the log level was
            // changed while the engine was restarting, the two differ and the warning comes
            // straight back.
            self->refresh(self->controller()->state());
        }
    }
    co_return restarted;
}

// ---- Network

std::function<void(QWidget*)>& Network::connectionManagerOpener() {
    // The default looks up the main page's hook at each press, so a hook set after this function
    // was made is still used; while the hook is empty, nothing happens.
    static std::function<void(QWidget*)> opener = [](QWidget* context) {
        if (MainPage::hooks().openConnectionManager) MainPage::hooks().openConnectionManager(context);
    };
    return opener;
}

Network::Network(QWidget* parent) : SettingsCategory(parent) {
    setObjectName(QStringLiteral("networkSettings"));
    buildNow();
}

// A press of the button logs two events, the click and then this one; a direct call logs only this
// one.
void Network::openProxySettings() {
    usage_event::log(QStringLiteral("show_proxy_settings_dlg"));
    dlg_util::showFeatureComingSoonDialog(this);
}

// No row here shows a setting and refresh is empty, so only a change of language alters this view
// after it is built.
void Network::build(QVBoxLayout* layout) {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* proxy = buttonEntry(l.proxySettings(), l.proxySettingsSubtitle(), [this] {
        usage_event::log(QStringLiteral("click_proxy_settings"));
        openProxySettings();
    }, QStringLiteral("proxySettings"));
    auto* manager = buttonEntry(l.rcloneConnectionManager(), l.rcloneConnectionManagerSubtitle(), [this] {
        usage_event::log(QStringLiteral("click_rclone_connection_manager"));
        // The opener is tested first because calling an empty std::function throws.
        if (connectionManagerOpener()) connectionManagerOpener()(this);
    }, QStringLiteral("rcloneConnectionManager"));
    layout->addWidget(SettingsCommon::titledBorderContainer(column({proxy, manager}, 10), l.network()));
}

// ---- Etc

Etc::Etc(QWidget* parent) : SettingsCategory(parent) {
    setObjectName(QStringLiteral("etcSettings"));
    buildNow();
}

// The button becomes a descendant of the view, so its handler cannot be pressed after the view it
// captures has gone. As in Network, no setting is shown and refresh does nothing.
void Etc::build(QVBoxLayout* layout) {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* log = buttonEntry(l.applicationLog(), l.applicationLogSubtitle(), [this] {
        usage_event::log(QStringLiteral("click_application_log"));
        log_dlg::openLogView(this);
    }, QStringLiteral("applicationLog"));
    layout->addWidget(SettingsCommon::titledBorderContainer(column({log}), l.diagnostics()));
}

}  // namespace settings_pages
