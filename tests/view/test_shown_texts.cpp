// The texts the screens show, read from the widgets in each of the eight languages: the tray's submenus, the
// jobs area's kinds of jobs and its "new" mark, the job details' kind and date, the dry run's summary lines
// with their counts; a run's status in the job history, the range under a schedule field. One row per language;
// the expected texts are written out, not taken from the catalogue.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include "l10n/localization_scope.h"
#include "db/history.h"
#include "db/job.h"
#include "support/await_task.h"
#include "util/ui/schedule_input_field.h"
#include "view/job_group_info_dialog.h"
#include "view/jobs/dry_run_sync_dialog.h"
#include "view/jobs/job_history_dlg.h"
#include "view/jobs/jobs_area.h"
#include "view/main_page/tray.h"

namespace {
// The titles of the submenus of a menu, in order.
QStringList submenuTitles(const QMenu* menu) {
    QStringList titles;
    for (QAction* a : menu->actions())
        if (a->menu()) titles << a->text();
    return titles;
}

TransferJob parentRow(const QString& type, qint64 jobId) {
    TransferJob r;
    r.jobId = jobId;
    r.jobType = type;
    r.srcRemotePath = QStringLiteral("a:src");
    r.dstRemotePath = QStringLiteral("b:dst");
    r.isExpanded = true;
    r.startTime = QDateTime(QDate(2026, 12, 17), QTime(10, 5));
    return r;
}

TransferJob childRow(const TransferJob& parent, const QString& name) {
    TransferJob r = parent;
    r.isChild = true;
    r.isExpanded = false;
    r.name = QStringLiteral("src/") + name;
    return r;
}
}  // namespace

