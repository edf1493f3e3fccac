// The shared dialogs: one network-error or too-many-open-files dialog at a time, the setting behind "Don't show
// this message again", choice values, the loading dialog's own handle, the ANSI notice, the log viewer, and
// dialogs that stay on the screen when their content grows.
#include <optional>

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QTest>

#include "base/state_scope.h"
#include "controller/provider/alert_provider.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "tidewell.h"
#include "util/ui/dlg_util.h"
#include "util/ui/log_dlg.h"
#include "util/ui/log_view.h"
#include "util/ui/rich_text_alert_dlg.h"
#include "view/components/custom_buttons.h"

using namespace test_support;

namespace {
// Collects the visible dialogs with this object name, so one that is closed but not yet deleted
// does not count. The second pass finds dialogs embedded in another widget, which are not
// top-level; allWidgets() also returns the top-level ones, so contains() keeps a dialog from being
// counted twice and the size checks exact.
QList<QDialog*> openDialogs(const QString& name) {
    QList<QDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name) out << d;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name && !out.contains(d)) out << d;
    return out;
}
// Null when the window has no barrier, so tests use it both to get the widget to click and to
// prove that a dialog has none.
QWidget* barrierOf(QWidget* window) { return window->findChild<QWidget*>(QStringLiteral("modalBarrier")); }
}  // namespace

// The window, store and presenter are shared by all the test functions, which Qt Test runs in
// declaration order. A test therefore has to close its dialogs and undo its settings, or the
// counts in a later one go wrong.
class TestDialogs : public QObject {
    Q_OBJECT
    QWidget* window = nullptr;
    // Declared before the presenter, which is given a pointer to it: members are destroyed in
    // reverse order, so the store outlives the presenter.
    MemoryPreferenceStore store;
    std::unique_ptr<dlg_util::DialogNoticePresenter> presenter;
    StateScope scope;

private slots:
    void initTestCase() {
        window = new QWidget;
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        presenter = std::make_unique<dlg_util::DialogNoticePresenter>(&store);
        user_notice::install(presenter.get());
    }
    // The notice hook is cleared first, because the presenter it points to is destroyed with this
    // object. The window has no parent and must be deleted by hand.
    void cleanupTestCase() {
        user_notice::install(nullptr);
        delete window;
    }
    // Runs after every test function, including a failed one, so a root state set by one test is
    // not seen by the next. The too-many-open-files test depends on starting without one.
    void cleanup() { root_state::setRootStateRef(nullptr, nullptr); }

    void threeFailuresOpenOneNetworkErrorDialog() {
        for (int i = 1; i <= 3; ++i) dlg_util::showNetworkErrorDialog(&scope, window, QStringLiteral("failure %1").arg(i));
        // Polled, since the dialog may appear only once the event loop runs. The label check below
        // then shows that the surviving dialog belongs to the first call, not to a later one that
        // replaced it.
        QTRY_COMPARE(openDialogs(QStringLiteral("networkErrorDialog")).size(), 1);
        QDialog* d = openDialogs(QStringLiteral("networkErrorDialog"))[0];
        QVERIFY(d->findChild<QLabel*>() != nullptr);
        bool first = false;
        for (QLabel* l : d->findChildren<QLabel*>()) first |= l->text() == QLatin1String("failure 1");
        QVERIFY(first);
        QVERIFY(dlg_util::DialogNoticePresenter::networkErrorDialogOpen());
        // checking the box and then clicking outside leaves the setting on
        d->findChild<QCheckBox*>(QStringLiteral("dontShowAgain"))->setChecked(true);
        QWidget* barrier = barrierOf(window);
        QVERIFY(barrier);
        // The point is in the barrier's own coordinates, close to its top left corner and so away
        // from the middle of the window.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!dlg_util::DialogNoticePresenter::networkErrorDialogOpen());
        // A setting that was never stored counts as on, so the check accepts both an absent value
        // and a stored true; only a stored false fails.
        QVERIFY(store.getBool(QStringLiteral("kelvo.showNetworkErrorDialog")).value_or(true));
    }

