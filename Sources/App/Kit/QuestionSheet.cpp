#include "Kit/QuestionSheet.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/DestructiveButton.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/Typography.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr int panelWidth = 420;
constexpr int panelMargin = 18;

// The dimmed window behind an open question; it takes the clicks the modal question refuses anyway.
class QuestionScrim : public QWidget {
public:
    explicit QuestionScrim(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("questionScrim"));
        setGeometry(window->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 56));
    }
};

// A word wider than the panel (a file, project or branch name without a break) would run past its edge
// and be cut mid-letter, taking the rest of its line with it: such a word is elided in the middle, where
// the start and the end that tell names apart stay. `elided` holds where each such word lies, as shown
// and in the whole text.
struct FittedText {
    struct Elided {
        qsizetype shownFrom, shownTo, wholeFrom, wholeTo;
    };
    QString shown;
    QList<Elided> elided;
};

FittedText withWordsThatFit(const QString& text, const QFontMetrics& metrics, int width) {
    static const QRegularExpression word(QStringLiteral("\\S+"));
    FittedText fitted;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator words = word.globalMatch(text); words.hasNext();) {
        const QRegularExpressionMatch match = words.next();
        fitted.shown += text.mid(from, match.capturedStart() - from);
        const QString each = match.captured();
        if (metrics.horizontalAdvance(each) > width) {
            const qsizetype at = fitted.shown.size();
            fitted.shown += metrics.elidedText(each, Qt::ElideMiddle, width);
            fitted.elided.append({at, fitted.shown.size(), match.capturedStart(), match.capturedEnd()});
        } else {
            fitted.shown += each;
        }
        from = match.capturedEnd();
    }
    fitted.shown += text.mid(from);
    return fitted;
}

// The question's message, which the user may select and copy: what is copied is the question's own
// text, whole. A selection that takes in any of an elided word takes the whole word, since the dots the
// label shows stand for letters it leaves out, and a name copied with them names nothing. Whatever way
// the label copies (the copy key, its menu, the selection a middle click pastes), the clipboard gets
// the whole text as it lands there.
class QuestionMessage : public QLabel {
public:
    explicit QuestionMessage(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        QClipboard* clipboard = QGuiApplication::clipboard();
        connect(clipboard, &QClipboard::dataChanged, this, [this] { mendCopy(QClipboard::Clipboard); });
        connect(clipboard, &QClipboard::selectionChanged, this, [this] { mendCopy(QClipboard::Selection); });
    }

    void setTexts(const QString& whole, const FittedText& fitted) {
        m_whole = whole;
        m_fitted = fitted;
        setText(fitted.shown);
    }

protected:
    // The label's own menu never comes up over the question (its text control hands the right click
    // on): the message has a menu of its own, whose Copy copies as the copy key does.
    void contextMenuEvent(QContextMenuEvent* event) override {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* copy = menu->addAction(localizedText(QStringLiteral("question.copy")));
        copy->setObjectName(QStringLiteral("questionCopyAction"));
        copy->setEnabled(hasSelectedText());
        connect(copy, &QAction::triggered, this, [this] {
            if (hasSelectedText())
                QGuiApplication::clipboard()->setText(selectedText());
        });
        QAction* all = menu->addAction(localizedText(QStringLiteral("question.selectAll")));
        connect(all, &QAction::triggered, this, [this] { setSelection(0, int(text().size())); });
        event->accept();
        menu->popup(event->globalPos());
    }

private:
    // Where a place in the shown text lies in the whole one; inside an elided word, at its start
    // (`start`) or its end.
    qsizetype wholePosition(qsizetype shown, bool start) const {
        qsizetype shift = 0;
        for (const FittedText::Elided& word : m_fitted.elided) {
            if (shown <= word.shownFrom)
                break;
            if (shown < word.shownTo)
                return start ? word.wholeFrom : word.wholeTo;
            shift = word.wholeTo - word.shownTo;
        }
        return shown + shift;
    }

