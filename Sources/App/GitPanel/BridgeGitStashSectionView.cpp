/*
 * Builds the stash card: a header with count and create button, an error line, the stash rows, and
 * for the selected stash its summary, detail and action buttons. setState stores the new data and
 * compares a text key of what is shown; if that differs, rebuild discards the content widget and
 * makes a new one from m_entries and m_state. The error line and its slot are carried over from
 * one content to the next, and popovers belong to the section, so they outlive a rebuild. Clicks
 * leave through the callbacks; the selection itself changes only when setState brings a new one.
 */
#include "GitPanel/BridgeGitStashSectionView.h"

#include "Diff/DiffPane.h"
#include "Diff/MiddleElidedLabel.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/FlowLayout.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanel/GitPanelRules.h"
#include "GitPanel/GitPopupFrame.h"
#include "Kit/CorvaneSpinner.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/PopupPlacement.h"
#include "Kit/SteadyBannerSlot.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Fixes localizedText's second argument, so that calls here can go straight from the key to its
// arguments.
QString text(const QString& key, const QStringList& arguments = {}) {
    return localizedText(key, QStringLiteral("App"), arguments);
}

QLabel* caption(QWidget* parent, const QString& value, const QColor& colour, const QString& name = {}) {
    auto* label = plainTextLabel(value, parent);
    label->setObjectName(name);
    // Wrapping lets a long text grow the card downwards instead of asking for more width.
    label->setWordWrap(true);
    label->setFont(Typography::font(10));
    Typography::setColour(label, colour);
    return label;
}

QString stylesheetColour(const QColor& colour) {
    // The form with alpha is needed because the tints used here are partly transparent:
    // half-transparent red becomes #80ff0000, where the plain form would lose the 80.
    return colour.name(QColor::HexArgb);
}

// One line, cut in the middle past the width a narrow pane can give it; the whole text is its tooltip.
QWidget* chip(QWidget* parent, const QString& value, const QColor& tint, bool button) {
    const QFont font = Typography::font(9, Typography::Weight::bold);
    const QString shown = QFontMetrics(font).elidedText(value, Qt::ElideMiddle, 200);
    // With button true the result is a QPushButton, which detailCard relies on when it casts it
    // back. The style sheet's star selector fits both kinds of widget.
    QWidget* widget = button ? static_cast<QWidget*>(new QPushButton(shown, parent))
                             : static_cast<QWidget*>(plainTextLabel(shown, parent));
    // The tooltip is added only when something was cut, as it would otherwise repeat the visible
    // text.
    if (shown != value)
        widget->setToolTip(plainTextToolTip(value));
    widget->setFont(font);
    widget->setStyleSheet(
        QStringLiteral("* { color: %1; background: %2; border: none; border-radius: 8px; "
                       "padding: 2px 5px; }")
            .arg(stylesheetColour(tint), stylesheetColour(CorvaneTheme::withOpacity(tint, 0.12))));
    return widget;
}

