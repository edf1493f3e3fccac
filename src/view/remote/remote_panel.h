#pragma once
// The card of one remote: its icon, name and type, its storage usage (used, free, other) with a pie chart,
// and the buttons Edit, Delete and Open. The remote manager shows the full card; the explorer shows a compact
// one (no chart, Open alone) in a panel without tabs. A card asks the engine for the usage once, when it is
// first shown, and again only on reloadUsage().

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/remote_about.h"
#include "model/remote_item.h"

class QLabel;
class QVBoxLayout;

class RemotePanel : public QWidget {
    Q_OBJECT
public:
    // What Open and a deletion do to the explorer's panels; set at start-up (app_views). Each may be empty.
    struct Hooks {
        // Opens a tab for the remote in explorer panel `panel` and selects it; false when that panel does not
        // exist.
        std::function<bool(int panel, const QString& remoteName)> openRemoteInPanel;
        // Closes, in every explorer panel shown, the first tab that shows the remote.
        std::function<void(const QString& remoteName)> closeRemoteTabs;
    };
    static Hooks& hooks();

    struct Sizes {
        int baseFont = 14;
        double scale = 1;
        int unit = 4;
    };
    // The sizes that a card of width `w` takes.
    static Sizes sizesFor(int w);

    // What the usage area shows for a record: the rows (label key "used", "free" or "other", and the value,
    // a free value below 1 counted as 0) and the chart's slices (the same keys with their share in percent).
    struct UsageRow {
        QString series;
        qint64 bytes = 0;
    };
    static QList<UsageRow> usageRows(const RemoteAbout& about);
    static QList<QPair<QString, double>> chartSlices(const RemoteAbout& about);

    RemotePanel(RemoteItemRef remote, std::function<void()> onChanged, bool compact, int panelIndex,
                QWidget* parent = nullptr);

    const RemoteItemRef& remote() const { return remote_; }
    bool isCompact() const { return compact_; }
    // How often the usage was asked for (tests).
    int usageRequests() const { return usageRequests_; }
    // The usage of the last answer; none while it runs or after a failure.
    const std::optional<RemoteAbout>& usage() const { return usage_; }
    // Asks the engine for the usage again and draws it.
    void reloadUsage();

    void openRemote();
    void editRemote();
    // The alias check, then the confirmation; the deletion follows its Delete.
    void deleteRemote();
    // The aliases of the current remote list that point at this remote.
    QStringList aliasesOfThisRemote() const;
    QCoro::Task<bool> confirmedDelete();

signals:
    void usageShown();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchUsage();
    void showUsage(const std::optional<RemoteAbout>& about, const QString& failure);
    void applySizes();

    RemoteItemRef remote_;
    std::function<void()> onChanged_;
    bool compact_;
    int panelIndex_;
    bool asked_ = false;
    int usageRequests_ = 0;
    quint64 fetchNumber_ = 0;
    std::optional<RemoteAbout> usage_;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* type_ = nullptr;
    QWidget* usageArea_ = nullptr;
    QVBoxLayout* usageLayout_ = nullptr;
    QList<QWidget*> buttons_;
};
