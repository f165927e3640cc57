#include "Alert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

int Alert::runModal(QWidget *parent) const
{
    QMessageBox box(parent);
    box.setIcon(m_style == Style::Informational ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setWindowTitle(QStringLiteral("Reelpress"));
    box.setText(m_messageText);
    box.setInformativeText(m_informativeText);
    const QStringList titles = m_buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : m_buttons;
    QList<QAbstractButton *> buttons;
    for (const QString &title : titles)
        buttons.append(box.addButton(title, QMessageBox::AcceptRole));
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.setEscapeButton(buttons.first());
    box.exec();
    return std::max(0, int(buttons.indexOf(box.clickedButton())));
}
