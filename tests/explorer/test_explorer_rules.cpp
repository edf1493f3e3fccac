// The explorer's shared rules: the drop rule (whole path parts), move or copy on a drop, the drag label's
// folder name, the icon and type tables, the clipboard and the clipboard key state.
#include <QTest>

#include "base/state_scope.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/drag_target_provider.h"
#include "model/global.h"
#include "util/cut_copy_paste.h"
#include "util/explorer_common.h"

namespace {
// Makes an entry whose Name is the last part of its path: "docs/a.txt" gives "a.txt", and "x",
// with no slash, gives "x" because lastIndexOf() returns -1 and mid() starts at 0. An empty path
// stands for the top of a remote and has no name. DisplayName is left unset.
FileItemRef entry(const QString& remote, const QString& path, bool dir) {
    auto f = std::make_shared<FileItem>();
    f->IsDir = dir;
    f->Remote = remote;
    f->Path = path;
    f->Name = path.isEmpty() ? QString() : path.mid(path.lastIndexOf('/') + 1);
    return f;
}
}  // namespace

// Lets the shared pointer travel through the test table's columns and QFETCH. The macro has to
// stand outside any namespace and before the first use of the type there.
Q_DECLARE_METATYPE(FileItemRef)

class TestExplorerRules : public QObject {
    Q_OBJECT
private slots:
    void dropRule_data() {
        QTest::addColumn<QList<FileItemRef>>("dragged");
        QTest::addColumn<FileItemRef>("target");
        QTest::addColumn<bool>("accepted");
        const auto file = [](const QString& p) { return entry("data", p, false); };
        const auto dir = [](const QString& p) { return entry("data", p, true); };
        const QList<FileItemRef> a{file("docs/a.txt")};
        QTest::newRow("beside it") << a << dir("docs/sub") << true;
        // The file already lies in "docs", so dropping it there would change nothing. The same
        // reasoning refuses a top entry dropped on the root of its own remote.
        QTest::newRow("the folder it lies in") << a << dir("docs") << false;
        QTest::newRow("deeper in a neighbour") << a << dir("docs/sub/deeper") << true;
        QTest::newRow("elsewhere") << a << dir("other") << true;
        // "docsarchive" begins with the text "docs" but is another folder. A bare prefix test
        // would confuse the two; comparing whole path parts does not. The "x" and "xy" row below
        // checks the same for a dragged folder.
        QTest::newRow("a folder whose name begins alike") << a << dir("docsarchive") << true;
        QTest::newRow("the root") << a << dir("") << true;
        QTest::newRow("onto itself") << QList<FileItemRef>{dir("x")} << dir("x") << false;
        // A folder cannot be put inside itself at any depth, which is why "x/y" and "x/y/z" are
        // both refused.
        QTest::newRow("a folder into its own sub-folder") << QList<FileItemRef>{dir("x")} << dir("x/y") << false;
        QTest::newRow("a folder deeper into itself") << QList<FileItemRef>{dir("x")} << dir("x/y/z") << false;
        QTest::newRow("a folder into a look-alike") << QList<FileItemRef>{dir("x")} << dir("xy") << true;
        QTest::newRow("a top entry onto the top folder x") << QList<FileItemRef>{file("t.txt")} << dir("x") << true;
        QTest::newRow("a top entry onto x/y") << QList<FileItemRef>{file("t.txt")} << dir("x/y") << true;
        QTest::newRow("a top entry onto the root") << QList<FileItemRef>{file("t.txt")} << dir("") << false;
        // One unsuitable entry refuses the whole drop. "docs/a.txt" alone could go to "docs/sub",
        // as the first row shows, but "docs/sub/b.txt" is there already.
        QTest::newRow("one of several already there")
            << QList<FileItemRef>{file("docs/a.txt"), file("docs/sub/b.txt")} << dir("docs/sub") << false;
        // The path rules hold within one remote. On another remote an equal path is a different
        // place, so "docs" there is accepted.
        QTest::newRow("another remote, its top") << a << entry("other", "", true) << true;
        QTest::newRow("another remote, same path") << a << entry("other", "docs", true) << true;
        QTest::newRow("a file") << a << file("docs/sub/c.txt") << false;
        QTest::newRow("another remote's file") << a << entry("other", "c.txt", false) << false;
        // The path is the one accepted in the first row, so it can only be the name ".." that
        // refuses it. The "." entry below is built the same way on the path of "elsewhere".
        FileItemRef up = dir("docs/sub");
        up->Name = "..";
        QTest::newRow("..") << a << up << false;
        FileItemRef here = dir("other");
        here->Name = ".";
        QTest::newRow(".") << a << here << false;
        // The characters must be compared as they are. Read as a wildcard or regular expression,
        // "d*[x]" would not match its own text, and the drop would wrongly be accepted.
        QTest::newRow("names with pattern characters")
            << QList<FileItemRef>{file("d*[x]/a.txt")} << dir("d*[x]") << false;
        QTest::newRow("no target") << a << FileItemRef{} << false;
        // With nothing dragged there is no entry to object, so this case needs its own refusal.
        QTest::newRow("nothing dragged") << QList<FileItemRef>{} << dir("x") << false;
    }
    void dropRule() {
        QFETCH(QList<FileItemRef>, dragged);
        QFETCH(FileItemRef, target);
        QFETCH(bool, accepted);
        QCOMPARE(explorer_common::checkDropAcceptance(dragged, target), accepted);
    }

