// A real drag in the explorer under a real X server: Xvfb with the openbox window manager, the pointer and
// the keys driven through XTest (xdotool), so that Qt's own drag loop on xcb runs as for a user. Ctrl held
// when the drag starts and let go over a folder: the label follows the drag's keys ("Copy to", then "Move
// to"), the drop moves, and afterwards a plain click selects one row, as the keys now are.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/job_status_provider.h"
#include "platform/preference_store.h"
#include "support/explorer_page.h"
#include "support/job_timings.h"
#include "support/rclone_engine.h"
#include "support/x_display.h"
#include "view/explorer/drag_feedback.h"

using namespace test_support;

namespace {
// Set by main(): the X display of the test's own, with its window manager, is up.
bool g_xServerUp = false;
QString g_missing;

// Runs xdotool with `steps` (its commands and their "sleep"s) without waiting: the test's thread is inside
// the drag loop while the steps go on.
bool startXdotool(const QStringList& steps) { return QProcess::startDetached(QStringLiteral("xdotool"), steps); }

QStringList moveTo(QPoint p) { return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}; }
QStringList pause(double seconds) { return {QStringLiteral("sleep"), QString::number(seconds)}; }

// Counts the releases of a mouse button that reach a widget.
class ReleaseCounter : public QObject {
public:
    explicit ReleaseCounter(QWidget* target) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) ++count;
        return false;
    }
};
}  // namespace

class TestExplorerXDrag : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    MemoryPreferenceStore prefs;
    std::unique_ptr<WiredMainPage> page;
    ExplorerView* view = nullptr;
    QString folder;

    ExplorerListView* list() const { return view->listView(); }
    QPoint onScreen(int row) const { return list()->table()->viewport()->mapToGlobal(rowPoint(list(), row)); }

