// The seven catalogues besides English: the texts that carry decisions, the plural choice, every message's
// placeholders, the keys that Traditional Chinese keeps from Simplified Chinese, and that no plain text is
// left in English where the language has its own word.

// ctest-cost: 15
#include <QObject>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_ja.h"
#include "l10n/app_localizations_ko.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/app_localizations_zh_tw.h"
#include "model/operation_status.h"

namespace {
// The order matters: commonWords_data() pairs its texts with these names by position. English is
// absent because the tests here use it as the text to compare against.
const char* const kLanguages[] = {"de", "es", "fr", "ja", "ko", "zh", "zh_TW"};

// Splits the name at the underscore: "zh_TW" gives language "zh" and country "TW", while "de" has
// no second part, for which value(1) returns a null string instead of reading past the end. The
// caller owns the catalogue.
std::unique_ptr<AppLocalizations> catalogue(const QString& name) {
    const QStringList parts = name.split(QLatin1Char('_'));
    return app_localizations::lookupAppLocalizations(AppLocale(parts.value(0), parts.value(1)));
}

// A plain text by its key; a null text for a key that is not a plain text.
QString plain(const AppLocalizations& t, const QString& key) {
    // A linear search over the key list, so texts can be asked for by a key held in a string. A
    // mistyped key yields a null text, which fails the comparisons with non-empty literals;
    // traditionalChineseInherits() has to test for it explicitly.
    for (const auto& text : AppLocalizations::plainTexts())
        if (key == QLatin1String(text.key)) return (t.*text.text)();
    return {};
}

// Every message with arguments, called with values that cannot be mistaken for fixed text; `shown` are the
// texts that every language must show of them.
struct MessageCall {
    // Appears in the failure messages and picks out the one Japanese message that is allowed to
    // leave out its argument.
    const char* key;
    // Hides the differing argument lists behind one signature, so the same call can be made on
    // each language and on English and the results compared.
    std::function<QString(const AppLocalizations&)> build;
    // Mostly the arguments themselves, but also fixed parts that must survive translation, such as
    // "UTF-8" or "--resync". An argument that no language shows is left out.
    QStringList shown;
};

// Needs one entry for each key in messageKeys(); placeholders() compares the two counts, so a new
// message without an entry here fails. Texts carry a Q- prefix and counts are four-digit numbers.
// Values may recur between messages, as 7304 does, but within one message they differ, so a lost
// argument cannot hide behind another. Since "7001" must be found as written, a number printed
// with a thousands separator would fail as well.
std::vector<MessageCall> everyMessage() {
    using T = const AppLocalizations&;
    // In apiCallError, "Q-level" is passed but not listed as shown: the text is expected to say
    // ERROR for the status exception, whatever level is given. The status itself appears with its
    // type name, as OperationStatus.exception.
    return {
        {"aboutRcloneDistribution", [](T t) { return t.aboutRcloneDistribution("Q-homePage"); }, {"Q-homePage"}},
        {"aboutToolkit", [](T t) { return t.aboutToolkit("Q-name"); }, {"Q-name"}},
        {"aboutToolkitUsage", [](T t) { return t.aboutToolkitUsage("Q-link"); }, {"Q-link"}},
        {"allDataRetrieved", [](T t) { return t.allDataRetrieved(7001, 7002); }, {"7001", "7002"}},
        {"apiCallError",
         [](T t) { return t.apiCallError("Q-details", "Q-level", "Q-operation", OperationStatus::exception); },
         {"Q-details", "Q-operation", "OperationStatus.exception", "ERROR"}},
        {"completedSyncFromTo", [](T t) { return t.completedSyncFromTo("Q-destination", "Q-source"); },
         {"Q-destination", "Q-source"}},
        {"confirmDeleteItems", [](T t) { return t.confirmDeleteItems(7003); }, {"7003"}},
        {"confirmDeleteThisJob", [](T t) { return t.confirmDeleteThisJob("Q-name"); }, {"Q-name"}},
        {"confirmDragAndDropCopyText", [](T t) { return t.confirmDragAndDropCopyText(7004, "Q-target"); },
         {"7004", "Q-target"}},
        {"confirmDragAndDropMoveText", [](T t) { return t.confirmDragAndDropMoveText(7005, "Q-target"); },
         {"7005", "Q-target"}},
        {"copyItemsLeft", [](T t) { return t.copyItemsLeft(7006); }, {"7006"}},
        {"copyItemsRight", [](T t) { return t.copyItemsRight(7007); }, {"7007"}},
        {"copyMultipleItems", [](T t) { return t.copyMultipleItems("Q-count"); }, {"Q-count"}},
        {"copyingItems", [](T t) { return t.copyingItems(7008, 7009); }, {"7008", "7009"}},
        {"createDirectoryUnder", [](T t) { return t.createDirectoryUnder("Q-folder"); }, {"Q-folder"}},
        {"cutMultipleItems", [](T t) { return t.cutMultipleItems("Q-count"); }, {"Q-count"}},
        {"dataRetrieved", [](T t) { return t.dataRetrieved(7010, 7011); }, {"7010", "7011"}},
        {"deleteAllHistory", [](T t) { return t.deleteAllHistory("Q-jobName"); }, {"Q-jobName"}},
        {"deleteItems", [](T t) { return t.deleteItems(7012); }, {"7012"}},
        {"deleteMultipleItems", [](T t) { return t.deleteMultipleItems("Q-count"); }, {"Q-count"}},
        {"differIdenticalFiles", [](T t) { return t.differIdenticalFiles(7013, 7014); }, {"7013", "7014"}},
        {"enginePortTaken", [](T t) { return t.enginePortTaken("Q-ports"); }, {"Q-ports"}},
        {"compareDeleteFailed", [](T t) { return t.compareDeleteFailed("Q-error"); }, {"Q-error"}},
        {"compareFilterInvalid", [](T t) { return t.compareFilterInvalid("Q-error"); }, {"Q-error"}},
        {"compareNoCommonHash", [](T t) { return t.compareNoCommonHash("Q-left", "Q-right"); }, {"Q-left", "Q-right"}},
        {"compareRemoteNotFound", [](T t) { return t.compareRemoteNotFound("Q-name"); }, {"Q-name"}},
        {"comparisonStoppedProgress", [](T t) { return t.comparisonStoppedProgress(7301, 7302); }, {"7301", "7302"}},
        {"dropReplacesItems", [](T t) { return t.dropReplacesItems(7303, "Q-names"); }, {"7303", "Q-names"}},
        {"fileIncomplete", [](T t) { return t.fileIncomplete("Q-copied", "Q-size"); }, {"Q-copied", "Q-size"}},
        {"jobTooManyDeletes", [](T t) { return t.jobTooManyDeletes("Q-losses", "Q-found", "Q-total", "Q-side", "Q-share"); },
         {"Q-losses", "Q-found", "Q-total", "Q-side", "Q-share"}},
        {"jobDeletesOnSide", [](T t) { return t.jobDeletesOnSide(7304, "Q-side"); }, {"7304", "Q-side"}},
        {"jobDeletesUncounted", [](T t) { return t.jobDeletesUncounted("Q-side"); }, {"Q-side"}},
        {"compareDeleteFoldersWithContent", [](T t) { return t.compareDeleteFoldersWithContent(7305, "Q-names"); },
         {"7305", "Q-names"}},
        {"deleteItemsWithSize", [](T t) { return t.deleteItemsWithSize(7201, "Q-size"); }, {"7201", "Q-size"}},
        {"dryRunFilesWillBeTransferred", [](T t) { return t.dryRunFilesWillBeTransferred(7101, 7102, "Q-pct"); },
         {"7101", "7102", "Q-pct"}},
        {"dryRunOnDestination", [](T t) { return t.dryRunOnDestination("Q-destination"); }, {"Q-destination"}},
        {"dryRunWillBeDeleted", [](T t) { return t.dryRunWillBeDeleted(7103, 7104); }, {"7103", "7104"}},
        {"dryRunWillBeTransferred", [](T t) { return t.dryRunWillBeTransferred("Q-size"); }, {"Q-size"}},
        {"jobDestinationEqualsSource", [](T t) { return t.jobDestinationEqualsSource("Q-destination"); },
         {"Q-destination"}},
        {"jobDestinationInsideSource", [](T t) { return t.jobDestinationInsideSource("Q-source", "Q-destination"); },
         {"Q-source", "Q-destination"}},
        {"jobNumberFieldInvalid", [](T t) { return t.jobNumberFieldInvalid("Q-field"); }, {"Q-field"}},
        {"jobSaveFailed", [](T t) { return t.jobSaveFailed("Q-error"); }, {"Q-error"}},
        {"schedulingInvalidField", [](T t) { return t.schedulingInvalidField("Q-field", "Q-value"); },
         {"Q-field", "Q-value"}},
        {"failedToLoadData", [](T t) { return t.failedToLoadData("Q-error"); }, {"Q-error"}},
        {"globalFlagRefused", [](T t) { return t.globalFlagRefused("--Q-flag"); }, {"--Q-flag"}},
        {"localNameNotUtf8", [](T t) { return t.localNameNotUtf8("Q-names"); }, {"Q-names", "UTF-8"}},
        {"rcloneRestartFellBack", [](T t) { return t.rcloneRestartFellBack("Q-reason"); }, {"Q-reason"}},
        {"transfersThatWillStop", [](T t) { return t.transfersThatWillStop("Q-transfers"); }, {"Q-transfers"}},
        {"transfersThatGoOn", [](T t) { return t.transfersThatGoOn("Q-transfers"); }, {"Q-transfers"}},
        {"rcloneRestartFellBackSettings", [](T t) { return t.rcloneRestartFellBackSettings("Q-settings", "Q-reason"); },
         {"Q-settings", "Q-reason"}},
        {"globalFlagStrayWord", [](T t) { return t.globalFlagStrayWord("Q-word"); }, {"Q-word"}},
        {"globalFlagUnknown", [](T t) { return t.globalFlagUnknown("--Q-flags"); }, {"--Q-flags"}},
        {"rcloneRestartedWithoutUnknownFlags", [](T t) { return t.rcloneRestartedWithoutUnknownFlags("--Q-flags"); },
         {"--Q-flags"}},
        {"rcloneRestartFailedBecause", [](T t) { return t.rcloneRestartFailedBecause("Q-reason"); }, {"Q-reason"}},
        {"historyOfJobName", [](T t) { return t.historyOfJobName("Q-jobName"); }, {"Q-jobName"}},
        {"itemsSelected", [](T t) { return t.itemsSelected(7015); }, {"7015"}},
        {"jobError", [](T t) { return t.jobError(7016); }, {"7016"}},
        {"jobExportSuccessMsg", [](T t) { return t.jobExportSuccessMsg("Q-fileName", "Q-path", "Q-remote"); },
         {"Q-fileName", "Q-path", "Q-remote"}},
        {"jobImportSuccessMsg", [](T t) { return t.jobImportSuccessMsg("Q-fileName", "Q-path", "Q-remote"); },
         {"Q-fileName", "Q-path", "Q-remote"}},
        {"jobStartedMessage", [](T t) { return t.jobStartedMessage("Q-title"); }, {"Q-title"}},
        {"jobExportCopyFailed", [](T t) { return t.jobExportCopyFailed("Q-path", "Q-remote"); }, {"Q-path", "Q-remote"}},
        {"jobEngineNoAnswer", [](T t) { return t.jobEngineNoAnswer(7105); }, {"7105"}},
        {"jobRunRefused", [](T t) { return t.jobRunRefused("Q-reason"); }, {"Q-reason"}},
        {"jobOutcomeForgotten", [](T t) { return t.jobOutcomeForgotten("Q-files", "Q-total", "Q-size"); },
         {"Q-files", "Q-total", "Q-size"}},
        {"jobOutcomeNotAnswered", [](T t) { return t.jobOutcomeNotAnswered(7106); }, {"7106"}},
        {"runNotRecordedYet", [](T t) { return t.runNotRecordedYet("Q-title", "Q-started", "Q-reason"); },
         {"Q-title", "Q-started", "Q-reason"}},
        {"runRecordedLate", [](T t) { return t.runRecordedLate("Q-title", "Q-started"); }, {"Q-title", "Q-started"}},
        {"jobEngineDidNotStart", [](T t) { return t.jobEngineDidNotStart("Q-details"); }, {"Q-details"}},
        {"jobPathStartsWithDash", [](T t) { return t.jobPathStartsWithDash("Q-path"); }, {"Q-path"}},
        {"jobSettingsUnreadable", [](T t) { return t.jobSettingsUnreadable("Q-error"); }, {"Q-error"}},
        {"leftRightOnlyFiles", [](T t) { return t.leftRightOnlyFiles(7017, 7018); }, {"7017", "7018"}},
        {"nFiles", [](T t) { return t.nFiles(7019); }, {"7019"}},
        {"nFolders", [](T t) { return t.nFolders(7020); }, {"7020"}},
        {"operationError", [](T t) { return t.operationError("Q-operation"); }, {"Q-operation"}},
        {"operationFail", [](T t) { return t.operationFail("Q-operation"); }, {"Q-operation"}},
        {"operationSuccess", [](T t) { return t.operationSuccess("Q-operation"); }, {"Q-operation"}},
        {"pasteMultipleItems", [](T t) { return t.pasteMultipleItems("Q-count"); }, {"Q-count"}},
        {"nasCouldNotLaunch", [](T t) { return t.nasCouldNotLaunch("Q-address"); }, {"Q-address"}},
        {"rcloneSelfUpdateFailed", [](T t) { return t.rcloneSelfUpdateFailed(7021); }, {"7021"}},
        {"remoteDeleteAliasWarning", [](T t) { return t.remoteDeleteAliasWarning("Q-aliases"); }, {"Q-aliases"}},
        {"renameTargetExists", [](T t) { return t.renameTargetExists("Q-name"); }, {"Q-name"}},
        {"schedulingRange", [](T t) { return t.schedulingRange(7304, 7305); }, {"7304", "7305"}},
        {"sureToDelete", [](T t) { return t.sureToDelete("Q-name"); }, {"Q-name"}},
        {"updateAvailable", [](T t) { return t.updateAvailable("Q-current", "Q-version"); }, {"Q-current", "Q-version"}},
        {"updateCheckFailed", [](T t) { return t.updateCheckFailed("Q-error"); }, {"Q-error"}},
        {"updateUpToDate", [](T t) { return t.updateUpToDate("Q-version"); }, {"Q-version"}},
        {"runReasonFolderNotFound", [](T t) { return t.runReasonFolderNotFound("Q-folder", "Q-engine"); },
         {"Q-folder", "Q-engine"}},
        {"runReasonEitherFolderNotFound",
         [](T t) { return t.runReasonEitherFolderNotFound("Q-path1", "Q-path2", "Q-engine"); },
         {"Q-path1", "Q-path2", "Q-engine"}},
        {"runReasonNeedsResync", [](T t) { return t.runReasonNeedsResync("Q-engine"); }, {"Q-engine", "--resync"}},
        {"runReasonFilesFailed", [](T t) { return t.runReasonFilesFailed(7106, "Q-file", "Q-engine"); },
         {"7106", "Q-file", "Q-engine"}},
        {"runReasonOther", [](T t) { return t.runReasonOther("Q-engine"); }, {"Q-engine"}},
        {"operationAccepted", [](T t) { return t.operationAccepted("Q-operation"); }, {"Q-operation"}},
        {"operationCommandFailed", [](T t) { return t.operationCommandFailed("Q-operation"); }, {"Q-operation"}},
        {"scheduleNeedsResyncQuestion", [](T t) { return t.scheduleNeedsResyncQuestion("Q-title", "Q-time"); },
         {"Q-title", "Q-time", "--resync"}},
        {"runsNotRecordedAtQuit", [](T t) { return t.runsNotRecordedAtQuit("Q-runs"); }, {"Q-runs"}},
    };
}

// The keys for which Traditional Chinese keeps the Simplified Chinese text.
const QStringList kInheritedByTraditional = {
    "add", "addJob", "address", "cancel", "completed", "darkMode", "dateModified", "destination",
    "display", "exit", "externalRcloneList", "files", "localRcloneConfigLocation", "localRcloneLocation", "mainWindow", "message",
    "newWindow", "next", "notice", "other", "percentage", "performance", "provider", "rcloneSelfUpdateSucceeded",
    "receivedSize", "remove", "save", "saveToJobs", "schedulingDayOfMonth", "schedulingMonth", "selfUpdate", "size",
    "source", "speed", "stop", "success", "sync", "syncDirection", "to", "used",
    "version", "yesterday",
};
}  // namespace

