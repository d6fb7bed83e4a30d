#pragma once

#include <QHash>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace corvane {

class BridgeSidebarView;
class CorvaneCommandRow;
struct CustomProviderDefinition;

// The providers panel's content: the add-provider row, then one row per provider definition in store
// order; a user's own definitions carry a delete button, the built-in agents' do not. A definition keeps its
// card across the column's redraws, so a click pressed just before one is released on the same card.
class SidebarProvidersSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarProvidersSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void refresh();

private:
    struct Card {
        QWidget* line = nullptr;
        CorvaneCommandRow* face = nullptr;
        QToolButton* remove = nullptr;
        QString drawn;
    };
    Card makeCard(const CustomProviderDefinition& definition, bool active);
    void useCustomProvider(const QString& id);
    void confirmProviderDeletion(const QString& id);

    BridgeSidebarView& m_sidebar;
    QVBoxLayout* m_layout;
    // By the definition's id.
    QHash<QString, Card> m_cards;
};

} // namespace corvane
