// Switching the interface language and the brightness in the settings dialog, as a user does, over the real
// engine and the real wiring of the screens: every text of the main page (tab labels and tooltips, the file
// list's headers, rows and summary, the jobs area, the status line), of the tray menu and of the open settings
// dialog is in the new language at once, Qt's own texts follow it, the column headers fit their texts, and
// going from dark back to light draws the controls in the light colours again.
// The time goes to the real thing, case by case: each case starts the main page afresh over the real engine (its
// panels, the remote list, a listed tab, the tray, the settings dialog opened from the menu bar), and each language
// picked builds the page, the tray and the dialog again in that language; eleven cases and fourteen picks.
// ctest-cost: 22
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStyleHints>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/settings_controller.h"
#include "l10n/localization_scope.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/explorer_page.h"
#include "support/rclone_engine.h"
#include "util/rclone_path.h"
#include "util/secure_shared_preferences.h"
#include "view/components/app_theme.h"
#include "view/components/custom_tab_item.h"
#include "view/explorer/explorer_tree_view.h"
#include "view/jobs/jobs_area.h"
#include "view/main_page/tray.h"
#include "view/settings/settings_common.h"
#include "view/settings/settings_dialog.h"

using namespace test_support;

Q_DECLARE_METATYPE(UILanguage)

namespace {
// A text a user reads, and the control that shows it.
struct ShownText {
    QString text;
    QString where;
};

// The texts a user reads in `top` and in what it shows: labels, buttons, menu entries, tab headers, column
// headers and the rows of the first page of every list, tooltips, placeholders and window titles.
QList<ShownText> shownTexts(QWidget* top) {
    QList<ShownText> texts;
    QWidget* w = nullptr;
    auto add = [&](QString text) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x1f")).remove(QLatin1Char('&')).replace(QChar(0x1f), QLatin1Char('&'));
        if (!text.trimmed().isEmpty())
            texts << ShownText{text, QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName()};
    };
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
        w = widget;
        if (!w->isVisibleTo(top) && w != top) continue;
        add(w->toolTip());
        if (w->isWindow()) add(w->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(w)) add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(button->text());
        if (auto* field = qobject_cast<QLineEdit*>(w)) add(field->placeholderText());
        if (auto* combo = qobject_cast<QComboBox*>(w)) add(combo->currentText());
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
        if (auto* tab = qobject_cast<CustomTabItem*>(w)) add(tab->fields().label);
        if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model())
            for (int c = 0; c < header->count(); ++c)
                if (!header->isSectionHidden(c)) add(header->model()->headerData(c, header->orientation()).toString());
        // (the engine-call log names the requests it records by their own names, "Copy", "File List", in every
        // language)
        if (auto* view = qobject_cast<QAbstractItemView*>(w);
            view && view->model() && !qobject_cast<QHeaderView*>(w) && !qobject_cast<JobStateLogModel*>(view->model())) {
            const QAbstractItemModel* m = view->model();
            for (int r = 0; r < std::min(m->rowCount(), 30); ++r)
                for (int c = 0; c < m->columnCount(); ++c) add(m->index(r, c).data().toString());
        }
        if (auto* menu = qobject_cast<QMenu*>(w))
            for (QAction* a : menu->actions()) add(a->text());
    }
    return texts;
}

// The entries of a menu and of its submenus.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        texts << a->text();
        if (a->menu()) texts << menuTexts(a->menu());
    }
    return texts;
}

// The plain texts of `before` that the catalogue in effect does not have: a shown text that is one of them
// (or holds one as a whole phrase) was left in the language before.
QStringList staleTexts(const AppLocalizations& before) {
    const AppLocalizations& now = LocalizationScope::instance().localizations();
    QSet<QString> current;
    for (const AppLocalizations::PlainText& p : AppLocalizations::plainTexts()) current << (now.*p.text)();
    QStringList stale;
    for (const AppLocalizations::PlainText& p : AppLocalizations::plainTexts()) {
        const QString text = (before.*p.text)();
        if (!current.contains(text)) stale << text;
    }
    return stale;
}