// A stash in the list: the archive symbol, the message (or the reference) with the reference at the
// trailing end, and the meta line below. Both lines are cut to the row's width, so a narrow pane never
// has to widen for a long message or branch.
class StashRowButton : public QPushButton {
public:
    // A stash without a message is titled by its reference, which then appears at both ends of the
    // first line.
    StashRowButton(const BridgeGitStashEntry& entry, bool selected, QWidget* parent)
        : QPushButton(parent), m_title(entry.message.isEmpty() ? entry.refName : entry.message),
          m_refName(entry.refName), m_meta(stashMetaText(entry)), m_selected(selected) {
        // paintEvent draws from the members and does not read this text.
        setText(m_title + u'\n' + m_meta);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The width is a fixed wish that does not depend on the texts, and the row's policy lets it
    // grow from there.
    QSize sizeHint() const override { return {240, minimumSizeHint().height()}; }
    QSize minimumSizeHint() const override {
        // Must match the offsets in paintEvent: a margin of 6, the title line, a gap of 3, the
        // meta line and another 6. Line heights of 14 and 12 give 41.
        return {60, 6 + QFontMetrics(titleFont()).height() + 3 + QFontMetrics(metaFont()).height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = GitPanelColours::accent(this);
        const QColor secondary = GitPanelColours::secondaryInk(this);
        // The half pixel inset centres the one pixel outline on whole pixels and keeps it inside
        // the widget.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // An unselected row gets a fully transparent pen, so no outline shows.
        painter.setPen(QPen(CorvaneTheme::withOpacity(accent, m_selected ? 0.35 : 0), 1));
        // Selection wins over hovering: a selected row keeps its accent fill under the pointer.
        painter.setBrush(m_selected
                             ? CorvaneTheme::withOpacity(accent, 0.09)
                             : (underMouse() ? GitPanelColours::raised(this) : QColor(Qt::transparent)));
        painter.drawRoundedRect(shape, 7, 7);
        const QRect area = rect().adjusted(7, 6, -7, -6);
        painter.drawPixmap(
            area.left(), area.top(),
            SymbolIcons::pixmap(m_selected ? QStringLiteral("archivebox.fill") : QStringLiteral("archivebox"),
                                m_selected ? accent : secondary, 12, devicePixelRatioF()));
        // Both text lines start here, past the 12 pixel symbol and its gap.
        const int left = area.left() + 16 + 8;
        const QFontMetrics titleMetrics(titleFont(), this);
        const QFont mono = Typography::monospaced(10);
        const QFontMetrics monoMetrics(mono, this);
        // The reference gets the width it needs, but at most half the space beside the symbol. In
        // a row 240 wide, left is 31 and area.right() is 232, so 201 pixels are shared and the
        // limit is 100. A reference needing 60 leaves the title 201 - 60 - 5 = 136.
        const int refWidth =
            std::min(monoMetrics.horizontalAdvance(m_refName) + 2, std::max(0, area.right() - left) / 2);
        const int titleWidth = std::max(0, area.right() - left - refWidth - 5);
        painter.setFont(titleFont());
        painter.setPen(GitPanelColours::ink(this));
        const QRect titleLine(left, area.top(), titleWidth, titleMetrics.height());
        painter.drawText(titleLine, Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(m_title, Qt::ElideRight, titleWidth));
        painter.setFont(mono);
        painter.setPen(secondary);
        painter.drawText(QRect(area.right() - refWidth, area.top(), refWidth, titleMetrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter,
                         monoMetrics.elidedText(m_refName, Qt::ElideMiddle, refWidth));
        painter.setFont(metaFont());
        const QFontMetrics metaMetrics(metaFont(), this);
        // The second line has no reference at its end, so the meta text may use the whole width.
        const int metaWidth = std::max(0, area.right() - left);
        painter.drawText(QRect(left, area.top() + titleMetrics.height() + 3, metaWidth, metaMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metaMetrics.elidedText(m_meta, Qt::ElideRight, metaWidth));
    }

private:
    static QFont titleFont() { return Typography::font(11, Typography::Weight::semibold); }
    static QFont metaFont() { return Typography::font(10); }

    QString m_title;
    QString m_refName;
    QString m_meta;
    bool m_selected;
};

using DiffPopover = GitPopupFrame;

} // namespace

QString stashMetaText(const BridgeGitStashEntry& entry) {
    // Each part is optional and simply left out when it is missing, so no stray separator appears.
    // A stash with a branch and a date but no file count reads as the branch, a dot and the date.
    QStringList parts;
    if (entry.branch)
        parts.append(*entry.branch);
    // This asks whether a count is known, not whether it is above zero: a known zero is still
    // shown.
    if (entry.changedFileCount)
        parts.append(
            localizedCountText(QStringLiteral("inspector.git.stash.files"), *entry.changedFileCount));
    // Converted first, so the date and time are those of the user's own time zone.
    if (entry.createdAt)
        parts.append(QLocale().toString(entry.createdAt->toLocalTime(), QLocale::ShortFormat));
    return parts.isEmpty() ? text(QStringLiteral("inspector.git.stash.noMeta"))
                           : parts.join(QStringLiteral(" \u00b7 "));
}

BridgeGitStashSectionView::BridgeGitStashSectionView(BridgeGitStashSectionActions actions, QWidget* parent)
    : QFrame(parent), m_actions(std::move(actions)), m_column(new QVBoxLayout(this)),
      m_errorLine(caption(this, {}, GitPanelColours::systemRed(this), QStringLiteral("gitStashError"))) {
    setObjectName(QStringLiteral("gitStashSection"));
    m_errorLine->hide();
    // The error line and its slot are made once here; rebuild moves them into each new content
    // widget instead of making them again.
    m_errorSlot = new SteadyBannerSlot(m_errorLine, this, 9, this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(9);
    // Gives the card its contents before any state has been set.
    rebuild();
}

void BridgeGitStashSectionView::setState(const BridgeGitRepositorySnapshot& snapshot,
                                         const BridgeGitStashSectionState& state) {
    // Stored even when the key turns out unchanged, so that whatever reads m_state later, such as
    // the create popover's binding or showFileDiff, sees the latest state.
    m_entries = snapshot.stashEntries;
    m_state = state;
    // What the card shows, as one text: an unchanged refresh rebuilds nothing.
    QStringList key;
    // An entry goes in as its whole JSON form, so a change to any value toJson writes out leads to
    // a rebuild.
    for (const BridgeGitStashEntry& entry : m_entries)
        key.append(QString::fromUtf8(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact)));
    // A missing error and an empty one give the same key, which fits the card, where both mean
    // that no error is shown.
    key << state.selectedStashID.value_or(QStringLiteral("-")) << state.createTitle
        << QString::number(state.canCreate) << QString::number(state.isRunning)
        << QString::number(state.isDetailLoading) << state.errorText.value_or(QString())
        << state.detailErrorText.value_or(QString());
    // The patch enters as a hash to keep the key short. It is not drawn on the card; showFileDiff
    // takes it from m_state.
    if (state.stashDetail)
        key << state.stashDetail->stashID << state.stashDetail->commitID
            << state.stashDetail->changedFiles.join(u'\n') << QString::number(qHash(state.stashDetail->diff));
    // The separator keeps neighbouring values apart: without it "ab" followed by "c" would give
    // the same key as "a" followed by "bc".
    const QString joined = key.join(QChar(0x1f));
    if (joined == m_shownKey)
        return;
    m_shownKey = joined;
    rebuild();
    // The popover's confirm depends on isRunning and canCreate. Both are part of the key, so a
    // change to either gets past the early return and reaches this call.
    if (m_createPopover)
        m_createPopover->refreshEnabling();
}

void BridgeGitStashSectionView::rebuild() {
    // Later, not now: a rebuild may come from a click on one of the old controls.
    if (m_content) {
        // The slot sits inside the old content. It is taken back first, because it would otherwise
        // be deleted together with that content.
        m_errorSlot->setParent(this);
        // The old content leaves the layout and is hidden at once, so it takes no room beside its
        // successor while it waits to be deleted.
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    // Shown whole once built, at once: left to the layout, the new card and each of its parts would be
    // shown by a later turn of the event loop, which leaves the card empty for a frame and its error
    // line's slot unable to tell where it lies while the line comes.
    m_content->hide();
    // A guard rather than a call at the end, because the method also returns early for an empty
    // list and for no selection.
    const auto showWhenBuilt = qScopeGuard([this] { m_content->show(); });
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    m_column->addWidget(m_content);
    const QColor secondary = GitPanelColours::secondaryInk(this);

    // Comes before the empty check, so that the count, the create button and the error line are
    // there even without a stash.
    addHeader(column, secondary);
    if (m_entries.isEmpty()) {
        column->addWidget(caption(m_content, text(QStringLiteral("inspector.git.stash.empty")), secondary));
        return;
    }

    addRows(column, secondary);

    // Searches all entries, not just the rows shown, so a selected stash beyond the visible limit
    // still gets its card and buttons.
    const auto selected =
        std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const BridgeGitStashEntry& entry) {
            // An unset selection equals no reference, so the search then ends without a match and
            // the prompt is shown.
            return m_state.selectedStashID == entry.refName;
        });
    if (selected == m_entries.cend()) {
        column->addWidget(caption(m_content, text(QStringLiteral("inspector.git.stash.selectPrompt")),
                                  secondary, QStringLiteral("gitStashPrompt")));
        return;
    }
    column->addWidget(selectedCard(*selected));
    // Compared by commit, not by reference: git renumbers stash references when one is dropped, so
    // stash@{0} may by now be another stash than the one the detail was loaded for.
    const bool hasDetail = m_state.stashDetail && m_state.stashDetail->commitID == selected->commitID;
    // A detail of some other stash does not count: without loading or an error, the card is left
    // out.
    if (m_state.isDetailLoading || (m_state.detailErrorText && !m_state.detailErrorText->isEmpty()) ||
        hasDetail)
        column->addWidget(detailCard(*selected));

    addActions(column, *selected);
}

void BridgeGitStashSectionView::addHeader(QVBoxLayout* column, const QColor& secondary) {
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(m_content);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("archivebox"), GitPanelColours::accent(this), 12,
                                          devicePixelRatioF()));
    auto* title = new QLabel(text(QStringLiteral("inspector.git.stash")), m_content);
    title->setFont(Typography::font(11, Typography::Weight::bold));
    auto* count = new QLabel(
        text(QStringLiteral("inspector.git.stash.count"), {QString::number(m_entries.size())}), m_content);
    count->setObjectName(QStringLiteral("gitStashCount"));
    count->setFont(Typography::font(10, Typography::Weight::bold));
    count->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 6px; }")
            .arg(stylesheetColour(secondary), stylesheetColour(GitPanelColours::raised(this))));
    auto* create = new QPushButton(m_content);
    create->setObjectName(QStringLiteral("gitStashCreate"));
    create->setFlat(true);
    create->setFixedSize(22, 20);
    create->setIcon(SymbolIcons::icon(QStringLiteral("plus"), GitPanelColours::ink(this)));
    create->setToolTip(m_state.createTitle);
    create->setAccessibleName(m_state.createTitle);
    // The button is rebuilt with each change of these two values, and openCreate tests them again.
    create->setEnabled(!m_state.isRunning && m_state.canCreate);
    connect(create, &QPushButton::clicked, this, &BridgeGitStashSectionView::openCreate);
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(count);
    header->addWidget(create);
    auto* headerAndError = new QVBoxLayout;
    // The layout adds no space of its own between the header row and the slot, so the gap above an
    // error is left to the slot.
    headerAndError->setSpacing(0);
    headerAndError->addLayout(header);
    headerAndError->addWidget(m_errorSlot);
    column->addLayout(headerAndError);
    // Moving the slot to a new parent hid it, so it is shown explicitly, after the layout has been
    // attached to the content.
    m_errorSlot->show();
    const bool hasError = m_state.errorText && !m_state.errorText->isEmpty();
    // The line outlives the rebuild, so an old message has to be cleared when there is no error
    // now.
    m_errorLine->setText(hasError ? *m_state.errorText : QString());
    // Set on each rebuild for the same reason: the kept line would otherwise stay in the colour of
    // an earlier palette.
    Typography::setColour(m_errorLine, GitPanelColours::systemRed(this));
    m_errorLine->setVisible(hasError);
}

