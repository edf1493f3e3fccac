// Drive lists from canned PowerShell and "dir" outputs, the ARP lookup, the file-manager command, masking.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/await_task.h"
#include "support/fake_local_machine.h"
#include "util/common.h"
#include "util/network_utils.h"
#include "util/windows_drive.h"

using namespace test_support;

namespace {
// Column line as ConvertTo-Csv writes it, put in front of the canned replies.
const QString kHeader = QStringLiteral("\"Caption\",\"FreeSpace\",\"Size\"");

// Turns a list into one line, so a single comparison covers letters, free space and order. A drive
// without a known size prints null, and an empty list gives an empty string.
QString describe(const QList<WindowsDrive>& drives) {
    QStringList out;
    for (const WindowsDrive& d : drives) out << d.toString();
    return out.join(QLatin1String(" | "));
}
}  // namespace

// Parsers are tested directly on canned text. The other slots create a FakeLocalMachine, which is
// never passed on: it has to be alive while the code under test runs, answers commands through its
// script and records them in calls and detached. awaitTask() runs a coroutine to its end and hands
// back its result.
class TestLocalServices : public QObject {
    Q_OBJECT
private slots:
    void parsePowerShellOutput_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("drives");
        // D: has an empty free-space field. The drive stays in the list; only its size is missing.
        QTest::newRow("free space and none")
            << kHeader + "\r\n\"C:\",\"123456\",\"500000\"\r\n\"D:\",\"\",\"\"\r\n"
            << "DriveLetter: C:, FreeSpace: 123456 | DriveLetter: D:, FreeSpace: null";
        // A line with one field is too short to be a drive. This input also uses bare line feeds,
        // where the row above has CR LF.
        QTest::newRow("short line dropped") << kHeader + "\n\"E:\"\n\"F:\",\"7\",\"9\""
                                            << "DriveLetter: F:, FreeSpace: 7";
        // The header is found behind blank lines, and padding is trimmed both outside and inside
        // the quotes, so " 42 " reads as 42.
        QTest::newRow("blank lines and padding") << "\n\n  " + kHeader + "  \n\n  \"G:\" , \" 42 \",\"1\"  \n"
                                                 << "DriveLetter: G:, FreeSpace: 42";
        // Text that is no number costs the drive its size but not its place in the list, unlike an
        // empty letter in the next row.
        QTest::newRow("unreadable free space") << kHeader + "\n\"H:\",\"lots\",\"1\"" << "DriveLetter: H:, FreeSpace: null";
        QTest::newRow("empty letter dropped") << kHeader + "\n\"\",\"5\",\"1\"" << "";
        QTest::newRow("header only") << kHeader << "";
    }
    void parsePowerShellOutput() {
        QFETCH(QString, output);
        QFETCH(QString, drives);
        QCOMPARE(describe(WindowsDrive::parsePowerShellOutput(output)), drives);
    }

    void parseDirFreeSpace_data() {
        QTest::addColumn<QString>("output");
        // The value -1 can stand for "none" because the parser's real results here are never
        // negative.
        QTest::addColumn<qint64>("free");  // -1: none
        // The File(s) line also holds a number and "bytes", but not "bytes free", so its 0 is not
        // taken.
        QTest::newRow("plain") << " Volume in drive C has no label.\r\n     0 File(s)  0 bytes\r\n     2 Dir(s)  1234567 bytes free\r\n" << qint64(1234567);
        QTest::newRow("separators") << "2 Dir(s)  1,234,567 bytes free" << qint64(1234567);
        QTest::newRow("last matching line wins") << "1 Dir(s) 5 bytes free\n2 Dir(s) 6 bytes free\n" << qint64(6);
        // The last line has the phrase but no number, and it must not wipe out the 9 found before
        // it.
        QTest::newRow("non-matching line passed over") << "2 Dir(s) 9 bytes free\nno number bytes free\n" << qint64(9);
        QTest::newRow("nothing") << "Volume in drive C\n" << qint64(-1);
        // Twenty digits exceed the qint64 maximum of 9223372036854775807, and the result is none
        // instead of a wrapped number.
        QTest::newRow("too large") << "99999999999999999999 bytes free" << qint64(-1);
    }
    void parseDirFreeSpace() {
        QFETCH(QString, output);
        QFETCH(qint64, free);
        const std::optional<qint64> got = WindowsDrive::parseDirFreeSpace(output);
        QCOMPARE(got.value_or(-1), free);
    }

    void powerShellListThroughTheMachine() {
        FakeLocalMachine machine;
        // Answers with a drive only for powershell with two arguments; a different command would
        // get empty output and show up as an empty list.
        machine.script = [](const QString& program, const QStringList& args) {
            return CommandResult{0, program == "powershell" && args.size() == 2 ? kHeader + "\n\"C:\",\"10\",\"20\"\n" : QString(), {}};
        };
        const QList<WindowsDrive> drives = awaitTask(WindowsDrive::getWindowsDrives());
        QCOMPARE(describe(drives), QStringLiteral("DriveLetter: C:, FreeSpace: 10"));
        // One call means that a successful PowerShell reply is enough and no letter is probed
        // afterwards.
        QCOMPARE(machine.calls.size(), 1);
        QCOMPARE(machine.calls[0].arguments,
                 (QStringList{"-Command", "Get-WmiObject -Class Win32_LogicalDisk | Select-Object Caption,FreeSpace,Size | ConvertTo-Csv -NoTypeInformation"}));
    }

    // PowerShell can fail by its exit code or by not starting at all, which arrives as an
    // exception. Both must lead to the same drives.
    void failedPowerShellFallsBackToTheLetterProbe_data() {
        QTest::addColumn<bool>("powerShellStarts");
        QTest::newRow("exit code 1") << true;
        QTest::newRow("cannot start") << false;
    }
    void failedPowerShellFallsBackToTheLetterProbe() {
        QFETCH(bool, powerShellStarts);
        FakeLocalMachine machine;
        // Roots that exist on the fake machine; the probe asks for free space only where the
        // folder is there.
        machine.folders = {"C:\\", "D:\\", "Q:\\", "X:\\"};
        machine.script = [&](const QString& program, const QStringList& args) -> CommandResult {
            if (program == "powershell") {
                if (!powerShellStarts) throw CommandStartError("not found");
                return CommandResult{1, {}, "denied"};
            }
            // The letter is the fourth argument, after /c, dir and /-c. value() returns an empty
            // string for a shorter list, where [] would be out of range.
            if (args.value(3) == "C:\\") return CommandResult{0, "2 Dir(s)  1,234,567 bytes free\r\n", {}};
            // The other three letters part here. D: exits with 1 and X: prints no matching line,
            // so both stay without a size. Q: cannot start its command and is missing from the
            // result altogether.
            if (args.value(3) == "D:\\") return CommandResult{1, {}, "not ready"};
            if (args.value(3) == "Q:\\") throw CommandStartError("gone");
            return CommandResult{0, "no free line", {}};
        };
        const QList<WindowsDrive> drives = awaitTask(WindowsDrive::getWindowsDrives());
        QCOMPARE(describe(drives), QStringLiteral("DriveLetter: C:, FreeSpace: 1234567 | DriveLetter: D:, FreeSpace: null | "
                                                  "DriveLetter: X:, FreeSpace: null"));
        // Call 0 was PowerShell, so call 1 is the first letter found. The /-c switch asks dir for
        // numbers without thousands separators; the canned reply has them all the same, and the
        // parser copes with both.
        QCOMPARE(machine.calls.value(1).program, QStringLiteral("cmd"));
        QCOMPARE(machine.calls.value(1).arguments, (QStringList{"/c", "dir", "/-c", "C:\\"}));
    }

    // Off Windows the local machine has a single drive, "/", whose free space comes from the
    // machine object and not from a command.
    void localDrivesHereAreTheRoot() {
        FakeLocalMachine machine;
        machine.free = 4096;
        const QList<WindowsDrive> drives = awaitTask(WindowsDrive::getDrives(true));
#ifndef Q_OS_WIN
        QCOMPARE(describe(drives), QStringLiteral("DriveLetter: /, FreeSpace: 4096"));
        QVERIFY(machine.calls.isEmpty());
#endif
    }

    void realRootHasFreeSpace() {
#ifndef Q_OS_WIN
        // No fake is set up here, so the real file system answers. The exact size is unknown, and
        // value_or(-1) makes a missing one fail the check below.
        const QList<WindowsDrive> drives = awaitTask(WindowsDrive::getDrives(true));
        QCOMPARE(drives.size(), 1);
        QCOMPARE(drives[0].driveLetter, QStringLiteral("/"));
        QVERIFY(drives[0].freeSpace.value_or(-1) >= 0);
#endif
    }

    void engineDrivesAskEachLetterInOrder() {
        QStringList asked;
        // The outer optional says whether the drive exists, the inner one whether its free space
        // is known. The hook is static and shared by the whole process, and it keeps the lambda
        // alive, which the coroutine needs to reach its captures.
        WindowsDrive::diskUsageSource = [&](const QString& letter) -> QCoro::Task<std::optional<std::optional<qint64>>> {
            asked << letter;
            if (letter == "C:") co_return std::optional<qint64>(100);
            // An outer value holding an empty inner one: E: exists with unknown space. The nullopt
            // further down means that there is no such drive.
            if (letter == "E:") co_return std::optional<qint64>();
            // An error for one letter only drops that letter; the walk still goes on to Z:.
            if (letter == "F:") throw std::runtime_error("broken");
            co_return std::nullopt;
        };
        const QList<WindowsDrive> drives = awaitTask(WindowsDrive::getDrives(false));
        // Taken out before the checks, because a failing QCOMPARE leaves the slot at once and the
        // hook would keep a reference to the dead list.
        WindowsDrive::diskUsageSource = nullptr;
        QCOMPARE(describe(drives), QStringLiteral("DriveLetter: C:, FreeSpace: 100 | DriveLetter: E:, FreeSpace: null"));
        QCOMPARE(asked.size(), 26);
        QCOMPARE(asked.first(), QStringLiteral("A:"));
        QCOMPARE(asked.last(), QStringLiteral("Z:"));
    }

    void findMacInArpOutput_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("mac");  // empty: none
        // Hyphens and mixed case are accepted, and the address comes back exactly as written.
        QTest::newRow("windows") << "  192.168.1.5     00-11-22-aa-BB-cc     dynamic\r\n" << "00-11-22-aa-BB-cc";
        QTest::newRow("linux") << "? (192.168.1.5) at 02:fc:00:00:00:05 [ether] on eth0\n" << "02:fc:00:00:00:05";
        QTest::newRow("first of two") << "aa:aa:aa:aa:aa:aa\nbb:bb:bb:bb:bb:bb" << "aa:aa:aa:aa:aa:aa";
        QTest::newRow("no mac") << "No ARP Entries Found." << "";
    }
    void findMacInArpOutput() {
        QFETCH(QString, output);
        QFETCH(QString, mac);
        QCOMPARE(NetworkUtils::findMac(output).value_or(QString()), mac);
    }

    // The neighbour table is read for a checked address only; nothing is run, whatever the address holds.
    void macFromNeighbourTable_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mac");  // empty: none
        QTest::newRow("complete entry") << "192.168.1.5" << "02:fc:00:00:00:05";
        QTest::newRow("second entry") << "10.0.0.7" << "aa:bb:cc:dd:ee:ff";
        // The address is listed, but with Flags 0x0, so its hardware address is not reported.
        QTest::newRow("incomplete entry") << "192.168.1.9" << "";
        QTest::newRow("not in the table") << "192.168.1.50" << "";
        QTest::newRow("prefix of an entry") << "192.168.1" << "";
        QTest::newRow("octet above 255") << "192.168.1.256" << "";
        QTest::newRow("command text") << "1.2.3.4; rm -rf /" << "";
        QTest::newRow("option text") << "-a" << "";
    }
    void macFromNeighbourTable() {
        QFETCH(QString, address);
        QFETCH(QString, mac);
        QTemporaryDir dir;
        QFile table(dir.filePath(QStringLiteral("arp")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("IP address       HW type     Flags       HW address            Mask     Device\n"
                    "192.168.1.5      0x1         0x2         02:fc:00:00:00:05     *        eth0\n"
                    "192.168.1.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                    "10.0.0.7         0x1         0x2         aa:bb:cc:dd:ee:ff     *        wlan0\n");
        // Writes the buffered text to disk; until then the reader could find an empty table.
        table.close();
        NetworkUtils::setNeighbourTableForTests(table.fileName());
        FakeLocalMachine machine;
        const std::optional<QString> got = awaitTask(NetworkUtils::getMacFromArp(address));
        // Reset before the checks, since a failing one returns early and later tests would read a
        // path in the deleted temporary folder.
        NetworkUtils::setNeighbourTableForTests(QString());
        QCOMPARE(got.value_or(QString()), mac);
        // The fake records each command, so an empty list proves that the answer came from the
        // table alone.
        QVERIFY(machine.calls.isEmpty());
    }

    void unreadableNeighbourTableGivesNone() {
        // A table that cannot be opened counts as "no entry" and raises no error.
        NetworkUtils::setNeighbourTableForTests(QStringLiteral("/nonexistent/arp"));
        QVERIFY(!awaitTask(NetworkUtils::getMacFromArp("10.0.0.1")).has_value());
        NetworkUtils::setNeighbourTableForTests(QString());
    }

    void fileManagerGetsTheFolderAsOneArgument_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
#ifdef Q_OS_WIN
        QTest::newRow("drive") << "C:/" << "Users/me" << "C:\\Users\\me";
#else
        QTest::newRow("root") << "/" << "home/me" << "/home/me";
        // The path reaches the program as one list element without a shell in between, so the
        // space does not split it and $( ) is not run.
        QTest::newRow("shell characters stay text") << "/" << "tmp/a b;$(rm -rf x)" << "/tmp/a b;$(rm -rf x)";
        // With an empty path the root stays a single slash.
        QTest::newRow("root alone") << "/" << "" << "/";
#endif
    }
    void fileManagerGetsTheFolderAsOneArgument() {
        QFETCH(QString, remote);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        FakeLocalMachine machine;
        common::openInFileManager(remote, path);
        QCOMPARE(machine.detached.size(), 1);
#ifdef Q_OS_WIN
        QCOMPARE(machine.detached[0].program, QStringLiteral("explorer"));
#else
        QCOMPARE(machine.detached[0].program, QStringLiteral("xdg-open"));
#endif
        QCOMPARE(machine.detached[0].arguments, QStringList{folder});
    }

    void maskString_data() {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QString>("masked");
        // Absent and empty look alike on screen, so the masked text does not tell which it was.
        QTest::newRow("absent") << std::optional<QString>() << "N/A";
        QTest::newRow("empty") << std::optional<QString>("") << "N/A";
        QTest::newRow("one") << std::optional<QString>("x") << "*";
        QTest::newRow("ten") << std::optional<QString>("0123456789") << "**********";
        // The emoji takes two UTF-16 units, so the string has size 3 but two characters. Stars are
        // counted per character; counting units would give three.
        QTest::newRow("beyond 16 bits") << std::optional<QString>(QString::fromUcs4(U"a\U0001F600")) << "**";
    }
    void maskString() {
        QFETCH(std::optional<QString>, value);
        QFETCH(QString, masked);
        QCOMPARE(common::maskString(value), masked);
    }
};

QTEST_GUILESS_MAIN(TestLocalServices)
#include "test_local_services.moc"
