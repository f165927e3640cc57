#include "FilePanels.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QSettings>

namespace {

// Qt's own file dialog records its folder history in the user's settings ("QtProject.conf")
// each time one closes, and reads it back at the next start. The program keeps no state
// between runs, so user-scope settings files go to a path that cannot hold a file: nothing is
// read, nothing is written, and nothing is printed.
void keepNoSettings()
{
    static bool pointedAway = false;
    if (pointedAway)
        return;
    pointedAway = true;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

// The folder each identifier's panel was last confirmed in, for this run only (main thread).
QHash<QString, QString> &lastFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

QString startFolder(const QString &identifier, const QString &directory)
{
    return lastFolders().value(identifier, directory);
}

void remember(const QString &identifier, const QString &chosen, bool chosenIsTheFolder)
{
    if (identifier.isEmpty() || chosen.isEmpty())
        return;
    lastFolders().insert(identifier,
                         chosenIsTheFolder ? chosen : QFileInfo(chosen).absolutePath());
}

} // namespace

void OpenPanel::beginWithCompletionHandler(
    QWidget *parent, std::function<void(PanelResult, const QStringList &)> handler)
{
    keepNoSettings();
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (m_canChooseDirectories && !m_canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(m_allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                      : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly, !m_canCreateDirectories);
    if (const QString folder = startFolder(m_identifier, m_directory); !folder.isEmpty())
        dialog->setDirectory(folder);
    const bool choosesFolders = dialog->fileMode() == QFileDialog::Directory;
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, identifier = m_identifier, choosesFolders,
                      handler = std::move(handler)](int result) {
                         const bool ok = result == QDialog::Accepted;
                         const QStringList files = ok ? dialog->selectedFiles() : QStringList{};
                         if (!files.isEmpty())
                             remember(identifier, files.first(), choosesFolders);
                         handler(ok ? PanelResult::OK : PanelResult::Cancel, files);
                     });
    dialog->open();
}

void SavePanel::beginWithCompletionHandler(
    QWidget *parent, std::function<void(PanelResult, const QString &)> handler)
{
    keepNoSettings();
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (const QString folder = startFolder(m_identifier, m_directory); !folder.isEmpty())
        dialog->setDirectory(folder);
    if (!m_name.isEmpty())
        dialog->selectFile(m_name);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, identifier = m_identifier, handler = std::move(handler)](int result) {
                         const QStringList files = dialog->selectedFiles();
                         const bool ok = result == QDialog::Accepted && !files.isEmpty();
                         if (ok)
                             remember(identifier, files.first(), false);
                         handler(ok ? PanelResult::OK : PanelResult::Cancel,
                                 ok ? files.first() : QString());
                     });
    dialog->open();
}
