#pragma once
// The category views of the settings dialog: General and Interface (general and interface settings),
// EmbeddedRclone (the engine settings with the restart bar), Network and Etc (buttons that open other
// screens). Each row hands its change to one update routine of the settings controller, which stores it at
// once; every view follows the settings (a change made anywhere shows) and the interface language.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "controller/engine_flags.h"
#include "controller/provider/settings_state.h"

class CheckboxListTile;
class DropdownFormField;
class LocationRow;
class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsController;
class TextInputRow;

namespace settings_pages {

// A view over the settings: builds its rows, shows every stored change, and builds anew in another language.
class SettingsCategory : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCategory(QWidget* parent = nullptr);
    SettingsController* controller() const { return controller_; }
    // Hands on every typed text still waiting.
    virtual void flushPending() {}

protected:
    // Builds the rows into `layout` (called at creation and after a language switch).
    virtual void build(QVBoxLayout* layout) = 0;
    // Shows `state` in the rows built.
    virtual void refresh(const SettingsState& state) = 0;
    // The first build; derived views call it at the end of their constructor.
    void buildNow();

private:
    void rebuild();
    SettingsController* controller_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

class General : public SettingsCategory {
    Q_OBJECT
public:
    explicit General(QWidget* parent = nullptr);
    // What the launch-at-login row also does with the operating system's entry (enable when true). By default
    // the platform's launch at login for this executable; tests replace it.
    static std::function<void(bool)>& launchAtLoginSwitch();

protected:
    void build(QVBoxLayout* layout) override;
    void refresh(const SettingsState& state) override;

private:
    DropdownFormField* language_ = nullptr;
    CheckboxListTile* launchAtLogin_ = nullptr;
    CheckboxListTile* startMinimized_ = nullptr;
    CheckboxListTile* autoDetect_ = nullptr;
};

class Interface : public SettingsCategory {
    Q_OBJECT
public:
    struct ThemeColorEntry {
        QString label;
        quint32 argb;
    };
    explicit Interface(QWidget* parent = nullptr);
    // Cyan, Blue, Green, Yellow, Red, Purple, Orange.
    static const QList<ThemeColorEntry>& themeColors();
    // The label shown for a stored colour: the first entry of that colour, "Blue" for any other value.
    static QString themeColorLabel(quint32 argb);

protected:
    void build(QVBoxLayout* layout) override;
    void refresh(const SettingsState& state) override;

private:
    CheckboxListTile* darkMode_ = nullptr;
    DropdownFormField* themeColor_ = nullptr;
    CheckboxListTile* confirmDragAndDrop_ = nullptr;
    QCheckBox* download_ = nullptr;
    QCheckBox* upload_ = nullptr;
    QCheckBox* sync_ = nullptr;
    CheckboxListTile* showJobStateLog_ = nullptr;
    CheckboxListTile* showComparisonCompleted_ = nullptr;
    CheckboxListTile* confirmDeleteFilesCompare_ = nullptr;
    CheckboxListTile* showSyncCompletion_ = nullptr;
    CheckboxListTile* showNetworkErrorDialog_ = nullptr;
};

class EmbeddedRclone : public SettingsCategory {
    Q_OBJECT
public:
    explicit EmbeddedRclone(QWidget* parent = nullptr);
    ~EmbeddedRclone() override;
    void flushPending() override;
    bool restartRequired() const { return restartRequired_; }
    // The restart button: asks, then restarts with the stored settings; true when the engine was restarted.
    QCoro::Task<bool> onRestartPressed();

    LocationRow* rcloneLocationRow() const { return rcloneLocation_; }
    LocationRow* rcloneConfigLocationRow() const { return rcloneConfigLocation_; }
    LocationRow* defaultDownloadFolderRow() const { return defaultDownloadFolder_; }
    LocationRow* defaultUploadFolderRow() const { return defaultUploadFolder_; }
    TextInputRow* globalFlagsRow() const { return globalFlags_; }
    TextInputRow* configPasswordRow() const { return configPassword_; }
    LocationRow* logFolderRow() const { return logFolder_; }
    LocationRow* logFileRow() const { return logFile_; }
    DropdownFormField* logLevelField() const { return logLevel_; }
    CheckboxListTile* logEnabledTile() const { return logEnabled_; }
    CheckboxListTile* killWithAppTile() const { return killWithApp_; }

protected:
    void build(QVBoxLayout* layout) override;
    void refresh(const SettingsState& state) override;

private:
    void setGlobalFlags(const QString& flags);
    // Shows why the flags cannot be stored, or which of them the engine does not know, or clears the message;
    // true when they can be stored.
    bool acceptGlobalFlags(const QString& flags, const engine_flags::Table& engineFlags);
    static QCoro::Task<void> storeGlobalFlagsOnceChecked(QPointer<EmbeddedRclone> page,
                                                         QPointer<SettingsController> settings, QString flags,
                                                         QString executable, int generation);
    QList<LocationRow*> locationRows() const;
    bool restartRequired_ = false;
    QLabel* warning_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    CheckboxListTile* killWithApp_ = nullptr;
    LocationRow* rcloneLocation_ = nullptr;
    LocationRow* rcloneConfigLocation_ = nullptr;
    LocationRow* defaultDownloadFolder_ = nullptr;
    LocationRow* defaultUploadFolder_ = nullptr;
    TextInputRow* globalFlags_ = nullptr;
    TextInputRow* configPassword_ = nullptr;
    CheckboxListTile* logEnabled_ = nullptr;
    LocationRow* logFolder_ = nullptr;
    LocationRow* logFile_ = nullptr;
    DropdownFormField* logLevel_ = nullptr;
};

class Network : public SettingsCategory {
    Q_OBJECT
public:
    explicit Network(QWidget* parent = nullptr);
    // "show_proxy_settings_dlg" and the feature-coming-soon notice.
    void openProxySettings();
    // Opens the connection manager on a context; start-up sets it. Unset: the button does nothing.
    static std::function<void(QWidget*)>& connectionManagerOpener();

protected:
    void build(QVBoxLayout* layout) override;
    void refresh(const SettingsState&) override {}
};

class Etc : public SettingsCategory {
    Q_OBJECT
public:
    explicit Etc(QWidget* parent = nullptr);

protected:
    void build(QVBoxLayout* layout) override;
    void refresh(const SettingsState&) override {}
};

// A scroll area over `items` in a column `spacing` apart, above a stretch; the dialog's surface shows through.
QScrollArea* scrolledColumn(const QList<QWidget*>& items, int spacing);

}  // namespace settings_pages
