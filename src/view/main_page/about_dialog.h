#pragma once
// The About dialog: the application's version and rights notice, and the notices of the engine (rclone,
// MIT License) and of the user-interface toolkit (Qt), each in a dialog of its own on top of the main view.
// A click outside a view closes only that view.

#include <QString>

class QDialog;
class QWidget;

class TidewellAboutDialog {
public:
    // The name of the toolkit wherever it stands in a label, a notice header or a usage event.
    static QString toolkitName() { return QStringLiteral("Qt"); }
    static QString eulaAddress();
    static QString engineDownloadsAddress();
    static QString engineRightsHolderAddress();
    static QString toolkitDocsAddress();
    static QString toolkitLicensesAddress();

    // Opens the main view on `context` and returns at once.
    static void showAboutDialog(QWidget* context);

    static QDialog* _buildMainAboutDialog(QWidget* context);
    static QDialog* _buildAboutRcloneDialog(QWidget* context);
    static QDialog* _buildAboutToolkitDialog(QWidget* context);
};
