/*
 * Asks for files through Qt's dialogs without blocking. Each method gets a dialog from panel(),
 * connects its filesSelected signal to the callback and calls open(), which returns at once; the
 * answer comes later from the event loop. Cancelling emits no filesSelected, so the callback then
 * never runs.
 */
#include "Shell/FilePanels.h"
#include "Kit/WindowPlacement.h"

#include <QFileDialog>
#include <QImageReader>

namespace corvane {

namespace {

QFileDialog* panel(QWidget* parent, QFileDialog::FileMode mode) {
    auto* dialog = new QFileDialog(parent);
    // Nobody keeps the pointer once the dialog is open: closing it frees it, along with the
    // callback held by its connection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(mode);
    keepWindowWithinScreen(dialog);
    return dialog;
}

} // namespace

void DialogFilePanels::chooseImage(std::function<void(const QString& path)> done) {
    QFileDialog* dialog = panel(m_parent, QFileDialog::ExistingFile);
    QStringList patterns;
    // Builds the filter from the formats this Qt can read, so png and jpg give "Images (*.png
    // *.jpg)".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    dialog->setNameFilter(QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& files) {
        if (!files.isEmpty())
            done(files.first());
    });
    dialog->open();
}

void DialogFilePanels::chooseFiles(std::function<void(const QStringList& paths)> done) {
    QFileDialog* dialog = panel(m_parent, QFileDialog::ExistingFiles);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [done](const QStringList& files) { done(files); });
    dialog->open();
}

void DialogFilePanels::chooseSaveLocation(const QString& suggestedName,
                                          std::function<void(const QString& path)> done) {
    // AnyFile accepts a name that does not exist yet, which saving a new file needs.
    QFileDialog* dialog = panel(m_parent, QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& files) {
        if (!files.isEmpty())
            done(files.first());
    });
    dialog->open();
}

} // namespace corvane
