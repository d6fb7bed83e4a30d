#pragma once

#include <QAbstractButton>
#include <optional>

namespace corvane {

class CorvaneSectionHeader;

// The header row of a collapsible section: the whole row is one button; its chevron points down while
// the section is expanded and right while it is collapsed.
class CollapsibleSectionHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    CollapsibleSectionHeaderButton(CorvaneSectionHeader* header, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    void setTitle(const QString& title);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutHeader();

    CorvaneSectionHeader* m_header;
    bool m_expanded = true;
};

// A titled section whose content shows only while expanded. The caller owns the flag: a click asks for
// the other state through `expansionRequested`, and the caller answers with `setExpanded` (and stores it).
class CorvaneCollapsibleSection : public QWidget {
    Q_OBJECT
public:
    CorvaneCollapsibleSection(bool isExpanded, const QString& eyebrow, const QString& title,
                              const std::optional<QString>& subtitle, QWidget* content,
                              QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void setTitle(const QString& title);
    QWidget* content() const { return m_content; }
    QAbstractButton* headerButton() const { return m_button; }

signals:
    void expansionRequested(bool expanded);

private:
    CollapsibleSectionHeaderButton* m_button;
    QWidget* m_content;
    bool m_expanded;
};

} // namespace corvane
