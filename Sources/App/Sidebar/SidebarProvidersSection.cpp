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

namespace corvane {
namespace {
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

SidebarProvidersSection::SidebarProvidersSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    refresh();
}

void SidebarProvidersSection::refresh() {
    sidebar::discardAll(m_layout);
    auto* add = new HostingButton(new CorvaneCommandRow(
        localizedText(QStringLiteral("sidebar.addProvider.title")),
        localizedText(QStringLiteral("sidebar.addProvider.subtitle")), QStringLiteral("plus.circle"), false));
    add->setObjectName(QStringLiteral("addProviderRow"));
    connect(add, &QAbstractButton::clicked, this, [this] {
        m_sidebar.setActiveCommandToken(QStringLiteral("/custom_provider"));
        m_sidebar.sendAction(QStringLiteral("provider:custom:add"));
    });
    m_layout->addWidget(add);

    const auto highlighted = m_sidebar.bridge().selectedCustomProviderID();
    for (const CustomProviderDefinition& definition : m_sidebar.bridge().customProviders()) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("provider:") + uuidText(definition.id));
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(6);
        const bool builtIn = definition.builtInAgent.has_value();
        auto* row = new HostingButton(new CorvaneCommandRow(
            definition.name, definition.command, builtIn ? QStringLiteral("sparkles") : QStringLiteral("cpu"),
            highlighted == definition.id));
        row->setObjectName(QStringLiteral("providerRow"));
        connect(row, &QAbstractButton::clicked, this, [this, definition] { useCustomProvider(definition); });
        lineLayout->addWidget(row, 1);
        if (!builtIn) {
            QToolButton* remove =
                sidebar::deleteButton(localizedText(QStringLiteral("sidebar.providerDelete.help")),
                                      localizedText(QStringLiteral("sidebar.providerDelete.confirm")),
                                      QStringLiteral("providerDeleteButton"));
            connect(remove, &QToolButton::clicked, this,
                    [this, definition] { confirmProviderDeletion(definition); });
            lineLayout->addWidget(remove, 0, Qt::AlignVCenter);
        }
        m_layout->addWidget(line);
    }
}

void SidebarProvidersSection::useCustomProvider(const CustomProviderDefinition& definition) {
    m_sidebar.setActiveCommandToken(QStringLiteral("/provider"));
    m_sidebar.sendAction(QStringLiteral("provider:custom:use:") + uuidText(definition.id));
}

void SidebarProvidersSection::confirmProviderDeletion(CustomProviderDefinition definition) {
    QPointer<SidebarProvidersSection> self(this);
    const bool confirmed =
        sidebar::confirmDeletion(window(), localizedText(QStringLiteral("sidebar.providerDelete.title")),
                                 localizedText(QStringLiteral("sidebar.providerDelete.message"),
                                               QStringLiteral("App"), {definition.name, definition.command}),
                                 localizedText(QStringLiteral("sidebar.providerDelete.confirm")),
                                 localizedText(QStringLiteral("sidebar.providerDelete.cancel")));
    if (!self || !confirmed)
        return;
    const auto providers = m_sidebar.bridge().customProviders();
    if (std::any_of(providers.begin(), providers.end(),
                    [&](const CustomProviderDefinition& each) { return each.id == definition.id; }))
        m_sidebar.sendAction(QStringLiteral("provider:custom:remove:") + uuidText(definition.id));
}

} // namespace corvane
