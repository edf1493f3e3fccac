#pragma once
// The controls the settings pages are built from (a framed group with its title in the border, a checkbox
// row, a drop-down list, a job-type checkbox, the caption style) and the process-wide record of the engine
// settings as they were applied, with which the engine page and the dialog tell whether a restart is due.

#include <QCheckBox>
#include <QComboBox>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include "controller/provider/settings_state.h"

class QLabel;

// The ten engine settings that a running engine was started with.
struct AppliedRcloneSettings {
    QString localRcloneLocation;
    QString localRcloneConfigLocation;
    QString defaultDownloadFolder;
    QString defaultUploadFolder;
    QString rcloneGlobalFlags;
    QString rcloneConfigPassword;  // in memory only, never logged
    bool rcloneLogEnabled = false;
    QString rcloneLogFolder;
    QString rcloneLogFileName;
    RcloneLogLevel rcloneLogLevel = RcloneLogLevel::notice;

    static AppliedRcloneSettings of(const SettingsState& state);
    bool operator==(const AppliedRcloneSettings&) const = default;
};

// A framed group: a box on the surface-container colour with a thin grey border, its title in the top border.
class TitledBorderContainer : public QWidget {
    Q_OBJECT
public:
    TitledBorderContainer(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

// One dense row: the checkbox, the title, the caption under it. A click anywhere on the row toggles it.
class CheckboxListTile : public QWidget {
    Q_OBJECT
public:
    CheckboxListTile(const QString& title, const QString& caption, bool value, std::function<void(bool)> onChanged,
                     QWidget* parent = nullptr);
    bool value() const;
    // Shows `value` without calling back.
    void setValue(bool value);
    QCheckBox* checkBox() const { return box_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCheckBox* box_;
    std::function<void(bool)> onChanged_;
};

// One entry of a drop-down list: the value handed back, the text shown and an optional colour swatch.
struct DropdownEntry {
    QVariant value;
    QString text;
    std::optional<QColor> swatch{};
};

// An outlined drop-down list with its caption under it; a disabled one shows its entry greyed and cannot open.
class DropdownFormField : public QWidget {
    Q_OBJECT
public:
    DropdownFormField(const QList<DropdownEntry>& entries, const QVariant& selected, const QString& caption,
                      std::function<void(const QVariant&)> onChanged, bool enabled = true, QWidget* parent = nullptr);
    QVariant selectedValue() const;
    // Shows the entry of `value` without calling back.
    void setSelectedValue(const QVariant& value);
    void setFieldEnabled(bool enabled);
    QComboBox* comboBox() const { return combo_; }

private:
    QComboBox* combo_;
    std::function<void(const QVariant&)> onChanged_;
    bool settingUp_ = false;
};

class SettingsCommon {
public:
    // Captions: the small body text in grey.
    static void captionStyle(QLabel* label);
    static QLabel* caption(const QString& text, QWidget* parent = nullptr);
    // A framed group; with a caption that is not empty, the caption under the frame.
    static QWidget* titledBorderContainer(QWidget* content, const QString& title, const QString& caption = {});
    static CheckboxListTile* buildDenseCheckboxListTile(std::function<void(bool)> onChanged, const QString& caption,
                                                       const QString& title, bool value);
    static DropdownFormField* buildDropdownFormField(const QString& caption, const QList<DropdownEntry>& entries,
                                                     std::function<void(const QVariant&)> onChanged,
                                                     const QVariant& selected, bool enabled = true);
    // A checkbox with its label in the medium body text, only as wide as both.
    static QCheckBox* jobTypeCheckbox(const QString& label, std::function<void(bool)> onChanged, bool value);

    // The record of applied engine settings: it lives as long as the process.
    static bool rcloneSettingsChanged;
    static std::optional<AppliedRcloneSettings> appliedRcloneSettings;
    // Whether `state`'s engine settings differ from the record (false while no record is held).
    static bool checkSettingsChanged(const SettingsState& state);
    // Writes every recorded value back through its update routine (nothing while no record is held).
    static void restoreSettingsForRclone();
    // Takes the record from `state`.
    static void recordAppliedSettings(const SettingsState& state);
    // Forgets the record: nothing is pending, and the next engine page takes a new one.
    static void clearRecord();
};
