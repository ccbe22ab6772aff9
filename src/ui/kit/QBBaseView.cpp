/*
 * The constructor does nothing beyond handing its parent to QWidget.
 */
#include "ui/kit/QBBaseView.h"

QBBaseView::QBBaseView(QWidget* parent) : QWidget(parent) {}
