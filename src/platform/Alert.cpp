#include "Alert.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace {

QMessageBox::Icon iconFor(Alert::Style style)
{
    switch (style) {
    case Alert::Style::Informational:
        return QMessageBox::Information;
    case Alert::Style::Warning:
        return QMessageBox::Warning;
    case Alert::Style::Default:
        break;
    }
    return QMessageBox::NoIcon;
}

// A message box sized to its words alone can be narrower than its own title bar, which then
// cuts the title, and it wraps even a short informative line. A spacer across the bottom of its
// grid sets a floor: room for the title beside the title bar's buttons, and for the informative
// text on one line while that stays a comfortable width.
void keepReadable(QMessageBox &box, const QString &informativeText)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const QFontMetrics metrics(box.font());
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle());
    const int titleBarButtons = 12 * metrics.height();
    const int comfortable = 60 * metrics.averageCharWidth();
    int textWidth = 0;
    for (const QString &line : informativeText.split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int iconWidth = box.icon() == QMessageBox::NoIcon ? 0 : 4 * metrics.height();
    const int floor =
        std::max(titleWidth + titleBarButtons, std::min(textWidth + iconWidth, comfortable));
    grid->addItem(new QSpacerItem(floor, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

int Alert::runModal(QWidget *parent) const
{
    QMessageBox box(parent);
    box.setIcon(iconFor(m_style));
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setText(m_messageText);
    box.setInformativeText(m_informativeText);
    const QStringList titles =
        m_buttons.isEmpty() ? QStringList{QCoreApplication::translate("Alert", "OK")} : m_buttons;
    QList<QAbstractButton *> buttons;
    for (const QString &title : titles)
        buttons.append(box.addButton(title, QMessageBox::AcceptRole));
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.setEscapeButton(buttons.first());
    keepReadable(box, m_informativeText);
    box.exec();
    return std::max(0, int(buttons.indexOf(box.clickedButton())));
}
