// FormSection and Form: plain widgets in box layouts, coloured from the palette so that they
// follow the desktop's theme. Every text that comes from outside wraps, so no row asks for more
// width than the sheet has.
#include "kit/FormSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "common/ScreenColours.h"
#include "common/ScreenRows.h"
#include "kit/WrappingLabel.h"

namespace tallykeep {
namespace {

QLabel* secondaryLabel(QWidget* parent)
{
    QLabel* label = ScreenRows::secondaryText(QString(), parent);
    label->hide();
    return label;
}

void setSecondaryText(QLabel* label, const QString& text)
{
    static_cast<WrappingLabel*>(label)->setFullText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_header = secondaryLabel(this);
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    QFont headerFont = m_header->font();
    headerFont.setBold(true);
    m_header->setFont(headerFont);
    layout->addWidget(m_header);

    m_box = new QFrame(this);
    m_box->setFrameShape(QFrame::StyledPanel);
    m_box->setBackgroundRole(QPalette::Base);
    m_box->setAutoFillBackground(true);
    m_rows = new QVBoxLayout(m_box);
    m_rows->setContentsMargins(10, 8, 10, 8);
    m_rows->setSpacing(6);
    layout->addWidget(m_box);

    m_footer = secondaryLabel(this);
    m_footer->setObjectName(QStringLiteral("sectionFooter"));
    layout->addWidget(m_footer);
    setHeader(header);
    setFooter(footer);
}

void FormSection::setHeader(const QString& text)
{
    setSecondaryText(m_header, text);
}

void FormSection::setFooter(const QString& text)
{
    setSecondaryText(m_footer, text);
}

QWidget* FormSection::addRow(QWidget* row)
{
    m_rows->addWidget(row);
    return row;
}

FormSection::ValueRow FormSection::addValueRow(const QString& label)
{
    auto* value = new WrappingLabel;
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ScreenColours::makeSecondary(value);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(name, 0, Qt::AlignTop);
    value->setParent(row);
    // The value takes the rest of the row and wraps within it.
    layout->addWidget(value, 1);
    return { addRow(row), value };
}

QWidget* FormSection::addLabelledRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    control->setParent(row);
    if (qobject_cast<QLineEdit*>(control) != nullptr) {
        // At its own size hint (a count of average characters) a field can be narrower than its
        // placeholder, which is then cut, the more so in a font with narrow lowercase letters.
        layout->addWidget(control, 1);
    } else {
        layout->addStretch(1);
        layout->addWidget(control, 0, Qt::AlignRight);
    }
    return addRow(row);
}

Form::Form(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("formPage"));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(16, 12, 16, 16);
    pageLayout->setSpacing(14);
    m_content = new QWidget(page);
    m_content->setObjectName(QStringLiteral("formContent"));
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    pageLayout->addWidget(m_content);
    m_status = new QVBoxLayout;
    m_status->setSpacing(8);
    pageLayout->addLayout(m_status);
    pageLayout->addStretch(1);
    setWidget(page);
}

FormSection* Form::addSection(FormSection* section)
{
    addWidget(section);
    return section;
}

QWidget* Form::addWidget(QWidget* row)
{
    m_layout->addWidget(row);
    return row;
}

QWidget* Form::addStatusRow(QWidget* row)
{
    m_status->addWidget(row);
    return row;
}

bool Form::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // Never wider than what shows, also when the scroll bar comes or goes: were a row to ask
        // for more, it is squeezed rather than cut off at the edge.
        widget()->setMaximumWidth(static_cast<QResizeEvent*>(event)->size().width());
    }
    return QScrollArea::viewportEvent(event);
}

} // namespace tallykeep