QStringList leftBehind(const QList<ShownText>& shown, const QStringList& stale) {
    // Each pattern is made once, and tried only on a text that holds its phrase: shown and stale texts make
    // many thousands of pairs, and making a pattern for each pair took most of this test's time.
    struct Old {
        QString text;
        QRegularExpression phrase;
    };
    QList<Old> olds;
    for (const QString& old : stale) {
        if (old.size() < 2) continue;
        olds << Old{old, QRegularExpression(QStringLiteral("(^|[^\\w])") + QRegularExpression::escape(old) +
                                            QStringLiteral("($|[^\\w])"))};
    }
    QStringList found;
    for (const ShownText& t : shown) {
        for (const Old& o : olds) {
            const QString& old = o.text;
            if (t.text == old || (old.size() >= 4 && t.text.contains(old) && o.phrase.match(t.text).hasMatch())) {
                found << t.where + QStringLiteral(": ") + t.text + QStringLiteral("  <-  ") + old;
                break;
            }
        }
    }
    found.removeDuplicates();
    return found;
}

template <class T = QWidget>
T* shown(const QString& name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            if (auto* t = qobject_cast<T*>(w)) return t;
    return nullptr;
}

void clickShown(const QString& name) {
    QVERIFY2(waitUntil([&] { return shown(name) != nullptr; }), qPrintable(name));
    QTest::mouseClick(shown(name), Qt::LeftButton);
}

// Picks `text` from the drop-down list as a user does: a click opens the list, a click on the entry chooses it.
void choose(QComboBox* combo, const QString& text) {
    QTest::mouseClick(combo, Qt::LeftButton);
    QPointer<QAbstractItemView> list = combo->view();  // the page may be built anew in the chosen language
    QVERIFY(waitUntil([&] { return list->isVisible(); }));
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // the list takes no click right after it opens
    const QModelIndex entry = combo->model()->index(combo->findText(text), 0);
    QVERIFY(entry.isValid());
    list->scrollTo(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    QVERIFY(waitUntil([&] { return !list || !list->isVisible(); }));
}

// The number of pixels in which two pictures of one size differ.
int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// The colour of an icon painted in one colour, without its alpha: that of its most opaque pixel.
QRgb iconColour(const QIcon& icon) {
    const QImage image = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best)) best = image.pixel(x, y);
    return best & RGB_MASK;
}
}  // namespace

class TestSwitchLanguageAndTheme : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    RcloneEngine engine;
    std::unique_ptr<JsonFilePreferenceStore> prefs;
    SecureSharedPreferences* secure = nullptr;
    std::unique_ptr<WiredMainPage> page;
    QPointer<SettingsDialog> dialog;

    SettingsController& settings() { return *SettingsController::instanceIfMade(); }

    // The main page over the real engine, a tab of "alpha" open in the first panel, the tray set up and the
    // settings dialog opened from the menu bar.
    void openPageAndSettings() {
        page = std::make_unique<WiredMainPage>(prefs.get());
        page->root->followSettings(&settings());
        QVERIFY(panelsStarted());
        QVERIFY(waitUntil([] { return FetchRemoteList::instance().state() == RemoteListState::success; }, 20000));
        QVERIFY(openTab(0, QStringLiteral("alpha")));
        awaitTask(tray::setupTray(page->page));
        QVERIFY(waitUntil([] { return tray::contextMenu() != nullptr; }));
        clickShown(QStringLiteral("menuTitle2"));
        clickShown(QStringLiteral("menuGeneralSettings"));
        QVERIFY(waitUntil([&] { return (dialog = shown<SettingsDialog>(QStringLiteral("settingsDialog"))) != nullptr; }));
    }
    // The shown row of this name (a page built anew in another language replaces its rows).
    template <class T>
    T* inSettings(const char* name) {
        for (T* row : dialog->tabView()->findChildren<T*>(QLatin1String(name)))
            if (row->isVisible()) return row;
        return nullptr;
    }
    void chooseLanguage(UILanguage language) {
        if (dialog->currentTab() != 0) QTest::mouseClick(dialog->tabBar(), Qt::LeftButton, {}, dialog->tabBar()->tabRect(0).center());
        QVERIFY(waitUntil([&] { return dialog->currentTab() == 0; }));
        QVERIFY(waitUntil([&] { return inSettings<DropdownFormField>("languageField") != nullptr; }));
        choose(inSettings<DropdownFormField>("languageField")->comboBox(), ui_language::nativeName(language));
        QVERIFY(waitUntil([&] { return settings().state().uiLanguage == language; }));
    }

