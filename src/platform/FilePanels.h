#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

enum class PanelResult { Cancel = 0, OK = 1 };

// Lets the user choose existing files; shown without blocking the window.
class OpenPanel
{
public:
    void setCanChooseDirectories(bool on) { m_canChooseDirectories = on; }
    void setCanCreateDirectories(bool on) { m_canCreateDirectories = on; }
    void setCanChooseFiles(bool on) { m_canChooseFiles = on; }
    void setAllowsMultipleSelection(bool on) { m_allowsMultipleSelection = on; }
    void setDirectory(const QString &path) { m_directory = path; }
    // Panels of one identifier start where the last of them for the same window was confirmed,
    // in place of the directory set; nothing of it is kept on disk.
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

    // The handler runs once, on the main thread, with the chosen paths, first one first.
    void beginWithCompletionHandler(QWidget *parent,
                                    std::function<void(PanelResult, const QStringList &)> handler);

private:
    bool m_canChooseDirectories = false;
    bool m_canCreateDirectories = true;
    bool m_canChooseFiles = true;
    bool m_allowsMultipleSelection = false;
    QString m_directory;
    QString m_identifier;
};

// Lets the user name a file to write; asks before replacing an existing one.
class SavePanel
{
public:
    void setNameFieldStringValue(const QString &name) { m_name = name; }
    void setDirectory(const QString &path) { m_directory = path; }
    // As OpenPanel's.
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

    // The handler runs once, on the main thread, with the chosen path.
    void beginWithCompletionHandler(QWidget *parent,
                                    std::function<void(PanelResult, const QString &)> handler);

private:
    QString m_name;
    QString m_directory;
    QString m_identifier;
};