    void dontShowAgainWithOkTurnsTheDialogOff() {
        dlg_util::showNetworkErrorDialog(&scope, window, QStringLiteral("boom"));
        QTRY_COMPARE(openDialogs(QStringLiteral("networkErrorDialog")).size(), 1);
        QDialog* d = openDialogs(QStringLiteral("networkErrorDialog"))[0];
        d->findChild<QCheckBox*>(QStringLiteral("dontShowAgain"))->setChecked(true);
        QTest::mouseClick(d->findChild<CustomFilledButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        QTRY_VERIFY(!dlg_util::DialogNoticePresenter::networkErrorDialogOpen());
        // Compared with an optional holding false, so an absent value fails here: OK has to have
        // written the setting.
        QCOMPARE(store.getBool(QStringLiteral("kelvo.showNetworkErrorDialog")), std::optional<bool>(false));
        dlg_util::showNetworkErrorDialog(&scope, window, QStringLiteral("again"));
        // That nothing opens cannot be polled for: an immediate check would pass before a delayed
        // dialog had its chance to appear. The wait gives it that chance.
        QTest::qWait(50);
        QVERIFY(openDialogs(QStringLiteral("networkErrorDialog")).isEmpty());
        // The store is shared, so a false left here would suppress the network error dialog in any
        // test that runs later.
        store.remove(QStringLiteral("kelvo.showNetworkErrorDialog"));
    }

    void tooManyOpenFilesNeedsTheMainPageAndOpensOnce() {
        // No root state is set at this point, so the request must open nothing. The same call
        // opens a dialog once the scope and window are registered below.
        dlg_util::showTooManyOpenFilesDialog();
        QTest::qWait(50);
        QVERIFY(openDialogs(QStringLiteral("tooManyOpenFilesDialog")).isEmpty());

        root_state::setRootStateRef(&scope, window);
        dlg_util::showTooManyOpenFilesDialog();
        dlg_util::showTooManyOpenFilesDialog();
        QTRY_COMPARE(openDialogs(QStringLiteral("tooManyOpenFilesDialog")).size(), 1);
        QDialog* d = openDialogs(QStringLiteral("tooManyOpenFilesDialog"))[0];
        bool namesThisSystem = false;
        for (QLabel* l : d->findChildren<QLabel*>()) namesThisSystem |= l->text().contains(dlg_util::tooManyOpenFilesFixText());
        QVERIFY(namesThisSystem);
        QVERIFY(!barrierOf(window));  // not closed by a click outside
        d->accept();
        QTRY_VERIFY(!dlg_util::DialogNoticePresenter::tooManyOpenFilesDialogOpen());
    }

    void choiceDialogReturnsTheValueItWasClosedWith_data() {
        QTest::addColumn<int>("value");  // -1: closed without a value
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << 1 << true;
        QTest::newRow("false") << 0 << false;
        QTest::newRow("no value") << -1 << false;
    }
    void choiceDialogReturnsTheValueItWasClosedWith() {
        QFETCH(int, value);
        QFETCH(bool, expected);
        root_state::setRootStateRef(&scope, window);
        QList<ButtonAction> actions;
        // Maps the row's number to the value the dialog is closed with: -1 gives nullopt, 0 gives
        // optional(false) and 1 gives optional(true). The first and second must both come out as
        // false.
        actions.append(ButtonAction{QStringLiteral("Go"), [value] {
                                        dlg_util::popDialog(value < 0 ? std::nullopt : std::optional<bool>(value == 1));
                                    }});
        // Has to be scheduled before the awaitTask call, which does not return until the dialog is
        // closed; the click happens while it waits. If no dialog is open by then, the check avoids
        // indexing an empty list.
        QTimer::singleShot(100, [] {
            const auto open = openDialogs(QStringLiteral("appTitleBarDialog"));
            if (!open.isEmpty()) QTest::mouseClick(open[0]->findChild<CustomFilledButton*>(), Qt::LeftButton);
        });
        const bool got = awaitTask(dlg_util::showChoiceDialog(QStringLiteral("Title"), QStringLiteral("Message"), actions));
        QCOMPARE(got, expected);
    }

    // A dialog whose close event rejects and that is then finished once more in the same turn (as a close
    // button's handler may do): the waiter gets the first result, once, and nothing reaches it afterwards.
    void dialogFinishedTwiceInOneTurnAnswersOnce() {
        auto* dialog = new QDialog(window);
        QPointer<QDialog> guard(dialog);
        int answers = 0;
        // Captures nothing and takes pointers as parameters: parameters are copied into the
        // coroutine's frame, while captures would stay in the lambda object.
        auto wait = [](QDialog* d, int* count) -> QCoro::Task<int> {
            const int result = co_await dlg_util::present(d, nullptr, false);
            *count += 1;
            co_return result;
        };
        // The coroutine runs up to its first suspension as soon as it is called, so the dialog can
        // be shown and finished before anything awaits the task.
        QCoro::Task<int> waiting = wait(dialog, &answers);
        QTRY_VERIFY(dialog->isVisible());
        // Both calls run in one event handler, so the second result arrives before the event loop
        // can deliver anything in between. The dialog as context object cancels the timer if it is
        // destroyed first.
        QTimer::singleShot(0, dialog, [dialog] {
            dialog->close();  // the close event rejects
            dialog->done(QDialog::Accepted);
        });
        QCOMPARE(awaitTask(std::move(waiting)), int(QDialog::Rejected));
        // Leaves time for a second, late resumption, which would raise the count to 2.
        QTest::qWait(50);
        QCOMPARE(answers, 1);
        QTRY_VERIFY(guard.isNull());  // and the dialog is gone
    }

    // A dialog that goes with its window, still open (the window of the job manager and its run history
    // closed under them): the wait for it ends, as rejected, and keeps nothing behind.
    void aDialogGoneWithItsWindowEndsItsWait_data() {
        QTest::addColumn<bool>("barrierDismissible");
        QTest::newRow("modal") << false;
        QTest::newRow("closed by a click outside") << true;
    }
    void aDialogGoneWithItsWindowEndsItsWait() {
        QFETCH(bool, barrierDismissible);
        // A window of its own, because the test deletes it and the shared one is still needed by
        // later tests.
        auto* host = new QWidget;
        host->resize(600, 400);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
        auto* dialog = new QDialog;
        // Empty until the wait ends. A plain int could not tell a wait still running from one that
        // ended as Rejected, which is 0.
        std::optional<int> answer;
        auto wait = [](QDialog* d, QWidget* context, bool dismissible, std::optional<int>* out) -> QCoro::Task<void> {
            *out = co_await dlg_util::present(d, context, dismissible);
        };
        QCoro::Task<void> waiting = wait(dialog, host, barrierDismissible, &answer);
        QTRY_VERIFY(dialog->isVisible());
        delete host;
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, int(QDialog::Rejected));
    }

