#include "Diff/CodeEditor.h"

#include "Diff/SystemColours.h"
#include "Diff/TabWidth.h"
#include "Kit/CorvaneTheme.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

namespace corvane {
namespace {

constexpr qint64 kSlowPassMilliseconds = 30;
constexpr int kTypingPauseMilliseconds = 300;

QColor blend(const QColor& a, const QColor& b, double fractionOfB) {
    return QColor::fromRgbF(float(a.redF() * (1 - fractionOfB) + b.redF() * fractionOfB),
                            float(a.greenF() * (1 - fractionOfB) + b.greenF() * fractionOfB),
                            float(a.blueF() * (1 - fractionOfB) + b.blueF() * fractionOfB));
}

} // namespace

SyntaxHighlighter::SyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

// Each role keeps its hue, in the shade that reads at 4.5:1 on the editor's ground, which the desktop's
// palette gives: the bright system hues fall short on a light ground, and some on a dark one.
QColor SyntaxHighlighter::colour(SyntaxRole role, const QPalette& palette) {
    return CorvaneTheme::readableOn(roleHue(role, palette), {palette.color(QPalette::Base)});
}

QColor SyntaxHighlighter::roleHue(SyntaxRole role, const QPalette& palette) {
    const QColor label = palette.color(QPalette::Text);
    switch (role) {
    case SyntaxRole::comment: {
        // The secondary label colour: the text colour half seen, legible on light and dark bases alike.
        QColor secondary = label;
        secondary.setAlphaF(0.55f);
        return secondary;
    }
    case SyntaxRole::string:
        return SystemColours::orange();
    case SyntaxRole::keyword:
        return SystemColours::blue();
    case SyntaxRole::typeName:
        return SystemColours::teal();
    case SyntaxRole::literal:
    case SyntaxRole::number:
        return SystemColours::purple();
    case SyntaxRole::jsonKey:
        return blend(SystemColours::yellow(), label, 0.35);
    }
    return label;
}

void SyntaxHighlighter::highlightBlock(const QString& text) {
    const qsizetype offset = currentBlock().position();
    if (offset >= rolesPerUnit.size())
        return;
    qsizetype i = 0;
    while (i < text.size() && offset + i < rolesPerUnit.size()) {
        const qint8 role = rolesPerUnit[offset + i];
        qsizetype end = i + 1;
        while (end < text.size() && offset + end < rolesPerUnit.size() && rolesPerUnit[offset + end] == role)
            ++end;
        if (role >= 0)
            setFormat(int(i), int(end - i), colour(SyntaxRole(role), colours));
        i = end;
    }
}

CodeEditor::CodeEditor(const QString& languageKey, QWidget* parent)
    : QPlainTextEdit(parent), language(languageKey.toLower()) {
    setObjectName(QStringLiteral("codeEditor"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    setFont(font);
    document()->setDefaultFont(font);
    setTabStopDistance(corvane::tabStopDistance(font));
    highlighter = new SyntaxHighlighter(document());
    highlighter->setPalette(palette());
    pause = new QTimer(this);
    pause->setSingleShot(true);
    pause->setInterval(kTypingPauseMilliseconds);
    connect(pause, &QTimer::timeout, this, &CodeEditor::colourNow);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Applying colours counts as a change too; only a new text is one.
        const QString text = documentText();
        if (changingText || text == shownText)
            return;
        shownText = text;
        emit documentTextChanged(text);
        if (deferred)
            pause->start();
        else
            colourNow();
    });
}

void CodeEditor::setDocumentText(const QString& text) {
    if (text == documentText())
        return;
    changingText = true;
    setPlainText(text);
    shownText = text;
    changingText = false;
    colourNow();
}

QString CodeEditor::documentText() const {
    // The raw text, because the plain one turns no-break spaces into spaces and line separators into
    // line breaks, and a save would write those changes into the file. Only block breaks are new lines.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void CodeEditor::colourNow() {
    QElapsedTimer timer;
    timer.start();
    const QString text = documentText();
    highlighter->setRoles(syntaxRolesPerUnit(text, syntaxColourRanges(text, language)));
    highlighter->rehighlight();
    deferred = timer.elapsed() > kSlowPassMilliseconds;
}

void CodeEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setTabStopDistance(corvane::tabStopDistance(font()));
    if (event->type() == QEvent::PaletteChange) {
        highlighter->setPalette(palette());
        highlighter->rehighlight();
    }
}

QColor CodeEditor::colourAt(qsizetype position) const {
    const QTextBlock block = document()->findBlock(int(position));
    const int inBlock = int(position) - block.position();
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (inBlock >= range.start && inBlock < range.start + range.length)
            return range.format.foreground().color();
    }
    return palette().color(QPalette::Text);
}

} // namespace corvane
