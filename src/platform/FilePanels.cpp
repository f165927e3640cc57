#include "FilePanels.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QVariantHash>
#include <QWidget>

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

// The folder each identifier's panel was last confirmed in. It lives with the window that the
// panels are for, so a window starts afresh, and nothing of it is written anywhere.
const char *const lastFoldersProperty = "reelpressPanelFolders";

QString startFolder(QWidget *parent, const QString &identifier, const QString &directory)
{
    if (!parent || identifier.isEmpty())
        return directory;
    const QVariantHash folders = parent->window()->property(lastFoldersProperty).toHash();
    return folders.value(identifier, directory).toString();
}

void remember(QWidget *parent, const QString &identifier, const QString &chosen,
              bool chosenIsTheFolder)
{
    if (!parent || identifier.isEmpty() || chosen.isEmpty())
        return;
    QWidget *window = parent->window();
    QVariantHash folders = window->property(lastFoldersProperty).toHash();
    folders.insert(identifier, chosenIsTheFolder ? chosen : QFileInfo(chosen).absolutePath());
    window->setProperty(lastFoldersProperty, folders);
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
    if (const QString folder = startFolder(parent, m_identifier, m_directory); !folder.isEmpty())
        dialog->setDirectory(folder);
    const bool choosesFolders = dialog->fileMode() == QFileDialog::Directory;
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, window = QPointer<QWidget>(parent), identifier = m_identifier,
                      choosesFolders, handler = std::move(handler)](int result) {
                         const bool ok = result == QDialog::Accepted;
                         const QStringList files = ok ? dialog->selectedFiles() : QStringList{};
                         if (!files.isEmpty())
                             remember(window, identifier, files.first(), choosesFolders);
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
    if (const QString folder = startFolder(parent, m_identifier, m_directory); !folder.isEmpty())
        dialog->setDirectory(folder);
    if (!m_name.isEmpty())
        dialog->selectFile(m_name);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, window = QPointer<QWidget>(parent), identifier = m_identifier,
                      handler = std::move(handler)](int result) {
                         const QStringList files = dialog->selectedFiles();
                         const bool ok = result == QDialog::Accepted && !files.isEmpty();
                         if (ok)
                             remember(window, identifier, files.first(), false);
                         handler(ok ? PanelResult::OK : PanelResult::Cancel,
                                 ok ? files.first() : QString());
                     });
    dialog->open();
}
