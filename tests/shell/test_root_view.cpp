// The theme table and colour roles, the root view's title and bounds debounce, and the shared controls.
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "base/state_scope.h"
#include "controller/usage_data_collector.h"
#include "model/global.h"
#include "tidewell.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/custom_tab_item.h"
#include "view/components/draggable_dialog.h"
#include "view/components/measurable_widget.h"
#include "view/components/scroll_thumbs.h"

namespace {
// Sends the enter or leave event straight to the widget, so hover handling has already run when
// this returns and the real pointer plays no part. The three points of QEnterEvent are the local,
// scene and global positions.
void hover(QWidget* w, bool in) {
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
}
// Hands every event that `watched` gets to `seen`, before the object's own handling.
class EventWatch : public QObject {
public:
    // The callback usually captures the test's locals by reference, so those must live as long as
    // events can still arrive. QObject drops the filter by itself when the watch is destroyed.
    EventWatch(QObject* watched, std::function<void(QEvent*)> seen) : seen_(std::move(seen)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        seen_(event);
        // False passes the event on to the watched object. True would swallow it, and the window
        // or scroll bar under test would never react to it.
        return false;
    }

private:
    std::function<void(QEvent*)> seen_;
};

// Milliseconds on the test's clock, to the fraction.
double msOf(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }
// A Qt timer of `ms` may fire up to 5 % early (a coarse timer): the least time that it waits.
double leastWait(int ms) { return ms * 0.95 - 1; }

// The pixmap is filled so that the buttons get an icon that is not null; what it depicts does not
// matter to the tests.
QIcon anyIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::black);
    return QIcon(pm);
}
}  // namespace

// QTest runs the private slots in the order of their declaration, and a slot named with "_data"
// feeds its rows to the slot of the same name. Nothing here resets state between tests, so
// whatever a test changes in Global or in the current theme stays for those after it unless the
// test puts it back.
class TestRootView : public QObject {
    Q_OBJECT
private slots:
    // Colours are compared as 32-bit ARGB values with the alpha in the top byte. The column names
    // must match the names that themeTable() fetches, since QFETCH looks them up by name.
    void themeTable_data() {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<quint32>("lightPrimary");
        QTest::addColumn<quint32>("lightSecondary");
        QTest::addColumn<quint32>("darkPrimary");
        QTest::addColumn<quint32>("darkSecondary");
        QTest::newRow("orange") << 0xFFFF9800u << 0xFFFF9012u << 0xFFF5BE43u << 0xFFF57C00u << 0xFFFFA726u;
        QTest::newRow("blue") << 0xFF2196F3u << 0xFF42A5F5u << 0xFF90CAF9u << 0xFF1976D2u << 0xFF42A5F5u;
        QTest::newRow("red") << 0xFFF44336u << 0xFFEF5350u << 0xFFEF9A9Au << 0xFFD32F2Fu << 0xFFEF5350u;
        QTest::newRow("purple") << 0xFF9C27B0u << 0xFFAB47BCu << 0xFFCE93D8u << 0xFF7B1FA2u << 0xFFAB47BCu;
        QTest::newRow("cyan") << 0xFF00BCD4u << 0xFF26C6DAu << 0xFF80DEEAu << 0xFF0097A7u << 0xFF26C6DAu;
        QTest::newRow("green") << 0xFF4CAF50u << 0xFF4CAF50u << 0xFFA5D6A7u << 0xFF388E3Cu << 0xFF66BB6Au;
        QTest::newRow("yellow") << 0xFFFFEB3Bu << 0xFFFBC02Du << 0xFFFFEB3Bu << 0xFFF57F17u << 0xFFFBC02Du;
        // A key outside the table must not fail: it is expected to give the same four colours as
        // the blue row.
        QTest::newRow("unknown gives blue") << 0xFF123456u << 0xFF42A5F5u << 0xFF90CAF9u << 0xFF1976D2u << 0xFF42A5F5u;
    }
    void themeTable() {
        QFETCH(quint32, key);
        QFETCH(quint32, lightPrimary);
        QFETCH(quint32, lightSecondary);
        QFETCH(quint32, darkPrimary);
        QFETCH(quint32, darkSecondary);
        const AppTheme light = app_theme::createTheme(key, Brightness::light, QLocale());
        const AppTheme dark = app_theme::createTheme(key, Brightness::dark, QLocale());
        QCOMPARE(light.colors.primary.rgba(), lightPrimary);
        QCOMPARE(light.colors.secondary.rgba(), lightSecondary);
        QCOMPARE(dark.colors.primary.rgba(), darkPrimary);
        QCOMPARE(dark.colors.secondary.rgba(), darkSecondary);
        // From here to onSecondaryFixed the expected values are literals, not columns: these roles
        // depend on the brightness alone and must come out the same for each key.
        QCOMPARE(light.colors.onPrimary.rgba(), 0xFFFFFFFFu);
        QCOMPARE(dark.colors.onPrimary.rgba(), 0xFFECECECu);
        QCOMPARE(light.colors.surface.rgba(), 0xFFECECECu);
        QCOMPARE(dark.colors.surface.rgba(), 0xFF424242u);
        // This light role is translucent: alpha 0xB3 is 179 of 255, about 70 %. Its dark
        // counterpart is opaque.
        QCOMPARE(light.colors.surfaceBright.rgba(), 0xB3FFFFFFu);
        QCOMPARE(dark.colors.surfaceBright.rgba(), 0xFF757575u);
        QCOMPARE(dark.colors.background.rgba(), 0xFF121212u);
        QCOMPARE(light.colors.onSecondaryFixed.rgba(), 0xFFBDBDBDu);
        // The focused border takes a different role by brightness, primary in light and secondary
        // in dark.
        QCOMPARE(light.focusedBorder, light.colors.primary);
        QCOMPARE(dark.focusedBorder, dark.colors.secondary);
        // The seven schemes correspond to the seven named rows; the eighth row is the unknown key.
        QCOMPARE(ThemeColorScheme::themeColorSchemes().size(), 7);
    }

