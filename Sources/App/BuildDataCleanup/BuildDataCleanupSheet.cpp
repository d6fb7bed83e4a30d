/*
 * Shows a window-modal dialog that draws whatever state its model reports and holds little state
 * of its own. Button clicks go to the model; the model answers with `changed`, and `refresh` then
 * builds a new middle part and sets the footer buttons to match. The model is started by the first
 * show event, not by the constructor. Attempts to close pass through `done`, where the model can
 * refuse. The question before a removal is a separate sheet, and the pointer to it also tells
 * whether that question is still open.
 */
#include "BuildDataCleanup/BuildDataCleanupSheet.h"

#include "BuildDataCleanup/BuildDataCleanupSheetModel.h"
#include "Kit/CorvaneSpinner.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/QuestionSheet.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString appText(const QString& key) {
    return localizedText(key);
}

// The pixmap is made for the owner's pixel ratio, because the new label has no parent or window
// yet to take one from. The label belongs to nobody until the caller adds it to a layout.
QLabel* symbolLabel(const QString& name, const QColor& colour, int size, QWidget* owner) {
    auto* label = new QLabel;
    label->setPixmap(SymbolIcons::pixmap(name, colour, size, owner->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A rounded tile in a quiet tint of the ink, as the report's tiles and rows lie on.
class Tile : public QFrame {
public:
    explicit Tile(double opacity) : m_opacity(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The given opacity is a relative strength, scaled so that 0.25 paints at 0.08. The
        // report's rows use 0.25, and its metric tiles use 0.45, which gives 0.08 * 0.45 / 0.25 =
        // 0.144.
        painter.setBrush(
            CorvaneTheme::withOpacity(palette().color(QPalette::WindowText), 0.08 * m_opacity / 0.25));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    double m_opacity;
};

// Secondary text in the theme's muted ink, which stays readable in the dark palette.
QLabel* secondary(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setFont(font);
    // There is no sheet at hand in this free function, so light or dark is read from the
    // application's palette. It is read once, when the label is made.
    Typography::setColour(label, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk,
                                                     CorvaneTheme::isDark(QApplication::palette())));
    return label;
}

} // namespace

// The model is a child of the sheet and goes with it. The content layout and the three buttons
// start without a parent and are adopted when they are added to the layouts below.
BuildDataCleanupSheet::BuildDataCleanupSheet(QList<RemoteProject> projects, QWidget* parent)
    : QDialog(parent), m_model(new BuildDataCleanupSheetModel(std::move(projects), this)),
      m_content(new QVBoxLayout),
      m_rescan(new QPushButton(appText(QStringLiteral("buildDataCleanup.rescan")))),
      m_close(new QPushButton(appText(QStringLiteral("buildDataCleanup.close")))), m_remove(new QPushButton) {
    setObjectName(QStringLiteral("buildDataCleanupSheet"));
    keepWindowWithinScreen(this);
    setWindowTitle(appText(QStringLiteral("buildDataCleanup.title")));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(560, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(14);
    const QColor accent = CorvaneTheme::color(CorvaneTheme::Colour::accent, this);
    auto* icon = symbolLabel(QStringLiteral("Broom"), accent, 24, this);
    icon->setFixedSize(38, 38);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(CorvaneTheme::withOpacity(accent, 0.12).name(QColor::HexArgb)));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = new QLabel(appText(QStringLiteral("buildDataCleanup.title")));
    title->setFont(Typography::title3());
    titles->addWidget(title);
    titles->addWidget(secondary(appText(QStringLiteral("buildDataCleanup.subtitle")), Typography::callout()));
    header->addLayout(titles, 1);
    layout->addLayout(header);
    auto* topLine = new QFrame;
    topLine->setFrameShape(QFrame::HLine);
    layout->addWidget(topLine);

    m_content->setContentsMargins(0, 0, 0, 0);
    // The content has the only stretch in this column, so extra height goes to it while header and
    // footer keep theirs.
    layout->addLayout(m_content, 1);

    auto* bottomLine = new QFrame;
    bottomLine->setFrameShape(QFrame::HLine);
    layout->addWidget(bottomLine);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_rescan->setObjectName(QStringLiteral("rescan"));
    m_close->setObjectName(QStringLiteral("close"));
    m_remove->setObjectName(QStringLiteral("remove"));
    // The shortcut works only while the button is enabled. With the button disabled, Escape falls
    // to QDialog's own key handling, which also calls `reject` and so reaches `done`.
    m_close->setShortcut(QKeySequence(Qt::Key_Escape));
    footer->addWidget(m_rescan);
    footer->addStretch(1);
    footer->addWidget(m_close);
    footer->addWidget(m_remove);
    layout->addLayout(footer);
    // The removal's progress turns inside the button, in the button's white.
    m_removeSpinner = new CorvaneSpinner(14, m_remove);
    m_removeSpinner->setObjectName(QStringLiteral("removeSpinner"));
    m_removeSpinner->setTint(Qt::white);
    m_removeSpinner->hide();
    // A layout inside the button centres the spinner over its face. QPushButton works out its size
    // from its text and not from this layout, which is why `refresh` has to hold the width while
    // the text is empty.
    auto* removeFace = new QHBoxLayout(m_remove);
    removeFace->setContentsMargins(0, 0, 0, 0);
    removeFace->addWidget(m_removeSpinner, 0, Qt::AlignCenter);
    m_remove->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: #c23c47; border-radius: 6px;"
                       " padding: 5px 12px; } QPushButton:disabled { background: #d99aa0; }"));

    connect(m_rescan, &QPushButton::clicked, m_model, &BuildDataCleanupSheetModel::pressRescan);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_remove, &QPushButton::clicked, m_model, &BuildDataCleanupSheetModel::pressRemove);
    connect(m_model, &BuildDataCleanupSheetModel::changed, this, &BuildDataCleanupSheet::refresh);
    // The first fill comes last because it touches the content layout, all three buttons and the
    // spinner, which must exist by then.
    refresh();
}

