// The main page at its default size (1024 x 768) on a screen of that size with a window manager, in English,
// German and Japanese, with one and with two panels, read as it is shown: the file list's widths (Name 450 and
// Date Modified 150 pixels, Type and Size sharing the rest), names of 25 characters that read whole, every
// column reachable by scrolling sideways, the rows that show; a border the user drags that holds for the
// panel's other tabs, its new tabs and after a restart; a deep folder whose name reads in a narrow tree; the
// dialogs of the main page inside the screen; the summaries that read whole in a narrow panel.
#include <QApplication>
#include <QCheckBox>
#include <QMimeData>
#include <QTableWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QWheelEvent>
#include <QtCharts/QChartView>
#include <QtCharts/QPieSeries>

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "platform/preference_store.h"
#include "support/explorer_page.h"
#include "support/rclone_engine.h"
#include "support/x_display.h"
#include "view/components/scroll_thumbs.h"
#include "view/connection/connection_manager_dlg.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_tree_view.h"
#include "view/explorer/explorer_view.h"
#include "view/explorer/file_list_columns.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/jobs/job_manager.h"
#include "view/remote/remote_manager_dlg.h"

using test_support::RcloneEngine;
using Page = test_support::WiredMainPage;

namespace {
const test_support::OwnDesktop* g_desktop = nullptr;

// Names of 25 characters: plain, with umlauts, the widest letters; Japanese ones of 25 and of 20 characters
// (a Japanese character is about twice as wide: 25 of them need more than the list of a panel's 70 % leaves
// when two panels share 1024 pixels).
const QStringList kLongNames{QStringLiteral("Quarterly report 2026.pdf"), QStringLiteral("Übersicht Kostenstelle.md"),
                             QStringLiteral("MWMWMWMWMWMWMWMWMWMWM.pdf")};
const QString kJapanese25 = QString::fromUtf8("会議の議事録と資料のまとめ第三四半期分最終.txt");
const QString kJapanese20 = QString::fromUtf8("会議の議事録と資料のまとめ第三期.txt");

// From the left of a name cell to its text: the check box, its gap, the icon, the gap and the text's inset.
constexpr int kNameLead = FileTable::kCheckBoxWidth + 4 + 20 + 10 + 4;

bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

QString codeOf(UILanguage language) { return ui_language::locale(language).languageCode; }

}  // namespace