void BridgeGitStashSectionView::addRows(QVBoxLayout* column, const QColor& secondary) {
    // Splits the list by the limit into the number of rows to build and the number left over,
    // which becomes the closing line.
    const GitVisibleSlice slice = visibleSlice(m_entries.size(), visibleStashLimit);
    for (const BridgeGitStashEntry& entry : m_entries.first(slice.shown)) {
        const bool selected = m_state.selectedStashID == entry.refName;
        auto* row = new StashRowButton(entry, selected, m_content);
        row->setObjectName(QStringLiteral("gitStashRow"));
        // All rows share one object name; this property tells them apart.
        row->setProperty("refName", entry.refName);
        const QString rowTitle = entry.message.isEmpty() ? entry.refName : entry.message;
        row->setAccessibleName(rowTitle + u' ' + entry.refName);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The entry is captured by value, as m_entries may be replaced while the row still exists.
        // The click only reports the choice; the row is drawn selected once setState brings the
        // new selection.
        connect(row, &QPushButton::clicked, this, [this, entry] {
            if (m_actions.select)
                m_actions.select(entry);
        });
        // The position is relative to the row, so the row maps it to the screen. Capturing the row
        // is fine because it is the sender and exists whenever the signal fires.
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, entry](const QPoint& position) {
            buildRowMenu(entry)->popup(row->mapToGlobal(position));
        });
        column->addWidget(row);
    }
    if (slice.more > 0) {
        QLabel* more = caption(
            m_content, text(QStringLiteral("inspector.git.stash.more"), {QString::number(slice.more)}),
            secondary, QStringLiteral("gitStashMore"));
        column->addWidget(more);
    }
}