    void mendCopy(QClipboard::Mode mode) {
        if (!hasSelectedText() || m_fitted.elided.isEmpty())
            return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        const qsizetype from = selectionStart();
        const QString copied = m_fitted.shown.mid(from, selectedText().size());
        if (clipboard->text(mode) != copied)
            return;
        const qsizetype wholeFrom = wholePosition(from, true);
        const QString whole = m_whole.mid(wholeFrom, wholePosition(from + copied.size(), false) - wholeFrom);
        if (whole != copied)
            clipboard->setText(whole, mode);
    }

    QString m_whole;
    FittedText m_fitted;
};

// A wrapped label of the question's text, whole for a screen reader; what had to be elided stays whole in
// its tooltip, and in what the label copies where it can be selected.
QLabel* questionText(const QString& text, const QString& objectName, const QFont& font, bool selectable,
                     QWidget* sheet) {
    auto* message = selectable ? new QuestionMessage(sheet) : nullptr;
    QLabel* label = message ? message : plainTextLabel(sheet);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setFont(font);
    // A little short of the line: the label's own layout measures a glyph run a fraction wider.
    const FittedText fitted = withWordsThatFit(text, label->fontMetrics(), panelWidth - 2 * panelMargin - 4);
    if (message) {
        message->setTexts(text, fitted);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    } else {
        label->setText(fitted.shown);
    }
    label->setAccessibleName(text);
    if (fitted.shown != text)
        label->setToolTip(plainTextToolTip(text));
    return label;
}

bool throwsAway(QuestionChoice::Kind kind) {
    return kind == QuestionChoice::Kind::destructive || kind == QuestionChoice::Kind::discard;
}

QDialogButtonBox::ButtonRole buttonRole(QuestionChoice::Kind kind) {
    switch (kind) {
    case QuestionChoice::Kind::cancel:
        return QDialogButtonBox::RejectRole;
    case QuestionChoice::Kind::discard:
        return QDialogButtonBox::DestructiveRole;
    case QuestionChoice::Kind::plain:
    case QuestionChoice::Kind::destructive:
        break;
    }
    // A destructive answer is still the question's answer, placed where the style puts the affirmative one.
    return QDialogButtonBox::AcceptRole;
}

} // namespace

QuestionSheet::QuestionSheet(const Question& question, QWidget* host)
    : QDialog(host, Qt::Dialog | Qt::FramelessWindowHint), m_window(host ? host->window() : nullptr),
      m_returnWindow(QApplication::activeWindow()), m_returnFocus(QApplication::focusWidget()) {
    setObjectName(question.objectName.isEmpty() ? QStringLiteral("question") : question.objectName);
    setWindowTitle(question.title);
    setAccessibleName(question.title);
    setModal(true);
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(panelMargin, panelMargin, panelMargin, panelMargin);
    layout->setSpacing(12);
    auto* title = questionText(question.title, QStringLiteral("questionTitle"),
                               Typography::font(14, Typography::Weight::semibold), false, this);
    Typography::setColour(title, CorvaneTheme::color(CorvaneTheme::Colour::ink, this));
    layout->addWidget(title);
    if (!question.message.isEmpty()) {
        auto* message = questionText(question.message, QStringLiteral("questionMessage"),
                                     Typography::font(12), true, this);
        Typography::setColour(message, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
        layout->addWidget(message);
    }
    // The buttons go where the running style's own dialogs put buttons of their roles, so that every
    // question of the program lists them in one order, whichever order its caller names them in.
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("questionButtons"));
    qsizetype defaultChoice = question.defaultChoice;
    // Return never destroys: a default that throws work away falls back to the cancel choice.
    if (throwsAway(question.choices.value(defaultChoice).kind))
        for (qsizetype i = 0; i < question.choices.size(); ++i)
            if (question.choices[i].kind == QuestionChoice::Kind::cancel)
                defaultChoice = i;
    for (qsizetype i = 0; i < question.choices.size(); ++i) {
        const QuestionChoice& choice = question.choices[i];
        auto* button = new QPushButton(choice.title, this);
        button->setObjectName(choice.objectName);
        // Only the default button answers Return, whichever button has the keyboard.
        button->setAutoDefault(false);
        if (throwsAway(choice.kind))
            showAsDestructive(button);
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_answer = i;
            accept();
        });
        if (choice.kind == QuestionChoice::Kind::cancel)
            connect(this, &QDialog::rejected, this, [this, i] {
                if (!m_answer)
                    m_answer = i;
            });
        buttons->addButton(button, buttonRole(choice.kind));
        m_buttons.append(button);
    }
    buttons->layout()->setSpacing(8);
    // Tab goes through the buttons in the order they are shown.
    QWidget* previous = nullptr;
    for (int item = 0; item < buttons->layout()->count(); ++item)
        if (QWidget* shown = buttons->layout()->itemAt(item)->widget()) {
            if (previous)
                setTabOrder(previous, shown);
            previous = shown;
        }
    if (QPushButton* preset = m_buttons.value(defaultChoice)) {
        preset->setDefault(true);
        setFocusProxy(preset);
    }
    layout->addWidget(buttons);
    connect(this, &QDialog::finished, this, [this] {
        delete m_scrim.data();
        if (m_window)
            m_window->removeEventFilter(this);
        returnKeyboard();
        if (m_answer)
            emit chosen(*m_answer);
    });
}

