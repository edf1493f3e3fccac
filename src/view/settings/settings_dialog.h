#pragma once
// The settings dialog: four tabs (General, Interfaces & Notifications, Embedded Rclone, Network & Misc), each
// change stored at once, no Save or Cancel. Only the selected tab's view exists. Leaving the engine tab while
// the stored engine settings differ from those the engine runs with asks whether to restart the engine now,
// discard the changes or go back. The General tab ends with "Restore Default Settings".

#include <QDialog>
#include <QPointer>

class QTabBar;
class QVBoxLayout;
class QWidget;

namespace settings_pages {
class EmbeddedRclone;
class SettingsCategory;
}  // namespace settings_pages

// The General tab: the general category, free space, then the restore-defaults block.
class SettingsGeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGeneralTab(QWidget* parent = nullptr);
    // The restore-defaults block: its button asks, then restores the defaults and restarts the engine.
    static QWidget* resetSettingsButton(QWidget* context);
    // What the button does once the user agreed: the defaults are restored and the engine restarted.
    static void restoreDefaults();
};

class SettingsInterfaceTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsInterfaceTab(QWidget* parent = nullptr);
};

class SettingsEmbeddedRcloneTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsEmbeddedRcloneTab(QWidget* parent = nullptr);
    settings_pages::EmbeddedRclone* category() const { return category_; }

private:
    settings_pages::EmbeddedRclone* category_;
};

class SettingsNetworkMiscTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsNetworkMiscTab(QWidget* parent = nullptr);
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kEngineTab = 2;

    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    int currentTab() const { return current_; }
    QTabBar* tabBar() const { return tabs_; }
    QWidget* tabView() const { return view_; }
    // Selects a tab; `byUser` is a switch the user started (the leave question is asked only then).
    void selectTab(int index, bool byUser);

signals:
    // A tab's view was built.
    void tabShown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onTabChanged(int index);
    void askAboutEngineChanges();
    void showTab(int index);
    void retitle();

    QTabBar* tabs_;
    QVBoxLayout* viewBox_;
    QPointer<QWidget> view_;
    int current_ = 0;
    bool switching_ = false;
};

namespace settings_dialog {
// The entry point of the menu bar's "General settings": opens the settings dialog over `context`'s window (a
// click beside it or Escape closes it) and returns at once with the dialog, which is deleted once closed.
SettingsDialog* openSettingsDialog(QWidget* context);
}  // namespace settings_dialog