// Tests the translated catalogues on three levels. Data functions with literal texts pin chosen
// wordings and argument orders; loops over plainTexts() and everyMessage() apply general rules to
// the full key set; and a few slots hold the known exceptions. Catalogues come from catalogue()
// where the language is a string and from the concrete classes where it is fixed. The rows store
// finished strings, so no catalogue needs to outlive its data function.
class TestLanguages : public QObject {
    Q_OBJECT
private slots:
    void localeNames() {
        // A round trip from the name through the lookup to the name the catalogue gives itself. It
        // would show a lookup that answers "zh_TW" with the Simplified catalogue.
        for (const char* name : kLanguages) QCOMPARE(catalogue(name)->localeName, QString::fromLatin1(name));
    }

    // Each language orders the arguments its own way; the forms below are the languages' own.
    void messages_data() {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        // The concrete classes are used directly, so these rows test the texts alone and do not
        // depend on the lookup by locale.
        const AppLocalizationsDe de;
        const AppLocalizationsEs es;
        const AppLocalizationsFr fr;
        const AppLocalizationsJa ja;
        const AppLocalizationsKo ko;
        const AppLocalizationsZh zh;
        const AppLocalizationsZhTw zhTw;
        // Takes the message already built, so a row can hold either a literal or a second built
        // message as its expectation, as the rows before the plural ones do.
        const auto row = [](const char* name, const QString& built, const QString& expected) {
            QTest::newRow(name) << built << expected;
        };
        // INFO goes in as the level and ERROR comes out, because the status is failed. The
        // argument order is details, level, operation, status, while the text shows the details
        // last.
        row("de apiCallError", de.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "API-Aufruf: ERROR für sync/copy mit Status OperationStatus.failed.\n\nDetails: Status Code: 500");
        row("es apiCallError", es.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "Llamada API: ERROR para sync/copy con estado OperationStatus.failed.\n\nDetalles: Status Code: 500");
        row("fr apiCallError", fr.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "Appel API : ERROR pour sync/copy avec le statut OperationStatus.failed.\n\nDétails : Status Code: 500");
        // Japanese puts the operation before the word ERROR, where German, Spanish and French put
        // it after. Replacing the arguments by position would turn this sentence round.
        row("ja apiCallError", ja.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "API コール: sync/copy の ERROR、ステータス: OperationStatus.failed。\n\n詳細: Status Code: 500");
        row("ko apiCallError", ko.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "API 호출: sync/copy 작업의 ERROR, 상태: OperationStatus.failed.\n\n세부 정보: Status Code: 500");
        row("zh apiCallError", zh.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "API 调用：sync/copy 的 ERROR，状态：OperationStatus.failed。\n\n详细信息：Status Code: 500");
        row("zh_TW apiCallError", zhTw.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "API 呼叫：sync/copy 的 ERROR，狀態：OperationStatus.failed。\n\n詳細資訊：Status Code: 500");
        // The destination is the first argument and the source the second, so the call with "b:"
        // and "a:" must read from a: to b:. Swapped arguments would still contain both names and
        // pass placeholders(), which makes these rows the check on direction.
        row("de completedSyncFromTo", de.completedSyncFromTo("b:", "a:"),
            "Synchronisierung von a: nach b: abgeschlossen");
        row("es completedSyncFromTo", es.completedSyncFromTo("b:", "a:"),
            "Sincronización completada de a: a b:");
        row("fr completedSyncFromTo", fr.completedSyncFromTo("b:", "a:"),
            "Synchronisation terminée de a: à b:");
        row("ja completedSyncFromTo", ja.completedSyncFromTo("b:", "a:"),
            "a: から b: への同期が完了しました");
        row("ko completedSyncFromTo", ko.completedSyncFromTo("b:", "a:"),
            "a:에서 b:로 동기화가 완료되었습니다");
        row("zh completedSyncFromTo", zh.completedSyncFromTo("b:", "a:"),
            "已完成从 a: 到 b: 的同步");
        row("zh_TW completedSyncFromTo", zhTw.completedSyncFromTo("b:", "a:"),
            "已完成從 a: 到 b: 的同步");
        // The arguments come as file name, path, remote, but the text lists file name, remote,
        // path. With "/exports" and "local" in each other's place, the labels would be wrong while
        // both values were still shown.
        row("de jobExportSuccessMsg", de.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "Aktuelle Jobkonfigurationen wurden erfolgreich gespeichert.\n\nDateiname: jobs.json\nRemote: local\nPfad: /exports");
        row("es jobExportSuccessMsg", es.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "La configuración actual del trabajo se ha guardado correctamente.\n\nNombre del archivo: jobs.json\nRemoto: local\nRuta: /exports");
        row("fr jobExportSuccessMsg", fr.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "Les configurations actuelles du travail ont été enregistrées avec succès.\n\nNom du fichier : jobs.json\nRemote : local\nChemin : /exports");
        row("ja jobExportSuccessMsg", ja.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "現在のジョブ設定が正常に保存されました。\n\nファイル名: jobs.json\nリモート: local\nパス: /exports");
        row("ko jobExportSuccessMsg", ko.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "현재 작업 구성이 성공적으로 저장되었습니다.\n\n파일 이름: jobs.json\n원격: local\n경로: /exports");
        row("zh jobExportSuccessMsg", zh.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "当前作业配置已成功保存。\n\n文件名：jobs.json\n远程：local\n路径：/exports");
        row("zh_TW jobExportSuccessMsg", zhTw.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "目前的作業設定已成功儲存。\n\n檔案名稱：jobs.json\n遠端：local\n路徑：/exports");
        // Two unequal counts, so that an exchange shows: 3 belongs to the differing files and 5 to
        // the identical ones.
        row("de differIdenticalFiles", de.differIdenticalFiles(3, 5),
            "Unterschiedliche Dateien: 3\nIdentische Dateien: 5");
        row("es differIdenticalFiles", es.differIdenticalFiles(3, 5),
            "Archivos diferentes: 3\nArchivos idénticos: 5");
        row("fr differIdenticalFiles", fr.differIdenticalFiles(3, 5),
            "Fichiers différents : 3\nFichiers identiques : 5");
        // From here on the count is followed by a counter word, 件 in Japanese, 개 in Korean and 个
        // or 個 in Chinese, so the number does not end the line as it does in the European texts.
        row("ja differIdenticalFiles", ja.differIdenticalFiles(3, 5),
            "異なるファイル: 3 件\n同一ファイル: 5 件");
        row("ko differIdenticalFiles", ko.differIdenticalFiles(3, 5),
            "다른 파일: 3개\n동일한 파일: 5개");
        row("zh differIdenticalFiles", zh.differIdenticalFiles(3, 5),
            "不同的文件：3 个\n相同的文件：5 个");
        row("zh_TW differIdenticalFiles", zhTw.differIdenticalFiles(3, 5),
            "不同檔案：3 個\n相同檔案：5 個");
        // The optional endings in brackets, (e) and (s), are fixed text. This message has no
        // plural forms, unlike nFiles and nFolders below.
        row("de confirmDragAndDropMoveText", de.confirmDragAndDropMoveText(2, "Photos"),
            "Sind Sie sicher, dass Sie 2 Element(e) nach Photos verschieben möchten?");
        row("es confirmDragAndDropMoveText", es.confirmDragAndDropMoveText(2, "Photos"),
            "¿Estás seguro de que quieres mover 2 elemento(s) a Photos?");
        row("fr confirmDragAndDropMoveText", fr.confirmDragAndDropMoveText(2, "Photos"),
            "Êtes-vous sûr de vouloir déplacer 2 élément(s) vers Photos ?");
        row("ja confirmDragAndDropMoveText", ja.confirmDragAndDropMoveText(2, "Photos"),
            "2 件のアイテムを Photos に移動してもよろしいですか？");
        row("ko confirmDragAndDropMoveText", ko.confirmDragAndDropMoveText(2, "Photos"),
            "2 개의 항목을 Photos 로 이동하시겠습니까?");
        row("zh confirmDragAndDropMoveText", zh.confirmDragAndDropMoveText(2, "Photos"),
            "你确定要移动 2 个项目到 Photos 吗？");
        row("zh_TW confirmDragAndDropMoveText", zhTw.confirmDragAndDropMoveText(2, "Photos"),
            "你確定要移動 2 個項目到 Photos 嗎？");
        // The first argument is the number before the slash: copyingItems(2, 5) reads 2/5.
        row("de copyingItems", de.copyingItems(2, 5),
            "2/5 Elemente werden kopiert.");
        row("es copyingItems", es.copyingItems(2, 5),
            "Copiando 2/5 elementos.");
        row("fr copyingItems", fr.copyingItems(2, 5),
            "Copie de 2/5 éléments.");
        row("ja copyingItems", ja.copyingItems(2, 5),
            "2/5 個のアイテムをコピー中。");
        row("ko copyingItems", ko.copyingItems(2, 5),
            "2/5 개 항목 복사 중.");
        row("zh copyingItems", zh.copyingItems(2, 5),
            "正在复制 2/5 个项目。");
        row("zh_TW copyingItems", zhTw.copyingItems(2, 5),
            "正在複製 2/5 個項目。");
        row("de confirmDeleteThisJob", de.confirmDeleteThisJob("Backup"),
            "Möchten Sie Backup wirklich löschen?");
        row("es confirmDeleteThisJob", es.confirmDeleteThisJob("Backup"),
            "¿Estás seguro de que deseas eliminar Backup?");
        row("fr confirmDeleteThisJob", fr.confirmDeleteThisJob("Backup"),
            "Êtes-vous sûr de vouloir supprimer Backup ?");
        // "Backup" goes in and is not shown: this text asks whether to delete the job without
        // naming it. A row further down repeats the call with another name to prove that the
        // argument has no effect.
        row("ja confirmDeleteThisJob", ja.confirmDeleteThisJob("Backup"),
            "ジョブを削除してもよろしいですか？");
        row("ko confirmDeleteThisJob", ko.confirmDeleteThisJob("Backup"),
            "Backup을(를) 정말로 삭제하시겠습니까?");
        // Ends in an ASCII question mark, while the Chinese drag-and-drop question above ends in
        // the full-width one. Each is compared as it stands.
        row("zh confirmDeleteThisJob", zh.confirmDeleteThisJob("Backup"),
            "确定要删除 Backup 吗?");
        row("zh_TW confirmDeleteThisJob", zhTw.confirmDeleteThisJob("Backup"),
            "確定要刪除 Backup 嗎?");
        // In German, Spanish, French and Korean this is the same sentence as confirmDeleteThisJob.
        // Japanese and both Chinese catalogues word the two differently, the Chinese ones by an
        // added 你 at the start, so the keys cannot be merged.
        row("de sureToDelete", de.sureToDelete("gdrive"),
            "Möchten Sie gdrive wirklich löschen?");
        row("es sureToDelete", es.sureToDelete("gdrive"),
            "¿Estás seguro de que deseas eliminar gdrive?");
        row("fr sureToDelete", fr.sureToDelete("gdrive"),
            "Êtes-vous sûr de vouloir supprimer gdrive ?");
        row("ja sureToDelete", ja.sureToDelete("gdrive"),
            "gdriveを本当に削除しますか?");
        row("ko sureToDelete", ko.sureToDelete("gdrive"),
            "gdrive을(를) 정말로 삭제하시겠습니까?");
        row("zh sureToDelete", zh.sureToDelete("gdrive"),
            "你确定要删除 gdrive 吗?");
        row("zh_TW sureToDelete", zhTw.sureToDelete("gdrive"),
            "你確定要刪除 gdrive 嗎?");
        // A negative value, so the rows also show that the minus sign is kept and stays attached
        // to the digit.
        row("de rcloneSelfUpdateFailed", de.rcloneSelfUpdateFailed(-2),
            "Rclone-Selbstaktualisierung fehlgeschlagen: -2");
        row("es rcloneSelfUpdateFailed", es.rcloneSelfUpdateFailed(-2),
            "Error en la autoactualización de rclone: -2");
        row("fr rcloneSelfUpdateFailed", fr.rcloneSelfUpdateFailed(-2),
            "Échec de la mise à jour automatique de rclone : -2");
        row("ja rcloneSelfUpdateFailed", ja.rcloneSelfUpdateFailed(-2),
            "Rclone の自己更新に失敗しました: -2");
        row("ko rcloneSelfUpdateFailed", ko.rcloneSelfUpdateFailed(-2),
            "Rclone 자체 업데이트에 실패했습니다: -2");
        row("zh rcloneSelfUpdateFailed", zh.rcloneSelfUpdateFailed(-2),
            "Rclone 自我更新失败: -2");
        row("zh_TW rcloneSelfUpdateFailed", zhTw.rcloneSelfUpdateFailed(-2),
            "Rclone 自我更新失敗: -2");
        // Both sides are built from the same name, so the row states that the two keys share one
        // wording without repeating the Korean text.
        row("ko confirmDeleteThisJob is sureToDelete", ko.confirmDeleteThisJob("Nightly"),
            ko.sureToDelete("Nightly"));
        // Two different names must give one and the same text. This would fail as soon as the
        // Japanese message began to show the job.
        row("ja confirmDeleteThisJob names no job", ja.confirmDeleteThisJob("Backup"),
            ja.confirmDeleteThisJob("Nightly"));
        row("fr confirmDeleteThisJob is sureToDelete", fr.confirmDeleteThisJob("x"), fr.sureToDelete("x"));

        // Plural messages: the exact counts 0 and 1 first, every other count in plain digits.
        row("de nFiles 0", de.nFiles(0), "Keine Dateien");
        row("de nFiles 1", de.nFiles(1), "1 Datei");
        row("de nFiles 2", de.nFiles(2), "2 Dateien");
        // One million is large enough for grouping to show: a German number format would write
        // 1.000.000, and the row demands bare digits.
        row("de nFiles 1000000", de.nFiles(1000000), "1000000 Dateien");
        row("es nFiles 0", es.nFiles(0), "No hay archivos");
        row("es nFiles 1", es.nFiles(1), "1 archivo");
        row("es nFiles 2", es.nFiles(2), "2 archivos");
        row("es nFiles 1000000", es.nFiles(1000000), "1000000 archivos");
        // Zero has a text of its own. French grammar would otherwise treat 0 like 1 and give "0
        // fichier", so the exact count has to be matched before the plural rule is asked.
        row("fr nFiles 0", fr.nFiles(0), "Aucun fichier");
        row("fr nFiles 1", fr.nFiles(1), "1 fichier");
        row("fr nFiles 2", fr.nFiles(2), "2 fichiers");
        row("fr nFiles 1000000", fr.nFiles(1000000), "1000000 fichiers");
        // Japanese has one noun form for all counts, so only 0 differs in wording. Digits and noun
        // stand together without a blank, whereas the Korean rows below have one.
        row("ja nFiles 0", ja.nFiles(0), "ファイルなし");
        row("ja nFiles 1", ja.nFiles(1), "1ファイル");
        row("ja nFiles 2", ja.nFiles(2), "2ファイル");
        row("ja nFiles 1000000", ja.nFiles(1000000), "1000000ファイル");
        row("ko nFiles 0", ko.nFiles(0), "파일 없음");
        row("ko nFiles 1", ko.nFiles(1), "1 파일");
        row("ko nFiles 2", ko.nFiles(2), "2 파일");
        row("ko nFiles 1000000", ko.nFiles(1000000), "1000000 파일");
        row("zh nFiles 0", zh.nFiles(0), "没有文件");
        row("zh nFiles 1", zh.nFiles(1), "1个文件");
        row("zh nFiles 2", zh.nFiles(2), "2个文件");
        row("zh nFiles 1000000", zh.nFiles(1000000), "1000000个文件");
        // The counted form uses 文件 here, although the single word for file in this catalogue is
        // 檔案, as traditionalChineseInherits() checks. The rows pin the message as it is and do not
        // follow from the plain text.
        row("zh_TW nFiles 0", zhTw.nFiles(0), "沒有文件");
        row("zh_TW nFiles 1", zhTw.nFiles(1), "1個文件");
        row("zh_TW nFiles 2", zhTw.nFiles(2), "2個文件");
        row("zh_TW nFiles 1000000", zhTw.nFiles(1000000), "1000000個文件");
        // Ordner is both singular and plural, so the rows for 1 and 2 cannot tell which form was
        // chosen. The nFiles rows, with Datei and Dateien, do that for German.
        row("de nFolders 0", de.nFolders(0), "Keine Ordner");
        row("de nFolders 1", de.nFolders(1), "1 Ordner");
        row("de nFolders 2", de.nFolders(2), "2 Ordner");
        row("de nFolders 1000000", de.nFolders(1000000), "1000000 Ordner");
        row("es nFolders 0", es.nFolders(0), "No hay carpetas");
        row("es nFolders 1", es.nFolders(1), "1 carpeta");
        row("es nFolders 2", es.nFolders(2), "2 carpetas");
        row("es nFolders 1000000", es.nFolders(1000000), "1000000 carpetas");
        row("fr nFolders 0", fr.nFolders(0), "Aucun dossier");
        row("fr nFolders 1", fr.nFolders(1), "1 dossier");
        row("fr nFolders 2", fr.nFolders(2), "2 dossiers");
        row("fr nFolders 1000000", fr.nFolders(1000000), "1000000 dossiers");
        row("ja nFolders 0", ja.nFolders(0), "フォルダーなし");
        row("ja nFolders 1", ja.nFolders(1), "1フォルダー");
        row("ja nFolders 2", ja.nFolders(2), "2フォルダー");
        row("ja nFolders 1000000", ja.nFolders(1000000), "1000000フォルダー");
        row("ko nFolders 0", ko.nFolders(0), "폴더 없음");
        row("ko nFolders 1", ko.nFolders(1), "1 폴더");
        row("ko nFolders 2", ko.nFolders(2), "2 폴더");
        row("ko nFolders 1000000", ko.nFolders(1000000), "1000000 폴더");
        row("zh nFolders 0", zh.nFolders(0), "没有文件夹");
        row("zh nFolders 1", zh.nFolders(1), "1个文件夹");
        row("zh nFolders 2", zh.nFolders(2), "2个文件夹");
        row("zh nFolders 1000000", zh.nFolders(1000000), "1000000个文件夹");
        row("zh_TW nFolders 0", zhTw.nFolders(0), "沒有文件夾");
        row("zh_TW nFolders 1", zhTw.nFolders(1), "1個文件夾");
        row("zh_TW nFolders 2", zhTw.nFolders(2), "2個文件夾");
        row("zh_TW nFolders 1000000", zhTw.nFolders(1000000), "1000000個文件夾");
    }
    void messages() {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    void commonWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Built once in the order of kLanguages and used for each word below, so index i means the
        // same language in both.
        std::vector<std::unique_ptr<AppLocalizations>> catalogues;
        for (const char* name : kLanguages) catalogues.push_back(catalogue(name));
        // Expects exactly one text for each entry of kLanguages, in the same order: de, es, fr,
        // ja, ko, zh, zh_TW. A shorter list would be read past its end, and a text in the wrong
        // place is compared with another language. The row is named after language and key, for
        // instance "de ok".
        const auto words = [&](const char* key, const QStringList& texts) {
            for (size_t i = 0; i < catalogues.size(); ++i)
                QTest::newRow(qPrintable(QString("%1 %2").arg(kLanguages[i], key)))
                    << plain(*catalogues[i], key) << texts[int(i)];
        };
        words("ok", {"OK", "OK", "OK", "OK", "확인", "确定", "確定"});
        words("cancel", {"Abbrechen", "Cancelar", "Annuler", "キャンセル", "취소", "取消", "取消"});
        words("close", {"Schließen", "Cerrar", "Fermer", "閉じる", "닫기", "关闭", "關閉"});
        words("copy", {"Kopieren", "Copiar", "Copier", "コピー", "복사", "复制", "複製"});
        words("cut", {"Ausschneiden", "Cortar", "Couper", "切り取り", "잘라내기", "剪切", "剪下"});
        words("paste", {"Einfügen", "Pegar", "Coller", "貼り付け", "붙여넣기", "粘贴", "貼上"});
        // Looked up by key, so the plain name "delete" is right here although the C++ accessor is
        // called delete_.
        words("delete", {"Löschen", "Eliminar", "Supprimer", "削除", "삭제", "删除", "刪除"});
        // Spanish, French and Japanese use the same word as for delete; German, Korean and Chinese
        // keep the two actions apart. Both Chinese texts agree because Traditional Chinese
        // inherits this key.
        words("remove", {"Entfernen", "Eliminar", "Supprimer", "削除", "제거", "移除", "移除"});
        words("selected", {"Ausgewählt", "Seleccionado", "Sélectionné", "選択済み", "선택됨", "已选择", "已選擇"});
        // Both Chinese catalogues write 返回, yet goBack is not among the inherited keys:
        // Traditional Chinese has its own text that happens to look the same.
        words("goBack", {"Zurück gehen", "Volver atrás", "Retour", "戻る", "뒤로 가기", "返回", "返回"});
        words("next", {"Weiter", "Siguiente", "Suivant", "次へ", "다음", "下一步", "下一步"});
        words("previous", {"Zurück", "Anterior", "Précédent", "前へ", "이전", "上一页", "上一頁"});
        words("save", {"Speichern", "Guardar", "Enregistrer", "保存", "저장", "保存", "保存"});
        words("error", {"Fehler", "Error", "Erreur", "エラー", "오류", "错误", "錯誤"});
        words("success", {"Erfolg", "Éxito", "Succès", "成功", "성공", "成功", "成功"});
        words("status", {"Status", "Estado", "Statut", "ステータス", "상태", "状态", "狀態"});
        words("type", {"Typ", "Tipo", "Type", "タイプ", "타입", "类型", "類型"});
    }
    void commonWords() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Keys that share one text within a language.
    void sharedTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Compares each key with the literal and not the keys with one another, so a failing row
        // names the key that moved away. The catalogue lives only for the duration of one call;
        // the rows keep copies of the texts.
        const auto shared = [](const char* language, const QStringList& keys, const QString& expected) {
            const auto t = catalogue(language);
            for (const QString& key : keys)
                QTest::newRow(qPrintable(QString("%1 %2").arg(language, key))) << plain(*t, key) << expected;
        };
        shared("de", {"connectManager", "connectionManager"}, "Verbindungsmanager");
        // German continues with the word for next, whereas Japanese and Chinese share the text of
        // continueMsg with proceed. Which keys coincide is a matter of each language, so a pair
        // cannot be carried over from one to another.
        shared("de", {"continueMsg", "next"}, "Weiter");
        shared("de", {"destination", "target"}, "Ziel");
        // Fehler is singular and plural alike. English keeps these keys apart as "Error" and
        // "errors".
        shared("de", {"error", "errors"}, "Fehler");
        shared("de", {"mountManager", "mountManagerMenuBar"}, "Einbindungsmanager");
        shared("de", {"remoteManager", "remoteManagerMenuBar"}, "Remote-Manager");
        shared("es", {"browse", "navigate"}, "Navegar");
        shared("es", {"delete", "remove"}, "Eliminar");
        shared("es", {"elapsedTime", "timeSpent"}, "Tiempo transcurrido");
        shared("es", {"schedulingHour", "time"}, "Hora");
        shared("fr", {"connectManager", "connectionManager"}, "Gestionnaire de connexion");
        shared("fr", {"delete", "remove"}, "Supprimer");
        shared("fr", {"mountManager", "mountManagerMenuBar"}, "Gestionnaire de montage");
        shared("fr", {"remoteManager", "remoteManagerMenuBar"}, "Gestionnaire distant");
        shared("fr", {"schedulingHour", "time"}, "Heure");
        shared("ja", {"error", "errors"}, "エラー");
        // Japanese nouns do not change for number, so the singular and plural keys coincide. The
        // same holds for the Korean and Chinese pairs further down.
        shared("ja", {"job", "jobs"}, "ジョブ");
        shared("ja", {"file", "files"}, "ファイル");
        shared("ja", {"continueMsg", "proceed"}, "続行");
        shared("ja", {"connected", "connectedTo"}, "接続済み");
        shared("ja", {"delete", "remove"}, "削除");
        shared("ja", {"minutes", "schedulingMinute"}, "分");
        shared("ja", {"mountManager", "mountManagerMenuBar"}, "マウント管理");
        shared("ja", {"remoteManager", "remoteManagerMenuBar"}, "リモート管理");
        shared("ja", {"chooseAProvider", "selectProvider"}, "プロバイダーを選択");
        shared("ko", {"error", "errors"}, "오류");
        shared("ko", {"job", "jobs"}, "작업");
        shared("ko", {"file", "files"}, "파일");
        shared("ko", {"connected", "connectedTo"}, "연결됨");
        shared("ko", {"connectManager", "connectionManager"}, "연결 관리자");
        shared("ko", {"destination", "target"}, "대상");
        // Two keys with different meanings in English that meet in one Korean word. A change to
        // one of them should not be copied blindly to the other.
        shared("ko", {"proceed", "progress"}, "진행");
        shared("ko", {"minutes", "schedulingMinute"}, "분");
        shared("ko", {"mountManager", "mountManagerMenuBar"}, "마운트 관리자");
        shared("ko", {"remoteManager", "remoteManagerMenuBar"}, "리모트 관리자");
        shared("ko", {"newRemote", "newRemoteMenuBar"}, "새 리모트");
        shared("ko", {"chooseAProvider", "selectProvider"}, "프로바이더 선택");
        shared("ko", {"startTime", "startedAt"}, "시작 시간");
        shared("ko", {"connectionTest", "testConnection"}, "연결 테스트");
        shared("zh", {"error", "errors"}, "错误");
        shared("zh", {"job", "jobs"}, "任务");
        shared("zh", {"file", "files"}, "文件");
        shared("zh", {"continueMsg", "proceed"}, "继续");
        shared("zh", {"copy", "duplicate"}, "复制");
        shared("zh", {"connectManager", "connectionManager"}, "连接管理器");
        shared("zh", {"minutes", "schedulingMinute"}, "分钟");
        shared("zh", {"mountManager", "mountManagerMenuBar"}, "挂载管理器");
        shared("zh", {"remoteManager", "remoteManagerMenuBar"}, "远程管理器");
        shared("zh", {"newRemote", "newRemoteMenuBar"}, "新建远程");
        shared("zh", {"chooseAProvider", "selectProvider"}, "选择提供商");
        // There is no row for file and files as there is for Simplified Chinese: file has its own
        // text 檔案, while files is inherited and reads 文件, so in this catalogue the two differ.
        shared("zh_TW", {"error", "errors"}, "錯誤");
        shared("zh_TW", {"job", "jobs"}, "任務");
        shared("zh_TW", {"continueMsg", "proceed"}, "繼續");
        shared("zh_TW", {"connectManager", "connectionManager"}, "連接管理器");
        shared("zh_TW", {"minutes", "schedulingMinute"}, "分鐘");
        shared("zh_TW", {"mountManager", "mountManagerMenuBar"}, "掛載管理器");
        shared("zh_TW", {"remoteManager", "remoteManagerMenuBar"}, "遠端管理器");
        shared("zh_TW", {"newRemote", "newRemoteMenuBar"}, "新建遠端");
        shared("zh_TW", {"chooseAProvider", "selectProvider"}, "選擇提供商");
    }
    void sharedTexts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Every message of every language shows each argument (the Japanese confirmDeleteThisJob names no job,
    // and no language shows the level of apiCallError) and leaves no placeholder unreplaced.
    void placeholders_data() {
        QTest::addColumn<QString>("language");
        // One row for each language, with the loop over the messages inside the test. The first
        // failing message ends its row, and the other languages still run.
        for (const char* name : kLanguages) QTest::newRow(name) << QString::fromLatin1(name);
    }
    void placeholders() {
        QFETCH(QString, language);
        const auto t = catalogue(language);
        const AppLocalizationsEn en;
        const auto calls = everyMessage();
        // Catches a message that was added to the catalogue and not to everyMessage(). Without it,
        // the new message would go untested and the loop would still pass.
        QCOMPARE(calls.size(), AppLocalizations::messageKeys().size());
        for (const MessageCall& call : calls) {
            const QString built = call.build(*t);
            // Carries language, key and the built text, since the row name gives the language
            // alone.
            const QString where = language + " " + call.key + ": " + built;
            // None of the values passed in contains a brace, so a brace in the result can only
            // come from the message itself, as a placeholder that was not replaced.
            QVERIFY2(!built.contains(QLatin1Char('{')) && !built.contains(QLatin1Char('}')), qPrintable(where));
            // apiCallError is the one message that receives this value. It must not leak into the
            // text, whose level word is expected to be ERROR.
            QVERIFY2(!built.contains("Q-level"), qPrintable(where));
            // Both sides get the same arguments, so equal results would mean that the wording
            // around them was left in English.
            QVERIFY2(built != call.build(en), qPrintable(where));
            for (const QString& shown : call.shown) {
                // Skips the check of shown values alone. The tests above for braces and for
                // English wording have already been applied to this message.
                if (language == "ja" && QLatin1String(call.key) == QLatin1String("confirmDeleteThisJob")) continue;
                // Looks for presence and not for order or place. Which argument stands where is
                // covered by the literal rows of messages_data(), for the messages chosen there.
                QVERIFY2(built.contains(shown), qPrintable(where + " lacks " + shown));
            }
        }
    }

    // No plain text is empty or holds a backslash, and none is the English text but for the words that the
    // language writes as English does.
    void nothingLeftInEnglish_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("sameAsEnglish");
        // The keys must stand in the order in which plainTexts() lists them, because the test
        // collects them in that order and compares the lists element by element. A new key that
        // German writes as English does has to be put in its place and not simply at the end.
        QTest::newRow("de") << "de"
                            << QStringList{"bytes",  "details", "download", "feedback",         "filter",
                                           "jobs",   "layout",  "name",     "ok",               "remote",
                                           "schedulingMinute", "status", "version"};
        // "error" is here because Spanish also writes "Error". "errors" is not, as the comparison
        // is exact and the English text of that key is in lower case.
        QTest::newRow("es") << "es" << QStringList{"bytes", "error", "general", "manual", "ok"};
        QTest::newRow("fr") << "fr"
                            << QStringList{"destination", "diagnostics", "interfacesAndNotifications",
                                           "message",     "minutes",     "ok",
                                           "options",     "performance", "schedulingMinute",
                                           "source",      "type",        "version"};
        // OK is the one text that Japanese leaves as in English. Korean and Chinese translate even
        // that, so their lists are empty.
        QTest::newRow("ja") << "ja" << QStringList{"ok"};
        QTest::newRow("ko") << "ko" << QStringList{};
        QTest::newRow("zh") << "zh" << QStringList{};
        QTest::newRow("zh_TW") << "zh_TW" << QStringList{};
    }
    void nothingLeftInEnglish() {
        QFETCH(QString, language);
        QFETCH(QStringList, sameAsEnglish);
        const auto t = catalogue(language);
        const AppLocalizationsEn en;
        // Matches are collected and compared as a whole, which makes the exception list exact in
        // both directions: an untranslated text that is not listed fails, and so does a listed key
        // that has since been given its own wording.
        QStringList same;
        for (const auto& text : AppLocalizations::plainTexts()) {
            const QString value = (*t.*text.text)();
            // Checked for each text before the comparison with English. A backslash would mean
            // that an escape such as \n reached the text as two characters instead of a line
            // break.
            QVERIFY2(!value.isEmpty() && !value.contains(QLatin1Char('\\')), text.key);
            if (value == (en.*text.text)()) same << QString::fromLatin1(text.key);
        }
        QCOMPARE(same, sameAsEnglish);
    }

    // Traditional Chinese shows the Simplified text of the keys it keeps and its own of every other.
    void traditionalChineseInherits() {
        const AppLocalizationsZh zh;
        const AppLocalizationsZhTw tw;
        for (const QString& key : kInheritedByTraditional) {
            // Must come before the comparison: for a key that is no plain text, both lookups would
            // return null, compare as equal and let a mistyped entry pass.
            QVERIFY2(!plain(zh, key).isNull(), qPrintable(key));
            QCOMPARE(plain(tw, key), plain(zh, key));
        }
        // Simplified characters are expected in the Traditional catalogue here, since display and
        // add are on the inherited list. The three texts after them are its own.
        QCOMPARE(tw.display(), QString("显示"));
        QCOMPARE(tw.add(), QString("添加"));
        QCOMPARE(tw.ok(), QString("確定"));
        QCOMPARE(tw.settings(), QString("設定"));
        QCOMPARE(tw.file(), QString("檔案"));
        // Inherited, although file just above is not. Moving files to a text of its own means
        // changing this line and the list of inherited keys together.
        QCOMPARE(tw.files(), zh.files());
        // Counts the texts that differ, as a check from the other side that nothing beyond the
        // list was inherited. The list has 42 keys and six more may coincide, so with 446 plain
        // texts at least 398 must differ. goBack is one that coincides without being inherited.
        int own = 0;
        for (const auto& text : AppLocalizations::plainTexts())
            if ((tw.*text.text)() != (zh.*text.text)()) ++own;
        // Besides the kept keys, a handful of own texts happen to be written alike in both scripts.
        QVERIFY2(own >= int(AppLocalizations::plainTexts().size()) - kInheritedByTraditional.size() - 6,
                 qPrintable(QString::number(own)));
        // Messages with arguments are never inherited: given the same values, each must read
        // differently in the two scripts. A message that happened to be written alike in both
        // would fail here.
        for (const MessageCall& call : everyMessage())
            QVERIFY2(call.build(tw) != call.build(zh), call.key);
    }

    // The texts that name the product name it (but the Chinese startMinimizedSubtitle).
    void productName() {
        const char* const keys[] = {"autoMountDescriptionTooltipMsg", "duplicateNamesAskToRename",
                                    "duplicateNamesFoundMessage",     "launchAtLoginSubtitle",
                                    "noticeRcloneConfigCLI",          "startMinimizedSubtitle",
                                    "stopRcloneOnAppExitSubtitle"};
        for (const char* name : kLanguages) {
            const auto t = catalogue(name);
            // The prefix takes in both "zh" and "zh_TW", so the exception below holds for the two
            // Chinese catalogues alike.
            const bool chinese = QLatin1String(name).startsWith(QLatin1String("zh"));
            for (const char* key : keys) {
                const bool named = !(chinese && QLatin1String(key) == QLatin1String("startMinimizedSubtitle"));
                // An equality and not a plain contains, so the exception is binding too: if a
                // Chinese startMinimizedSubtitle began to name the product, the test would fail
                // until the exception was removed.
                QVERIFY2(plain(*t, key).contains("Tidewell") == named, qPrintable(QString(name) + " " + key));
            }
        }
        // The German abbreviation has a narrow no-break space between its parts, which keeps it
        // from being split at a line end. It is written as an escape because it looks like an
        // ordinary blank, which would fail here.
        QVERIFY(AppLocalizationsDe().duplicateNamesAskToRename().contains(QString::fromUtf8("z.\u202FB.")));
        // The apostrophe is the typographic one, unlike the straight quotes around the literal.
        QCOMPARE(AppLocalizationsFr().launchAtLoginSubtitle(),
                 QString::fromUtf8("Lancer Tidewell automatiquement à la connexion de l’utilisateur."));
    }

    // Names, terms and examples that the Asian languages keep in Latin script inside their texts.
    void latinScript_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("anyCase");
        const QStringList all{"ja", "ko", "zh", "zh_TW"};
        const auto kept = [&](const char* term, const QStringList& keys, const QStringList& languages) {
            for (const QString& language : languages) {
                const auto t = catalogue(language);
                for (const QString& key : keys)
                    QTest::newRow(qPrintable(language + " " + key + " " + term))
                        << plain(*t, key) << term << (QLatin1String(term) == QLatin1String("rclone"));
            }
        };
        // The engine's name as "rclone" or "Rclone".
        kept("rclone",
             {"addRemoteExtOAuthDescription", "areYouSureYouWantToUpdateRclone", "confirmRestartRclone",
              "embeddedRclone", "embeddedRcloneLogEnabled", "embeddedRcloneLogEnabledSubtitle",
              "externalRcloneList", "failedToRestartRclone", "globalFlag", "localRcloneConfigLocation",
              "localRcloneLocation", "localRcloneLocationSubtitle", "noticeBisync", "noticeRcloneConfigCLI",
              "rcloneConnectionManager", "rcloneConnectionManagerSubtitle", "rcloneLogFolderSubtitle",
              "rcloneRestartRequired", "rcloneRestarted", "rcloneSelfUpdateSucceeded", "restartEmbeddedRclone",
              "restartRcloneNow", "restoreDefaultSettingsContent", "stopRcloneOnAppExit",
              "stopRcloneOnAppExitSubtitle", "tryUsingPassword", "unsavedChangesToRcloneSettings",
              "unsavedChangesToRcloneSettingsMessage"},
             all);
        // Korean and Simplified Chinese are left out because their texts do not mention the
        // engine. textsOfTheirOwn() pins those two in full.
        kept("rclone", {"globalFlagDescription"}, {"ja", "zh_TW"});
        kept("rclone", {"rcloneConfigPassword", "rcloneConfigPasswordDescription", "rcloneLogFolder"}, {"ko", "zh"});
        kept("ID", {"cancellingJobMsg", "jobGroupID", "jobId"}, all);
        kept("OAuth", {"addRemoteExtOAuthDescription"}, all);
        kept("Synology NAS", {"autoDetectSynologyNAS", "autoDetectSynologyNASSubtitle"}, all);
        kept("--resync",
             {"confirmRunBisyncJobWasFailedBefore", "confirmRunBisyncJobWithResyncItIsFirstRun", "resyncSubTitle",
              "runWithResync", "runWithoutResync"},
             all);
        kept("bisync", {"confirmRunBisyncJobWasFailedBefore", "confirmRunBisyncJobWithResyncItIsFirstRun"}, all);
        // A separate call, because only Japanese and Korean are required to name the command in
        // this subtitle.
        kept("bisync", {"resyncSubTitle"}, {"ja", "ko"});
        // Differs from the term above by its capital, and matching is sensitive to case here, so a
        // text with the lower-case form alone would not do.
        kept("Bisync", {"noticeBisync"}, all);
        kept("iCloud Drive", {"noticeRcloneConfigCLI"}, all);
        kept("MFA/2FA", {"noticeRcloneConfigCLI"}, all);
        kept("alias", {"cannotMountAliasRemote"}, {"ko"});
        kept("src", {"createEmptyDir"}, {"ja", "zh", "zh_TW"});
        kept("SSL", {"disableSSLVerification"}, all);
        kept("UI", {"selectLanguageSubtitle", "themeSubtitle"}, all);
        kept("--max-delete", {"forceSyncSubTitle"}, all);
        kept("rclone.conf", {"localRcloneConfigLocationSubtitle"}, all);
        kept("MacFUSE/FUSE-T", {"macFUSENotInstalled"}, {"ko", "zh", "zh_TW"});
        // Japanese names MacFUSE without the alternative, so the longer term of the line above
        // would not be found. textsOfTheirOwn() makes sure that FUSE-T stays absent.
        kept("MacFUSE", {"macFUSENotInstalled"}, {"ja"});
        kept("WinFSP", {"winFSPNotInstalled"}, all);
        kept("*.iso", {"fileNameOrFileExtension", "fileNameOrFileExtensionTooltip"}, all);
        kept("/.git/*", {"fileNameOrFileExtensionTooltip"}, all);
        // The straight quotes belong to the term, so a translation that put typographic or corner
        // quotes around the file name would fail.
        kept("'example-2.txt'", {"duplicateNamesAskToRename"}, all);
        kept("n1-n2/n3", {"schedulingLegends"}, all);
        kept("a-z A-Z 0-9 - _ .", {"allowedCharacters"}, all);
        // Korean quotes the English word here although its ok text is 확인. The Chinese catalogues
        // are not listed because they use their own word, which textsOfTheirOwn() checks.
        kept("'OK'", {"clickOkWhenYouHaveCompletedTheConfiguration"}, {"ja", "ko"});
        kept("2y30d12h30m45s", {"dontSyncFilesOlderThanThisSample"}, all);
    }
    void latinScript() {
        QFETCH(QString, text);
        QFETCH(QString, term);
        QFETCH(bool, anyCase);
        // On failure the full text is printed, while the row name already gives language, key and
        // term.
        QVERIFY2(text.contains(term, anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive), qPrintable(text));
    }

    // Texts whose wording the Parts fix apart from the English meaning.
    void textsOfTheirOwn() {
        // The counterpart of the latinScript row that requires MacFUSE: together they fix that the
        // Japanese text names the one and not the other.
        QVERIFY(!AppLocalizationsJa().macFUSENotInstalled().contains("FUSE-T"));
        // Compared in full, since a search for a term could not show that the engine's name is
        // left out.
        QCOMPARE(AppLocalizationsKo().globalFlagDescription(), QString("전역 플래그는 ';'로 구분됩니다"));
        QCOMPARE(AppLocalizationsZh().globalFlagDescription(), QString("全局标志用 ';' 分隔"));
        // The Chinese texts name the button by their own word for it.
        for (const char* name : {"zh", "zh_TW"}) {
            const auto t = catalogue(name);
            // Compared with the button text of the same catalogue and not with a literal, so if
            // the word for OK changes, this instruction has to change with it.
            QVERIFY2(t->clickOkWhenYouHaveCompletedTheConfiguration().contains(t->ok()), name);
        }
    }
};

QTEST_GUILESS_MAIN(TestLanguages)
#include "test_languages.moc"
