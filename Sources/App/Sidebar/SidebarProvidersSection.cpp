/*
 * Draws the provider definitions held by the sidebar's bridge as a column of cards and turns
 * clicks on them into action strings for the sidebar. refresh() compares the current definitions
 * with m_cards: it reuses, remakes or discards cards so that the column matches the list. The
 * click handlers hold only an id's text and change no definition themselves; they send an action
 * and leave the cards as they are until the next refresh(). Deletion asks first and looks the
 * definition up both before and after the question.
 */
#include "Sidebar/SidebarProvidersSection.h"

#include "CustomProviders/CustomProviderDefinition.h"
#include "Kit/CorvaneCommandRow.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/HostingButton.h"
#include "Sidebar/SidebarBridge.h"
#include "Sidebar/SidebarParts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace corvane {
namespace {
// This one spelling serves as the key in m_cards, in the card's object name and at the end of the
// action strings. Comparisons with it are case-sensitive, so an id's text made in another way
// would not match.
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}
// What a card shows that is laid out when it is made: a change in it makes the card anew.
QString drawnText(const CustomProviderDefinition& definition) {
    // The null characters keep the fields apart: without them name "ab" with command "c" would
    // read the same as name "a" with command "bc", and the stale card would stay.
    return definition.name + QChar(0) + definition.command + QChar(0) +
           (definition.builtInAgent.has_value() ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<CustomProviderDefinition> definitionByID(const QList<CustomProviderDefinition>& definitions,
                                                       const QString& id) {
    // Returns a copy, so the result stays valid after the caller's list is gone.
    for (const CustomProviderDefinition& each : definitions)
        if (uuidText(each.id) == id)
            return each;
    return std::nullopt;
}
} // namespace

SidebarProvidersSection::SidebarProvidersSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    // This row takes index 0 of the layout, which is why refresh() places the cards from index 1.
    auto* add = new HostingButton(new CorvaneCommandRow(
        localizedText(QStringLiteral("sidebar.addProvider.title")),
        localizedText(QStringLiteral("sidebar.addProvider.subtitle")), QStringLiteral("plus.circle"), false));
    add->setObjectName(QStringLiteral("addProviderRow"));
    connect(add, &QAbstractButton::clicked, this, [this] {
        m_sidebar.setActiveCommandToken(QStringLiteral("/custom_provider"));
        m_sidebar.sendAction(QStringLiteral("provider:custom:add"));
    });
    m_layout->addWidget(add);
    // Comes last, since it places cards in the layout after the add row.
    refresh();
}

SidebarProvidersSection::Card SidebarProvidersSection::makeCard(const CustomProviderDefinition& definition,
                                                                bool active) {
    Card made{.drawn = drawnText(definition)};
    const QString id = uuidText(definition.id);
    // Made without a parent; refresh() hands it to keepAt() together with the layout.
    made.line = new QWidget;
    made.line->setObjectName(QStringLiteral("provider:") + id);
    auto* lineLayout = new QHBoxLayout(made.line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(6);
    const bool builtIn = definition.builtInAgent.has_value();
    made.face = new CorvaneCommandRow(definition.name, definition.command,
                                      builtIn ? QStringLiteral("sparkles") : QStringLiteral("cpu"), active);
    auto* row = new HostingButton(made.face);
    row->setObjectName(QStringLiteral("providerRow"));
    // The id is captured by value: the definition is a reference into the caller's list and may be
    // gone by the time of a click.
    connect(row, &QAbstractButton::clicked, this, [this, id] { useCustomProvider(id); });
    lineLayout->addWidget(row, 1);
    // For a built-in agent `remove` stays null, and refresh() tests for that before painting.
    if (!builtIn) {
        made.remove = sidebar::deleteButton(localizedText(QStringLiteral("sidebar.providerDelete.help")),
                                            localizedText(QStringLiteral("sidebar.providerDelete.confirm")),
                                            QStringLiteral("providerDeleteButton"));
        connect(made.remove, &QToolButton::clicked, this, [this, id] { confirmProviderDeletion(id); });
        lineLayout->addWidget(made.remove, 0, Qt::AlignVCenter);
    }
    return made;
}

void SidebarProvidersSection::refresh() {
    const auto highlighted = m_sidebar.bridge().selectedCustomProviderID();
    // Cards still wanted move from m_cards to `kept`, so what remains in m_cards belongs to no
    // definition. With cards A, B, C and definitions C, A, D, C goes to position 1, A to 2, a new
    // D to 3, and B is discarded.
    QHash<QString, Card> kept;
    int position = 1;
    for (const CustomProviderDefinition& definition : m_sidebar.bridge().customProviders()) {
        const QString id = uuidText(definition.id);
        // The highlight is left out of drawnText(), so a selection changes the card in place and
        // does not remake it.
        const bool active = highlighted == definition.id;
        Card card = m_cards.take(id);
        // take() gives an empty Card for an unknown id; the null line marks it as one still to be
        // made.
        if (card.line && card.drawn != drawnText(definition)) {
            sidebar::discard(card.line);
            card = {};
        }
        if (!card.line) {
            card = makeCard(definition, active);
        } else {
            card.face->setActive(active);
            // The icon's colour is drawn into it, not read from the palette.
            if (card.remove)
                sidebar::paintDeleteButton(card.remove);
        }
        sidebar::keepAt(m_layout, card.line, position);
        ++position;
        kept.insert(id, card);
    }
    for (const Card& gone : std::as_const(m_cards))
        sidebar::discard(gone.line);
    m_cards = std::move(kept);
}

void SidebarProvidersSection::useCustomProvider(const QString& id) {
    m_sidebar.setActiveCommandToken(QStringLiteral("/provider"));
    m_sidebar.sendAction(QStringLiteral("provider:custom:use:") + id);
}

void SidebarProvidersSection::confirmProviderDeletion(const QString& id) {
    // Looked up at the click, as the card may show a definition that has since left the list.
    const auto asked = definitionByID(m_sidebar.bridge().customProviders(), id);
    if (!asked)
        return;
    const CustomProviderDefinition definition = *asked;
    // The section may be destroyed while the question is open; the pointer is then null, and no
    // member may be touched after it.
    QPointer<SidebarProvidersSection> self(this);
    const bool confirmed =
        sidebar::confirmDeletion(window(), localizedText(QStringLiteral("sidebar.providerDelete.title")),
                                 localizedText(QStringLiteral("sidebar.providerDelete.message"),
                                               QStringLiteral("App"), {definition.name, definition.command}),
                                 localizedText(QStringLiteral("sidebar.providerDelete.confirm")),
                                 localizedText(QStringLiteral("sidebar.providerDelete.cancel")));
    if (!self || !confirmed)
        return;
    // Read again, since the list may have changed during the question. If the definition is
    // already gone, no action is sent.
    const auto providers = m_sidebar.bridge().customProviders();
    if (std::any_of(providers.begin(), providers.end(),
                    [&](const CustomProviderDefinition& each) { return each.id == definition.id; }))
        m_sidebar.sendAction(QStringLiteral("provider:custom:remove:") + uuidText(definition.id));
}

} // namespace corvane
