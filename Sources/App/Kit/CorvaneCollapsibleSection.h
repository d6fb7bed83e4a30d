#pragma once

#include <QAbstractButton>
#include <optional>

class QGraphicsOpacityEffect;

namespace corvane {

class CorvaneSectionHeader;
class SpringAnimation;

// The header row of a collapsible section: the whole row is one button; its chevron points down while
// the section is expanded and right while it is collapsed, the section turning it in between. The header
// and chevron keep `gutter` from the button's edges, where the focus ring goes.
class CollapsibleSectionHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    CollapsibleSectionHeaderButton(CorvaneSectionHeader* header, int gutter = 0, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    // Degrees about the chevron's centre: 0 points down, -90 right; a spring passes through the angles
    // between (and a little beyond).
    double chevronRotation() const { return m_rotation; }
    void setChevronRotation(double degrees);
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
    int m_gutter;
    double m_rotation = 0;
};

// Where a section's content enters and leaves: as tall as the shown share of the content, which it clips,
// with the content moved up by the hidden share, so that it slides in from the top edge and back. The
// content keeps `inset` from the frame's sides and bottom.
class CollapsibleSectionContentFrame : public QWidget {
    Q_OBJECT
public:
    CollapsibleSectionContentFrame(QWidget* content, int spacing, int inset = 0, QWidget* parent = nullptr);

    void setShownShare(double share);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight(int width) const;
    void layOutContent();

    QWidget* m_content;
    int m_spacing;
    int m_inset;
    double m_share = 1;
};

// A titled section whose content shows only while expanded. The caller owns the flag: a click asks for
// the other state through `expansionRequested`, and the caller answers with `setExpanded` (and stores it).
// An answer given while the click is being handled springs over: the chevron turns and the content fades
// and slides in from the top edge, or back out. A change from anywhere else (another window) is applied at
// once.
class CorvaneCollapsibleSection : public QWidget {
    Q_OBJECT
public:
    CorvaneCollapsibleSection(bool isExpanded, const QString& eyebrow, const QString& title,
                              const std::optional<QString>& subtitle, QWidget* content,
                              QWidget* parent = nullptr);

    static constexpr double springResponse = 0.18;
    static constexpr double springDampingFraction = 0.85;
    // The margin around the header and the content in which the header's focus ring is drawn, clear of
    // the text: a panel holding a section gives this much less padding of its own.
    static constexpr int focusRingGutter = 6;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // 0 collapsed, 1 expanded, and between (a spring overshoots slightly) while it moves.
    double expansion() const;
    bool isAnimating() const;
    void setTitle(const QString& title);
    QWidget* content() const { return m_content; }
    QAbstractButton* headerButton() const { return m_button; }

signals:
    void expansionRequested(bool expanded);

private:
    void applyExpansion(double expansion);

    CollapsibleSectionHeaderButton* m_button;
    QWidget* m_content;
    CollapsibleSectionContentFrame* m_frame;
    QGraphicsOpacityEffect* m_fade;
    SpringAnimation* m_spring;
    bool m_expanded;
    bool m_answeringClick = false;
};

} // namespace corvane
