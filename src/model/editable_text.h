#pragma once
// The model of one text input: holds the current text and tells its listeners when it changes. Records that
// a dialog edits hold their inputs' models; the dialog releases them when it closes.

#include <QObject>
#include <QString>
#include <memory>

class EditableText : public QObject {
    Q_OBJECT
public:
    explicit EditableText(QString text = {}) : text_(std::move(text)) {}
    const QString& text() const { return text_; }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        emit textChanged(text_);
    }

signals:
    void textChanged(const QString& text);

private:
    QString text_;
};

using EditableTextRef = std::shared_ptr<EditableText>;

inline EditableTextRef makeEditableText(const QString& text) { return std::make_shared<EditableText>(text); }