class TestReadableLayout : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    std::unique_ptr<MemoryPreferenceStore> prefs;
    std::unique_ptr<Page> page;

    // A main page over `prefs` with `panels` panels in `language`, at 1024 x 768.
    bool openPage(int panels, UILanguage language) {
        page.reset();
        Page::resetProcessState();
        test_support::selectLinuxEngine(engine);
        if (!prefs) prefs = std::make_unique<MemoryPreferenceStore>();
        prefs->setInt(QStringLiteral("panelCount"), panels);
        page = std::make_unique<Page>(prefs.get());
        page->root->resize(1024, 768);
        page->root->move(0, 0);
        if (!waitFor([&] {
                for (int p = 0; p < panels; ++p)
                    if (!ExplorerPanelView::panelAt(p) || ExplorerPanelView::panelAt(p)->isStarting()) return false;
                return true;
            }, 20000))
            return false;
        // the display language as the settings switch it
        LocalizationScope::instance().setLocale(AppLocale(codeOf(language)));
        if (LocalizationScope::instance().locale().languageCode != codeOf(language)) return false;
        return waitFor([&] { return page->root->width() == 1024 && page->root->height() == 768; });
    }

    // The tab of `remote` opened in `panelIndex`, its folder listed; null when it does not list.
    static ExplorerView* tabOf(int panelIndex, const QString& remote) { return test_support::openTab(panelIndex, remote); }

    // Scrolls the table sideways as the user does, with the sideways wheel of a touchpad or mouse.
    static void wheelRight(QTableView* table) {
        QWidget* vp = table->viewport();
        for (int i = 0; i < 20 && table->horizontalScrollBar()->value() < table->horizontalScrollBar()->maximum(); ++i) {
            const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
            QWheelEvent wheel(at, vp->mapToGlobal(at), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(vp, &wheel);
        }
    }

    // Drags the right border of `column` in the header by `dx` pixels, as the user does.
    static void dragBorder(QHeaderView* header, int column, int dx) {
        const QPoint border(header->sectionViewportPosition(column) + header->sectionSize(column) - 1, header->height() / 2);
        QWidget* grip = header->viewport();
        QTest::mouseMove(grip, border);
        QTest::mousePress(grip, Qt::LeftButton, {}, border);
        for (int step = 1; step <= 10; ++step) {
            const QPointF to = QPointF(border + QPoint(dx * step / 10, 0));
            QMouseEvent move(QEvent::MouseMove, to, grip->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grip, &move);
        }
        QTest::mouseRelease(grip, Qt::LeftButton, {}, border + QPoint(dx, 0));
    }

    // Whether `w` lies whole inside the screen's visible area.
    static bool onScreen(QWidget* w) {
        const QRect area = w->screen()->availableGeometry();
        const QRect at(w->mapToGlobal(QPoint(0, 0)), w->size());
        return area.contains(at);
    }

private slots:
    void initTestCase() {
        if (!g_desktop->serverUp())
            QSKIP(qPrintable(QStringLiteral("needs an X server with a window manager: ") + g_desktop->missing()));
        QVERIFY2(g_desktop->windowManagerUp(), "openbox did not take the screen within a minute");
        Page::prepareProcess();
        engine.start();
        const QString names = engine.addFolderRemote(QStringLiteral("names"));
        for (const QString& n : kLongNames + QStringList{kJapanese25, kJapanese20})
            RcloneEngine::writeFile(names + QLatin1Char('/') + n, "x");
        QCOMPARE(kJapanese25.size(), 25);
        QCOMPARE(kJapanese20.size(), 20);
        for (const QString& n : kLongNames) QCOMPARE(n.size(), 25);
        for (int i = 0; i < 12; ++i) RcloneEngine::writeFile(names + QStringLiteral("/more%1.txt").arg(i), "x");
        const QString deep = engine.addFolderRemote(QStringLiteral("deep"));
        RcloneEngine::writeFile(deep + QStringLiteral("/Projekte/Kunden/2026/Quartal 4/Berichte/Entwürfe/Abteilung Nord/x.txt"), "x");
        // a remote of the local disk, whose usage the engine measures (the chart of the remote manager)
        QCOMPARE(engine.call(QStringLiteral("config/create"),
                             Json{{"name", "disk"}, {"type", "local"}, {"parameters", Json::object()}})
                     .first,
                 200);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
    }
    void cleanupTestCase() { page.reset(); }
    // One store for the process (the settings keep the one they were made with), emptied before each case.
    void init() {
        if (prefs) prefs->clear();
    }
    void cleanup() {
        if (page)
            for (QDialog* open : page->root->findChildren<QDialog*>())
                if (open->isVisible()) open->reject();
        LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en")));
    }

    void fileListsReadAtTheDefaultSize_data() {
        QTest::addColumn<UILanguage>("language");
        QTest::addColumn<int>("panels");
        for (UILanguage language : {UILanguage::english, UILanguage::german, UILanguage::japanese})
            for (int panels : {1, 2})
                QTest::addRow("%s, %d panel(s)", qPrintable(codeOf(language)), panels) << language << panels;
    }
    void fileListsReadAtTheDefaultSize() {
        QFETCH(UILanguage, language);
        QFETCH(int, panels);
        QVERIFY(openPage(panels, language));
        for (int p = 0; p < panels; ++p) {
            ExplorerView* view = tabOf(p, QStringLiteral("names"));
            QVERIFY(view);
            ExplorerListView* list = view->listView();
            QTableView* table = list->table();
            QHeaderView* header = table->horizontalHeader();
            QTRY_VERIFY(table->viewport()->width() > 200);
            QVERIFY(onScreen(table));
            // Name and Date Modified at their widths (wider only for a header that needs it), every header whole
            QCOMPARE(header->sectionSize(0), qMax(ExplorerListView::kNameWidth, header->sectionSizeHint(0)));
            QCOMPARE(header->sectionSize(1), qMax(ExplorerListView::kDateModifiedWidth, header->sectionSizeHint(1)));
            for (int c = 0; c < 4; ++c)
                QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
            const QFontMetrics cells(table->font());
            QVERIFY(header->sectionSize(1) >= cells.horizontalAdvance(QStringLiteral("12/31/2026 23:59")));
            // Type and Size share what the view leaves, or the table scrolls sideways.
            const int total = header->length();
            if (total > table->viewport()->width()) {
                QTRY_VERIFY(table->horizontalScrollBar()->maximum() > 0);
                // and the sideways thumb shows that there is more to the right
                QVERIFY(scroll_thumbs::isShown(table->horizontalScrollBar()));
            } else {
                QCOMPARE(total, table->viewport()->width());
            }
            // a name of 25 characters reads whole, left of the view's right edge, before any scrolling
            QCOMPARE(table->horizontalScrollBar()->value(), 0);
            for (const QString& name : kLongNames + QStringList{panels == 1 ? kJapanese25 : kJapanese20}) {
                const int row = test_support::rowNamed(list, name);
                QVERIFY2(row > 0, qPrintable(name));
                const QRect cell = table->visualRect(list->model()->index(row, 0));
                const int textEnd = cell.left() + kNameLead + cells.horizontalAdvance(name);
                QVERIFY2(textEnd <= cell.right() && textEnd <= table->viewport()->width(),
                         qPrintable(QStringLiteral("%1 ends at %2 of %3").arg(name).arg(textEnd).arg(table->viewport()->width())));
            }
            // Size is reached by scrolling sideways, and shows whole there.
            wheelRight(table);
            QCOMPARE(table->horizontalScrollBar()->value(), table->horizontalScrollBar()->maximum());
            QVERIFY(header->sectionViewportPosition(3) >= 0);
            QVERIFY(header->sectionViewportPosition(3) + header->sectionSize(3) <= table->viewport()->width());
            // at least six rows show
            QVERIFY2(table->viewport()->height() / FileTable::kRowHeight >= 6, qPrintable(QString::number(table->viewport()->height())));
            // the summary under the table reads whole (it breaks in two lines rather than losing its end)
            auto* summary = list->findChild<QLabel*>(QStringLiteral("summaryText"));
            const QRect needed = summary->fontMetrics().boundingRect(QRect(0, 0, summary->width(), 1000), Qt::TextWordWrap,
                                                                      summary->text());
            QVERIFY2(needed.height() <= summary->height() && needed.width() <= summary->width(), qPrintable(summary->text()));
        }
    }

    // A border dragged in one tab holds for the panel's other tabs, its new tabs, a new window size and the next
    // start; the other panel keeps its own widths.
    void draggedWidthsStayForThePanelAndAfterARestart() {
        QVERIFY(openPage(2, UILanguage::english));
        ExplorerView* first = tabOf(1, QStringLiteral("names"));
        ExplorerView* second = tabOf(1, QStringLiteral("deep"));
        ExplorerView* other = tabOf(0, QStringLiteral("names"));
        QVERIFY(first && second && other);
        QHeaderView* header = second->listView()->table()->horizontalHeader();
        QTRY_VERIFY(header->isVisible());
        const int date = header->sectionSize(1);
        const int type = header->sectionSize(2);
        second->listView()->table()->horizontalScrollBar()->setValue(0);
        dragBorder(header, 1, 80);   // Date Modified
        dragBorder(header, 2, 40);   // Type, a column that otherwise shares the rest
        QTRY_COMPARE(header->sectionSize(1), date + 80);
        QTRY_COMPARE(header->sectionSize(2), type + 40);
        const auto widthsOf = [](ExplorerView* v) {
            QHeaderView* h = v->listView()->table()->horizontalHeader();
            return QList<int>{h->sectionSize(0), h->sectionSize(1), h->sectionSize(2)};
        };
        const QList<int> dragged = widthsOf(second);
        ExplorerPanelView* panel = ExplorerPanelView::panelAt(1);
        panel->selectTab(panel->selectedTabIndex() - 1);
        QTRY_COMPARE(widthsOf(first), dragged);
        ExplorerView* fresh = tabOf(1, QStringLiteral("names"));
        QVERIFY(fresh);
        QTRY_COMPARE(widthsOf(fresh), dragged);
        QCOMPARE(other->listView()->table()->horizontalHeader()->sectionSize(1), qMax(150, header->sectionSizeHint(1)));
        page->root->resize(1000, 740);
        QTest::qWait(50);
        QCOMPARE(widthsOf(fresh), dragged);
        QVERIFY(prefs->getStringList(FileListColumns::preferenceKey(1)).has_value());
        QVERIFY(!prefs->getStringList(FileListColumns::preferenceKey(0)).has_value());

        // the next start, over the same preferences: the panel's tabs open with the dragged widths
        QVERIFY(openPage(2, UILanguage::english));
        ExplorerPanelView* again = ExplorerPanelView::panelAt(1);
        QTRY_VERIFY_WITH_TIMEOUT(again->shownView() && test_support::listLoaded(again->shownView()->listView()), 20000);
        QTRY_COMPARE(widthsOf(again->shownView()), dragged);
        ExplorerView* later = tabOf(0, QStringLiteral("names"));
        QVERIFY(later);
        QCOMPARE(later->listView()->table()->horizontalHeader()->sectionSize(1),
                 qMax(150, later->listView()->table()->horizontalHeader()->sectionSizeHint(1)));
    }

    // The right panel's narrow tree, taken down to a folder seven levels deep: the folder's row and name show.
    void deepFolderReadsInANarrowTree() {
        QVERIFY(openPage(2, UILanguage::german));
        ExplorerView* view = tabOf(1, QStringLiteral("deep"));
        QVERIFY(view);
        const QString path = QStringLiteral("Projekte/Kunden/2026/Quartal 4/Berichte/Entwürfe/Abteilung Nord");
        QLineEdit* field = view->pathField();
        field->setFocus();
        field->setText(path);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedFolder()->Path, path, 30000);
        auto* tree = view->findChild<ExplorerTreeView*>();
        QVERIFY(tree);
        FolderTreeView* rows = tree->treeView();
        QVERIFY2(rows->viewport()->width() < 250, "the tree of a panel at 1024 x 768 is narrow");
        const QString name = QStringLiteral("Abteilung Nord");
        // the tree lists its way down to the folder
        QModelIndex shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = tree->model()->indexOfKey(ExplorerTreeModel::keyOf(*view->selectedFolder()))).isValid(),
                                 30000);
        // the row's name, from its left edge, fits in the tree (glides and sideways scrolls have ended)
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRect r = rows->visualRect(shown);
                const int end = r.left() + 4 + 16 + 6 + rows->fontMetrics().horizontalAdvance(name);
                return r.isValid() && r.left() >= 0 && end <= rows->viewport()->width() && r.top() >= 0 &&
                       r.bottom() <= rows->viewport()->height();
            }(),
            15000);
    }

    // The dialogs of the main page, in German, inside the 768 pixels of the screen, their bottom buttons too;
    // the jobs table inside the window.
    void dialogsFitTheScreen() {
        QVERIFY(openPage(1, UILanguage::german));
        QWidget* window = page->root.get();
        ConnectionManagerDialog* manager = ConnectionManagerDialog::show(window);
        QTRY_VERIFY(manager->isVisible());
        auto* close = manager->findChild<QPushButton*>(QStringLiteral("closeButton"));
        QVERIFY(close);
        QTRY_VERIFY2(onScreen(manager), qPrintable(QStringLiteral("%1 high").arg(manager->height())));
        QTRY_VERIFY(onScreen(close));
        QVERIFY(manager->findChild<QWidget*>(QStringLiteral("newConnectionButton"))->isVisible());
        QVERIFY(onScreen(manager->findChild<QWidget*>(QStringLiteral("newConnectionButton"))));
        manager->reject();

        JobManager* jobs = JobManager::show(window, &page->scope);
        QDialog* jobsDialog = nullptr;
        QTRY_VERIFY((jobsDialog = page->visibleDialog(QStringLiteral("jobManagerDialog"))));
        QTRY_VERIFY2(onScreen(jobsDialog), qPrintable(QStringLiteral("%1 wide").arg(jobsDialog->width())));
        QVERIFY(onScreen(jobs->findChild<QTableView*>(QStringLiteral("jobTable"))));
        jobsDialog->reject();

        for (QTableView* table : window->findChildren<QTableView*>(QStringLiteral("jobsTable")))
            if (table->isVisible()) QVERIFY(onScreen(table));
    }

    // The question before a drop, in German: the date and size columns and their headers read whole, and the
    // check box reads "Drag & Drop" as written (no "&" taken for a shortcut mark).
    void dropQuestionReadsWholeInGerman() {
        QVERIFY(openPage(2, UILanguage::german));
        ExplorerView* from = tabOf(0, QStringLiteral("names"));
        ExplorerView* to = tabOf(1, QStringLiteral("deep"));
        QVERIFY(from && to);
        ExplorerListView* list = from->listView();
        const FileItemRef entry = list->model()->entry(test_support::rowNamed(list, kLongNames.first()));
        QVERIFY(entry);
        std::unique_ptr<QMimeData> mime(ExplorerListView::makeEntriesMimeData({entry}));
        QVERIFY(test_support::dropOn(to->listView()->table()->viewport(), test_support::belowRows(to->listView()), mime.get()));
        QDialog* question = nullptr;
        QTRY_VERIFY((question = page->visibleDialog(QStringLiteral("dropConfirmDialog"))));
        auto* table = question->findChild<QTableWidget*>(QStringLiteral("dropItems"));
        QVERIFY(table);
        for (int c : {2, 3}) QVERIFY(table->horizontalHeader()->sectionSize(c) >= table->horizontalHeader()->sectionSizeHint(c));
        QVERIFY(table->columnWidth(2) >= table->fontMetrics().horizontalAdvance(table->item(0, 2)->text()));
        auto* box = question->findChild<QCheckBox*>(QStringLiteral("confirmDragAndDrop"));
        QVERIFY(box);
        const QString shown = QString(box->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        QCOMPARE(shown, AppLocalizations::of(box).settingsConfirmDragAndDrop());
        QVERIFY2(!QString(box->text()).remove(QStringLiteral("&&")).contains(QLatin1Char('&')), qPrintable(box->text()));
        question->reject();
    }

    // The usage chart of a remote in the remote manager: the pie leaves room for its percentage labels.
    void usageChartLabelsReadWhole() {
        QVERIFY(openPage(1, UILanguage::english));
        RemoteManagerDialog::show(page->root.get());
        QChartView* chart = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chart = page->root->findChild<QChartView*>(QStringLiteral("usageChart"))) &&
                                     chart->isVisible(),
                                 30000);
        auto* series = qobject_cast<QPieSeries*>(chart->chart()->series().value(0));
        QVERIFY(series);
        QTRY_VERIFY(chart->width() > 0);
        const double side = std::min(chart->width(), chart->height());
        const double radius = series->pieSize() * side / 2;
        for (QPieSlice* slice : series->slices()) {
            if (!slice->isLabelVisible()) continue;
            const int label = QFontMetrics(slice->labelFont()).horizontalAdvance(slice->label());
            QVERIFY2(radius * (1 + slice->labelArmLengthFactor()) + label <= side / 2,
                     qPrintable(QStringLiteral("%1 beside a pie of %2 px in %3 px").arg(slice->label()).arg(2 * radius).arg(side)));
        }
    }
};

int main(int argc, char** argv) {
    const test_support::OwnDesktop desktop(520, QSize(1024, 768));
    g_desktop = &desktop;
    int result = 0;
    {
        QApplication app(argc, argv);
        TestReadableLayout test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_readable_layout.moc"
