#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A modal message with one or more buttons, titled with the application's name.
class Alert
{
public:
    enum class Style { Default, Informational, Warning };

    void setAlertStyle(Style style) { m_style = style; }
    void setMessageText(const QString &text) { m_messageText = text; }
    void setInformativeText(const QString &text) { m_informativeText = text; }
    void addButtonWithTitle(const QString &title) { m_buttons.append(title); }

    // Returns once the user has dismissed the alert: the index of the button pressed.
    int runModal(QWidget *parent = nullptr) const;

private:
    Style m_style = Style::Default;
    QString m_messageText;
    QString m_informativeText;
    QStringList m_buttons;
};