// The selected stash's buttons, each acting on the stash it was made for.
void BridgeGitStashSectionView::addActions(QVBoxLayout* column, BridgeGitStashEntry entry) {
    // One line for each button, in display order. Inspecting is also blocked while a detail is
    // loading; the other three depend on isRunning alone.
    const struct {
        const char* name;
        const char* key;
        const char* symbol;
        bool enabled;
        std::function<void(const BridgeGitStashEntry&)> action;
    } buttons[] = {
        {"gitStashInspect", "inspector.git.stash.detail", "doc.text.magnifyingglass",
         !m_state.isRunning && !m_state.isDetailLoading, m_actions.inspect},
        {"gitStashApply", "inspector.git.stash.apply", "arrow.down.doc", !m_state.isRunning, m_actions.apply},
        {"gitStashPop", "inspector.git.stash.pop", "arrow.down.doc.fill", !m_state.isRunning, m_actions.pop},
        {"gitStashDrop", "inspector.git.stash.drop", "trash", !m_state.isRunning, m_actions.drop},
    };
    for (const auto& spec : buttons) {
        // Dropping deletes the stash, so its button is set apart in red.
        const bool destructive = QLatin1String(spec.name) == QLatin1String("gitStashDrop");
        const QColor colour = destructive ? GitPanelColours::systemRed(this) : GitPanelColours::ink(this);
        auto* button = new QPushButton(text(QString::fromLatin1(spec.key)), m_content);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(spec.symbol), colour));
        button->setFont(Typography::font(11, Typography::Weight::semibold));
        button->setEnabled(spec.enabled);
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 6px 9px; border: none; "
                           "border-radius: 7px; color: %1; background: %2; }")
                .arg(stylesheetColour(spec.enabled ? colour : CorvaneTheme::withOpacity(colour, 0.45)),
                     stylesheetColour(GitPanelColours::raised(this))));
        // The table is local to this method, so the callback is copied into the connection along
        // with the entry.
        connect(button, &QPushButton::clicked, this, [action = spec.action, entry] {
            if (action)
                action(entry);
        });
        column->addWidget(button);
    }
}

