#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

// The in-app preview of a file the editor does not open: an image, a PDF's first page, text, a folder's
// listing, or else the name, size and type with a button that opens it in the desktop's own application.
// Anything but a regular file or a folder (a pipe, a device) is described, never opened.
class FilePreview : public QWidget {
    Q_OBJECT
public:
    enum class Kind { image, pdf, text, folder, details };

    explicit FilePreview(const QString& path, QWidget* parent = nullptr);

    // A new path replaces the preview in place.
    void setPath(const QString& path);
    Kind kind() const { return kind_; }
    QString path() const { return path_; }

    // Text previews show at most this much of the file.
    static constexpr qint64 kTextPreviewBytes = 512 * 1024;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    bool showImage();
    bool showPdf();
    bool showText();
    void showFolder();
    void showDetails();
    void scalePicture();

    QString path_;
    Kind kind_ = Kind::details;
    QWidget* body = nullptr;
    QLabel* picture = nullptr;
    QImage* original = nullptr;
};

} // namespace corvane
