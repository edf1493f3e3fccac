/*
 * Builds the small controls for settings pages and keeps a static copy of the engine settings that
 * were last recorded. User input leaves a control through the callback given at construction, hung
 * on Qt signals that fire for user actions but not for programmatic setters, so showing a stored
 * value does not write it back. The record is taken from a SettingsState, compared with a later
 * one, written back through SettingsController and then dropped. Writing back needs the record, so
 * it has to come before clearing.
 */
#include "view/settings/settings_common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "controller/provider/settings_controller.h"
#include "view/components/app_theme.h"
#include "view/components/font_util.h"

namespace {
QColor captionGrey() { return QColor(0x8A, 0x8A, 0x8A); }
constexpr int kTitleInset = 14;
}  // namespace

// The values are matched to the struct's fields by position alone. Eight of the ten are strings,
// so swapping two of them still compiles but would mix up the comparison and the write-back; keep
// this order equal to the declaration.
AppliedRcloneSettings AppliedRcloneSettings::of(const SettingsState& s) {
    return {s.localRcloneLocation, s.localRcloneConfigLocation, s.defaultDownloadFolder, s.defaultUploadFolder,
            s.rcloneGlobalFlags,   s.rcloneConfigPassword,      s.rcloneLogEnabled,      s.rcloneLogFolder,
            s.rcloneLogFileName,   s.rcloneLogLevel};
}

// ---- TitledBorderContainer

TitledBorderContainer::TitledBorderContainer(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), title_(title) {
    setObjectName(QStringLiteral("titledBorderContainer"));
    const QFontMetrics fm(font_util::textFont(10, QFont::Medium));
    auto* layout = new QVBoxLayout(this);
    // The frame line runs at half the title's height, so the top margin is that half plus 14. With
    // a title 16 pixels high the line is at 8 and the content starts at 22. The font here has to
    // match the one in paintEvent.
    layout->setContentsMargins(14, fm.height() / 2 + 14, 14, 12);
    layout->addWidget(content);
}

void TitledBorderContainer::paintEvent(QPaintEvent*) {
    const ColorRoles& c = app_theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = font_util::textFont(10, QFont::Medium);
    const QFontMetrics fm(font);
    const qreal top = fm.height() / 2.0;
    // Left, right and bottom are pulled in by half a pixel because a pen one pixel wide is centred
    // on its path; without that, half of the line would fall outside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, top, -0.5, -0.5);
    // A faint tint of the text colour: a shade darker on light, lighter on dark.
    const QColor fill = app_theme::withAlpha(c.onSurface, 12);
    // The title sits in the top border: the line is left out behind it.
    const int width = fm.horizontalAdvance(title_) + 10;
    // The gap for the title starts at x = 14 and leaves 5 pixels on either side of the text: a
    // title 60 pixels wide gives a band from 14 to 84.
    const QRectF band(kTitleInset, 0, width, fm.height());
    p.save();
    // The title's band is cut out of the clip, so the rounded frame leaves a gap in its top line
    // there. The clip holds back the fill as well, which is why the band is filled separately
    // below.
    p.setClipRegion(QRegion(rect()).subtracted(QRegion(band.toAlignedRect())));
    p.setPen(QPen(captionGrey(), 1));
    p.setBrush(fill);
    p.drawRoundedRect(frame, 8, 8);
    p.restore();
    // Only the part of the band below the line gets the tint, so that it joins the inside of the
    // frame. With a height of 16 this covers 8.5 to 16. The clip has to be lifted first, or
    // neither this nor the title would show.
    p.fillRect(QRectF(band.left(), top + 0.5, band.width(), band.bottom() - top - 0.5), fill);
    p.setPen(c.onSurface);
    p.setFont(font);
    p.drawText(band, Qt::AlignCenter, title_);
}

// ---- CheckboxListTile

CheckboxListTile::CheckboxListTile(const QString& title, const QString& caption, bool value,
                                   std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(10);
    box_ = new QCheckBox(this);
    box_->setChecked(value);
    row->addWidget(box_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* t = new QLabel(title, this);
    t->setObjectName(QStringLiteral("tileTitle"));
    t->setFont(font_util::textFont(10));
    texts->addWidget(t);
    if (!caption.isEmpty()) texts->addWidget(SettingsCommon::caption(caption, this));
    row->addLayout(texts, 1);
    // QCheckBox sends clicked for user clicks and for click(), but not for setChecked(). With
    // toggled instead, setValue would call back too.
    connect(box_, &QCheckBox::clicked, this, [this](bool checked) {
        if (onChanged_) onChanged_(checked);
    });
}

bool CheckboxListTile::value() const { return box_->isChecked(); }
void CheckboxListTile::setValue(bool value) { box_->setChecked(value); }

// Receives releases on the row that the checkbox did not take itself, such as those on the labels.
// Releasing outside the row cancels the click, and a disabled checkbox ignores click().
void CheckboxListTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    box_->click();  // toggles and calls back like a click on the box
}

// ---- DropdownFormField

