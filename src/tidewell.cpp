#include "tidewell.h"

#include <QLabel>
#include <QVBoxLayout>

Tidewell::Tidewell(QWidget* parent) : QMainWindow(parent), engineLabel_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Tidewell"));
    engineLabel_->setAlignment(Qt::AlignCenter);
    engineLabel_->setText(tr("No engine reached yet"));
    setCentralWidget(engineLabel_);
    resize(900, 600);
}

void Tidewell::setEngineText(const QString& text) { engineLabel_->setText(text); }