    // The first root view of the process: its stored theme mode decides the brightness and its usage event.
    void rootViewAppliesTheThemeAndTitle() {
        // Empties the usage queue before the window exists, because building the window is what
        // queues the event checked below.
        UsageDataCollector::resetForTests({});
        Global::setVersion(QStringLiteral("1.2.3"));
        StateScope scope;
        // The scope is declared before the window and so is destroyed after it, as the window
        // holds a pointer to it. The same order is kept wherever a Tidewell is built here.
        Tidewell window(&scope, {ThemeColorScheme::kPurple, QStringLiteral("dark"), QLocale(QLocale::English)});
        QCOMPARE(window.windowTitle(), QStringLiteral("Tidewell 1.2.3"));
        QCOMPARE(Global::brightness(), Brightness::dark);
        QCOMPARE(app_theme::current().colors.primary.rgba(), 0xFF7B1FA2u);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFF121212u);
        // Reads the queue afresh on each call, so that the polling comparison below sees events
        // that are added later.
        const auto events = [] {
            QStringList names;
            for (const Json& record : UsageDataCollector::instance().queued())
                names << QString::fromStdString(record.value("event", std::string()));
            return names;
        };
        QTRY_COMPARE(events(), QStringList{QStringLiteral("dark_mode")});

        // Changes the appearance of the living window. The colours are read straight afterwards
        // without polling, so they have to be in place when the call returns; 0xFFAB47BC is
        // purple's light primary in the theme table.
        window.setAppearance({ThemeColorScheme::kPurple, QStringLiteral("light"), QLocale(QLocale::English)});
        QCOMPARE(app_theme::current().colors.primary.rgba(), 0xFFAB47BCu);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight).rgba(), 0xFFAB47BCu);
        // the brightness and its event belong to the first build only
        QCOMPARE(Global::brightness(), Brightness::dark);
        // Gives a wrongly sent second event time to reach the queue; comparing at once could pass
        // before it got there.
        QTest::qWait(20);
        QCOMPARE(events(), QStringList{QStringLiteral("dark_mode")});
    }

    // The bounds are saved a whole delay after the last move, resize or activation, never sooner: each save
    // comes at least the delay after the change before it, whatever the spacing of the changes on this
    // machine, and a burst of resizes closer together than the delay (and longer than it) saves once, after
    // its last one. The moments are those at which the window got each change, on the test's clock.
    void burstOfMovesSavesOnceAfterTheLast() {
        constexpr int kDelayMs = 300;
        QElapsedTimer clock;
        clock.start();
        StateScope scope;
        Tidewell window(&scope);
        QList<double> changes, saves;
        // The filter runs before the window handles the event, so a noted moment is never later
        // than the start of the delay which that event sets off. The measured wait can therefore
        // only come out too long, not too short.
        EventWatch watch(&window, [&](QEvent* event) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::ActivationChange:
            case QEvent::WindowStateChange:
                changes << msOf(clock);
                break;
            default:
                break;
            }
        });
        window.setSaveBoundsHandler([&] { saves << msOf(clock); });
        window.setSaveDelayForTests(kDelayMs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 10; ++i) {
            // The widths run from 900 to 990, each different from the one before, because setting
            // an unchanged size would send no resize event. The 50 ms pauses are well under the
            // 300 ms delay, but a slow machine may stretch them beyond it, and then a save in the
            // middle of the burst is legitimate.
            window.resize(900 + i * 10, 700);
            QTest::qWait(50);
        }
        // Has to come before the calls to changes.last(), which must not be made on an empty list.
        QVERIFY(!changes.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!saves.isEmpty() && saves.last() > changes.last(), 10000);
        QTest::qWait(kDelayMs + 100);  // and no second save follows
        int afterTheLast = 0;
        for (const double save : saves) {
            // Finds the latest change before this save: the list is in time order, so the last
            // match wins. With changes at 500 and 800 ms, a save at 1105 is measured against 800
            // and passes with 305 >= 284, while a save at 700 is measured against 500 and fails
            // with 200. The value -1 means that no change came before the save, which fails too.
            double changeBefore = -1;
            for (const double change : changes)
                if (change < save) changeBefore = change;
            QVERIFY2(changeBefore >= 0 && save - changeBefore >= leastWait(kDelayMs),
                     qPrintable(QStringLiteral("saved %1 ms after a change").arg(save - changeBefore)));
            if (save > changes.last()) ++afterTheLast;
        }
        // Saves inside the burst are tolerated if they waited long enough, but after the last
        // change there must be exactly one.
        QCOMPARE(afterTheLast, 1);
    }

    void furtherWindowsNeverSave() {
        // The id is set before the window is built, so that the window is a further one from its
        // start.
        Global::setWindowId(2);
        StateScope scope;
        Tidewell window(&scope);
        int saves = 0;
        window.setSaveBoundsHandler([&] { ++saves; });
        window.setSaveDelayForTests(50);
        window.show();
        window.resize(700, 500);
        // Four times the 50 ms delay, enough for a save to show up if one had been scheduled.
        QTest::qWait(200);
        // Restored before the comparison, because a failing QCOMPARE returns from the function at
        // once and would leave the id at 2 for the tests that follow.
        Global::setWindowId(0);
        QCOMPARE(saves, 0);
    }

    void filledButtonDisabledIgnoresClicks() {
        int pressed = 0;
        CustomFilledButton on(QStringLiteral("OK"), [&] { ++pressed; }, true);
        CustomFilledButton off(QStringLiteral("OK"), [&] { ++pressed; }, false);
        // Both buttons raise the same counter, so the disabled one is clicked first: the count of
        // 0 can then only be its doing.
        QTest::mouseClick(&off, Qt::LeftButton);
        QCOMPARE(pressed, 0);
        QVERIFY(off.foregroundColor().alpha() < 255);
        QTest::mouseClick(&on, Qt::LeftButton);
        QCOMPARE(pressed, 1);
    }

    void dialogVerticalPadding_data() {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("expected");
        // -1 is the table's way to say that no padding is passed. Zero is a real value and must
        // not fall back to the default of 25.
        QTest::newRow("absent") << -1 << 25;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("ten") << 10 << 10;
    }
    void dialogVerticalPadding() {
        QFETCH(int, given);
        QFETCH(int, expected);
        auto* content = new QLabel(QStringLiteral("content"));
        // A negative value becomes nullopt, which makes the dialog choose its own padding; 0 and
        // 10 are passed on as they are.
        CustomDialog d(new QLabel(QStringLiteral("title")), content, {},
                       given < 0 ? std::nullopt : std::optional<int>(given));
        d.show();
        // The widgets get their final places from the layout once the dialog is shown, so the
        // geometry is read only after this.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.verticalPadding(), expected);
        auto* title = d.titleWidget();
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A title with
        // top 0 and height 20 has its bottom at 19; content starting at 45 then gives 45 - 19 - 1
        // = 25.
        QCOMPARE(content->geometry().top() - title->geometry().bottom() - 1, expected);
    }

    // Only the direct neighbours of the selected tab curve, each on the side that faces it:
    // position 1 on its right, position 3 on its left. The separator is absent at position 0, on
    // the selected tab and on the one right after it.
    void tabRow_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("curveLeft");
        QTest::addColumn<bool>("curveRight");
        QTest::addColumn<bool>("separator");
        // the selected tab is at position 2
        QTest::newRow("0") << 0 << false << false << false;
        QTest::newRow("1") << 1 << false << true << true;
        QTest::newRow("2 selected") << 2 << false << false << false;
        QTest::newRow("3") << 3 << true << false << false;
        QTest::newRow("4") << 4 << false << false << true;
        QTest::newRow("5") << 5 << false << false << true;
    }
    void tabRow() {
        QFETCH(int, index);
        QFETCH(bool, curveLeft);
        QFETCH(bool, curveRight);
        QFETCH(bool, separator);
        // isSelected is derived from the index so that it agrees with selectedIndex in each row.
        CustomTabItem tab({.label = QStringLiteral("tab"), .index = index, .selectedIndex = 2, .isSelected = index == 2});
        QCOMPARE(tab.curvesBottomLeft(), curveLeft);
        QCOMPARE(tab.curvesBottomRight(), curveRight);
        QCOMPARE(tab.hasSeparator(), separator);
    }

    void tabColoursAndClicks() {
        // Tabs take their colours from the process-wide current theme, so it is set here instead
        // of relying on what an earlier test left.
        app_theme::setCurrent(app_theme::createTheme(ThemeColorScheme::kBlue, Brightness::light, QLocale()));
        int taps = 0, closes = 0;
        CustomTabItem tab({.label = QStringLiteral("a long remote name"), .index = 0, .selectedIndex = 0,
                           .isSelected = true, .showCloseButton = true, .onTap = [&] { ++taps; },
                           .onClose = [&] { ++closes; }, .width = 160});
        QCOMPARE(tab.faceColor(), app_theme::current().colors.primary);
        tab.show();
        QTest::mouseClick(&tab, Qt::LeftButton, {}, QPoint(20, 10));
        // A click on the close button must count as a close alone: taps stays at 1 from the click
        // before, which landed on the tab's body.
        QTest::mouseClick(&tab, Qt::LeftButton, {}, tab.closeButtonRect().center());
        QCOMPARE(taps, 1);
        QCOMPARE(closes, 1);
        // The existing tab has to follow the new theme without being rebuilt, and its selected
        // face moves from the primary to the secondary role.
        app_theme::setCurrent(app_theme::createTheme(ThemeColorScheme::kBlue, Brightness::dark, QLocale()));
        QCOMPARE(tab.faceColor(), app_theme::current().colors.secondary);
        // Puts the light theme back for the rest of this test and for the later ones, which read
        // the current theme.
        app_theme::setCurrent(app_theme::createTheme(ThemeColorScheme::kBlue, Brightness::light, QLocale()));

        // A negative width collapses the tab to nothing. Even after show() it stays 0 by 0, and
        // the click sent to it must not reach onTap, so taps remains 1.
        CustomTabItem hidden({.label = QStringLiteral("x"), .onTap = [&] { ++taps; }, .width = -1});
        QCOMPARE(hidden.sizeHint(), QSize(0, 0));
        hidden.show();
        QCOMPARE(hidden.size(), QSize(0, 0));
        QTest::mouseClick(&hidden, Qt::LeftButton, {}, QPoint(0, 0));
        QCOMPARE(taps, 1);
    }

    // Goes through three cases. Without onTap a button ignores hovering altogether; a disabled one
    // still reports hovering, but neither takes the primary colour nor reacts to clicks; an
    // enabled one does all of it, and a click resets its look without ending the hover it reports.
    void iconButtonHoverRules() {
        const ColorRoles& c = app_theme::current().colors;
        QList<bool> hovers;
        CustomIconButton noTap(anyIcon(), {.onHover = [&](bool h) { hovers << h; }});
        hover(&noTap, true);
        QVERIFY(!noTap.isHovered());
        QVERIFY(hovers.isEmpty());
        QCOMPARE(noTap.backgroundColor(), c.surfaceBright);

        int taps = 0;
        CustomIconButton disabled(anyIcon(), {.isDisabled = true, .onTap = [&] { ++taps; },
                                              .onHover = [&](bool h) { hovers << h; }});
        disabled.show();
        hover(&disabled, true);
        QCOMPARE(hovers, QList<bool>{true});
        QVERIFY(disabled.backgroundColor() != c.primary);
        QTest::mouseClick(&disabled, Qt::LeftButton);
        QCOMPARE(taps, 0);
        hover(&disabled, false);
        QCOMPARE(hovers, (QList<bool>{true, false}));

        // Drops what the disabled button reported, so that the lists below hold the third button's
        // reports alone.
        hovers.clear();
        CustomContainerIconButton button(QStringLiteral("Copy"), anyIcon(), true,
                                         {.onTap = [&] { ++taps; }, .onHover = [&](bool h) { hovers << h; }});
        button.show();
        hover(&button, true);
        QCOMPARE(button.backgroundColor(), c.primary);
        QCOMPARE(button.foregroundColor(), c.onPrimary);
        // mouseClick sends no leave event, so the loss of the hovered look checked next comes from
        // the click itself.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QVERIFY(!button.isHovered());  // normal colours although the pointer stays
        QCOMPARE(button.backgroundColor(), c.surfaceBright);
        QCOMPARE(hovers, QList<bool>{true});  // the click is not the hover's end
        hover(&button, false);             // the pointer leaving is
        QCOMPARE(hovers, (QList<bool>{true, false}));
        QVERIFY(!button.isHovered());
        // After a real leave, a new enter brings the hovered state back; the click has not
        // switched hovering off for good.
        hover(&button, true);
        QVERIFY(button.isHovered());
        QCOMPARE(hovers, (QList<bool>{true, false, true}));
    }

    // A thumb shows while its view scrolls and goes after a short pause; "alwaysShown" keeps it.
    void scrollThumbsShowOnlyWhileScrolling() {
        StateScope scope;
        Tidewell root(&scope);
        QScrollArea area;
        auto* content = new QWidget;
        // Content 2000 high in an area 300 high makes sure that there is something to scroll,
        // which the check of the bar's maximum confirms.
        content->setFixedSize(180, 2000);
        area.setWidget(content);
        area.resize(200, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = area.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // the pixels of the bar: all of the track's colour while no thumb is drawn
        const auto thumbDrawn = [bar] {
            const QImage image = bar->grab().toImage();
            // The bottom left pixel serves as the track's colour, so the thumb must not reach the
            // lower end of the bar. That is why the test scrolls only to a quarter and a third of
            // the range: at the maximum the thumb would cover this pixel.
            const QRgb track = image.pixel(0, image.height() - 1);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != track) return true;
            return false;
        };
        // the moments at which the thumb went, on the test's clock
        QElapsedTimer clock;
        clock.start();
        QList<double> hidden;
        EventWatch watch(bar, [&](QEvent* event) {
            // The thumb's state shows up as a dynamic property change on the bar, so this event
            // with isShown() false marks the moment of hiding. If the state were kept in another
            // way, no moment would be noted and the check of the pause would fail.
            if (event->type() == QEvent::DynamicPropertyChange && !scroll_thumbs::isShown(bar)) hidden << msOf(clock);
        });
        QVERIFY(!scroll_thumbs::isShown(bar));
        QVERIFY(!thumbDrawn());
        bar->setValue(bar->maximum() / 4);
        QVERIFY(scroll_thumbs::isShown(bar));
        QVERIFY(thumbDrawn());
        // Half the pause, so that the second change normally comes while the first one's pause is
        // still running.
        QTest::qWait(scroll_thumbs::kHideDelayMs / 2);
        // Still scrolling: the pause starts again, and the thumb goes a whole pause after this change, not
        // after the first.
        const double lastChange = msOf(clock);
        bar->setValue(bar->maximum() / 3);
        QVERIFY(scroll_thumbs::isShown(bar));
        QTRY_VERIFY_WITH_TIMEOUT(!scroll_thumbs::isShown(bar), 10000);
        QVERIFY(!thumbDrawn());
        // Takes the first hiding after the last change and passes over an earlier one, which a
        // slow machine may cause during the half pause. If there is none, -1 stays and makes the
        // difference negative, which fails the check.
        double wentAt = -1;
        for (const double at : hidden)
            if (at > lastChange && wentAt < 0) wentAt = at;
        QVERIFY2(wentAt - lastChange >= leastWait(scroll_thumbs::kHideDelayMs),
                 qPrintable(QStringLiteral("gone %1 ms after the last change").arg(wentAt - lastChange)));

        bar->setProperty("alwaysShown", true);
        // Taking the bar through unpolish and polish makes the style look at it again with the new
        // property. The thumb must then show without any scrolling.
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
        QVERIFY(scroll_thumbs::isShown(bar));
        QVERIFY(thumbDrawn());
    }

    void draggableDialogStartsCentredAndMoves() {
        // The expected start is not the plain middle, which would be ((1920 - 800) / 2, (1080 -
        // 610) / 2) = (560, 235), but lies 70 to the left of it and 110 above.
        QCOMPARE(DraggableDialog::centredPosition(QSize(1920, 1080), QSize(800, 610)), QPoint(490, 125));
        QWidget window;
        window.resize(1920, 1080);
        window.show();
        auto* child = new QWidget;
        auto* dd = new DraggableDialog(child, 800, 610, &window);
        dd->open();
        QCOMPARE(dd->position(), QPoint(490, 125));
        QCOMPARE(child->pos(), QPoint(490, 125));
        // The press lands inside the dialog, 10 right of and 15 below its corner at (490, 125).
        // The drag to (560, 100) moves by (+60, -40), which takes the corner to (550, 85).
        QTest::mousePress(dd, Qt::LeftButton, {}, QPoint(500, 140));
        // Built by hand so that it states the held left button: a move has no button of its own,
        // hence NoButton, while the pressed ones go in the next argument.
        QMouseEvent move(QEvent::MouseMove, QPointF(560, 100), dd->mapToGlobal(QPointF(560, 100)), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(dd, &move);
        QTest::mouseRelease(dd, Qt::LeftButton, {}, QPoint(560, 100));
        QCOMPARE(dd->position(), QPoint(550, 85));
        window.resize(1000, 800);
        QCOMPARE(dd->position(), QPoint(550, 85));  // a new window size does not move it
        QSignalSpy closed(dd, &DraggableDialog::finished);
        QTest::mouseClick(dd, Qt::LeftButton, {}, QPoint(5, 5));  // outside the dialog
        QCOMPARE(closed.size(), 1);
        // Opening again forgets the dragged position and centres the dialog anew, by the window's
        // present size of 1000 by 800.
        dd->open();
        QCOMPARE(dd->position(), DraggableDialog::centredPosition(QSize(1000, 800), QSize(800, 610)));
    }

    void measurableWidgetReportsEachNewSizeOnce() {
        // The list and the flag are declared outside the block because the callbacks write to them
        // until the host is destroyed, and they are read after that.
        QList<QSize> sizes;
        bool removed = false;
        auto* inner = new QWidget;
        inner->setMinimumSize(50, 20);
        {
            QWidget host;
            auto* layout = new QVBoxLayout(&host);
            auto* m = new MeasurableWidget(inner, [&](QSize s) { sizes << s; }, [&] { removed = true; });
            layout->addWidget(m);
            host.resize(200, 100);
            host.show();
            QTRY_COMPARE(sizes.size(), 1);
            QTest::qWait(50);
            // Asks for a repaint without a change of size; the waits on both sides give a mistaken
            // second report time to arrive.
            host.update();
            QTest::qWait(50);
            QCOMPARE(sizes.size(), 1);  // same size: no report
            host.resize(300, 100);
            QTRY_COMPARE(sizes.size(), 2);
            QVERIFY(sizes[1].width() > sizes[0].width());
        }
        // Leaving the block destroys the host and with it the measuring widget that the layout had
        // made its child, which is what must call the removal callback.
        QVERIFY(removed);
    }
};

// Supplies main(), which creates the application object and runs the slots. The .moc file has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRootView)
#include "test_root_view.moc"
