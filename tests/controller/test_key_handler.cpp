// The window's key handler: Ctrl and Shift states, clipboard key presses, Escape and Ctrl+W.
#include <QTest>

#include "controller/key_handler.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"

using key_handler::KeyEventKind;

namespace {
// One step of a scripted key sequence. Each table row holds a list of these, and keyTable feeds
// them to the handler in list order.
struct Event {
    KeyEventKind kind;
    int key;
};
Event down(int key) { return {KeyEventKind::down, key}; }
Event up(int key) { return {KeyEventKind::up, key}; }
Event repeat(int key) { return {KeyEventKind::repeat, key}; }

// "C", "X", "V" flags of the clipboard key state, "W" copy waiting.
QString pressed(const CopyCutPasteState& s) {
    // Flags are appended in the fixed order C, X, V, W, so an expected string has to follow that
    // order. An empty result means that no flag is set.
    QString out;
    if (s.isCopyPressed) out += QLatin1Char('C');
    if (s.isCutPressed) out += QLatin1Char('X');
    if (s.isPastePressed) out += QLatin1Char('V');
    if (s.isCopyWaiting) out += QLatin1Char('W');
    return out;
}
}  // namespace

// QTest::addColumn and QFETCH carry the list through the meta-type system, which needs this
// declaration. It has to stand at global scope, outside the unnamed namespace, and before the
// first use.
Q_DECLARE_METATYPE(QList<Event>)

class TestKeyHandler : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before keyTable, which then runs once per row. Column names and types must
    // match the QFETCH calls there.
    void keyTable_data() {
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("clipboardKeys");
        QTest::addColumn<int>("clipboardCleared");
        QTest::addColumn<int>("closes");

        const int ctrl = Qt::Key_Control, shift = Qt::Key_Shift;
        QTest::newRow("ctrl held") << QList<Event>{down(ctrl)} << true << false << "" << 0 << 0;
        QTest::newRow("ctrl released") << QList<Event>{down(ctrl), up(ctrl)} << false << false << "" << 0 << 0;
        QTest::newRow("shift held") << QList<Event>{down(shift)} << false << true << "" << 0 << 0;
        QTest::newRow("ctrl+c") << QList<Event>{down(ctrl), down(Qt::Key_C)} << true << false << "C" << 0 << 0;
        // The paste flag outlives the release of both keys: Ctrl ends up false, yet "V" is still
        // expected.
        QTest::newRow("ctrl+v released") << QList<Event>{down(ctrl), down(Qt::Key_V), up(Qt::Key_V), up(ctrl)}
                                         << false << false << "V" << 0 << 0;
        QTest::newRow("c without ctrl") << QList<Event>{down(Qt::Key_C)} << false << false << "" << 0 << 0;
        QTest::newRow("x with shift only") << QList<Event>{down(shift), down(Qt::Key_X)} << false << true << "" << 0
                                           << 0;
        // A new clipboard key replaces the earlier one, so the result is "X" and not "CX".
        QTest::newRow("ctrl+x after ctrl+c")
            << QList<Event>{down(ctrl), down(Qt::Key_C), up(Qt::Key_C), down(Qt::Key_X)} << true << false << "X" << 0
            << 0;
        QTest::newRow("escape empties") << QList<Event>{down(ctrl), down(Qt::Key_C), up(ctrl), down(Qt::Key_Escape)}
                                        << false << false << "" << 1 << 0;
        // The clear hook is expected to run once even though no clipboard key came before, and
        // Shift stays held.
        QTest::newRow("escape with modifiers") << QList<Event>{down(shift), down(Qt::Key_Escape)} << false << true
                                               << "" << 1 << 0;
        // The last repeat arrives after the release. If repeats counted as presses, Ctrl would end
        // up true here.
        QTest::newRow("repeats change nothing")
            << QList<Event>{down(ctrl), repeat(ctrl), repeat(ctrl), up(ctrl), repeat(ctrl)} << false << false << ""
            << 0 << 0;
        QTest::newRow("repeated c is not a press") << QList<Event>{down(ctrl), repeat(Qt::Key_C)} << true << false
                                                   << "" << 0 << 0;
        QTest::newRow("ctrl+w closes") << QList<Event>{down(ctrl), down(Qt::Key_W)} << true << false << "" << 0 << 1;
        // Only the press of W may request a close; its release with Ctrl held must not.
        QTest::newRow("w up while ctrl held") << QList<Event>{down(ctrl), up(Qt::Key_W)} << true << false << "" << 0
                                              << 0;
        QTest::newRow("w alone") << QList<Event>{down(Qt::Key_W)} << false << false << "" << 0 << 0;
    }
    void keyTable() {
        QFETCH(QList<Event>, events);
        QFETCH(bool, ctrl);
        QFETCH(bool, shift);
        QFETCH(QString, clipboardKeys);
        QFETCH(int, clipboardCleared);
        QFETCH(int, closes);

        // These flags live outside the function and keep their value between rows: "ctrl held"
        // ends with isCtrlPressed true, which would leak into the next row without this reset.
        isCtrlPressed = isShiftPressed = false;
        StateScope scope;
        int cleared = 0, closed = 0;
        // The hooks capture the counters by reference, and the close hook runs late, so both
        // counters must still be alive when processEvents is called below.
        const key_handler::Hooks hooks{[&] { ++cleared; }, [&] { ++closed; }};
        // The handler must return false for each event, including those that trigger a hook. A
        // mismatch leaves the test function at once.
        for (const Event& e : events) QCOMPARE(key_handler::onKeyEvent(scope, e.kind, e.key, hooks), false);

        // Modifier state is kept twice, in a provider and in a plain flag, and the two must agree.
        QCOMPARE(scope.read(ctrlKeyDownProvider)->state(), ctrl);
        QCOMPARE(isCtrlPressed, ctrl);
        QCOMPARE(scope.read(shiftKeyDownProvider)->state(), shift);
        QCOMPARE(isShiftPressed, shift);
        QCOMPARE(pressed(scope.read(copyCutPasteStateProvider)->state()), clipboardKeys);
        QCOMPARE(cleared, clipboardCleared);
        // The close runs after the current step of the event loop, not inside the handler.
        QCOMPARE(closed, 0);
        QCoreApplication::processEvents();
        QCOMPARE(closed, closes);
    }

    // Pressing Ctrl alone keeps the waiting flag, so "W" remains; the V press that follows drops
    // it and leaves just "V".
    void copyWaitingIsResetByTheNextKeyPress() {
        StateScope scope;
        auto* keys = scope.read(copyCutPasteStateProvider);
        keys->setCopyWaiting();
        key_handler::onKeyEvent(scope, KeyEventKind::down, Qt::Key_Control, {});
        QCOMPARE(pressed(keys->state()), QStringLiteral("W"));
        key_handler::onKeyEvent(scope, KeyEventKind::down, Qt::Key_V, {});
        QCOMPARE(pressed(keys->state()), QStringLiteral("V"));
    }
};

// Supplies the QCoreApplication that processEvents works with, without needing a GUI.
QTEST_GUILESS_MAIN(TestKeyHandler)
#include "test_key_handler.moc"
