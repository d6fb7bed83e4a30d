/*
 * Shows what lies at a path, read-only. Each new path throws the old view away and builds another:
 * a folder becomes a list, and a regular file is tried as image, PDF page and text, in that order,
 * until one attempt succeeds; what remains gets a page of details. Image and PDF share one route:
 * the full-size picture is kept in `original` and scaled from there into a label, again on each
 * resize.
 */
#include "Diff/FilePreview.h"

#include "Diff/FileTree.h"
#include "Diff/TabWidth.h"
#include "Diff/WrappingLabel.h"
#include "Git/FileStart.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/DesktopOpener.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace corvane {
namespace {

// stat follows links, so a link to a regular file counts, while a link to nothing, a pipe or a
// device does not.
bool isRegularFile(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

FilePreview::FilePreview(const QString& path, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filePreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setPath(path);
}

void FilePreview::setPath(const QString& path) {
    path_ = path;
    rebuild();
}

void FilePreview::rebuild() {
    // `picture` is a child of `body` and dies with it, so that pointer is cleared too;
    // scalePicture runs on each resize and tests both pointers before it draws.
    delete body;
    delete original;
    original = nullptr;
    picture = nullptr;
    body = new QWidget(this);
    body->setLayout(new QVBoxLayout);
    body->layout()->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(body);
    // Opening a pipe could block, so the three attempts run on regular files only. An attempt that
    // returns false has added nothing to `body`, so the next one starts with an empty page; a new
    // attempt must hold to that.
    const QFileInfo info(path_);
    if (info.isDir())
        showFolder();
    else if (!(isRegularFile(path_) && (showImage() || showPdf() || showText())))
        showDetails();
}

bool FilePreview::showImage() {
    QImageReader reader(path_);
    if (!reader.canRead())
        return false;
    // canRead does not decode the whole file; a damaged picture can pass it and still give a null
    // image, hence the second test.
    QImage image = reader.read();
    if (image.isNull())
        return false;
    original = new QImage(std::move(image));
    picture = new QLabel(body);
    picture->setObjectName(QStringLiteral("previewImage"));
    picture->setAlignment(Qt::AlignCenter);
    // A label would otherwise ask for at least its pixmap's size, and the view could not be made
    // smaller than the picture.
    picture->setMinimumSize(1, 1);
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    body->layout()->addWidget(picture);
    kind_ = Kind::image;
    scalePicture();
    return true;
}

bool FilePreview::showPdf() {
    if (QMimeDatabase().mimeTypeForFile(path_).name() != QLatin1String("application/pdf"))
        return false;
    QPdfDocument document;
    if (document.load(path_) != QPdfDocument::Error::None || document.pageCount() < 1)
        return false;
    const QSizeF points = document.pagePointSize(0);
    // The longer side becomes 1100 pixels: a page of 595 x 842 points gets a scale of about 1.306
    // and is rendered at 777 x 1100.
    const double scale = 1100.0 / std::max(points.width(), points.height());
    const QImage page = document.render(0, (points * scale).toSize());
    if (page.isNull())
        return false;
    original = new QImage(page);
    picture = new QLabel(body);
    picture->setObjectName(QStringLiteral("previewPdfPage"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(1, 1);
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    body->layout()->addWidget(picture);
    kind_ = Kind::pdf;
    scalePicture();
    return true;
}

bool FilePreview::showText() {
    if (!QMimeDatabase().mimeTypeForFile(path_).inherits(QStringLiteral("text/plain")))
        return false;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first kTextPreviewBytes are read, and only they are searched for a zero byte, which
    // marks the content as binary. The test comes before any widget is made.
    QByteArray bytes = file.read(kTextPreviewBytes);
    if (bytes.contains('\0'))
        return false;
    // A longer file shows its first whole lines, and says so: an end in the middle of a line would read
    // as the file's own end.
    const bool partial = !file.atEnd();
    if (partial) {
        auto* note = new QLabel(fileStartNote(cutToFileStart(bytes, file.size())), body);
        note->setObjectName(QStringLiteral("previewPartial"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setFont(Typography::callout());
        note->setMargin(4);
        note->setIndent(8);
        Typography::setColour(note, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
        body->layout()->addWidget(note);
    }
    auto* text = new QPlainTextEdit(body);
    text->setObjectName(QStringLiteral("previewText"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFont(QStringLiteral("monospace"), 11));
    text->setTabStopDistance(corvane::tabStopDistance(text->font()));
    // Bytes that are not UTF-8 become replacement characters here instead of a refusal, so a text
    // file the editor turns down for its encoding can still be shown.
    QStringDecoder decode(QStringDecoder::Utf8);
    text->setPlainText(decode(bytes));
    body->layout()->addWidget(text);
    kind_ = Kind::text;
    return true;
}

void FilePreview::showFolder() {
    auto* list = new QListWidget(body);
    list->setObjectName(QStringLiteral("previewFolder"));
    list->setFrameShape(QFrame::NoFrame);
    for (const FileTreeEntry& entry : listFileTreeEntries(path_)) {
        const bool folder = entry.isDirectory;
        auto* item = new QListWidgetItem(
            SymbolIcons::icon(
                folder ? QStringLiteral("folder") : QStringLiteral("doc.text"),
                CorvaneTheme::color(folder ? CorvaneTheme::Colour::accent : CorvaneTheme::Colour::mutedInk,
                                    this)),
            entry.name);
        if (entry.unreadableName) {
            item->setIcon(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle"),
                                            CorvaneTheme::color(CorvaneTheme::Colour::warning, this)));
            item->setToolTip(unreadableNameNote(folder));
            item->setData(Qt::AccessibleDescriptionRole, unreadableNameNote(folder));
        }
        list->addItem(item);
    }
    body->layout()->addWidget(list);
    kind_ = Kind::folder;
}

void FilePreview::showDetails() {
    const QFileInfo info(path_);
    // The cast holds because rebuild gives each `body` a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addStretch(1);
    const auto line = [this, layout](const QString& text, const QFont& font, CorvaneTheme::Colour colour,
                                     const char* name) {
        // A long name breaks inside itself, within the margins, rather than running to the edges.
        auto* label = new WrappingLabel(text, body);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(font);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Typography::setColour(label, CorvaneTheme::color(colour, this));
        layout->addWidget(label);
    };
    line(info.fileName(), Typography::font(14, Typography::Weight::semibold), CorvaneTheme::Colour::ink,
         "previewName");
    // Only a regular file's content may be sniffed: reading a pipe would wait for a writer.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(
        path_, isRegularFile(path_) ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchExtension);
    // exists() follows a link and is false when the target is gone; isSymLink keeps the size and
    // type lines for such a link. A path with nothing there shows its name and a disabled button.
    if (info.exists() || info.isSymLink()) {
        line(QLocale().formattedDataSize(info.size()), Typography::callout(), CorvaneTheme::Colour::mutedInk,
             "previewSize");
        line(type.comment(), Typography::callout(), CorvaneTheme::Colour::mutedInk, "previewType");
    }
    auto* open = new QPushButton(localizedText(QStringLiteral("inspector.files.openExternal")), body);
    open->setObjectName(QStringLiteral("previewOpenExternally"));
    open->setEnabled(info.exists());
    const QString target = path_;
    connect(open, &QPushButton::clicked, this, [target] { openWithDesktop(QUrl::fromLocalFile(target)); });
    layout->addWidget(open, 0, Qt::AlignCenter);
    layout->addStretch(1);
    kind_ = Kind::details;
}

void FilePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scalePicture();
}

// Scales from `original`, not from the last pixmap, so repeated resizing does not add up losses.
void FilePreview::scalePicture() {
    if (!picture || !original)
        return;
    // Label sizes are in logical pixels, the picture's in device pixels. With a ratio of 2, a
    // label of 300 x 200 offers 600 x 400; a picture of 1200 x 600 is scaled to 600 x 300 and,
    // with the ratio set on the pixmap, takes up 300 x 150. A label without area counts as 640 x
    // 400.
    const QSize room = picture->size().isEmpty() ? QSize(640, 400) : picture->size();
    const qreal ratio = devicePixelRatioF();
    // A small picture keeps its own size; a large one shrinks to fit.
    const QSize target = original->size().boundedTo(room * ratio);
    QPixmap pixmap =
        QPixmap::fromImage(original->scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    picture->setPixmap(pixmap);
}

} // namespace corvane
