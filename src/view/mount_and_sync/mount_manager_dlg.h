#pragma once
// The mount manager: the saved mounts of the selected connection with their statuses (brought up to date with
// the engine at every load), and their actions: mount, unmount, edit, open, delete, new mount, unmount all,
// refresh.

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include "db/mount.h"

class QVBoxLayout;
class StateScope;

class MountManagerDlg : public QDialog {
    Q_OBJECT
public:
    // Opens the manager on `context` (a click outside closes it) and returns at once.
    static void show(QWidget* context);

    explicit MountManagerDlg(StateScope* scope, QWidget* parent = nullptr);

    const QList<Mount>& mounts() const { return _mounts; }
    bool isLoading() const { return _isLoading; }

    QCoro::Task<void> loadConfiguredMounts();
    QCoro::Task<void> _handleMountSavedConfig(Mount mount);
    QCoro::Task<void> _handleUnmountSavedConfig(Mount mount);
    QCoro::Task<void> _handleEditSavedConfig(Mount mount);
    QCoro::Task<void> _handleDeleteSavedConfig(Mount mount);
    QCoro::Task<void> _openMountPath(Mount mount);
    QCoro::Task<void> handleNewMount();
    QCoro::Task<void> unmountAll();

    // The main line of a row: "remote:path -> mount point".
    static QString mainLine(const Mount& mount);

signals:
    // A load has ended (tests).
    void listLoaded();

private:
    void rebuildList();
    QWidget* _buildMountListItem(const Mount& mount, int index);
    void alert(const QString& title, const QString& message);
    void reload();

    StateScope* scope_;
    QList<Mount> _mounts;
    bool _isLoading = true;
    QVBoxLayout* list_ = nullptr;
};
