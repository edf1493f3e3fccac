// The widget window manager places a real top-level widget as the window routines ask.
#include <QTest>
#include <QWidget>

#include "util/ui/qt_window_manager.h"

// Drives the manager in the order prepare, setPosition, show, then hide. The options set only a
// minimum of 800 x 600, yet the widget must come out at 1024 x 768, titled and frameless, so those
// values come from defaults, not from this test.
class TestQtWindowManager : public QObject {
    Q_OBJECT
private slots:
    void preparesAndPlaces() {
        QWidget w;
        QtWindowManager wm(&w);
        QVERIFY(!wm.displays().isEmpty());
        WindowOptions o;
        o.minimumSize = QSizeF(800, 600);
        wm.prepare(o);
        wm.setPosition(QPointF(40, 30));
        wm.show();
        QVERIFY(wm.isVisible());
        QCOMPARE(w.minimumSize(), QSize(800, 600));
        QCOMPARE(w.size(), QSize(1024, 768));
        QCOMPARE(w.windowTitle(), QStringLiteral("Tidewell"));
        QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        wm.hide();
        QVERIFY(!wm.isVisible());
    }
};

QTEST_MAIN(TestQtWindowManager)
#include "test_qt_window_manager.moc"