class TestShownTexts : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        tray::resetForTests();
        LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en")));
    }

    void textsReadInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QStringList>("trayMenus");   // Open, Mount
        QTest::addColumn<QStringList>("jobKinds");    // a copy, a sync, the copy's new file, a delete, its file
        QTest::addColumn<QString>("startTime");       // the job details' start time
        QTest::addColumn<QStringList>("dryRunOne");   // one file and one folder, on 'loc:/tmp/syncB'
        QTest::addColumn<QStringList>("dryRunTwo");   // two of each
        QTest::newRow("en") << "en" << "US" << QStringList{"Open", "Mount"} << QStringList{"Copy", "Sync", "(New)", "Delete", "(Delete)"}
                            << "12/17/2026 10:05:00"
                            << QStringList{"On the 'loc:/tmp/syncB'", "1 file, 1 dir will be deleted",
                                           "1/1(100.0%) file will be transferred"}
                            << QStringList{"2 files, 2 dirs will be deleted", "2/2(100.0%) files will be transferred"};
        QTest::newRow("de") << "de" << "DE" << QStringList{"Öffnen", "Einhängen"}
                            << QStringList{"Kopieren", "Synchronisieren", "(Neu)", "Löschen", "(Löschen)"} << "17.12.2026 10:05:00"
                            << QStringList{"Am Ziel 'loc:/tmp/syncB'", "1 Datei, 1 Ordner werden gelöscht",
                                           "1/1(100.0%) Datei wird übertragen"}
                            << QStringList{"2 Dateien, 2 Ordner werden gelöscht", "2/2(100.0%) Dateien werden übertragen"};
        QTest::newRow("es") << "es" << "ES" << QStringList{"Abrir", "Montar"}
                            << QStringList{"Copiar", "Sincronizar", "(Nuevo)", "Eliminar", "(Eliminar)"} << "17/12/2026 10:05:00"
                            << QStringList{"En 'loc:/tmp/syncB'", "Se eliminarán 1 archivo y 1 carpeta",
                                           "Se transferirán 1/1(100.0%) archivo"}
                            << QStringList{"Se eliminarán 2 archivos y 2 carpetas", "Se transferirán 2/2(100.0%) archivos"};
        QTest::newRow("fr") << "fr" << "FR" << QStringList{"Ouvrir", "Monter"}
                            << QStringList{"Copier", "Synchroniser", "(Nouveau)", "Supprimer", "(Supprimer)"} << "17/12/2026 10:05:00"
                            << QStringList{"Sur 'loc:/tmp/syncB'", "1 fichier, 1 dossier seront supprimés",
                                           "1/1(100.0%) fichier sera transféré"}
                            << QStringList{"2 fichiers, 2 dossiers seront supprimés",
                                           "2/2(100.0%) fichiers seront transférés"};
        QTest::newRow("ja") << "ja" << "JP" << QStringList{"開く", "マウント"} << QStringList{"コピー", "同期", "(新規)", "削除", "(削除)"}
                            << "2026/12/17 10:05:00"
                            << QStringList{"宛先 'loc:/tmp/syncB'", "1 個のファイルと 1 個のフォルダーが削除されます",
                                           "1/1(100.0%) 個のファイルが転送されます"}
                            << QStringList{"2 個のファイルと 2 個のフォルダーが削除されます",
                                           "2/2(100.0%) 個のファイルが転送されます"};
        QTest::newRow("ko") << "ko" << "KR" << QStringList{"열기", "마운트"} << QStringList{"복사", "동기화", "(새 항목)", "삭제", "(삭제)"}
                            << "2026. 12. 17. 10:05:00"
                            << QStringList{"대상 'loc:/tmp/syncB'", "1개 파일, 1개 폴더가 삭제됩니다",
                                           "1/1(100.0%)개 파일이 전송됩니다"}
                            << QStringList{"2개 파일, 2개 폴더가 삭제됩니다", "2/2(100.0%)개 파일이 전송됩니다"};
        QTest::newRow("zh") << "zh" << "CN" << QStringList{"打开", "挂载"} << QStringList{"复制", "同步", "(新建)", "删除", "(删除)"}
                            << "2026/12/17 10:05:00"
                            << QStringList{"在目标 'loc:/tmp/syncB' 上", "将删除 1 个文件、1 个文件夹",
                                           "将传输 1/1（100.0%）个文件"}
                            << QStringList{"将删除 2 个文件、2 个文件夹", "将传输 2/2（100.0%）个文件"};
        QTest::newRow("zh_TW") << "zh" << "TW" << QStringList{"開啟", "掛載"} << QStringList{"複製", "同步", "(新建)", "刪除", "(刪除)"}
                               << "2026/12/17 10:05:00"
                               << QStringList{"在目標 'loc:/tmp/syncB' 上", "將刪除 1 個檔案、1 個資料夾",
                                              "將傳輸 1/1（100.0%）個檔案"}
                               << QStringList{"將刪除 2 個檔案、2 個資料夾", "將傳輸 2/2（100.0%）個檔案"};
    }
    void textsReadInTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        QFETCH(QStringList, trayMenus);
        QFETCH(QStringList, jobKinds);
        QFETCH(QString, startTime);
        QFETCH(QStringList, dryRunOne);
        QFETCH(QStringList, dryRunTwo);
        LocalizationScope::instance().setLocale(AppLocale(language, country));
        QWidget host;

        // the tray's submenus
        test_support::awaitTask(tray::setupTray(&host));
        QVERIFY(QTest::qWaitFor([] { return tray::contextMenu() && !submenuTitles(tray::contextMenu()).isEmpty(); }, 10000));
        QCOMPARE(submenuTitles(tray::contextMenu()), trayMenus);

        // the jobs area's rows as the table shows them
        const TransferJob copy = parentRow(QStringLiteral("Copy"), 7);
        const TransferJob sync = parentRow(QStringLiteral("Sync"), 8);
        JobTransferModel model(&host, [](qint64) { return 0; });
        const TransferJob removal = parentRow(QStringLiteral("Delete"), 9);
        model.setRows({copy, childRow(copy, QStringLiteral("a.txt")), sync, removal, childRow(removal, QStringLiteral("b.txt"))});
        QTableView table;
        table.setModel(&model);
        const auto shown = [&](int row, int column) { return table.model()->index(row, column).data().toString(); };
        QCOMPARE(shown(0, JobTransferModel::job), jobKinds[0]);
        QCOMPARE(shown(2, JobTransferModel::job), jobKinds[1]);
        QCOMPARE(shown(1, JobTransferModel::destination), jobKinds[2]);
        QCOMPARE(shown(3, JobTransferModel::job), jobKinds[3]);
        QCOMPARE(shown(4, JobTransferModel::destination), jobKinds[4]);
        QCOMPARE(shown(1, JobTransferModel::source), QStringLiteral("a.txt"));
        // the start time keeps its fixed form in every language
        QCOMPARE(shown(0, JobTransferModel::startedAt), QStringLiteral("2026/12/17 10:05:00"));

        // the job details: the kind in the language, the date in its numeric form
        JobGroupDetails group;
        group.jobGroupIdString = QStringLiteral("job/8");
        group.jobGroupType = QStringLiteral("sync");
        group.startTime = QStringLiteral("2026-12-17T10:05:00");
        JobGroupInfoDialog details(&host, group, QList<TransferredFileDetails>{});
        QCOMPARE(details.findChild<QLabel*>(QStringLiteral("value1"))->text(), jobKinds[1]);
        QCOMPARE(details.findChild<QLabel*>(QStringLiteral("value4"))->text(), startTime);

        // the dry run's summary: its destination quoted on both sides, each count with its own word
        dry_run::Result one;
        one.deletes = one.deletedDirs = one.transfers = one.totalFiles = 1;
        const QStringList lines = DryRunSyncDialog::summaryLines(&host, one, QStringLiteral("loc:/tmp/syncB"));
        QCOMPARE(lines.value(0), dryRunOne[0]);
        QCOMPARE(lines.value(2), dryRunOne[1]);
        QCOMPARE(lines.value(3), dryRunOne[2]);
        dry_run::Result two;
        two.deletes = two.deletedDirs = two.transfers = two.totalFiles = 2;
        const QStringList more = DryRunSyncDialog::summaryLines(&host, two, QStringLiteral("loc:/tmp/syncB"));
        QCOMPARE(more.value(2), dryRunTwo[0]);
        QCOMPARE(more.value(3), dryRunTwo[1]);
    }

    // The words of our own around stored values: a run's status and kind in the job history, the range under
    // a schedule field.
    void statusesAndRangesReadInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("statuses");  // completed, error, stopped, a status of a later version
        QTest::addColumn<QString>("kind");          // a sync job's runs
        QTest::addColumn<QString>("range");         // under the minutes field
        QTest::newRow("en") << "en" << QStringList{"Completed", "Error", "Stopped", "paused"} << "Sync" << "( 0 to 59 )";
        QTest::newRow("de") << "de" << QStringList{"Abgeschlossen", "Fehler", "Gestoppt", "paused"} << "Synchronisieren"
                            << "( 0 bis 59 )";
        QTest::newRow("ja") << "ja" << QStringList{"完了", "エラー", "停止", "paused"} << "同期" << "( 0 ～ 59 )";
    }
    void statusesAndRangesReadInTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, statuses);
        QFETCH(QString, kind);
        QFETCH(QString, range);
        LocalizationScope::instance().setLocale(AppLocale(language));
        QWidget host;
        JobHistoryModel history(&host, Job::kTypeSync);
        QList<History> runs;
        for (const char* stored : {"completed", "error", "stopped", "paused"}) {
            History h;
            h.status.set(QString::fromLatin1(stored));
            runs << h;
        }
        history.setRows(runs);
        for (int row = 0; row < statuses.size(); ++row)
            QCOMPARE(history.index(row, JobHistoryModel::status).data().toString(), statuses[row]);
        QCOMPARE(history.index(0, JobHistoryModel::jobType).data().toString(), kind);

        auto* field = new QLineEdit;
        QWidget* row = schedule_util::buildNumberInputField(&host, QStringLiteral("Minute"), field, 0, 59);
        QStringList labels;
        for (QLabel* label : row->findChildren<QLabel*>()) labels << label->text();
        QVERIFY2(labels.contains(range), qPrintable(labels.join(QLatin1Char('|'))));
    }

    // Speed and time left belong to work under way: a stopped job and a file that is no longer copied show
    // none, a file being copied shows both; a name with a direction mark shows the mark in the row.
    void rowsOfEndedWorkShowNoSpeed() {
        QWidget host;
        TransferJob cancelled = parentRow(QStringLiteral("Copy"), 9);
        cancelled.isFinish = true;
        cancelled.failure = QStringLiteral("context canceled");
        cancelled.speed = 5000;
        cancelled.bytes = 1000;
        cancelled.totalBytes = 2'000'000;
        TransferJob copying = childRow(cancelled, QStringLiteral("big.bin"));
        copying.fileState = TransferFileState::copying;
        TransferJob done = childRow(cancelled, QStringLiteral("rtl") + QChar(0x202E) + QStringLiteral("exe.txt"));
        done.speed = 0;
        done.bytes = done.totalBytes = 3;
        TransferJob running = parentRow(QStringLiteral("Copy"), 10);
        running.speed = 1024;
        running.bytes = 0;
        running.totalBytes = 10240;
        JobTransferModel model(&host, [](qint64) { return 0; });
        model.setRows({cancelled, copying, done, running});
        QTableView table;
        table.setModel(&model);
        const auto shown = [&](int row, int column) { return table.model()->index(row, column).data().toString(); };
        QCOMPARE(shown(0, JobTransferModel::speed), QStringLiteral("-"));
        QCOMPARE(shown(0, JobTransferModel::timeLeft), QStringLiteral("-"));
        QCOMPARE(shown(1, JobTransferModel::speed), QStringLiteral("4.88 kB/s"));
        QCOMPARE(shown(1, JobTransferModel::timeLeft), QStringLiteral("00:06:39"));
        QCOMPARE(shown(2, JobTransferModel::speed), QStringLiteral("-"));
        QCOMPARE(shown(2, JobTransferModel::timeLeft), QStringLiteral("-"));
        QCOMPARE(shown(2, JobTransferModel::source), QStringLiteral("rtl<U+202E>exe.txt"));
        QCOMPARE(shown(3, JobTransferModel::speed), QStringLiteral("1.00 kB/s"));
        QCOMPARE(shown(3, JobTransferModel::timeLeft), QStringLiteral("00:00:10"));
    }
};

QTEST_MAIN(TestShownTexts)
#include "test_shown_texts.moc"