DropdownFormField::DropdownFormField(const QList<DropdownEntry>& entries, const QVariant& selected,
                                     const QString& caption, std::function<void(const QVariant&)> onChanged,
                                     bool enabled, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    combo_ = new QComboBox(this);
    combo_->setMinimumWidth(240);
    settingUp_ = true;
    for (const DropdownEntry& e : entries) {
        if (e.swatch) {
            QPixmap swatch(14, 14);
            swatch.fill(*e.swatch);
            combo_->addItem(QIcon(swatch), e.text, e.value);
            // The colour also goes on the entry as its foreground, so the text in the list takes
            // it. The entry just added is the last one: after the third, count() is 3 and the
            // index is 2.
            combo_->setItemData(combo_->count() - 1, *e.swatch, Qt::ForegroundRole);
        } else {
            combo_->addItem(e.text, e.value);
        }
    }
    settingUp_ = false;
    // Adding the first entry to an empty combo box already selects it, so if `selected` matches no
    // entry the first one stays chosen.
    setSelectedValue(selected);
    column->addWidget(combo_, 0, Qt::AlignLeft);
    if (!caption.isEmpty()) column->addWidget(SettingsCommon::caption(caption, this));
    // The activated signal comes only from a choice by the user, also when the current entry is
    // picked again, so the callback may get an unchanged value.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (!settingUp_ && onChanged_ && index >= 0) onChanged_(combo_->itemData(index));
    });
    setFieldEnabled(enabled);
}

QVariant DropdownFormField::selectedValue() const { return combo_->currentData(); }

// A value that no entry carries leaves the selection as it was. If several entries carry it, the
// first is taken.
void DropdownFormField::setSelectedValue(const QVariant& value) {
    settingUp_ = true;
    const int index = combo_->findData(value);
    if (index >= 0) combo_->setCurrentIndex(index);
    settingUp_ = false;
}

void DropdownFormField::setFieldEnabled(bool enabled) { combo_->setEnabled(enabled); }

// ---- SettingsCommon

bool SettingsCommon::rcloneSettingsChanged = false;
std::optional<AppliedRcloneSettings> SettingsCommon::appliedRcloneSettings;

// QLabel draws its text with the WindowText role, so the grey is set there. It is a fixed colour
// and does not change with the theme. Word wrap lets a long caption grow downwards instead of
// widening the page.
void SettingsCommon::captionStyle(QLabel* label) {
    label->setFont(font_util::textFont(8.5));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, captionGrey());
    label->setPalette(p);
    label->setWordWrap(true);
}

QLabel* SettingsCommon::caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("caption"));
    captionStyle(label);
    return label;
}

// The widget returned has no parent yet, so the caller has to place it in a layout. Without a
// caption it is the frame itself, otherwise a plain box around frame and caption; do not cast the
// result to TitledBorderContainer.
QWidget* SettingsCommon::titledBorderContainer(QWidget* content, const QString& title, const QString& captionText) {
    auto* frame = new TitledBorderContainer(title, content);
    if (captionText.isEmpty()) return frame;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(frame);
    auto* c = caption(captionText, box);
    c->setContentsMargins(6, 0, 0, 0);
    column->addWidget(c);
    return box;
}

CheckboxListTile* SettingsCommon::buildDenseCheckboxListTile(std::function<void(bool)> onChanged,
                                                            const QString& captionText, const QString& title,
                                                            bool value) {
    return new CheckboxListTile(title, captionText, value, std::move(onChanged));
}

DropdownFormField* SettingsCommon::buildDropdownFormField(const QString& captionText,
                                                          const QList<DropdownEntry>& entries,
                                                          std::function<void(const QVariant&)> onChanged,
                                                          const QVariant& selected, bool enabled) {
    return new DropdownFormField(entries, selected, captionText, std::move(onChanged), enabled);
}

QCheckBox* SettingsCommon::jobTypeCheckbox(const QString& label, std::function<void(bool)> onChanged, bool value) {
    auto* box = new QCheckBox(label);
    box->setFont(font_util::textFont(10, QFont::Medium));
    box->setChecked(value);
    box->setCursor(Qt::PointingHandCursor);
    // Maximum makes the size hint the widest the box can get, so a layout does not stretch its
    // clickable area across the row.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QObject::connect(box, &QCheckBox::clicked, box, [cb = std::move(onChanged)](bool checked) {
        if (cb) cb(checked);
    });
    return box;
}

// Compares values rather than counting edits: changing the log level and then changing it back
// gives false again. It leaves rcloneSettingsChanged alone, so a caller that wants the flag to
// follow has to set it.
bool SettingsCommon::checkSettingsChanged(const SettingsState& state) {
    return appliedRcloneSettings && !(AppliedRcloneSettings::of(state) == *appliedRcloneSettings);
}

void SettingsCommon::restoreSettingsForRclone() {
    if (!appliedRcloneSettings) return;
    SettingsController* c = SettingsController::instanceIfMade();
    if (!c) return;
    // Works on a copy, so the ten values stay the same even if something reacting to an update
    // replaces or clears the record halfway. The record itself is kept; the caller clears it
    // afterwards.
    const AppliedRcloneSettings r = *appliedRcloneSettings;
    c->updateLocalRcloneLocation(r.localRcloneLocation);
    c->updateLocalRcloneConfigLocation(r.localRcloneConfigLocation);
    c->updateDefaultDownloadFolder(r.defaultDownloadFolder);
    c->updateDefaultUploadFolder(r.defaultUploadFolder);
    c->updateRcloneGlobalFlags(r.rcloneGlobalFlags);
    c->updateRcloneConfigPassword(r.rcloneConfigPassword);
    c->updateRcloneLogEnabled(r.rcloneLogEnabled);
    c->updateRcloneLogFolder(r.rcloneLogFolder);
    c->updateRcloneLogFileName(r.rcloneLogFileName);
    c->updateRcloneLogLevel(r.rcloneLogLevel);
}

// Record and flag change together, so a fresh record never starts with a change already pending.
void SettingsCommon::recordAppliedSettings(const SettingsState& state) {
    appliedRcloneSettings = AppliedRcloneSettings::of(state);
    rcloneSettingsChanged = false;
}

void SettingsCommon::clearRecord() {
    appliedRcloneSettings.reset();
    rcloneSettingsChanged = false;
}