private slots:
    void initTestCase() {
        QVERIFY2(g_xServerUp, qPrintable(QStringLiteral("needs an X display of its own: ") + g_missing));
        WiredMainPage::prepareProcess();
        JobStatusNotifier::setTimingsForTests(explorerJobTimings());
        engine.start();
        folder = engine.addFolderRemote(QStringLiteral("xd"));
        RcloneEngine::writeFile(folder + QStringLiteral("/a.txt"), "alpha");
        RcloneEngine::writeFile(folder + QStringLiteral("/b.txt"), "beta");
        RcloneEngine::writeFile(folder + QStringLiteral("/dir/in.txt"), "in");
        WiredMainPage::resetProcessState();
        selectLinuxEngine(engine);
        page = std::make_unique<WiredMainPage>(&prefs);
        page->root->move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(page->root.get()));
        // openbox has taken the window: it carries openbox's frame.
        QVERIFY(QTest::qWaitFor([&] { return page->root->windowHandle()->frameMargins().top() > 0; }, 20000));
        QVERIFY(panelsStarted());
        QVERIFY((view = openTab(1, QStringLiteral("xd"))));
        page->root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page->root.get()));
        QTRY_VERIFY(rowNamed(list(), "a.txt") > 0 && rowNamed(list(), "dir") > 0);
    }
    void cleanupTestCase() { page.reset(); }

    void ctrlLetGoOverAFolderMoves() {
        const QPoint from = onScreen(rowNamed(list(), "a.txt"));
        const QPoint onto = onScreen(rowNamed(list(), "dir"));
        // What the label reads over the folder, each change once, while the drag lasts: every time the label
        // is made anew, however close together the drag's events come.
        QStringList labels;
        QStringList seen;
        DragFeedback::rebuiltForTests() = [&](const DragFeedback& label) {
            const QString t = label.actionText() + QLatin1Char(':') + label.folderLabel();
            if (seen.isEmpty() || seen.last() != t) seen << t;
            if (!label.dragTarget() || label.dragTarget()->Name != QLatin1String("dir")) return;
            if (labels.isEmpty() || labels.last() != label.actionText()) labels << label.actionText();
        };
        const auto unwatch = qScopeGuard([] { DragFeedback::rebuiltForTests() = {}; });
        QStringList steps = moveTo(from) + pause(0.3) + QStringList{QStringLiteral("keydown"), QStringLiteral("ctrl")} +
                            pause(0.3) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")} + pause(0.2);
        for (int i = 1; i <= 6; ++i) steps += moveTo(from + (onto - from) * i / 6 + QPoint(i % 2, 0)) + pause(0.15);
        steps += pause(0.6) + QStringList{QStringLiteral("keyup"), QStringLiteral("ctrl")} + pause(0.3);
        steps += moveTo(onto + QPoint(3, 0)) + pause(0.2) + moveTo(onto + QPoint(5, 1)) + pause(0.6);
        steps += QStringList{QStringLiteral("mouseup"), QStringLiteral("1")};
        QVERIFY(startXdotool(steps));
        // the drop asks first (the question is on by default); the user answers OK
        QDialog* question = nullptr;
        QVERIFY2(QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("dropConfirmDialog") && w->isVisible()) question = qobject_cast<QDialog*>(w);
            return question != nullptr;
        }, 20000), qPrintable(seen.join(QStringLiteral(" | "))));
        // The list's listings from here on: the move reloads the folder it left.
        QSignalSpy listings(list(), &ExplorerListView::loadingCompleted);
        question->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + QStringLiteral("/dir/a.txt")); }, 20000));
        DragFeedback::rebuiltForTests() = {};
        QCOMPARE(labels, (QStringList{QStringLiteral("Copy to"), QStringLiteral("Move to")}));
        // moved, not copied
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(folder + QStringLiteral("/a.txt")); }, 10000));
        // The keys are as they are: Ctrl is up, and a plain click on b.txt and one on dir select one row each.
        QTRY_VERIFY(!view->scope()->read(ctrlKeyDownProvider)->state());
        // The move's job has ended and every folder it touched has been listed again. The engine may have moved
        // the file before the job is handed over to be followed, so the list's own reload comes first (the shown
        // folder is published only with the folders the move left); then no job is followed, no folder waits
        // to be published or refreshed, and the list is not loading. A reload after the clicks below would
        // take their selection away, and rows looked for while the list loads are not there.
        QVERIFY(QTest::qWaitFor([&] { return !listings.isEmpty(); }, 30000));
        JobStatusNotifier* jobs = view->scope()->read(jobStatusProvider);
        QVERIFY(QTest::qWaitFor([&] {
            return jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0 && jobs->publicationsWaitingForTests() == 0 &&
                   jobs->state().isEmpty() && !list()->isLoading();
        }, 30000));
        QTRY_VERIFY(rowNamed(list(), "a.txt") < 0);
        page->root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page->root.get()));
        const auto selected = [&] {
            QStringList names;
            for (const FileItemRef& item : list()->selectedItems()) names << item->Name;
            return names;
        };
        ReleaseCounter releases(list()->table()->viewport());
        for (const char* name : {"b.txt", "dir"}) {
            // A click the window missed (it was taking the focus back from the question: none reached the list)
            // is made again; the first that reached it decides. With Ctrl still held the selection could never
            // be this one row.
            bool one = false;
            for (int attempt = 0; attempt < 3; ++attempt) {
                const int before = releases.count;
                QVERIFY(startXdotool(moveTo(onScreen(rowNamed(list(), name))) + pause(0.2) + QStringList{QStringLiteral("click"), QStringLiteral("1")}));
                const bool reached = QTest::qWaitFor([&] { return releases.count > before; }, 10000);
                one = selected() == QStringList{QLatin1String(name)};
                if (reached) break;
            }
            QVERIFY2(one, qPrintable(QLatin1String(name) + QStringLiteral(": ") + selected().join(QLatin1Char(','))));
        }
    }
};

// The X display: Xvfb on a display of the test's own with openbox on it; the test runs on xcb there.
int main(int argc, char** argv) {
    test_support::OwnXDisplay display(420, QStringLiteral("openbox"), {});
    g_missing = display.missing();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) g_missing += QStringLiteral(" xdotool");
    g_xServerUp = display.up() && g_missing.trimmed().isEmpty();
    int result = 0;
    {
        QApplication app(argc, argv);
        TestExplorerXDrag test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_explorer_xdrag.moc"
