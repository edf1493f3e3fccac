#pragma once
// The root view: the main window that hosts the main page. Until the shell lands it says which engine the
// run reached.

#include <QMainWindow>

class QLabel;

class Tidewell : public QMainWindow {
    Q_OBJECT
public:
    explicit Tidewell(QWidget* parent = nullptr);
    void setEngineText(const QString& text);

private:
    QLabel* engineLabel_;
};
