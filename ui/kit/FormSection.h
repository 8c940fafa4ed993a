// FormSection and Form: the grouped form of the screens. A section is an optional header, a box of
// rows and an optional footer; a form is a scrolling column of sections and plain rows, never
// wider than what it shows, with status rows (an error line, a progress row) beneath them that
// stay enabled when the screen disables the rest. Rows are widgets the screen shows and hides as
// its state says; a section whose rows are all hidden still shows its header and footer, so
// screens hide whole sections themselves.
//
// What the form shows stays in view: the status rows follow the sections while everything fits
// and stay at the bottom edge of the form, over the scrolling sections, once it does not, so a
// message is never scrolled away from the control it is about; and whenever the focus moves to a
// control of the form, by a key or a program step, the form scrolls it into view (ScreenFocus).
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <vector>

#include "kit/WrappingLabel.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace tallykeep {

class FormSection : public QWidget {
    Q_OBJECT

public:
    // A labelled value row: the label on the leading side, the value on the trailing side.
    struct ValueRow {
        QWidget* row = nullptr;
        WrappingLabel* value = nullptr;
    };

    FormSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

    void setHeader(const QString& text);
    void setFooter(const QString& text);
    QLabel* headerLabel() const noexcept { return m_header; }
    QLabel* footerLabel() const noexcept { return m_footer; }

    // The section takes the row.
    QWidget* addRow(QWidget* row);
    // A row of a label and a value of plain text, which wraps (set it with setFullText).
    ValueRow addValueRow(const QString& label);
    // A row of a label and a control: a picker on the trailing side, a field in the rest of the
    // row.
    QWidget* addLabelledRow(const QString& label, QWidget* control);

private:
    QLabel* m_header = nullptr;
    QFrame* m_box = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_footer = nullptr;
};

class Form : public QScrollArea {
    Q_OBJECT

public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // The form takes the section or row; they stand in the order added.
    FormSection* addSection(FormSection* section);
    QWidget* addWidget(QWidget* row);
    // A row below every section that content() does not hold: an error or a progress sign
    // stays readable while the form is disabled.
    QWidget* addStatusRow(QWidget* row);
    // What is disabled while the screen's form is: every section and row, not the status rows
    // or the scroll bar.
    QWidget* content() const noexcept { return m_content; }
    // Where the status rows stand: below the sections, or held at the bottom edge.
    QWidget* statusRows() const noexcept { return m_statusRows; }

    // Scrolls so that the widget stands in view, with the focused control when both fit, once
    // the form has laid out what was just shown. A status row is always in view.
    void bringIntoView(QWidget* shown);

    // The form that holds the widget, if any.
    static Form* of(const QWidget* widget);

protected:
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void focusMoved(QWidget* now);
    // Lays out, places the status rows and scrolls what waits to be seen into view, once the
    // event loop is back: what was just shown has no place yet.
    void settleLater();
    void settle();
    void placeStatusRows();
    // The widget's place on the page, and whether all of it shows.
    QRect placeOf(const QWidget* widget) const;
    bool inView(const QWidget* widget) const;
    // The height of the view the status rows leave uncovered.
    int visibleHeight() const;

    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_statusRows = nullptr;
    QVBoxLayout* m_status = nullptr;
    QFrame* m_statusRule = nullptr;
    std::vector<QPointer<QWidget>> m_toShow;
    bool m_focusToShow = false;
    // The focused control while it stands in view: when the page changes around it, it is kept
    // there; once the user scrolls it away, it is not.
    QPointer<QWidget> m_keptInView;
    bool m_settling = false;
    bool m_scrolling = false;
    // The status rows are held at the bottom edge, over the end of the view.
    bool m_statusHeld = false;
};

} // namespace tallykeep
