#pragma once
// The remote manager: every remote of the selected engine as a card with its usage chart, in a grid of three
// columns, then the tile that creates a remote; the title row offers the devices of the last network-storage
// scan, a reload and closing. The grid follows the remote list.

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

class QGridLayout;
class QPushButton;
class RemotePanel;

class RemoteManagerDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::show;
    // Opens the manager on `context` (a click outside closes it) and returns at once.
    static RemoteManagerDialog* show(QWidget* context);

    explicit RemoteManagerDialog(QWidget* parent = nullptr);

    QList<RemotePanel*> cards() const { return cards_; }
    // The refresh button: reloads the remote list and waits for it.
    QCoro::Task<void> refresh();
    // The "Detected Synology NAS" button: the network-storage dialog, then the wizard for the chosen device.
    QCoro::Task<void> addDetectedNas();
    void openNewRemote();

private:
    void rebuildGrid();
    void updateNasButton();

    QGridLayout* grid_ = nullptr;
    QWidget* gridHost_ = nullptr;
    QPushButton* nasButton_ = nullptr;
    QList<RemotePanel*> cards_;
};

namespace remote_views {
// The network-storage dialog over the last scan's devices on `context`; with a choice, stores the
// auto-detection setting and opens the remote wizard for the device. `onAdded` follows a saved remote.
QCoro::Task<void> offerNetworkStorage(QWidget* context, std::function<void()> onAdded = {});
}  // namespace remote_views