BuildDataCleanupSheet::~BuildDataCleanupSheet() = default;

// Show events can come more than once, for example after the window was hidden and shown again.
// The flag makes only the first one start the model.
void BuildDataCleanupSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        m_model->show();
    }
}

// `accept` and `reject` both end in this override, which makes it the one place to hold the sheet
// open. When the model refuses, the base version is not called, so the dialog stays visible and no
// `finished` signal goes out.
void BuildDataCleanupSheet::done(int result) {
    // Escape, Close and the window's close button all end here; a removal in progress keeps the sheet.
    if (!m_model->requestClose())
        return;
    QDialog::done(result);
}

// QDialog's own handler would call `reject` and so ask the model through `done`. During a removal
// the event is turned down before that, and the window stays as it is.
void BuildDataCleanupSheet::closeEvent(QCloseEvent* event) {
    if (m_model->isRemoving()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Common layout for the states that are only a symbol and some text. An invalid tint falls back to
// the muted ink, and an empty `extra` adds no line, so callers can leave both out. The returned
// widget has no parent; `refresh` places it in the content layout.
QWidget* BuildDataCleanupSheet::messageView(const QString& symbol, const QString& title,
                                            const QString& detail, const QString& extra, const QColor& tint) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    // This stretch and the equal one at the end keep the message in the vertical middle.
    layout->addStretch(1);
    const QColor colour = tint.isValid() ? tint : CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this);
    layout->addWidget(symbolLabel(symbol, colour, 40, this));
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("stateTitle"));
    heading->setFont(Typography::title3());
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = secondary(detail, Typography::body());
    text->setObjectName(QStringLiteral("stateDetail"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (!extra.isEmpty()) {
        auto* line = new QLabel(extra);
        line->setObjectName(QStringLiteral("failureLine"));
        line->setFont(Typography::callout());
        line->setAlignment(Qt::AlignCenter);
        Typography::setColour(line, CorvaneTheme::color(CorvaneTheme::Colour::warning, this));
        layout->addWidget(line);
    }
    layout->addStretch(1);
    return view;
}

// Builds the report from the model's values at this moment. Nothing in it is updated later: a
// change in the model leads to a new report. Like `messageView`, it returns a widget without a
// parent.
QWidget* BuildDataCleanupSheet::reportView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("reportView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 18, 0, 0);
    layout->setSpacing(16);

    auto* metrics = new QHBoxLayout;
    metrics->setContentsMargins(20, 0, 20, 0);
    metrics->setSpacing(12);
    // The key serves twice, as the caption's text key and as the source of the tile's object name.
    const std::pair<QString, QString> tiles[] = {
        {QStringLiteral("buildDataCleanup.totalSize"), m_model->totalSizeText()},
        {QStringLiteral("buildDataCleanup.targets"), m_model->targetCountText()},
        {QStringLiteral("buildDataCleanup.projects"), m_model->projectCountText()},
    };
    for (const auto& [key, value] : tiles) {
        auto* tile = new Tile(0.45);
        // Takes the part after the first dot: "buildDataCleanup.totalSize" gives
        // "metric.totalSize". Renaming a text key therefore renames the tile as well.
        tile->setObjectName(QStringLiteral("metric.") + key.section(QLatin1Char('.'), 1));
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
        column->addWidget(secondary(appText(key), Typography::caption()));
        auto* number = new QLabel(value);
        number->setObjectName(QStringLiteral("metricValue"));
        number->setFont(Typography::title3());
        column->addWidget(number);
        metrics->addWidget(tile, 1);
    }
    layout->addLayout(metrics);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("projectRows"));
    // The list follows the width of the viewport. With the horizontal bar switched off, a row that
    // insisted on more width would be cut off with no way to scroll to the rest.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(20, 0, 20, 16);
    rows->setSpacing(10);
    const QColor muted = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this);
    for (const auto& summary : m_model->projectSummaries()) {
        auto* row = new Tile(0.25);
        row->setObjectName(QStringLiteral("projectRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(12);
        auto* hammer = symbolLabel(QStringLiteral("hammer.fill"), muted, 14, this);
        hammer->setFixedSize(28, 28);
        line->addWidget(hammer);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new QLabel(summary.name);
        name->setObjectName(QStringLiteral("projectName"));
        name->setFont(Typography::font(12, Typography::Weight::semibold));
        names->addWidget(name);
        auto* path = secondary(QString(), Typography::caption());
        path->setMinimumWidth(0);
        // With an ignored width the label asks for no room of its own, so a long path can't widen
        // the row and push the sizes out of view.
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        path->setToolTip(summary.path);
        // The text is set only now because shortening needs the metrics of the label's own font.
        // The limit is a fixed 300 pixels, whatever width the label gets later; the middle is
        // dropped so that both ends of the path stay readable, and the tooltip has it in full.
        path->setText(path->fontMetrics().elidedText(summary.path, Qt::ElideMiddle, 300));
        names->addWidget(path);
        line->addLayout(names, 1);
        line->addSpacing(12);
        auto* sizes = new QVBoxLayout;
        sizes->setSpacing(2);
        auto* size = new QLabel(m_model->rowSizeText(summary));
        size->setObjectName(QStringLiteral("projectSize"));
        size->setAlignment(Qt::AlignRight);
        size->setFont(Typography::font(12, Typography::Weight::semibold));
        sizes->addWidget(size);
        auto* count = secondary(m_model->rowTargetCountText(summary), Typography::caption());
        count->setAlignment(Qt::AlignRight);
        sizes->addWidget(count);
        line->addLayout(sizes);
        rows->addWidget(row);
    }
    if (m_model->issueCount() > 0) {
        auto* issues = new QLabel(QStringLiteral("⚠ ") + m_model->issueLine());
        issues->setObjectName(QStringLiteral("issueLine"));
        issues->setFont(Typography::callout());
        Typography::setColour(issues, CorvaneTheme::color(CorvaneTheme::Colour::warning, this));
        rows->addWidget(issues);
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    auto* note = secondary(appText(QStringLiteral("buildDataCleanup.scopeNote")), Typography::caption());
    // Wrapping lets the note grow in height; on one line it would set a minimum width for the
    // whole sheet.
    note->setWordWrap(true);
    note->setContentsMargins(20, 0, 20, 2);
    layout->addWidget(note);
    return view;
}

// Runs once from the constructor and then on each `changed`. The middle part is replaced as a
// whole even if its kind is the same, so anything held by the old widgets, such as the report's
// scroll position, is lost. The footer buttons stay and are only adjusted.
void BuildDataCleanupSheet::refresh() {
    using Content = BuildDataCleanupSheetModel::Content;
    // Each case below must assign a widget, as `next` is used after the switch without a check. A
    // new kind of content needs its own case.
    QWidget* next = nullptr;
    switch (m_model->content()) {
    case Content::scanning: {
        next = new QWidget;
        auto* layout = new QVBoxLayout(next);
        layout->setSpacing(14);
        layout->addStretch(1);
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("scanSpinner"));
        // An empty range turns the bar into a busy indicator, with no share of work done to show.
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(200);
        spinner->setTextVisible(false);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* text = secondary(m_model->scanningText(), Typography::body());
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch(1);
        break;
    }
    case Content::noProjects:
        next = messageView(QStringLiteral("folder.badge.questionmark"),
                           appText(QStringLiteral("buildDataCleanup.noProjects.title")),
                           appText(QStringLiteral("buildDataCleanup.noProjects.detail")));
        break;
    case Content::complete: {
        // One flag picks both symbol and tint. The failure line is separate: without a value it
        // becomes an empty string, and `messageView` then leaves the line out.
        const bool failed = m_model->completedWithFailures();
        next = messageView(failed ? QStringLiteral("exclamationmark.triangle.fill")
                                  : QStringLiteral("checkmark.circle.fill"),
                           appText(QStringLiteral("buildDataCleanup.complete.title")),
                           m_model->completionDetail(), m_model->completionFailureLine().value_or(QString()),
                           CorvaneTheme::color(
                               failed ? CorvaneTheme::Colour::warning : CorvaneTheme::Colour::success, this));
        break;
    }
    case Content::nothingFound:
        next = messageView(QStringLiteral("checkmark.circle"),
                           appText(QStringLiteral("buildDataCleanup.empty.title")),
                           appText(QStringLiteral("buildDataCleanup.empty.detail")));
        break;
    case Content::report:
        next = reportView();
        break;
    case Content::nothing:
        // An empty widget still fills the stretched middle, so the footer stays at the bottom.
        next = new QWidget;
        break;
    }
    // Only the report brings its own object name; the other kinds of content get the common one.
    next->setObjectName(next->objectName().isEmpty() ? QStringLiteral("sheetContent") : next->objectName());
    // The check covers the first call, when nothing is shown yet. Deletion waits for the event
    // loop, so the old widget leaves the layout at once but stays a child of the sheet a little
    // longer; a search by object name in that time can still find it.
    if (m_shown) {
        m_content->removeWidget(m_shown);
        m_shown->deleteLater();
    }
    m_shown = next;
    m_content->addWidget(next);

    m_rescan->setVisible(m_model->showsRescan());
    m_rescan->setEnabled(m_model->rescanEnabled());
    m_close->setEnabled(m_model->closeEnabled());
    m_remove->setVisible(m_model->showsRemove());
    m_remove->setEnabled(m_model->removeEnabled());
    const bool removing = m_model->removeShowsSpinner();
    // This is true only on the step into removing, while the spinner is still hidden. The current
    // width is then held before the title is emptied below; a button 120 pixels wide stays at 120
    // rather than shrinking to an empty face. Asking relative to the button gives the right answer
    // even when the sheet itself is not on screen. These lines must stay ahead of the text and
    // spinner changes.
    if (removing && !m_removeSpinner->isVisibleTo(m_remove))
        m_remove->setMinimumWidth(m_remove->width());
    else if (!removing)
        m_remove->setMinimumWidth(0);
    m_remove->setText(removing ? QString() : m_model->removeTitle());
    // The visible text is empty during a removal, so screen readers get the title from here.
    m_remove->setAccessibleName(m_model->removeTitle());
    m_removeSpinner->setVisible(removing);
    // The model may report changes while the question is open. Without the second test, each of
    // them would put up another question.
    if (m_model->showsRemovalConfirmation() && !m_confirmation)
        showConfirmation();
}

// Called from `refresh` when no question is open. The order of the choices matters: position 0
// removes and position 1 cancels, and both the default choice and the handler below rely on these
// numbers.
void BuildDataCleanupSheet::showConfirmation() {
    using Kind = QuestionChoice::Kind;
    // Return keeps the build data: removing takes a click on Remove.
    m_confirmation =
        new QuestionSheet({.objectName = QStringLiteral("removalConfirmation"),
                           .title = m_model->confirmationTitle(),
                           .message = m_model->confirmationMessage().value_or(QString()),
                           .choices = {{appText(QStringLiteral("buildDataCleanup.confirm.remove")),
                                        QStringLiteral("confirmRemove"), Kind::destructive},
                                       {appText(QStringLiteral("buildDataCleanup.cancel")),
                                        QStringLiteral("cancelRemove"), Kind::cancel}},
                           .defaultChoice = 1},
                          this);
    // `chosen` comes before `finished`: an end without an answer is a cancel too.
    connect(m_confirmation, &QuestionSheet::chosen, this, [this](qsizetype choice) {
        // Cleared before the model is told, for two reasons: a `changed` sent from inside the call
        // may run `refresh`, which must not take the answered question for an open one, and the
        // `finished` handler must see that an answer was given.
        m_confirmation = nullptr;
        if (choice == 0)
            m_model->confirmRemoval();
        else
            m_model->cancelRemovalConfirmation();
    });
    // A pointer that is still set here means the sheet ended with no choice made. The model then
    // gets a cancel, so it does not go on waiting for an answer.
    connect(m_confirmation, &QDialog::finished, this, [this] {
        if (!m_confirmation)
            return;
        m_confirmation = nullptr;
        m_model->cancelRemovalConfirmation();
    });
    // Presented last, once both handlers are connected.
    m_confirmation->present();
}

} // namespace corvane