    // Opens a message, the loading dialog and a second message, in that order. Hiding by handle
    // must take out the middle one: if it closed the topmost instead, the loading dialog would
    // stay and only one message would be left.
    void loadingDialogClosesThroughItsOwnHandle() {
        root_state::setRootStateRef(&scope, window);
        dlg_util::showMessageDialog(QStringLiteral("Top"), QStringLiteral("stays open"));
        LoadingDialogHandle loading = dlg_util::showLoadingDialog();
        QTRY_COMPARE(openDialogs(QStringLiteral("loadingDialog")).size(), 1);
        dlg_util::showMessageDialog(QStringLiteral("On top"), QStringLiteral("opened after the loading dialog"));
        QTRY_COMPARE(openDialogs(QStringLiteral("appTitleBarDialog")).size(), 2);
        dlg_util::hideLoadingDialog(loading);
        QTRY_VERIFY(openDialogs(QStringLiteral("loadingDialog")).isEmpty());
        QCOMPARE(openDialogs(QStringLiteral("appTitleBarDialog")).size(), 2);
        dlg_util::popDialog(true);
        dlg_util::popDialog(true);
        QTRY_VERIFY(openDialogs(QStringLiteral("appTitleBarDialog")).isEmpty());
    }

    void alertShowsColouredSpansOnceAndClears() {
        StateScope rootScope;
        Tidewell root(&rootScope);
        root.show();
        AlertNotifier* alerts = rootScope.read(globalAlertProvider);
        alerts->showAlert(QStringLiteral("first"));
        // Replaces the first alert before the event loop has run, so a single notice opens and its
        // text must not contain "first". The state still reads as shown right after the call, and
        // is cleared once the notice is up.
        alerts->showAlert(QStringLiteral("plain \x1b[31mred part\x1b[0m after"));
        QCOMPARE(alerts->state().show, true);
        QTRY_COMPARE(openDialogs(QStringLiteral("richTextNotice")).size(), 1);
        QCOMPARE(alerts->state().message, QString());
        QCOMPARE(alerts->state().show, false);
        QDialog* d = openDialogs(QStringLiteral("richTextNotice"))[0];
        const QString html = d->findChild<QLabel*>(QStringLiteral("richText"))->text();
        QVERIFY(!html.contains(QLatin1String("first")));
        // Ends with the close of the opening tag, so a match means the text follows directly in a
        // span of the default colours. "plain " and " after" must match; "red part" must be
        // present but not behind this prefix.
        const QString black = QStringLiteral("color:rgba(0,0,0,1);background-color:rgba(0,0,0,0)\">");
        QVERIFY2(html.contains(black + QStringLiteral("plain ")), qPrintable(html));
        QVERIFY(!html.contains(black + QStringLiteral("red part")));
        QVERIFY(html.contains(QLatin1String("red part")));
        QVERIFY(html.contains(black + QStringLiteral(" after")));
        d->accept();
        QTRY_VERIFY(openDialogs(QStringLiteral("richTextNotice")).isEmpty());
    }

