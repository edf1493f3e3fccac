#pragma once
// The network-storage dialog: the devices of the last scan in a table, a rescan, each device's web
// administration page ("DSM") and the choice of a connection method, handed back as the start of a new
// remote. Its texts are fixed English words in every language.

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <optional>

#include "util/synology_discovery_service.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

// What the user chose: the device, the connection method ("WebDAV", "SMB", "FTP" or "SFTP") and whether
// the scan at start is to be turned off.
struct SynologyNasChoice {
    SynologyDeviceRef device;
    QString connectionMethod;
    bool disableAutoDetection = false;
};

class SynologyNASDetectionDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QStringList kConnectionMethods{QStringLiteral("WebDAV"), QStringLiteral("SMB"),
                                                       QStringLiteral("FTP"), QStringLiteral("SFTP")};

    // Over `devices` (a copy of the list; the records are shared), the check box from the scan setting.
    SynologyNASDetectionDialog(QList<SynologyDeviceRef> devices, bool autoDetect, QWidget* parent = nullptr);

    std::optional<SynologyNasChoice> choice() const { return choice_; }
    // The rows shown: the devices, or the one placeholder row "No NAS found".
    const QList<SynologyDeviceRef>& rows() const { return rows_; }
    int selectedRow() const { return selectedRow_; }
    void selectRow(int row);
    void setConnectionMethod(const QString& method);
    // What "Open DSM" opens for a row: the URL, ":" and the port.
    QString dsmAddress(int row) const;
    bool isScanning() const { return scanning_; }
    // The rescan: empties the list and scans again, then shows what was found.
    QCoro::Task<void> _refreshDevices();

    // Opens a web address in the browser; false when the system cannot. Tests replace it.
    static std::function<bool(const QString&)>& openUrlHook();

private:
    void fillTable();
    void connectChosen();
    void openDsm(int row);
    void applyScanning(bool scanning);

    QList<SynologyDeviceRef> rows_;
    bool placeholder_ = false;
    int selectedRow_ = 0;
    QString connectionMethod_ = kConnectionMethods.first();
    bool disableAutoDetection_ = false;
    bool scanning_ = false;
    std::optional<SynologyNasChoice> choice_;

    QTableWidget* table_ = nullptr;
    QComboBox* method_ = nullptr;
    QPushButton* connect_ = nullptr;
    QCheckBox* disable_ = nullptr;
};

namespace synology_nas_dlg {
// Opens the dialog over the service's current list on `context`; not closed by a click outside. Nothing when
// closed with its close button.
QCoro::Task<std::optional<SynologyNasChoice>> showSynologyNASDialog(QWidget* context);
}  // namespace synology_nas_dlg