private slots:
    void initTestCase() {
        // a home of its own: the jobs area lists no job groups that other tests stored
        qputenv("HOME", home.path().toUtf8());
        WiredMainPage::prepareProcess();
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        // A drop-down list ignores a click within the double-click time after it opens, which every pick waits
        // out: a short one (no double click is made here) keeps the picks from costing most of a second each.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(100);
        engine.start();
        const QString alpha = engine.addFolderRemote(QStringLiteral("alpha"));
        RcloneEngine::writeFile(alpha + QStringLiteral("/report-2020.txt"), "abc");
        RcloneEngine::writeFile(alpha + QStringLiteral("/photos/x.jpg"), "1");
    }
    void init() {
        WiredMainPage::resetProcessState();
        tray::resetForTests();
        selectLinuxEngine(engine)->rcloneVersion = QStringLiteral("v1.60.1");
        file_item_provider::clearCacheForTests();
        QFile::remove(home.filePath("preferences.json"));
        prefs = JsonFilePreferenceStore::open(home.filePath("preferences.json"));
        SecureSharedPreferences::resetForTests();
        secure = awaitTask(SecureSharedPreferences::getInstance(prefs.get()));
        SettingsController::resetForTests();
        awaitTask(SettingsController::factory(*prefs, *secure).loadSettings());
    }
    void cleanup() {
        if (dialog) dialog->reject();
        QVERIFY(waitUntil([&] { return !dialog; }));
        for (QDialog* open : page->root->findChildren<QDialog*>())
            if (open->isVisible()) open->reject();
        QTest::qWait(20);
        page.reset();
        tray::resetForTests();
        LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en")));
        SettingsController::resetForTests();
    }

    // After each pick no text of the main page, the tray menu or the settings dialog is left in the language
    // before, and the texts built from messages are the new language's.
    void everyTextFollowsTheLanguage_data() {
        QTest::addColumn<QList<UILanguage>>("picks");
        QTest::newRow("German") << QList<UILanguage>{UILanguage::german};
        QTest::newRow("Japanese, then back to English") << QList<UILanguage>{UILanguage::japanese, UILanguage::english};
        QTest::newRow("Traditional Chinese, then Spanish") << QList<UILanguage>{UILanguage::chineseTraditional, UILanguage::spanish};
    }
    void everyTextFollowsTheLanguage() {
        QFETCH(QList<UILanguage>, picks);
        openPageAndSettings();
        for (UILanguage language : picks) {
            const std::unique_ptr<AppLocalizations> before =
                app_localizations::lookupAppLocalizations(LocalizationScope::instance().locale());
            chooseLanguage(language);
            const AppLocalizations& l = LocalizationScope::instance().localizations();
            const QStringList stale = staleTexts(*before);
            const QString step = ui_language::label(language);
            // The tray menu is built again without waiting: it is read once it has its new entries.
            const auto trayTexts = [] {
                QList<ShownText> texts;
                if (QMenu* menu = tray::contextMenu())
                    for (const QString& text : menuTexts(menu)) texts << ShownText{text, QStringLiteral("tray")};
                return texts;
            };
            const auto trayRebuilt = [&] {
                const QMenu* menu = tray::contextMenu();
                return menu && menuTexts(menu).contains(l.showWindow()) && menuTexts(menu).contains(l.exit());
            };
            QVERIFY2(waitUntil(trayRebuilt), qPrintable(step + QStringLiteral(": tray not rebuilt")));
            const QStringList onPage = leftBehind(shownTexts(page->root.get()), stale);
            QVERIFY2(onPage.isEmpty(), qPrintable(step + QStringLiteral(": main page: ") + onPage.join(QStringLiteral(" | "))));
            const QStringList inDialog = leftBehind(shownTexts(dialog), stale);
            QVERIFY2(inDialog.isEmpty(), qPrintable(step + QStringLiteral(": settings: ") + inDialog.join(QStringLiteral(" | "))));
            const QStringList inTray = leftBehind(trayTexts(), stale);
            QVERIFY2(inTray.isEmpty(), qPrintable(step + QStringLiteral(": tray: ") + inTray.join(QStringLiteral(" | "))));

            // the texts built from messages and the first panel's tabs, in the new language
            ExplorerListView* list = ExplorerPanelView::panelAt(0)->shownView()->listView();
            QVERIFY(list->findChild<QLabel*>(QStringLiteral("summaryText"))->text().startsWith(
                l.nFiles(1) + QStringLiteral(", ") + l.nFolders(1) + QStringLiteral(", ") + l.totalFileSize() + QStringLiteral(": ")));
            QVERIFY(page->page->findChild<QLabel*>(QStringLiteral("connectionText"))->text().startsWith(l.connectedTo() + QLatin1Char(' ')));
            QCOMPARE(ExplorerPanelView::panelAt(0)->tabs().first()->tabLabel, l.localDisk());
            QCOMPARE(ExplorerPanelView::panelAt(0)->findChild<QToolButton*>(QStringLiteral("addTabButton"))->toolTip(), l.newRemote());
            QVERIFY(menuTexts(tray::contextMenu()).contains(l.showWindow()));
            QVERIFY(menuTexts(tray::contextMenu()).contains(l.exit()));
            QVERIFY(menuTexts(tray::contextMenu()).contains(l.open()));
            QVERIFY(menuTexts(tray::contextMenu()).contains(l.mount()));
            // the language list names each language in that language, whichever is in effect
            QComboBox* languages = inSettings<DropdownFormField>("languageField")->comboBox();
            QStringList names;
            for (int i = 0; i < languages->count(); ++i) names << languages->itemText(i);
            QCOMPARE(names, (QStringList{"English", "한국어", "Français", "Deutsch", "简体中文", "繁體中文", "日本語", "Español"}));
            QCOMPARE(languages->currentText(), ui_language::nativeName(language));
            QCOMPARE(page->page->findChild<QWidget*>(QStringLiteral("transferTab"))->findChild<QLabel*>(QStringLiteral("emptyText"))->text(),
                     l.noJobs());
        }
    }

    // Qt's own texts (the menu of a text field, the file dialog) follow the chosen language and come back.
    void qtTextsFollowTheLanguage() {
        openPageAndSettings();
        auto undoText = [&] {
            QLineEdit field;
            std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
            return menu->actions().first()->text().section(QLatin1Char('\t'), 0, 0);  // without its shortcut
        };
        auto lookIn = [&] {
            QFileDialog files(page->root.get());
            files.setOption(QFileDialog::DontUseNativeDialog);
            auto* label = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
            return label ? label->text() : QStringLiteral("<none>");
        };
        QCOMPARE(undoText(), QStringLiteral("&Undo"));
        QCOMPARE(lookIn(), QStringLiteral("Look in:"));
        chooseLanguage(UILanguage::german);
        QCOMPARE(undoText(), QStringLiteral("&Rückgängig"));
        QCOMPARE(lookIn(), QStringLiteral("Suchen in:"));
        chooseLanguage(UILanguage::english);
        QCOMPARE(undoText(), QStringLiteral("&Undo"));
        QCOMPARE(lookIn(), QStringLiteral("Look in:"));
    }

    // Where the engine Tidewell starts opens the local-disk tab at the home folder, the tree's root is named
    // after the folder it lists: in English, in German after a switch, and in English again after the way back.
    void theLocalDiskRootNamesWhatItLists() {
        ConnectionController::instance().selected()->isInternal = true;
        openPageAndSettings();
        const auto rootName = [] {
            ExplorerPanelView* first = ExplorerPanelView::panelAt(0);
            first->selectTab(0);
            auto* tree = first->shownView()->findChild<ExplorerTreeView*>();
            return tree ? tree->model()->index(0, 0).data().toString() : QString();
        };
        const QString home = rclone_path::shownLocation(QStringLiteral("/"), qEnvironmentVariable("HOME"));
        QVERIFY(home.startsWith(QLatin1Char('/')) && !home.startsWith(QStringLiteral("//")));
        QVERIFY(waitUntil([&] { return rootName() == QStringLiteral("Local Disk (") + home + QLatin1Char(')'); }));
        chooseLanguage(UILanguage::german);
        const QString german = LocalizationScope::instance().localizations().localDisk();
        QVERIFY(german != QStringLiteral("Local Disk"));
        QCOMPARE(rootName(), german + QStringLiteral(" (") + home + QLatin1Char(')'));
        chooseLanguage(UILanguage::english);
        QCOMPARE(rootName(), QStringLiteral("Local Disk (") + home + QLatin1Char(')'));
    }

    // The headers of the jobs area and the file list are wide enough for their texts in every language.
    void columnHeadersFitTheirTexts_data() {
        QTest::addColumn<UILanguage>("language");
        for (UILanguage language : {UILanguage::german, UILanguage::french, UILanguage::spanish, UILanguage::japanese})
            QTest::newRow(qPrintable(ui_language::label(language))) << language;
    }
    void columnHeadersFitTheirTexts() {
        QFETCH(UILanguage, language);
        openPageAndSettings();
        chooseLanguage(language);
        // the jobs area and the file list, and the job manager opened from the menu bar in the new language
        dialog->reject();
        QVERIFY(waitUntil([&] { return !dialog; }));
        clickShown(QStringLiteral("menuTitle0"));
        clickShown(QStringLiteral("menuJobManager"));
        QVERIFY(waitUntil([] { return shown<QTableView>(QStringLiteral("jobTable")) != nullptr; }));
        QList<QHeaderView*> headers;
        for (QTableView* table : page->root->findChildren<QTableView*>(QStringLiteral("jobsTable")))
            headers << table->horizontalHeader();
        headers << ExplorerPanelView::panelAt(0)->shownView()->listView()->table()->horizontalHeader();
        headers << shown<QTableView>(QStringLiteral("jobTable"))->horizontalHeader();
        for (QHeaderView* header : headers) {
            for (int c = 0; c < header->count(); ++c) {
                const QString text = header->model()->headerData(c, Qt::Horizontal).toString();
                QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                         qPrintable(QStringLiteral("%1: %2 px for %3 px").arg(text).arg(header->sectionSize(c)).arg(header->sectionSizeHint(c))));
            }
        }
    }

    // Dark and back to light in the settings: the controls are drawn in the light colours again.
    void darkBackToLightRedrawsInLight() {
        openPageAndSettings();
        auto* plus = ExplorerPanelView::panelAt(0)->findChild<QToolButton*>(QStringLiteral("addTabButton"));
        const QRgb lightIcon = app_theme::current().colors.icon.rgb() & RGB_MASK;
        QCOMPARE(iconColour(plus->icon()), lightIcon);
        QTest::mouseClick(dialog->tabBar(), Qt::LeftButton, {}, dialog->tabBar()->tabRect(1).center());
        QVERIFY(waitUntil([&] { return dialog->currentTab() == 1; }));
        // a click on the row toggles it
        auto clickDarkMode = [&] {
            auto* row = inSettings<CheckboxListTile>("darkMode");
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
        };
        QTest::qWait(200);
        const QImage pageBefore = page->page->grab().toImage();
        const QImage dialogBefore = dialog->grab().toImage();
        clickDarkMode();
        QVERIFY(waitUntil([&] { return app_theme::isDark(); }));
        QCOMPARE(iconColour(plus->icon()), app_theme::current().colors.icon.rgb() & RGB_MASK);
        QVERIFY(iconColour(plus->icon()) != lightIcon);
        clickDarkMode();
        QVERIFY(waitUntil([&] { return !app_theme::isDark(); }));
        QCOMPARE(iconColour(plus->icon()), lightIcon);
        // the main page and the dialog look as they did before the dark theme (a text caret may blink), once
        // the events of the switch have been handled
        (void)waitUntil([&] {
            return differingPixels(pageBefore, page->page->grab().toImage()) <= 16 &&
                   differingPixels(dialogBefore, dialog->grab().toImage()) <= 16;
        });
        QCOMPARE_LE(differingPixels(pageBefore, page->page->grab().toImage()), 16);
        QCOMPARE_LE(differingPixels(dialogBefore, dialog->grab().toImage()), 16);
    }
};

QTEST_MAIN(TestSwitchLanguageAndTheme)
#include "test_switch_language_and_theme.moc"
