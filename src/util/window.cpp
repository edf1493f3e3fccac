/*
 * Places, closes and starts the program's windows through the Links that install stores; the
 * routines read that shared state and do without what is empty. Restoring and saving meet in one
 * preference key built from the display areas, so each display arrangement has its own bounds.
 * Window number 0 is the main instance: it hides or minimises on close, while another number
 * reports to it and ends its process.
 */
#include "util/window.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

#include "base/task.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "util/comm_client.h"
#include "util/comm_server.h"
#include "util/common.h"
#include "util/dprint.h"

QString WindowPositionAndSize::toString() const {
    return QStringLiteral("WindowPositionAndSize(position: Offset(%1, %2), size: Size(%3, %4))")
        .arg(window::formatNumber(position.x()), window::formatNumber(position.y()),
             window::formatNumber(size.width()), window::formatNumber(size.height()));
}

namespace window {
namespace {
const QString kTrayWarnedKey = QStringLiteral("tray_already_warned");
const QString kClientWindowFlag = QStringLiteral("--client-window-standalone");

// A static inside a function is built at its first use, so install works whatever order the static
// objects of the program are set up in.
Links& state() {
    static Links l;
    return l;
}

void exitProcess(int code) {
    if (state().exitApp) {
        state().exitApp(code);
    } else {
        common::exitApp(code);
    }
}

bool trayAvailable() { return !state().isTrayAvailable || state().isTrayAvailable(); }

// Places the window with `options`, then runs the final step: position, then shown and focused, or, started
// minimised, hidden where the tray can bring it back (the main instance's tray is set up for it). Without a
// tray only the taskbar brings a window back: the main window waits there minimised, and a further window,
// which is left out of the taskbar, is shown.
void placeWindow(WindowManager& wm, const WindowOptions& options, std::optional<QPointF> position,
                 bool startMinimized) {
    wm.prepare(options);
    if (position) wm.setPosition(*position);
    if (!startMinimized || (!trayAvailable() && options.skipTaskbar)) {
        wm.show();
        wm.focus();
    } else if (!trayAvailable()) {
        wm.minimize();
    } else {
        wm.hide();
        if (Global::windowId() == 0 && state().setupTray) state().setupTray();
    }
}
}  // namespace

void install(Links links) { state() = std::move(links); }
const Links& links() { return state(); }

QString formatNumber(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Exponent forms hold an "e", and "inf" and "nan" an "n"; these get no ".0", which would make
    // them unreadable as numbers.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

QString displayConfigurationIdOf(const QList<std::optional<QRectF>>& displays) {
    QString key = QStringLiteral("display-config");
    // The list order counts: the same displays in another order give another key. One display of
    // 1920 by 1080 at the origin gives "display-config-0.0-0.0-1920.0-1080.0".
    for (const auto& area : displays) {
        if (!area) continue;
        key += QLatin1Char('-') + formatNumber(area->x()) + QLatin1Char('-') + formatNumber(area->y()) +
               QLatin1Char('-') + formatNumber(area->width()) + QLatin1Char('-') + formatNumber(area->height());
    }
    return key;
}

QString formatBounds(const QRectF& b) {
    return formatNumber(b.x()) + QLatin1Char('-') + formatNumber(b.y()) + QLatin1Char('-') +
           formatNumber(b.width()) + QLatin1Char('-') + formatNumber(b.height());
}

std::optional<WindowPositionAndSize> parseBounds(const QString& text) {
    // A minus is both separator and sign, and each group takes at most one directly before its
    // digits: "-8.0--8.0-1280.0-800.0" reads as -8, -8, 1280 and 800. Exponent forms do not match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(-?\d+(?:\.\d+)?)-(-?\d+(?:\.\d+)?)-(-?\d+(?:\.\d+)?)-(-?\d+(?:\.\d+)?)$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    return WindowPositionAndSize{QPointF(v[0], v[1]), QSizeF(v[2], v[3])};
}

QCoro::Task<QString> displayConfigurationId() {
    WindowManager* wm = state().windowManager;
    co_return displayConfigurationIdOf(wm ? wm->displays() : QList<std::optional<QRectF>>{});
}

QCoro::Task<bool> restoreWindowPositionAndSizeFromPrefs() {
    WindowManager* wm = state().windowManager;
    PreferenceStore* prefs = state().preferences;
    if (!wm) co_return false;
    const QString key = co_await displayConfigurationId();
    const auto stored = prefs ? prefs->getString(key) : std::nullopt;
    const bool startMinimized = prefs && prefs->getBool(QStringLiteral("kelvo.startMinimized")).value_or(false);
    const bool isMain = Global::windowId() == 0;

    WindowOptions options;
    options.skipTaskbar = !isMain;
    // A stored text that does not parse is treated like a missing one: the window is placed
    // without bounds and the answer is false.
    if (const auto bounds = stored ? parseBounds(*stored) : std::nullopt) {
        dprint::appLogDebug(QStringLiteral("Restoring window: %1").arg(bounds->toString()));
        options.size = bounds->size;
        options.minimumSize = QSizeF(800, 600);
        placeWindow(*wm, options, bounds->position, startMinimized);
        co_return true;
    }
    options.center = isMain;
    placeWindow(*wm, options, std::nullopt, startMinimized);
    co_return false;
}

QCoro::Task<void> saveWindowPositionAndSizeToPrefs() {
    WindowManager* wm = state().windowManager;
    PreferenceStore* prefs = state().preferences;
    if (!wm || !prefs) co_return;
    QRectF b = wm->bounds();
    // A window of 900 by 700 is stored as 1024.0 by 768.0. Restoring sets a minimum of 800 by 600,
    // so the user can still make it smaller than its stored size.
    b.setWidth(std::max(b.width(), kMinStoredWidth));
    b.setHeight(std::max(b.height(), kMinStoredHeight));
    const QString key = co_await displayConfigurationId();
    prefs->setString(key, formatBounds(b));
}

QCoro::Task<bool> isLastWindow() {
    // A further window cannot count the others itself and asks the main instance; an answer other
    // than "1" means that it is not the last. The main instance looks at its connected clients
    // instead, and without a server it counts as the last.
    if (Global::windowId() != 0) {
        CommClient* client = state().commClient;
        if (!client) co_return false;
        try {
            const QString answer = co_await client->sendMessageAndReceiveResponse();
            co_return answer == QLatin1String("1");
        } catch (const std::exception& e) {
            // Without the main instance the count is unknown: the window closes without the notice.
            dprint::appLogWarning(QStringLiteral("Visible window count unknown: %1").arg(QString::fromUtf8(e.what())));
            co_return false;
        }
    }
    CommServer* server = state().commServer;
    co_return !server || server->getClients().isEmpty();
}

QCoro::Task<bool> trayNotice() {
    PreferenceStore* prefs = state().preferences;
    if (prefs && prefs->getBool(kTrayWarnedKey).value_or(false)) co_return true;
    // This return leaves the flag unset, so the notice can still come in a later run on a desktop
    // with a tray.
    if (!trayAvailable()) co_return true;
    if (co_await isLastWindow()) {
        if (state().showBackgroundNotice) co_await state().showBackgroundNotice();
        // Set only after the notice has completed; if showing it throws, the flag stays unset and
        // the notice comes again.
        if (prefs) prefs->setBool(kTrayWarnedKey, true);
    }
    co_return true;
}

QCoro::Task<void> closeWindow() {
    const bool isMain = Global::windowId() == 0;
    if (state().logUsageEvent)
        state().logUsageEvent(QStringLiteral("on_close_window"), Json{{"isMainWindow", isMain}, {"forceDestroy", false}});
    WindowManager* wm = state().windowManager;
    if (!isMain) {
        if (CommClient* client = state().commClient)
            client->sendMessage(QStringLiteral("child_closing:%1").arg(Global::windowId()));
        if (wm) wm->destroy();
        exitProcess(0);
        // The exitApp hook may return, as one that only records the call does; without this return
        // a further window would go on into the tray steps below.
        co_return;
    }
    if (!trayAvailable()) {
        if (wm) wm->minimize();
        co_return;
    }
    // The icon is set up before the window hides, so that there is a way back once it is gone.
    if (state().setupTray) state().setupTray();
    if (wm) wm->hide();
}

QCoro::Task<void> createClientWindow() {
    const int number = Global::takeNextClientWindowId();
    // Only a main instance whose server listens can name its own port. In other cases the port
    // held in Global is passed on, so a window started from a further window gets that one.
    const int port = Global::windowId() == 0 && state().commServer && state().commServer->isListening()
                         ? state().commServer->port()
                         : Global::serverPort();
    const QStringList arguments{kClientWindowFlag, QString::number(number), QString::number(port), kKeyInEnvironment};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kInstanceKeyVariable, Global::commClientAuthKey());
    const QString program = QCoreApplication::applicationFilePath();
    std::optional<QString> error;
    if (state().startProcess) {
        error = state().startProcess(program, arguments, environment);
    } else {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        if (!process.startDetached()) error = process.errorString();
    }
    // A failed start is only logged: the caller gets no error, and the number taken above is not
    // given back.
    if (error) dprint::appLogError(QStringLiteral("Error launching window (%1): %2").arg(kClientWindowFlag, *error));
    co_return;
}

void showMainWindow() {
    WindowManager* wm = state().windowManager;
    if (!wm) return;
    if (wm->isMinimized()) wm->restore();
    wm->show();
    wm->focus();
}

void showAllWindow() {
    if (CommServer* server = state().commServer) server->broadcastMessage(QStringLiteral("show_window"));
    showMainWindow();
}

QCoro::Task<void> closeAppAndKillRclone(bool kill) {
    // The engine's stop is awaited before the process ends, because the exit would cut it off
    // half-way.
    if (kill && state().killEngine) co_await state().killEngine();
    if (WindowManager* wm = state().windowManager) wm->destroy();
    exitProcess(0);
}

}  // namespace window
