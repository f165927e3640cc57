#include "FilePanels.h"

#include <QFileDialog>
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
    if (!m_directory.isEmpty())
        dialog->setDirectory(m_directory);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, handler = std::move(handler)](int result) {
                         const bool ok = result == QDialog::Accepted;
                         handler(ok ? PanelResult::OK : PanelResult::Cancel,
                                 ok ? dialog->selectedFiles() : QStringList{});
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
    if (!m_directory.isEmpty())
        dialog->setDirectory(m_directory);
    if (!m_name.isEmpty())
        dialog->selectFile(m_name);
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, handler = std::move(handler)](int result) {
            const QStringList files = dialog->selectedFiles();
            const bool ok = result == QDialog::Accepted && !files.isEmpty();
            handler(ok ? PanelResult::OK : PanelResult::Cancel, ok ? files.first() : QString());
        });
    dialog->open();
}
