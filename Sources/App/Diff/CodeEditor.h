#pragma once

#include "Diff/SyntaxColouring.h"

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <chrono>

class QTimer;

namespace corvane {

// Applies colour ranges computed over the whole document (a block comment or a "#" comment may span many
// lines) to each block as Qt asks for it.
class SyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SyntaxHighlighter(QTextDocument* document);
    void setRoles(QList<qint8> roles) { rolesPerUnit = std::move(roles); }
    void setPalette(const QPalette& palette) { colours = palette; }
    // The colour `role` is drawn in on the palette's base.
    static QColor colour(SyntaxRole role, const QPalette& palette);

private:
    // The hue each role is known by, before it is fitted to the ground.
    static QColor roleHue(SyntaxRole role, const QPalette& palette);

protected:
    void highlightBlock(const QString& text) override;

private:
    QList<qint8> rolesPerUnit;
    QPalette colours;
};

// The file editor's text view: plain text, no wrapping, the fixed system font at 12 points, coloured by
// pattern after every change. When one colouring pass takes longer than 30 ms the next waits until typing
// pauses; the colours come out the same.
class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    // `language` as syntaxLanguage gives it for the file.
    explicit CodeEditor(const QString& language, QWidget* parent = nullptr);

    // Replaces the text when it differs from what the editor holds; an equal text leaves the selection.
    void setDocumentText(const QString& text);
    // The text as the file holds it, line breaks as '\n'.
    QString documentText() const;
    QColor colourAt(qsizetype position) const;
    bool colouringDeferred() const { return deferred; }
    void colourNow();

signals:
    void documentTextChanged(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    QString language;
    SyntaxHighlighter* highlighter = nullptr;
    QTimer* pause = nullptr;
    bool deferred = false;
    bool changingText = false;
    QString shownText;
};

} // namespace corvane