QWidget* BridgeGitStashSectionView::selectedCard(const BridgeGitStashEntry& entry) {
    auto* card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("gitStashSelectedCard"));
    // The selector names the card, so the background and rounding are not passed on to the labels
    // inside it.
    card->setStyleSheet(QStringLiteral("#gitStashSelectedCard { background: %1; border-radius: 8px; }")
                            .arg(stylesheetColour(GitPanelColours::raised(this))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);
    QLabel* heading = caption(card, text(QStringLiteral("inspector.git.stash.selected")),
                              GitPanelColours::secondaryInk(this));
    heading->setFont(Typography::font(10, Typography::Weight::bold));
    column->addWidget(heading);
    // Shown as it is, without falling back to the reference: a stash without a message has an
    // empty line here and is named by the first chip below.
    auto* message = plainTextLabel(entry.message, card);
    message->setObjectName(QStringLiteral("gitStashSelectedMessage"));
    message->setWordWrap(true);
    message->setFont(Typography::font(11, Typography::Weight::semibold));
    column->addWidget(message);
    auto* chips = new QWidget(card);
    auto* flow = new FlowLayout(4, chips);
    flow->addWidget(chip(chips, entry.refName, GitPanelColours::accent(this), false));
    // Chips for the branch and the file count appear only when those values are known.
    if (entry.branch)
        flow->addWidget(chip(chips, *entry.branch, GitPanelColours::systemBlue(this), false));
    if (entry.changedFileCount)
        flow->addWidget(chip(
            chips, localizedCountText(QStringLiteral("inspector.git.stash.files"), *entry.changedFileCount),
            GitPanelColours::systemOrange(this), false));
    column->addWidget(chips);
    return card;
}

