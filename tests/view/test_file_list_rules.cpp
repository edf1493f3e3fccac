// The file list's rules on plain entries: the special first row, duplicate names and counts.
#include <QTest>

#include "model/remote_item.h"
#include "view/explorer/file_list_model.h"

namespace {
// A folder gets size -1 whatever `size` is passed, so a sum that took folders in would show it.
// The path is the bare name, with no parent folder in front.
FileItemRef entry(const QString& name, bool dir, qint64 size = 0, const QString& mime = {}, const QString& time = {}) {
    auto e = std::make_shared<FileItem>();
    e->Name = name;
    e->IsDir = dir;
    e->Size = dir ? -1 : size;
    e->MimeType = mime;
    e->ModTime = time;
    e->Path = name;
    return e;
}
QStringList namesOf(const QList<FileItemRef>& rows) {
    QStringList out;
    for (const FileItemRef& e : rows) out << e->Name;
    return out;
}
}  // namespace

class TestFileListRules : public QObject {
    Q_OBJECT
private slots:
    // Calls the rules directly on hand-built items, so neither an engine nor a view has to run.
    void specialRowCountsAndDuplicates() {
        auto root = std::make_shared<RemoteItem>(QStringLiteral("/"), QStringLiteral("local"),
                                                 RemoteItem::Args{.isLocal = true, .path = QStringLiteral("home/me")});
        FileItem top;
        top.Path = QStringLiteral("home/me");
        FileItem below;
        below.Path = QStringLiteral("home/me/docs");
        FileItem remoteRoot;
        // the tab's start folder has a parent too: its first row goes up
        QCOMPARE(file_list_rules::makeSpecialRow(top, root)->Name, QStringLiteral(".."));
        // The parent is the path without its last segment: "home/me" gives "home", although that
        // lies above the tab's own start path.
        QCOMPARE(file_list_rules::makeSpecialRow(top, root)->Path, QStringLiteral("home"));
        QCOMPARE(file_list_rules::makeSpecialRow(below, root)->Name, QStringLiteral(".."));
        QCOMPARE(file_list_rules::makeSpecialRow(below, root)->Path, QStringLiteral("home/me"));
        // An empty path has nothing above it, so the row is "." instead of "..".
        QCOMPARE(file_list_rules::makeSpecialRow(remoteRoot, std::make_shared<RemoteItem>("r", "s3"))->Name, QStringLiteral("."));

        // Two names occur twice, one of files and one of folders; "A.txt" differs from "a.txt"
        // only in case and must not count as a repeat.
        QList<FileItemRef> listing{entry("a.txt", false, 1000), entry("b", true), entry("a.txt", false, 500),
                                   entry("A.txt", false, 72), entry("b", true)};
        const PreparedListing p = file_list_rules::prepare(listing, std::nullopt, below, root);
        QCOMPARE(namesOf(p.duplicateNames), (QStringList{"a.txt", "b"}));
        // Compares the references, since both "a.txt" entries would pass a check by name.
        QVERIFY(p.duplicateNames.first() == listing.first());  // the first entry of the name
        QCOMPARE(p.numFiles, 3);
        QCOMPARE(p.numFolders, 2);
        // 1000 + 500 + 72; adding the two folders' -1 would give 1570.
        QCOMPARE(p.totalSize, 1572);
        // The five entries plus the special row, which is in neither count above.
        QCOMPARE(p.rows.size(), 6);
        QCOMPARE(p.rows.first()->Name, QStringLiteral(".."));
        // with a sort the engine's own "." and ".." entries are left out
        const PreparedListing sorted = file_list_rules::prepare({entry("..", true), entry("x", false)},
                                                                ListSort{ColumnId::name, true}, below, root);
        // The one ".." here is the special row; keeping the listed one too would give three rows.
        QCOMPARE(namesOf(sorted.rows), (QStringList{"..", "x"}));
    }

};

QTEST_MAIN(TestFileListRules)
#include "test_file_list_rules.moc"
