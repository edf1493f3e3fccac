#pragma once
// The root view with its main page, shown, for the tests of the widget areas (only they link the widget
// library, so this header stays header-only).

#include <QDialog>
#include <QSize>
#include <QStandardPaths>
#include <functional>
#include <memory>

#include "app_views.h"
#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/provider/settings_controller.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "tidewell.h"
#include "util/window.h"
#include "view/main_page/main_page.h"

namespace test_support {

struct MainPageFixture {
    // Over a memory store of its own that starts with `preferences`, without the screens' hooks, at 1280 x 800.
    // `before` runs once the store is in the scope, before the root view is made.
    explicit MainPageFixture(Json preferences = Json::object(), std::function<void(MainPageFixture&)> before = {})
        : prefs(std::move(preferences)) {
        open(&prefs, false, QSize(1280, 800), before);
    }

    // The test process as a fresh start finds it: the version "1.2.3" and the test folders (for initTestCase).
    static void prepareProcess() {
        QStandardPaths::setTestModeEnabled(true);
        Global::setVersion(QStringLiteral("1.2.3"));
    }
    // Forgets what a case before left in the process: the wiring, the main page's hooks, the window routines and
    // the window id (for init).
    static void resetProcessState() {
        app_wiring::resetForTests();
        MainPage::hooks() = {};
        window::install({});
        Global::setWindowId(0);
    }

    // The shown dialog of this object name in the root view, or null.
    QDialog* visibleDialog(const QString& name) const {
        for (QDialog* d : root->findChildren<QDialog*>(name))
            if (d->isVisible()) return d;
        return nullptr;
    }

    MemoryPreferenceStore prefs;  // the store of the first constructor
    StateScope scope;
    std::unique_ptr<Tidewell> root;
    MainPage* page = nullptr;

protected:
    MainPageFixture(PreferenceStore* store, bool wired, QSize size) { open(store, wired, size, {}); }

private:
    void open(PreferenceStore* store, bool wired, QSize size, const std::function<void(MainPageFixture&)>& before) {
        scope.overrideWithValue(sharedPreferencesProvider, store);
        if (before) before(*this);
        if (wired) app_views::wireViews(&scope);
        root = std::make_unique<Tidewell>(&scope);
        page = new MainPage(&scope);
        root->setMainPage(page);
        root->resize(size);
        root->show();
    }
};

// The main page as start-up makes it, every screen hook set, over the test's `store`, at 1400 x 900 (room for
// both explorer panels).
struct WiredMainPage : MainPageFixture {
    explicit WiredMainPage(PreferenceStore* store) : MainPageFixture(store, true, QSize(1400, 900)) {}
};

}  // namespace test_support
