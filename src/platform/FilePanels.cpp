#include "FilePanels.h"

#include <QFileDialog>

void OpenPanel::beginWithCompletionHandler(
    QWidget *parent, std::function<void(PanelResult, const QStringList &)> handler)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (m_canChooseDirectories && !m_canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly, !m_canCreateDirectories);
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