    // A drop moves when exactly one of two things is true: the target is on the same remote, or
    // Ctrl is held. Ctrl thus turns the default round in both cases, from move to copy on one
    // remote and from copy to move between two.
    void moveOrCopy_data() {
        QTest::addColumn<QString>("targetRemote");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("moves");
        QTest::newRow("same remote") << "data" << false << true;
        QTest::newRow("same remote, Ctrl") << "data" << true << false;
        QTest::newRow("another remote") << "other" << false << false;
        QTest::newRow("another remote, Ctrl") << "other" << true << true;
    }
    void moveOrCopy() {
        QFETCH(QString, targetRemote);
        QFETCH(bool, ctrl);
        QFETCH(bool, moves);
        QCOMPARE(explorer_common::dropMoves(*entry("data", "a", false), *entry(targetRemote, "b", true), ctrl), moves);
    }

    // The label falls back in steps: DisplayName if there is one, then Name, then the remote. The
    // last step serves the top of a remote, whose entry has no name, so that the label is not
    // blank.
    void dropFolderLabel() {
        FileItemRef f = entry("data", "docs/sub", true);
        QCOMPARE(explorer_common::dropFolderLabel(*f), QString("sub"));
        f->DisplayName = "Shown";
        QCOMPARE(explorer_common::dropFolderLabel(*f), QString("Shown"));
        f->DisplayName = QString();
        f->Name.clear();
        QCOMPARE(explorer_common::dropFolderLabel(*f), QString("data"));
    }