    // A dialog placed near the screen's right edge whose content then grows past it is moved back, and one
    // larger than the screen is made to fit: its buttons stay on the screen.
    void aDialogThatGrowsStaysOnTheScreen_data() {
        QTest::addColumn<int>("grownWidth");
        QTest::newRow("wider than the room left") << 400;
        QTest::newRow("wider than the screen") << 5000;
    }
    void aDialogThatGrowsStaysOnTheScreen() {
        QFETCH(int, grownWidth);
        const QRect area = window->screen()->availableGeometry();
        auto* dialog = new QDialog;
        dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(dialog);
        auto* content = new QWidget;
        content->setMinimumSize(200, 100);
        layout->addWidget(content);
        auto* ok = new QPushButton(QStringLiteral("OK"));
        layout->addWidget(ok);
        QPointer<QDialog> guard(dialog);
        auto running = dlg_util::present(dialog, window, false);
        QTRY_VERIFY(dialog->isVisible());
        // QRect::right() is left + width - 1, hence the + 1. With an area 1920 wide starting at 0
        // and a dialog 220 wide, x is 1919 + 1 - 220 - 10 = 1690, which leaves 10 pixels free on
        // the right.
        const QPoint nearTheEdge(area.right() + 1 - dialog->width() - 10, area.top() + 10);
        dialog->move(nearTheEdge);
        // The window system may apply a move late, and the growth has to start from this position
        // to run past the edge.
        QTRY_COMPARE(dialog->pos(), nearTheEdge);
        // the content grows, as a long file name widens a file dialog
        content->setMinimumWidth(std::min(grownWidth, area.width() - 40));
        // The minimum width above is capped at 40 below the area's width, since a dialog cannot
        // shrink below its content's minimum. For 5000 on a 1920 wide area the minimum is 1880,
        // and this resize is what makes the dialog too large while it can still be made to fit.
        if (grownWidth > area.width()) dialog->resize(grownWidth, dialog->height());
        QTRY_VERIFY2(area.contains(dialog->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4").arg(dialog->x()).arg(dialog->y()).arg(dialog->width()).arg(dialog->height())));
        QVERIFY(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        dialog->reject();
        // Lets the coroutine run to its end before the test returns.
        awaitTask(std::move(running));
    }

    void logViewerShowsNewestFirstAndAnEmptyLog() {
        // The logger is global, so entries from earlier tests would otherwise break the count of 0
        // below.
        Global::logger().clear();
        log_dlg::openLogView(window);
        QTRY_COMPARE(openDialogs(QStringLiteral("logDialog")).size(), 1);
        QDialog* d = openDialogs(QStringLiteral("logDialog"))[0];
        auto* list = d->findChild<LogView*>();
        QVERIFY(list);
        QCOMPARE(list->count(), 0);
        // 800 x 800 at most: in this 1000 x 700 window the box keeps room for the title and Close
        QCOMPARE(list->size(), QSize(800, 520));
        Global::logger().info(QStringLiteral("older"));
        Global::logger().verbose(QStringLiteral("newer"));
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(0)->text().endsWith(QLatin1String("newer")));
        QCOMPARE(list->item(0)->foreground().color(), LogView::colorOf(int(LogLevel::verbose)));
        // the open list keeps what the logger keeps: the newest entries
        for (int i = 0; i < AppLogger::kLimit; ++i) Global::logger().debug(QStringLiteral("entry %1").arg(i));
        // The loop logged kLimit entries on top of the two already there, so "older" and "newer"
        // have dropped out: the last debug entry is at index 0 and "entry 0" at the end.
        QCOMPARE(list->count(), AppLogger::kLimit);
        QVERIFY(list->item(0)->text().endsWith(QStringLiteral("entry %1").arg(AppLogger::kLimit - 1)));
        QVERIFY(list->item(AppLogger::kLimit - 1)->text().endsWith(QLatin1String("entry 0")));
        QVERIFY(barrierOf(window));
        QTest::mouseClick(barrierOf(window), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(openDialogs(QStringLiteral("logDialog")).isEmpty());
    }
};

// Creates a full QApplication, which widgets need; the guiless variant provides only a
// QCoreApplication.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
