#pragma once

#include <QWidget>

class QVBoxLayout;

namespace corvane {

class BridgeSidebarView;
struct CustomProviderDefinition;

// The providers panel's content: the add-provider row, then one row per provider definition in store
// order; a user's own definitions carry a delete button, the built-in agents' do not.
class SidebarProvidersSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarProvidersSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void refresh();

private:
    void useCustomProvider(const CustomProviderDefinition& definition);
    void confirmProviderDeletion(CustomProviderDefinition definition);

    BridgeSidebarView& m_sidebar;
    QVBoxLayout* m_layout;
};

} // namespace corvane
