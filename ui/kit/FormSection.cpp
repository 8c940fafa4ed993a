// FormSection and Form: plain widgets in box layouts, coloured from the palette so that they
// follow the desktop's theme.
#include "kit/FormSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tallykeep {
namespace {

QLabel* secondaryLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->hide();
    return label;
}

void setSecondaryText(QLabel* label, const QString& text)
{
    label->setText(text);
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
    auto* value = new QLabel;
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setForegroundRole(QPalette::PlaceholderText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return { addLabelledRow(label, value), value };
}

QWidget* FormSection::addLabelledRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    layout->addStretch(1);
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignRight);
    return addRow(row);
}

Form::Form(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("formContent"));
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(16, 12, 16, 16);
    m_layout->setSpacing(14);
    m_layout->addStretch(1);
    setWidget(m_content);
}

FormSection* Form::addSection(FormSection* section)
{
    addWidget(section);
    return section;
}

QWidget* Form::addWidget(QWidget* row)
{
    // Before the closing stretch.
    m_layout->insertWidget(m_layout->count() - 1, row);
    return row;
}

} // namespace tallykeep
