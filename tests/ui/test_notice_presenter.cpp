// The presenter's transient message and closing of the top route, as the job runner uses them after the job
// manager's Run: the dialog closes and the message shows on the window below it.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "util/ui/dlg_util.h"
#include "util/user_notice.h"

class TestNoticePresenter : public QObject {
    Q_OBJECT

    static QStringList messagesOn(QWidget* window) {
        QStringList out;
        for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
            out << l->text();
        return out;
    }

private slots:
    void closesTheDialogAndShowsTheMessageBelowIt() {
        dlg_util::DialogNoticePresenter presenter;
        user_notice::install(&presenter);
        QWidget main;
        main.resize(600, 400);
        main.show();
        auto* dialog = new QDialog(&main);
        auto* button = new QPushButton(QStringLiteral("Run"), dialog);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        dlg_util::closeTopRoute(button);
        QVERIFY(dialog->isHidden());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        dlg_util::showTransientMessage(button, QStringLiteral("Job Photos started."), 3000);
        QCOMPARE(messagesOn(&main), QStringList{"Job Photos started."});
        QVERIFY(messagesOn(dialog).isEmpty());

        // A context outside any dialog closes nothing; a second message replaces the first.
        dlg_util::closeTopRoute(&main);
        QVERIFY(main.isVisible());
        // (An hour: the second message is looked at before its own time is up, however slowly the machine runs.)
        dlg_util::showTransientMessage(&main, QStringLiteral("Failed to complete Photos request."), 3600000);
        QVERIFY(QTest::qWaitFor([&] { return messagesOn(&main) == QStringList{"Failed to complete Photos request."}; },
                                10000));
        // A message goes when its time is up.
        dlg_util::showTransientMessage(&main, QStringLiteral("Photos deleted."), 50);
        QVERIFY(messagesOn(&main).contains(QStringLiteral("Photos deleted.")));
        QVERIFY(QTest::qWaitFor([&] { return messagesOn(&main).isEmpty(); }, 10000));
        user_notice::install(nullptr);
    }
};

QTEST_MAIN(TestNoticePresenter)
#include "test_notice_presenter.moc"
