/*
 * Builds the popup that offers the work profiles as a scrolling column of cards. For each profile
 * in the catalogue the constructor wraps a ProfileCard, which draws the mark and the texts, in a
 * HostingButton, which takes the click. The column then goes into a CardList, which asks for the
 * full height of the cards. A click is passed to onSelect and the popup does not close itself
 * there, so that is left to the caller.
 */
#include "Sidebar/BridgeProfilePickerPopover.h"

#include "Kit/CorvaneCard.h"
#include "Kit/CorvaneSectionHeader.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/HostingButton.h"
#include "Sidebar/SidebarParts.h"
#include "Sidebar/ThemedLabel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {
namespace {

// The popup's fixed width and its margin. CardList works out the width of the cards from both, so
// the popup's layout has to go on using the same two values.
constexpr int popoverWidth = 340;
constexpr int popoverMargin = 16;

// The cards' list: as tall as the cards when the screen has room for them, and scrolled when the popover
// gives way to a short screen, so that no card is squeezed and cut.
class CardList : public QScrollArea {
public:
    explicit CardList(QWidget* list) {
        setWidget(list);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The cards take the keys; Tab onto one scrolls it into view.
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
    }
    // The usual hint of a scroll area is capped in height, which would make the cards scroll even
    // on a tall screen. The summaries wrap, so the height depends on the width and is asked for
    // the width the cards get: 340 - 2 * 16 = 308. A list whose height does not depend on its
    // width gives its plain hint instead.
    QSize sizeHint() const override {
        const int width = popoverWidth - 2 * popoverMargin;
        return {width, widget()->hasHeightForWidth() ? widget()->heightForWidth(width)
                                                     : widget()->sizeHint().height()};
    }
};

// One profile: a check mark or an empty circle, the localised title and its summary, wrapped.
class ProfileCard : public CorvaneCard {
public:
    ProfileCard(const WorkProfile& profile, bool selected) : CorvaneCard(12), m_selected(selected) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(10);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(18, 18);
        m_icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        const QString title = sidebar::workProfileText(profile.id, QStringLiteral("title"));
        const QString summary = sidebar::workProfileText(profile.id, QStringLiteral("summary"));
        auto* titleLabel = new ThemedLabel(title, CorvaneTheme::Colour::ink,
                                           Typography::font(13, Typography::Weight::semibold), this);
        titleLabel->setObjectName(QStringLiteral("title"));
        auto* summaryLabel =
            new ThemedLabel(summary, CorvaneTheme::Colour::mutedInk, Typography::caption(), this);
        summaryLabel->setObjectName(QStringLiteral("summary"));
        summaryLabel->setWordWrap(true);
        texts->addWidget(titleLabel);
        texts->addWidget(summaryLabel);
        layout->addLayout(texts, 1);
        setAccessibleName(title);
        setAccessibleDescription(summary);
        // Called last, in this constructor and not the base one: a virtual call made while
        // CorvaneCard is being built would not reach the overrides below, and applyTheme needs
        // m_icon to exist.
        themeReady();
    }

    bool isSelected() const { return m_selected; }

protected:
    // The colour is part of the pixmap, so a change of theme needs a new pixmap. The icon's object
    // name follows the symbol, which lets the selected state be found by name.
    void applyTheme(bool dark) override {
        const QString symbol =
            m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        const QColor colour = CorvaneTheme::color(
            m_selected ? CorvaneTheme::Colour::accent : CorvaneTheme::Colour::mutedInk, dark);
        m_icon->setPixmap(SymbolIcons::pixmap(symbol, colour, 14, devicePixelRatioF()));
        m_icon->setObjectName(symbol);
    }
    QColor cardFill(bool dark) const override {
        return CorvaneTheme::color(
            m_selected ? CorvaneTheme::Colour::accentSoft : CorvaneTheme::Colour::raised, dark);
    }
    QColor cardBorder(bool dark) const override {
        return m_selected
                   ? CorvaneTheme::withOpacity(CorvaneTheme::color(CorvaneTheme::Colour::accent, dark), 0.18)
                   : CorvaneTheme::color(CorvaneTheme::Colour::border, dark);
    }

private:
    bool m_selected;
    QLabel* m_icon = nullptr;
};

} // namespace

BridgeProfilePickerPopover::BridgeProfilePickerPopover(const QString& selectedID,
                                                       std::function<void(const WorkProfile&)> onSelect,
                                                       QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("profilePicker"));
    // Closing the popup destroys it, so a pointer kept to it must be guarded or dropped on close.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, CorvaneTheme::color(CorvaneTheme::Colour::surface, this));
    setPalette(background);
    setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(popoverMargin, popoverMargin, popoverMargin, popoverMargin);
    layout->setSpacing(12);
    layout->addWidget(new CorvaneSectionHeader(localizedText(QStringLiteral("profilePicker.eyebrow")),
                                               localizedText(QStringLiteral("profilePicker.title"))));
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    for (const WorkProfile& profile : WorkProfile::all()) {
        // Exact text: a selected id that differs only in case marks no card.
        auto* card = new HostingButton(new ProfileCard(profile, profile.id == selectedID), list);
        card->setObjectName(QStringLiteral("profileCard.") + profile.id);
        // Both values are copied into the handler. The parameter onSelect ends with the
        // constructor and the reference profile with its turn of the loop, while the click comes
        // later.
        connect(card, &QAbstractButton::clicked, this, [onSelect, profile] {
            if (onSelect)
                onSelect(profile);
        });
        cards->addWidget(card);
    }
    // The stretch gives the list the height the header leaves over, so on a short screen the list
    // is the part that gives way and scrolls.
    layout->addWidget(new CardList(list), 1);
}

} // namespace corvane
