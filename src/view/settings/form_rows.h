#pragma once
// The two text rows of the settings pages. Both hand typed text to their owner once the typing has paused for
// 500 ms; a text still waiting when the row goes away (its page is left, the dialog closes) is handed on
// then, so nothing typed is lost. Text set by the program is never handed back.
//   - The location row: a title, a path field with, by its picker kind, a Browse button that opens the
//     platform's folder or file picker (a chosen path is handed on at once, with forward slashes), a caption.
//   - The text input row: a title, a full-width field (plain or obscured), a caption, and a line for a
//     message about the value.

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class CustomIconButton;

// The pause after the last keystroke before typed text is handed on.
inline constexpr int kTypingPauseMs = 500;

// The field and its pending hand-over, shared by both rows.
class DebouncedField : public QObject {
    Q_OBJECT
public:
    DebouncedField(QLineEdit* field, std::function<void(const QString&)> onChanged, QObject* parent);
    // Hands the waiting text on now; nothing when none waits.
    void flush();
    bool pending() const { return timer_.isActive(); }
    // Shows `text` without handing it back; a text waiting is dropped.
    void setText(const QString& text);
    // Hands `text` on at once and shows it.
    void setAndHandOn(const QString& text);

private:
    QLineEdit* field_;
    std::function<void(const QString&)> onChanged_;
    QTimer timer_;
};

class LocationRow : public QWidget {
    Q_OBJECT
public:
    // `pickerKind`: true a folder picker, false a file picker, none no Browse button.
    LocationRow(const QString& title, const QString& subtitle, const QString& value, std::optional<bool> pickerKind,
                bool enabled, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    ~LocationRow() override;

    QLineEdit* field() const { return field_; }
    QWidget* browseButton() const;
    bool rowEnabled() const { return enabled_; }
    void setRowEnabled(bool enabled);
    void setText(const QString& text) { debounce_->setText(text); }
    bool pending() const { return debounce_->pending(); }
    void flush() { debounce_->flush(); }
    // Opens the picker unless the row is disabled or a picker of a location row is open already.
    void browse();

private:
    QLineEdit* field_;
    DebouncedField* debounce_;
    CustomIconButton* browse_ = nullptr;
    std::optional<bool> pickerKind_;
    bool enabled_;
};

class TextInputRow : public QWidget {
    Q_OBJECT
public:
    TextInputRow(const QString& title, const QString& subtitle, const QString& value, bool obscured,
                 std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    ~TextInputRow() override;

    QLineEdit* field() const { return field_; }
    void setText(const QString& text) { debounce_->setText(text); }
    bool pending() const { return debounce_->pending(); }
    void flush() { debounce_->flush(); }
    // A message under the field in the error colour; the empty text removes it.
    void setMessage(const QString& message);
    QString message() const;

private:
    QLineEdit* field_;
    DebouncedField* debounce_;
    QLabel* message_;
};

class LocationMixin {
public:
    // True while a picker opened from any location row is open.
    static bool pickerOpen;
    static LocationRow* locationRow(const QString& title, const QString& subtitle, const QString& value,
                                    std::optional<bool> pickerKind, bool enabled,
                                    std::function<void(const QString&)> onChanged);
};

class TextInputMixin {
public:
    static TextInputRow* textInputRow(const QString& title, const QString& subtitle, const QString& value,
                                      bool obscured, std::function<void(const QString&)> onChanged);
};