    void icons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dir");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<quint32>("color");
        const quint32 yellow = explorer_common::kFolderIconColor;
        const quint32 grey = explorer_common::kOtherIconColor;
        // The two dot entries are folders too, but their names are looked at first: they get
        // arrows in grey and not the yellow folder.
        QTest::newRow("..") << ".." << true << "arrow_upward" << grey;
        QTest::newRow(".") << "." << true << "arrow_downward" << grey;
        // Being a folder is decided before the extension, so ".zip" does not turn this one into an
        // archive.
        QTest::newRow("a folder named like an archive") << "backup.zip" << true << "folder" << yellow;
        QTest::newRow("archive") << "a.7z" << false << "archive_outlined" << grey;
        QTest::newRow("program") << "setup.exe" << false << "file_present_outlined" << grey;
        QTest::newRow("sheet") << "q.xlsx" << false << "article" << grey;
        QTest::newRow("pdf") << "r.pdf" << false << "picture_as_pdf" << grey;
        // Extensions are compared with regard to case, so "PDF" is not found in the table and the
        // general file icon is used. It is easily confused with "file_present_outlined", which is
        // the icon for programs.
        QTest::newRow("upper-case extension") << "REPORT.PDF" << false << "file_present" << grey;
        QTest::newRow("image") << "p.jpeg" << false << "image" << grey;
        QTest::newRow("audio") << "s.flac" << false << "audiotrack" << grey;
        QTest::newRow("video") << "v.mkv" << false << "video_file" << grey;
        QTest::newRow("installer") << "i.pkg" << false << "app_registration" << grey;
        QTest::newRow("no extension") << "Makefile" << false << "file_present" << grey;
        // Without a dot, the whole name counts as the extension. "zip" therefore gets the archive
        // icon, while "Makefile" matches no entry and gets the general one.
        QTest::newRow("the name is the extension") << "zip" << false << "archive_outlined" << grey;
    }
    void icons() {
        QFETCH(QString, name);
        QFETCH(bool, dir);
        QFETCH(QString, icon);
        QFETCH(quint32, color);
        // The folder in front makes entry() cut the name out of the path, so ".." and "." arrive
        // as real names as well.
        FileItemRef f = entry("data", "x/" + name, dir);
        QCOMPARE(explorer_common::getDisplayIconData(*f), icon);
        QCOMPARE(explorer_common::getDisplayIcon(*f), (explorer_common::DisplayIcon{icon, color}));
    }

    void types_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("type");
        QTest::newRow("archive") << "rar" << "" << "Archive";
        QTest::newRow("application") << "exe" << "" << "Application";
        // A known extension decides by itself: the MIME type is given here but not used.
        QTest::newRow("text") << "txt" << "text/plain" << "Text Document";
        QTest::newRow("word") << "docx" << "" << "Word Document";
        QTest::newRow("excel") << "xls" << "" << "Excel Document";
        QTest::newRow("powerpoint") << "ppt" << "" << "PowerPoint Document";
        QTest::newRow("pdf") << "pdf" << "" << "PDF Document";
        QTest::newRow("image") << "gif" << "" << "Image";
        QTest::newRow("audio") << "wav" << "" << "Audio";
        QTest::newRow("video") << "avi" << "" << "Video";
        QTest::newRow("installer") << "msi" << "" << "Installer";
        QTest::newRow("by MIME type") << "CSV" << "text/csv" << "csv";
        // The extension "x" says nothing, so "csv" must come from the MIME type, which is put into
        // lower case before it is looked up.
        QTest::newRow("by MIME type in capitals") << "x" << "Text/CSV" << "csv";
        // As with the icons, case counts for the extension. "PDF" is not recognised and the MIME
        // type gives "pdf", where the lower-case extension would give "PDF Document".
        QTest::newRow("upper-case known extension") << "PDF" << "application/pdf" << "pdf";
        // A MIME type missing from the table is shown whole, in lower case.
        QTest::newRow("unknown MIME type") << "q" << "Application/X-Tidewell" << "application/x-tidewell";
    }
    void types() {
        QFETCH(QString, extension);
        QFETCH(QString, mime);
        QFETCH(QString, type);
        QCOMPARE(explorer_common::getDisplayFileType(extension, mime), type);
    }

    void clipboard() {
        FileItemRef a = entry("data", "a", false);
        FileItemRef b = entry("data", "b", true);
        // The clipboard is static and shared by the process. Each call replaces the contents
        // together with the mode, so the checks depend on this order of steps.
        CutCopyPaste::cutItem(a);
        QVERIFY(CutCopyPaste::isCut);
        QCOMPARE(CutCopyPaste::items(), QList<FileItemRef>{a});
        CutCopyPaste::clearItems();
        QVERIFY(!CutCopyPaste::hasItems());
        QVERIFY(CutCopyPaste::isCut);  // clearing keeps the mode
        CutCopyPaste::copyItem(b);
        QVERIFY(!CutCopyPaste::isCut);
        QCOMPARE(CutCopyPaste::items(), QList<FileItemRef>{b});
        CutCopyPaste::setItems({a, b}, true);
        QList<FileItemRef> pasted = CutCopyPaste::items();
        pasted.clear();
        QCOMPARE(CutCopyPaste::items().size(), 2);  // a paste reads a copy
        // The logger is shared as well, so earlier lines are removed before counting.
        // toStringItems() then has to log one line for each item, in clipboard order.
        Global::logger().clear();
        CutCopyPaste::toStringItems();
        QStringList logged;
        for (const LogLine& l : Global::logger().lines()) logged << l.message;
        QCOMPARE(logged, (QStringList{"a", "b"}));
        // Leaves the shared clipboard empty for whatever runs next.
        CutCopyPaste::clearItems();
    }

    void keyState() {
        StateScope scope;
        CopyCutPasteStateNotifier* keys = scope.read(copyCutPasteStateProvider);
        int changes = 0;
        connect(keys, &NotifierBase::stateChanged, this, [&] { ++changes; });
        keys->setCutPressed();
        // Compares the whole record, so any other flag that was switched on by mistake would also
        // fail.
        QCOMPARE(keys->state(), (CopyCutPasteState{.isCutPressed = true}));
        const CopyCutPasteState before = keys->state();
        // Each flag takes a FlagChange and not a bool, so that leaving it out can mean "as
        // before", apart from setting or clearing it. The result is a new record; the notifier is
        // not touched.
        const CopyCutPasteState waiting = before.copyWith({.isCutPressed = FlagChange::clear, .isCopyWaiting = FlagChange::set});
        QCOMPARE(waiting, (CopyCutPasteState{.isCopyWaiting = true}));
        QCOMPARE(before, (CopyCutPasteState{.isCutPressed = true}));  // unchanged
        keys->resetState();
        QCOMPARE(keys->state(), CopyCutPasteState{});
        // One change for setCutPressed() and one for resetState(). Building `waiting` must not
        // have announced anything.
        QCOMPARE(changes, 2);
    }

    void dragTarget() {
        StateScope scope;
        DragTargetNotifier* target = scope.read(dragTargetProvider);
        QVERIFY(!target->state());
        int changes = 0;
        connect(target, &NotifierBase::stateChanged, this, [&] { ++changes; });
        FileItemRef f = entry("data", "docs", true);
        target->set(f);
        // Setting the same entry again must stay silent, since a drag over one folder can report
        // it many times. The count of 2 below is one for the entry and one for clearing it.
        target->set(f);
        QCOMPARE(target->state(), f);
        target->set(nullptr);
        QVERIFY(!target->state());
        QCOMPARE(changes, 2);
    }
};

QTEST_GUILESS_MAIN(TestExplorerRules)
#include "test_explorer_rules.moc"
