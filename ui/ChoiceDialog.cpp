/*
 * Marks a choice as cancelled on every path except confirm(); cancel(), Escape and the frame's
 * close all end in reject().
 */
#include "ui/ChoiceDialog.h"

namespace ui {

ChoiceDialog::ChoiceDialog(QWidget* parent)
    : QDialog(parent)
{
}

void ChoiceDialog::confirm()
{
    m_cancelled = false;
    QDialog::accept();
}

void ChoiceDialog::cancel()
{
    reject();
}

void ChoiceDialog::reject()
{
    m_cancelled = true;
    QDialog::reject();
}

} // namespace ui