void QuestionSheet::returnKeyboard() {
    // Left alone, the window system hands the keyboard to whatever window it picks (the main window under
    // an editor's own window), where typing meant for the editor would land.
    if (!m_returnWindow || !m_returnWindow->isVisible())
        return;
    if (m_returnFocus && m_returnFocus->window() == m_returnWindow && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    m_returnWindow->activateWindow();
}

QuestionSheet::~QuestionSheet() {
    // Going unanswered (its host went): the dialog's own teardown must not read as an answer.
    blockSignals(true);
    delete m_scrim.data();
}

std::optional<qsizetype> QuestionSheet::ask(QWidget* host, const Question& question) {
    // On the heap and watched: the host, and the sheet with it, may go while the question is open.
    QPointer<QuestionSheet> sheet = new QuestionSheet(question, host);
    sheet->exec();
    if (!sheet)
        return std::nullopt;
    const std::optional<qsizetype> answer = sheet->m_answer;
    delete sheet.data();
    return answer;
}

void QuestionSheet::present() {
    setAttribute(Qt::WA_DeleteOnClose);
    open();
}

void QuestionSheet::showEvent(QShowEvent* event) {
    if (m_window && !m_scrim) {
        m_scrim = new QuestionScrim(m_window);
        m_window->installEventFilter(this);
    }
    // Wrapped texts are as tall as the panel's fixed width makes them, no taller.
    setFixedHeight(layout()->heightForWidth(panelWidth));
    place();
    QDialog::showEvent(event);
    if (focusProxy())
        focusProxy()->setFocus(Qt::OtherFocusReason);
}

bool QuestionSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        if (m_scrim)
            m_scrim->setGeometry(m_window->rect());
        place();
    }
    return QDialog::eventFilter(watched, event);
}

void QuestionSheet::place() {
    // Without a window under it (the program's end, its windows gone), the screen stands in for one.
    const QRect frame =
        m_window ? QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size()) : availableScreenArea(this);
    const QRect wanted(
        QPoint(frame.center().x() - width() / 2, frame.top() + std::max(28, (frame.height() - height()) / 3)),
        size());
    move(keptInside(wanted, availableScreenArea(m_window ? m_window.data() : this)).topLeft());
}

void QuestionSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::color(CorvaneTheme::Colour::raised, this));
    painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::strongBorder, this), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace corvane