QWidget* BridgeGitStashSectionView::detailCard(const BridgeGitStashEntry& entry) {
    auto* card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("gitStashDetailCard"));
    card->setStyleSheet(QStringLiteral("#gitStashDetailCard { background: %1; border-radius: 8px; }")
                            .arg(stylesheetColour(GitPanelColours::raised(this))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(7);
    const QColor secondary = GitPanelColours::secondaryInk(this);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(6);
    auto* heading = caption(card, text(QStringLiteral("inspector.git.stash.detail")), secondary);
    heading->setFont(Typography::font(10, Typography::Weight::bold));
    headingRow->addWidget(heading);
    headingRow->addStretch();
    // Separate from the choice of content below: while loading with an error still set, the
    // spinner and the error are both visible.
    if (m_state.isDetailLoading) {
        auto* spinner = new CorvaneSpinner(12, card);
        spinner->setObjectName(QStringLiteral("gitStashDetailSpinner"));
        spinner->setTint(secondary);
        headingRow->addWidget(spinner);
    }
    column->addLayout(headingRow);
    // One of: the load's error, the loading text, the files.
    if (m_state.detailErrorText && !m_state.detailErrorText->isEmpty()) {
        QLabel* error = caption(card, *m_state.detailErrorText, GitPanelColours::systemRed(this),
                                QStringLiteral("gitStashDetailError"));
        error->setWordWrap(true);
        column->addWidget(error);
    } else if (m_state.isDetailLoading) {
        column->addWidget(caption(card, text(QStringLiteral("inspector.git.stash.detail.loading")), secondary,
                                  QStringLiteral("gitStashDetailLoading")));
    } else if (m_state.stashDetail && m_state.stashDetail->commitID == entry.commitID) {
        const QStringList files = m_state.stashDetail->changedFiles;
        column->addWidget(caption(card, text(QStringLiteral("inspector.git.stash.detail.files")), secondary));
        // A loaded detail without files says so, which sets it apart from one that is still
        // loading.
        if (files.isEmpty()) {
            column->addWidget(caption(card, text(QStringLiteral("inspector.git.stash.detail.noFiles")),
                                      secondary, QStringLiteral("gitStashNoFiles")));
        } else {
            auto* chips = new QWidget(card);
            chips->setObjectName(QStringLiteral("gitStashFileChips"));
            auto* flow = new FlowLayout(4, chips);
            const GitVisibleSlice slice = visibleSlice(files.size(), visibleStashFileLimit);
            for (const QString& path : files.first(slice.shown)) {
                // The cast holds because the last argument asks chip for a button.
                auto* button = static_cast<QPushButton*>(chip(chips, path, secondary, true));
                button->setObjectName(QStringLiteral("gitStashFileChip"));
                // Captures the full path, not the chip's text, which may have been cut in the
                // middle and would then match no file.
                connect(button, &QPushButton::clicked, this, [this, path] { showFileDiff(path); });
                flow->addWidget(button);
            }
            if (slice.more > 0) {
                // A plain label, since there is no single file behind it to open.
                QWidget* more = chip(chips,
                                     text(QStringLiteral("inspector.git.stash.detail.moreFiles"),
                                          {QString::number(slice.more)}),
                                     secondary, false);
                more->setObjectName(QStringLiteral("gitStashMoreFiles"));
                flow->addWidget(more);
            }
            column->addWidget(chips);
        }
    }
    return card;
}

// The menu is built for each request and deletes itself on closing. The caller has to show it.
QMenu* BridgeGitStashSectionView::buildRowMenu(const BridgeGitStashEntry& entry) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gitStashMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char* name, const char* key,
                         const std::function<void(const BridgeGitStashEntry&)>& action) {
        QAction* item = menu->addAction(text(QString::fromLatin1(key)));
        item->setObjectName(QString::fromLatin1(name));
        // Fixed when the menu is built: a menu already open does not follow a later change of
        // isRunning.
        item->setEnabled(!m_state.isRunning);
        // Action and entry are captured by value, because the references they come from end with
        // this method while the menu stays open.
        connect(item, &QAction::triggered, this, [action, entry] {
            if (action)
                action(entry);
        });
    };
    add("inspect", "inspector.git.stash.detail", m_actions.inspect);
    add("apply", "inspector.git.stash.apply", m_actions.apply);
    add("pop", "inspector.git.stash.pop", m_actions.pop);
    // Sets the destructive entry apart from the others.
    menu->addSeparator();
    add("drop", "inspector.git.stash.drop", m_actions.drop);
    return menu;
}

