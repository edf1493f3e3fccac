#pragma once
// The dialog frame that nearly every dialog uses: title, content and a row of actions on the surface colour,
// rounded corners and a thin border in the primary colour.

#include <QDialog>
#include <QList>
#include <optional>

class QVBoxLayout;

class CustomDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultVerticalPadding = 25;

    CustomDialog(QWidget* title, QWidget* content, const QList<QWidget*>& actions,
                 std::optional<int> verticalPadding = std::nullopt, QWidget* parent = nullptr);

    int verticalPadding() const { return verticalPadding_; }
    QWidget* titleWidget() const { return title_; }
    QWidget* contentWidget() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    QWidget* title_;
    QWidget* content_;
    int verticalPadding_;
};
