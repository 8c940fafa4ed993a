// CodeRowDelegate: the row's layout in the desktop's fonts: a bold headline, a smaller name in
// the secondary colour, a large semibold code and a small caption below it.
#include "codes/CodeRowDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "codes/CodeListModel.h"
#include "otp/TOTP.h"

namespace tallykeep {
namespace {

constexpr int verticalInset = 6;
constexpr int horizontalInset = 8;
constexpr int columnSpacing = 12;
constexpr int lineSpacing = 3;
// Room for the start of a name beside the widest code, before the name is elided.
constexpr int minimumNameCharacters = 8;

struct RowFonts {
    QFont headline;
    QFont subheadline;
    QFont code;
    QFont caption;

    explicit RowFonts(const QFont& base)
        : headline(base)
        , subheadline(base)
        , code(base)
        , caption(base)
    {
        headline.setWeight(QFont::DemiBold);
        const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
        subheadline.setPointSizeF(size * 0.92);
        code.setPointSizeF(size * 1.6);
        code.setWeight(QFont::DemiBold);
        caption.setPointSizeF(size * 0.85);
    }
};

int leftHeight(const RowFonts& fonts, bool hasSubheadline)
{
    int height = QFontMetrics(fonts.headline).height();
    if (hasSubheadline) {
        height += lineSpacing + QFontMetrics(fonts.subheadline).height();
    }
    return height;
}

int rightHeight(const RowFonts& fonts)
{
    return QFontMetrics(fonts.code).height() + lineSpacing + QFontMetrics(fonts.caption).height();
}

} // namespace

CodeRowDelegate::CodeRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

CodeRowDelegate::RowTexts CodeRowDelegate::texts(const QModelIndex& index) const
{
    const auto* model = static_cast<const CodeListModel*>(index.model());
    const VerificationCode& code = model->code(index.row());
    const OTPAuthURI& token = code.token;

    RowTexts texts;
    if (token.issuer) {
        texts.headline = QString::fromStdString(*token.issuer);
        texts.subheadline = QString::fromStdString(token.accountName);
    } else {
        texts.headline = QString::fromStdString(token.accountName);
    }
    texts.code = QString::fromStdString(TOTP::code(token, m_now));
    texts.status = m_copied == code.entry.id
        ? QStringLiteral("Copied")
        : QStringLiteral("%1s").arg(TOTP::secondsLeft(token.period, m_now));
    return texts;
}

void CodeRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const RowTexts row = texts(index);
    const RowFonts fonts(option.font);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group
        = option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QColor primary
        = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);

    const QRect area
        = option.rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    painter->save();

    // Right column first: the code never gives way to a long account name.
    const QFontMetrics codeMetrics(fonts.code);
    const QFontMetrics captionMetrics(fonts.caption);
    const int rightWidth = std::max(
        codeMetrics.horizontalAdvance(row.code), captionMetrics.horizontalAdvance(row.status));
    const int rightTop = area.top() + (area.height() - rightHeight(fonts)) / 2;
    QRect codeRect(area.right() - rightWidth, rightTop, rightWidth + 1, codeMetrics.height());
    painter->setFont(fonts.code);
    painter->setPen(primary);
    painter->drawText(codeRect, Qt::AlignRight | Qt::AlignVCenter, row.code);
    QRect statusRect(codeRect.left(), codeRect.bottom() + 1 + lineSpacing, codeRect.width(),
        captionMetrics.height());
    painter->setFont(fonts.caption);
    painter->setPen(secondary);
    painter->drawText(statusRect, Qt::AlignRight | Qt::AlignVCenter, row.status);

    const int leftWidth = std::max(0, area.width() - rightWidth - columnSpacing);
    const int leftTop
        = area.top() + (area.height() - leftHeight(fonts, row.subheadline.has_value())) / 2;
    const QFontMetrics headlineMetrics(fonts.headline);
    painter->setFont(fonts.headline);
    painter->setPen(primary);
    painter->drawText(QRect(area.left(), leftTop, leftWidth, headlineMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        headlineMetrics.elidedText(row.headline, Qt::ElideRight, leftWidth));
    if (row.subheadline) {
        const QFontMetrics subMetrics(fonts.subheadline);
        painter->setFont(fonts.subheadline);
        painter->setPen(secondary);
        painter->drawText(QRect(area.left(), leftTop + headlineMetrics.height() + lineSpacing,
                              leftWidth, subMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            subMetrics.elidedText(*row.subheadline, Qt::ElideRight, leftWidth));
    }
    painter->restore();
}

QSize CodeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Every row has the same height (the code column is the taller one), so the list can use
    // uniform item sizes and lay out a thousand rows without measuring each.
    const RowFonts fonts(option.font);
    const int height = std::max(leftHeight(fonts, true), rightHeight(fonts)) + 2 * verticalInset;
    // The least a row needs, not the width it was last given: the list stretches its rows to
    // the viewport, and a hint as wide as the list before its vertical scroll bar appeared would
    // push the codes under that scroll bar.
    const int codeWidth = QFontMetrics(fonts.code).horizontalAdvance(QStringLiteral("00000000"));
    const int nameWidth = QFontMetrics(fonts.headline).averageCharWidth() * minimumNameCharacters;
    return { 2 * horizontalInset + nameWidth + columnSpacing + codeWidth, height };
}

} // namespace tallykeep