// The file's part of the patch is cut out now, once, and kept by the popover however the detail changes.
void BridgeGitStashSectionView::showFileDiff(const QString& path) {
    // One diff at a time: opening another file closes the popover before it.
    if (m_diffPopover)
        m_diffPopover->close();
    // If the detail has gone since the chip was made, the diff is empty and the pane opens in its
    // smaller size.
    const QString diff = m_state.stashDetail ? stashFileDiff(path, m_state.stashDetail->diff) : QString();
    // Its parent is the section, not the content widget, so a rebuild leaves an open diff alone.
    auto* popover = new DiffPopover(this);
    popover->setObjectName(QStringLiteral("gitStashDiffPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(popover);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("doc.text.magnifyingglass"),
                                          GitPanelColours::accent(this), 12, devicePixelRatioF()));
    header->addWidget(symbol);
    // The label cuts the path itself, and the stretch of 1 gives it all the width the symbol
    // leaves.
    auto* title = new MiddleElidedLabel(path, popover);
    title->setObjectName(QStringLiteral("gitStashDiffPath"));
    title->setFont(Typography::font(12, Typography::Weight::bold));
    Typography::setColour(title, GitPanelColours::ink(this));
    header->addWidget(title, 1);
    column->addLayout(header);
    // The diff area's own view, read-only: without hunk actions it offers no stage or revert buttons.
    auto* pane = new DiffPane(popover);
    pane->setObjectName(QStringLiteral("gitStashDiffPane"));
    pane->showDiff(diff);
    if (diff.isEmpty()) {
        // The pane's size is fixed for either case, so the length of the diff does not change the
        // popover's size.
        pane->setFixedSize(560, 220);
    } else {
        pane->setFixedSize(680, 460);
        // The outline is drawn only around an actual diff.
        pane->setStyleSheet(QStringLiteral("#gitStashDiffPane { border: 1px solid %1; border-radius: 8px; }")
                                .arg(stylesheetColour(GitPanelColours::hairline(this))));
    }
    column->addWidget(pane);
    m_diffPopover = popover;
    // Placed before it is shown, so it does not appear somewhere else first.
    placePopup(popover, this, {PopupSide::trailing, PopupAlignment::start, 0});
    popover->show();
}

void BridgeGitStashSectionView::openCreate() {
    // Repeats the condition the create button was enabled by, this time against the current state.
    if (m_state.isRunning || !m_state.canCreate)
        return;
    // The message is kept outside this section, so text left from an earlier popover has to be
    // cleared before the new one reads it.
    if (m_actions.writeStashMessage)
        m_actions.writeStashMessage(QString());
    if (m_createPopover)
        m_createPopover->close();
    // createTitle is text ready to show, as its use for the button's tooltip tells, while the
    // strings beginning with "inspector." are keys to be looked up.
    const BridgeGitNewBranchPopover::Texts texts{QStringLiteral("gitStashCreatePopover"),
                                                 QStringLiteral("archivebox"),
                                                 QStringLiteral("inspector.git.stash.create"),
                                                 m_state.createTitle,
                                                 QStringLiteral("inspector.git.stash.message.placeholder"),
                                                 QStringLiteral("inspector.git.stash.create.cancel"),
                                                 QStringLiteral("inspector.git.stash.create.confirm")};
    // The third member is asked again whenever refreshEnabling runs, which is how setState
    // disables confirming while a command is running. It reads m_state through this, so it does
    // not go stale.
    BridgeGitNewBranchPopover::Binding binding{m_actions.readStashMessage, m_actions.writeStashMessage,
                                               [this] { return m_state.isRunning || !m_state.canCreate; },
                                               [this] {
                                                   if (m_actions.create)
                                                       m_actions.create();
                                               }};
    m_createPopover = new BridgeGitNewBranchPopover(texts, std::move(binding), this);
    // Git accepts a stash without a message, so confirming with an empty field is allowed here.
    m_createPopover->setAllowsEmptyName(true);
    placePopup(m_createPopover, this, {PopupSide::trailing, PopupAlignment::start, 0});
    m_createPopover->show();
}

// The rows and cards carry their colours in style sheets: a new palette builds them again.
void BridgeGitStashSectionView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Calls rebuild directly, because the key compared in setState holds no colours and would
    // report no change. The check on m_content skips a palette change that comes before any
    // content exists.
    if (event->type() == QEvent::PaletteChange && m_content)
        rebuild();
}

// Takes the place of QFrame's own painting, so a frame style set on this widget would not be
// drawn.
void BridgeGitStashSectionView::paintEvent(QPaintEvent*) {
    GitPanelColours::paintCard(this, 12);
}

} // namespace corvane
