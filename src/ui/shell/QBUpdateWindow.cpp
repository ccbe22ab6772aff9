#include "ui/shell/QBUpdateWindow.h"

#include <QVBoxLayout>

QBUpdateWindow::QBUpdateWindow(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void QBUpdateWindow::setContentView(QWidget* view) {
    if (view != nullptr) {
        layout()->addWidget(view);
    }
}

void QBUpdateWindow::closeThroughButton() {
    // Not through close(): that is the escape's way.
    done(QDialog::Accepted);
}

void QBUpdateWindow::reject() {
    // Not QDialog's: the offer decides whether there is a way out.
    if (m_escapeBlock) {
        m_escapeBlock();
    }
}
