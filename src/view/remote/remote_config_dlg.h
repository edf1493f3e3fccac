#pragma once
// The remote wizard: creates a remote on the selected engine, or changes the options of an existing one, in
// four pages: 1 Provider (the storage type, from the engine's provider list), 2 Options (every option of the
// provider, the advanced ones behind their switch), 3 Name, 4 Save (what is still missing, then the save).
// It sends nothing itself: the remote controller creates and changes the remote.

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

#include "model/provider_item.h"
#include "util/synology_discovery_service.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ProviderListModel;
class RemoteStepHeader;
class WaitOverlay;

struct RemoteConfigDialogOptions {
    // Absent: a new remote. Present: the remote to change (its name cannot be changed).
    std::optional<QString> editRemoteName{};
    // After a successful save, and after the end of a terminal set-up was confirmed.
    std::function<void()> onNewRemoteAdded{};
    // A network-storage device to prefill from, with the method chosen for it ("WebDAV", "SMB", "FTP", "SFTP").
    SynologyDeviceRef synologyDevice{};
    std::optional<QString> synologyConnectionMethod{};
};

class RemoteConfigDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::show;
    using Options = RemoteConfigDialogOptions;

    // Opens the wizard on `context` (a click outside closes it) and returns at once; the dialog is freed when
    // it closes.
    static RemoteConfigDialog* show(QWidget* context, const QString& title, Options options = {});

    RemoteConfigDialog(const QString& title, Options options, QWidget* parent = nullptr);

    // ---- the state
    int currentPage() const { return currentPage_; }
    const QList<ProviderItem>& shownProviders() const { return shownProviders_; }
    int selectedIndex() const { return selectedIndex_; }
    bool hasSelectedProvider() const { return !selectedProvider_.name.isEmpty(); }
    const ProviderItem& selectedProvider() const { return selectedProvider_; }
    ProviderItem& selectedProvider() { return selectedProvider_; }
    const QString& providerValue() const { return providerValue_; }
    const QString& enteredName() const { return enteredName_; }
    bool showAdvanced() const { return showAdvanced_; }
    bool readyToSave() const { return readyToSave_; }
    bool isLoading() const { return loading_; }
    bool isEditMode() const { return options_.editRemoteName.has_value(); }
    // Whether step 1 to 4 counts as complete.
    bool isStepComplete(int step) const;
    // The names of page 4's missing items in order ("Remote name", then the options).
    QStringList missingItems() const;

    // Whether an option with `filter` applies to the provider value: empty or absent applies to all,
    // "a,b" to those names, "!a,b" to all but those (names compared exactly).
    static bool shouldShowOption(const std::optional<QString>& filter, const QString& providerValue);
    // Whether an option's field is masked: password options and those whose names mark a secret.
    static bool isSecretOption(const Option& option);
    // The program and arguments that open a terminal with the engine's interactive configuration: the
    // engine executable by its full path, with its configuration file when one is known.
    static QStringList terminalCommand(const QString& executable, const QString& configPath);

    void filterSearchResults(const QString& text, bool exactMatch = false);
    void setSearchText(const QString& text);
    void onSelectedProvider(int row);
    void nextPage();
    void previousPage();
    void goToPage(int page);
    void setLoading(bool on);
    void setShowAdvanced(bool on);
    // Types into an option's field (as the user does) / picks one of its values from the drop-down.
    void setOptionValue(const QString& optionName, const QString& value);
    void setEnteredName(const QString& name);
    // The overlay's cross: asks the engine's authorisation server to give up and stops waiting.
    void cancelWait();
    // The field of an option on page 2, nullptr when the option has none (tests).
    QLineEdit* optionField(const QString& optionName) const;
    bool isOptionRowShown(const QString& optionName) const;

    // Ends when the edited remote's configuration was read (edit mode) and applied.
    QCoro::Task<void> loadEditedRemote();

signals:
    void saveEnded(bool succeeded);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildProviderPage();
    QWidget* buildOptionsPage();
    QWidget* buildNamePage();
    QWidget* buildSavePage();
    void rebuildOptionRows();
    void refresh();
    void refreshOptionRows();
    void refreshSavePage();
    void openValueSheet(int optionIndex, QWidget* anchor);
    QCoro::Task<void> save();
    void startTerminalSetup();
    void applyNetworkStoragePrefill();
    int requiredMissingCount() const;

    Options options_;
    int currentPage_ = 1;
    QList<ProviderItem> allProviders_;
    QList<ProviderItem> shownProviders_;
    int selectedIndex_ = -1;
    QString searchText_;
    ProviderItem selectedProvider_;
    bool showAdvanced_ = false;
    QString providerValue_;
    QString enteredName_;
    bool readyToSave_ = false;
    bool loading_ = false;
    bool saving_ = false;

    RemoteStepHeader* header_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* providerList_ = nullptr;
    ProviderListModel* providerModel_ = nullptr;
    QLabel* icloudNotice_ = nullptr;
    QWidget* optionRows_ = nullptr;
    QVBoxLayout* optionRowsLayout_ = nullptr;
    QPushButton* advancedToggle_ = nullptr;
    struct OptionRow {
        QWidget* row = nullptr;
        QLineEdit* field = nullptr;
        QLabel* error = nullptr;
    };
    QList<OptionRow> optionRowWidgets_;  // one per option of the selected provider, in its order
    QLineEdit* nameField_ = nullptr;
    QLabel* nameError_ = nullptr;
    QWidget* savePage_ = nullptr;
    QVBoxLayout* savePageLayout_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    WaitOverlay* overlay_ = nullptr;
};
