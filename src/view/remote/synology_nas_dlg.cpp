/*
 * Shows the devices of a network scan in a table and returns the one the user connects to. The
 * constructor and a rescan both set rows_ and call fillTable(), which builds the row widgets and
 * selects the first row. Port edits are written to the device object itself, so the DSM link and
 * the final choice both see them. connectChosen() stores the choice and accepts;
 * showSynologyNASDialog() picks it up as the dialog finishes and returns nothing when it was
 * closed in another way.
 */
#include "view/remote/synology_nas_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "base/task.h"
#include "controller/provider/settings_controller.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"
#include "view/components/app_icon.h"
#include "view/components/custom_buttons.h"
#include "view/components/dialog_frame.h"
#include "view/components/font_util.h"
#include "view/components/snack_bar.h"

namespace {
// The order has to match the header labels set in the constructor; kColumns is the number of
// columns.
enum Column { kSelect, kName, kIp, kMac, kPort, kLink, kColumns };

// The object name is more than a label: applyScanning() finds the rescan button by it.
QToolButton* glyphButton(const QString& glyph, const QString& tip, const char* objectName) {
    auto* b = new QToolButton;
    b->setText(glyph);
    b->setToolTip(tip);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAutoRaise(true);
    b->setFont(font_util::textFont(14));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
}  // namespace

// Returns a reference, so the way an address is opened can be replaced; by default the desktop
// opens it. False means that it could not be opened, which openDsm() reports.
std::function<bool(const QString&)>& SynologyNASDetectionDialog::openUrlHook() {
    static std::function<bool(const QString&)> hook = [](const QString& url) {
        return QDesktopServices::openUrl(QUrl(url));
    };
    return hook;
}

// The check box is worded as a disabling, so the setting is kept inverted: autoDetect true leaves
// the box clear.
SynologyNASDetectionDialog::SynologyNASDetectionDialog(QList<SynologyDeviceRef> devices, bool autoDetect,
                                                       QWidget* parent)
    : QDialog(parent), disableAutoDetection_(!autoDetect) {
    setObjectName(QStringLiteral("synologyNasDialog"));
    dialog_frame::makeFrameless(this);
    rows_ = std::move(devices);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(14);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(app_icon::pixmap(30));
    head->addWidget(icon);
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    auto* title = new QLabel(l.nasDetectedTitle());
    title->setFont(font_util::textFont(18, QFont::Medium));
    head->addWidget(title, 1);
    auto* rescan = glyphButton(QStringLiteral("⟳"), l.nasRescan(), "rescanButton");
    connect(rescan, &QToolButton::clicked, this, [this] { task::startDetached(_refreshDevices(), "NAS rescan"); });
    head->addWidget(rescan);
    auto* close = glyphButton(QStringLiteral("✕"), QString(), "closeButton");
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    layout->addLayout(head);

    auto* intro = new QLabel(l.nasIntro());
    auto* unverified = new QLabel(l.nasUnverified());
    unverified->setObjectName(QStringLiteral("unverifiedNote"));
    unverified->setWordWrap(true);
    unverified->setFont(font_util::textFont(9));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addWidget(unverified);

    table_ = new QTableWidget(0, kColumns);
    table_->setObjectName(QStringLiteral("deviceTable"));
    table_->setHorizontalHeaderLabels({l.select(), l.name(), l.nasIpAddress(), l.nasMacAddress(), l.nasDsmPort(),
                                       l.nasDsmLink()});
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setMinimumHeight(160);
    layout->addWidget(table_, 1);

    auto* methodRow = new QHBoxLayout;
    methodRow->addWidget(new QLabel(l.nasConnectionMethod() + QLatin1Char(':')));
    method_ = new QComboBox;
    method_->setObjectName(QStringLiteral("connectionMethod"));
    method_->addItems(kConnectionMethods);
    // Connected after the items are added, so the first method's automatic selection does not
    // reach connectionMethod_; its initial value has to agree with that first item.
    connect(method_, &QComboBox::currentTextChanged, this, [this](const QString& m) { connectionMethod_ = m; });
    methodRow->addWidget(method_);
    methodRow->addStretch(1);
    connect_ = new CustomFilledButton(l.nasConnectWithTidewell(), [this] { connectChosen(); });
    connect_->setObjectName(QStringLiteral("connectButton"));
    methodRow->addWidget(connect_);
    layout->addLayout(methodRow);

    disable_ = new QCheckBox(l.nasDisableAutoDetection());
    disable_->setObjectName(QStringLiteral("disableAutoDetection"));
    disable_->setChecked(disableAutoDetection_);
    connect(disable_, &QCheckBox::toggled, this, [this](bool on) { disableAutoDetection_ = on; });
    layout->addWidget(disable_);

    // Must follow the creation of the table and the connect button, since selecting the first row
    // switches that button.
    fillTable();
    resize(760, 440);
}

// An empty list is replaced by one row that says nothing was found. rows_ then holds an entry that
// is no device, and placeholder_ tells the two cases apart.
void SynologyNASDetectionDialog::fillTable() {
    placeholder_ = rows_.isEmpty();
    if (placeholder_) {
        auto none = std::make_shared<SynologyDevice>();
        none->name = AppLocalizations::of(nullptr).nasNoneFound();
        none->ipAddress = QStringLiteral("N/A");
        none->macAddress = QStringLiteral("N/A");
        rows_ = {none};
    }
    table_->setRowCount(int(rows_.size()));
    for (int r = 0; r < rows_.size(); ++r) {
        const SynologyDeviceRef& d = rows_[r];
        auto* radio = new QRadioButton;
        radio->setObjectName(QStringLiteral("selectRow%1").arg(r));
        // Each radio button sits alone in its cell, so Qt's exclusion among siblings could not
        // work across rows; selectRow() does it instead. A click on the selected one unchecks it
        // first, and selectRow() checks it again.
        radio->setAutoExclusive(false);
        connect(radio, &QRadioButton::clicked, this, [this, r] { selectRow(r); });
        auto* cell = new QWidget;
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->addWidget(radio, 0, Qt::AlignCenter);
        table_->setCellWidget(r, kSelect, cell);
        table_->setItem(r, kName, new QTableWidgetItem(d->name));
        table_->setItem(r, kIp, new QTableWidgetItem(d->ipAddress));
        table_->setItem(r, kMac, new QTableWidgetItem(d->macAddress));
        auto* port = new QLineEdit(QString::number(d->port));
        port->setObjectName(QStringLiteral("portField%1").arg(r));
        // The lambda holds its own reference to the device. Text that is no number puts the last
        // good port back: with 50 in the field, typing "50x" restores 50, and clearing a field
        // that holds 5 brings the 5 back. setText() does not emit textEdited, so this does not
        // call itself.
        connect(port, &QLineEdit::textEdited, this, [d, port](const QString& text) {
            bool ok = false;
            const int value = text.toInt(&ok);
            if (ok) d->port = value;
            else port->setText(QString::number(d->port));
        });
        table_->setCellWidget(r, kPort, port);
        // The href merely makes the text clickable; the address is built from the row on the
        // click, so it has the port as edited by then. The translated text is escaped because the
        // label reads it as HTML.
        auto* link = new QLabel(QStringLiteral("<a href=\"dsm\">%1</a>").arg(AppLocalizations::of(nullptr).nasOpenDsm().toHtmlEscaped()));
        link->setObjectName(QStringLiteral("openDsm%1").arg(r));
        link->setAlignment(Qt::AlignCenter);
        connect(link, &QLabel::linkActivated, this, [this, r] { openDsm(r); });
        table_->setCellWidget(r, kLink, link);
    }
    selectRow(0);
}

// Checks the row's button and clears the others. The buttons report clicks, not changes of state,
// so setChecked() does not lead back here.
void SynologyNASDetectionDialog::selectRow(int row) {
    selectedRow_ = row;
    for (int r = 0; r < table_->rowCount(); ++r)
        if (auto* radio = table_->findChild<QRadioButton*>(QStringLiteral("selectRow%1").arg(r))) radio->setChecked(r == row);
    // The placeholder row is no device: nothing to connect to.
    connect_->setEnabled(!placeholder_ && row >= 0 && row < rows_.size());
}

// Goes through the combo box, whose change signal updates connectionMethod_; a text that is not in
// the list changes nothing.
void SynologyNASDetectionDialog::setConnectionMethod(const QString& method) { method_->setCurrentText(method); }

// Joins the device's url and its current port, so a port edited to 5005 ends the address in
// ":5005". A row out of range gives an empty string.
QString SynologyNASDetectionDialog::dsmAddress(int row) const {
    const SynologyDeviceRef& d = rows_.value(row);
    return d ? d->url + QLatin1Char(':') + QString::number(d->port) : QString();
}

// A missing device, an empty url and a failed opening end in the same message; the tests run in
// this order, so the hook is not called without a url.
void SynologyNASDetectionDialog::openDsm(int row) {
    const SynologyDeviceRef d = rows_.value(row);
    if (!d || d->url.isEmpty() || !openUrlHook()(dsmAddress(row)))
        snack_bar::show(this, AppLocalizations::of(nullptr).nasCouldNotLaunch(d ? d->url : QString()));
}

// Repeats the button's condition for calls that do not come from the button. The choice is stored
// before accept(), because that emits finished(), at which the choice is read.
void SynologyNASDetectionDialog::connectChosen() {
    if (placeholder_ || selectedRow_ < 0 || selectedRow_ >= rows_.size()) return;
    choice_ = SynologyNasChoice{rows_[selectedRow_], connectionMethod_, disableAutoDetection_};
    accept();
}

void SynologyNASDetectionDialog::applyScanning(bool scanning) {
    scanning_ = scanning;
    if (auto* rescan = findChild<QToolButton*>(QStringLiteral("rescanButton"))) rescan->setEnabled(!scanning);
}

// The old rows stay visible while the scan runs. Afterwards the dialog may be gone, so it is
// tested before rows_ is touched; the new table starts again with its first row selected.
QCoro::Task<void> SynologyNASDetectionDialog::_refreshDevices() {
    QPointer<SynologyNASDetectionDialog> self(this);
    applyScanning(true);
    SynologyDiscoveryService& service = SynologyDiscoveryService::instance();
    service.clearDiscoveredDevices();
    co_await service.startDiscovery();
    if (!self) co_return;
    rows_ = service.discoveredDevices();
    fillTable();
    applyScanning(false);
}

namespace synology_nas_dlg {
QCoro::Task<std::optional<SynologyNasChoice>> showSynologyNASDialog(QWidget* context) {
    const SettingsController* settings = SettingsController::instanceIfMade();
    // Without a settings controller, auto-detection counts as switched on.
    const bool autoDetect = settings ? settings->state().autoDetectSynologyNAS : true;
    auto* dialog = new SynologyNASDetectionDialog(SynologyDiscoveryService::instance().discoveredDevices(), autoDetect);
    QWidget* window = context ? context->window() : nullptr;
    // Four fifths of the window's width, at most 900: a window of 1000 gives 800, one of 1200
    // gives 900. The height stays as the constructor set it.
    if (window) dialog->resize(std::min(900, int(window->width() * 0.8)), dialog->height());
    QPointer<SynologyNASDetectionDialog> guard(dialog);
    // Stays empty unless Connect was used. The handler below writes to it by reference, which
    // holds because this coroutine keeps its frame while it waits for the dialog.
    std::optional<SynologyNasChoice> result;
    // The choice is read before the dialog is freed after it closed.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, &result] { result = dialog->choice(); });
    co_await dlg_util::present(dialog, context, false);
    co_return result;
}
}  // namespace synology_nas_dlg
