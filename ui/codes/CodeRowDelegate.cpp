// CodeRowDelegate: the row's layout in the desktop's fonts: a bold headline, a smaller name in
// the secondary colour, a large semibold code and a small caption below it.
#include "codes/CodeRowDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>
#include <algorithm>

#include "codes/CodeListModel.h"
#include "common/IsolatedText.h"
#include "common/OneLineText.h"
#include "otp/TOTP.h"

namespace tallykeep {
namespace {

constexpr int verticalInset = 6;
constexpr int horizontalInset = 8;
constexpr int columnSpacing = 12;
constexpr int lineSpacing = 3;
// Room for the start of a name beside the widest code, before the name is elided.
constexpr int minimumNameCharacters = 8;
// The longest code an account may have.
constexpr int maximumDigits = 8;
// Laid-out texts kept: a few periods' codes of a screenful of rows, and every caption.
constexpr qsizetype maximumLaidOut = 512;

QString copiedText()
{
    return QStringLiteral("Copied");
}

// The row's names as plain text on one line: a name from a link or another computer may hold
// line breaks, which would draw it as two lines cut off by the height of one.
struct Names {
    QString headline;
    std::optional<QString> subheadline;
};

Names namesOf(const OTPAuthURI& token)
{
    const auto line = [](const std::string& name) {
        return OneLineText::oneLine(QString::fromStdString(name));
    };
    if (token.issuer) {
        return { line(*token.issuer), line(token.accountName) };
    }
    return { line(token.accountName), std::nullopt };
}

// "17s", without a format string to parse on every paint.
QString secondsText(std::int64_t seconds)
{
    return QString::number(seconds) + QLatin1Char('s');
}

} // namespace

struct CodeRowDelegate::Fonts {
    QFont base;
    QFont headline;
    QFont subheadline;
    QFont code;
    QFont caption;
    QFontMetrics headlineMetrics;
    QFontMetrics subheadlineMetrics;
    QFontMetrics codeMetrics;
    QFontMetrics captionMetrics;
    // The right column: the widest code over the widest caption.
    int columnWidth = 0;
    int rightHeight = 0;
    // Texts laid out in the code and the caption fonts.
    TextCache laidOutCodes;
    TextCache laidOutCaptions;

    explicit Fonts(const QFont& from)
        : base(from)
        , headline(derived(from, 1.0, QFont::DemiBold))
        , subheadline(derived(from, 0.92, std::nullopt))
        , code(derived(from, 1.6, QFont::DemiBold))
        , caption(derived(from, 0.85, std::nullopt))
        , headlineMetrics(headline)
        , subheadlineMetrics(subheadline)
        , codeMetrics(code)
        , captionMetrics(caption)
    {
        columnWidth = std::max({ codeMetrics.horizontalAdvance(QString(maximumDigits, u'8')),
                          captionMetrics.horizontalAdvance(copiedText()),
                          captionMetrics.horizontalAdvance(QStringLiteral("888s")) })
            + 2;
        rightHeight = codeMetrics.height() + lineSpacing + captionMetrics.height();
    }

    int leftHeight(bool hasSubheadline) const
    {
        int height = headlineMetrics.height();
        if (hasSubheadline) {
            height += lineSpacing + subheadlineMetrics.height();
        }
        return height;
    }

    static QFont derived(const QFont& base, qreal scale, std::optional<QFont::Weight> weight)
    {
        QFont font(base);
        const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
        if (scale != 1.0) {
            font.setPointSizeF(size * scale);
        }
        if (weight) {
            font.setWeight(*weight);
        }
        return font;
    }
};

struct CodeRowDelegate::Layout {
    QRect area;
    // Right column, right-aligned texts: the code line and the seconds line below it.
    QRect codeLine;
    QRect statusLine;
    // Everything left of the column and its spacing: the names.
    QRect names;
};

CodeRowDelegate::CodeRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

CodeRowDelegate::~CodeRowDelegate() = default;

CodeRowDelegate::Fonts& CodeRowDelegate::fonts(const QFont& base) const
{
    if (!m_fonts || m_fonts->base != base) {
        m_fonts = std::make_unique<Fonts>(base);
    }
    return *m_fonts;
}

CodeRowDelegate::Layout CodeRowDelegate::layout(const QRect& row, const Fonts& fonts) const
{
    Layout layout;
    layout.area = row.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    const QRect& area = layout.area;
    const int rightTop = area.top() + (area.height() - fonts.rightHeight) / 2;
    const int columnLeft = area.right() + 1 - fonts.columnWidth;
    layout.codeLine = QRect(columnLeft, rightTop, fonts.columnWidth, fonts.codeMetrics.height());
    layout.statusLine = QRect(columnLeft, layout.codeLine.bottom() + 1 + lineSpacing,
        fonts.columnWidth, fonts.captionMetrics.height());
    layout.names = QRect(area.left(), area.top(),
        std::max(0, columnLeft - columnSpacing - area.left()), area.height());
    return layout;
}

void CodeRowDelegate::drawRightAligned(
    QPainter& painter, const QRect& line, const QString& text, TextCache& cache)
{
    // The same few texts come back every second (the seconds, "Copied", a period's codes), so
    // their laid-out glyphs are kept rather than laid out again on every paint.
    auto found = cache.find(text);
    if (found == cache.end()) {
        if (cache.size() >= maximumLaidOut) {
            cache.clear();
        }
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), painter.font());
        found = cache.insert(text, laidOut);
    }
    const QSizeF size = found->size();
    painter.drawStaticText(
        QPointF(line.right() + 1 - size.width(), line.top() + (line.height() - size.height()) / 2),
        *found);
}

QRect CodeRowDelegate::changingRect(const QRect& row, const QFont& font, bool withCode) const
{
    const Layout lines = layout(row, fonts(font));
    return withCode ? lines.codeLine.united(lines.statusLine) : lines.statusLine;
}

CodeRowDelegate::RowTexts CodeRowDelegate::texts(const QModelIndex& index) const
{
    const auto* model = static_cast<const CodeListModel*>(index.model());
    const VerificationCode& code = model->code(index.row());
    const OTPAuthURI& token = code.token;

    const Names names = namesOf(token);
    RowTexts texts;
    texts.headline = isolated(names.headline);
    if (names.subheadline) {
        texts.subheadline = isolated(*names.subheadline);
    }
    texts.code = QString::fromStdString(TOTP::code(token, m_now));
    texts.status = m_copied == code.entry.id ? copiedText()
                                             : secondsText(TOTP::secondsLeft(token.period, m_now));
    return texts;
}

void CodeRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Fonts& fonts = this->fonts(option.font);
    const Layout lines = layout(option.rect, fonts);
    const auto shown
        = [this](const QRect& part) { return !m_exposed || m_exposed->intersects(part); };
    const bool namesShown = shown(lines.names);
    const bool codeShown = shown(lines.codeLine);
    const bool statusShown = shown(lines.statusLine);
    if (!namesShown && !codeShown && !statusShown) {
        return;
    }

    // A plain row's background is the list's own, filled before the rows paint: a tick, which
    // repaints only the right column, leaves the style out of it. A selected, hovered or
    // focused row, and every whole row, is drawn by the style.
    constexpr QStyle::State marked
        = QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus;
    if (namesShown || (option.state & marked)) {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    }

    const auto* model = static_cast<const CodeListModel*>(index.model());
    const VerificationCode& code = model->code(index.row());
    const OTPAuthURI& token = code.token;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group
        = option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QColor primary
        = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);

    painter->save();
    if (codeShown) {
        painter->setFont(fonts.code);
        painter->setPen(primary);
        drawRightAligned(*painter, lines.codeLine, QString::fromStdString(TOTP::code(token, m_now)),
            fonts.laidOutCodes);
    }
    if (statusShown) {
        const QString status = m_copied == code.entry.id
            ? copiedText()
            : secondsText(TOTP::secondsLeft(token.period, m_now));
        painter->setFont(fonts.caption);
        painter->setPen(secondary);
        drawRightAligned(*painter, lines.statusLine, status, fonts.laidOutCaptions);
    }
    if (namesShown) {
        const QRect& names = lines.names;
        const int width = names.width();
        const Names drawn = namesOf(token);
        const bool hasSubheadline = drawn.subheadline.has_value();
        const int top = names.top() + (names.height() - fonts.leftHeight(hasSubheadline)) / 2;
        const int headlineHeight = fonts.headlineMetrics.height();
        painter->setFont(fonts.headline);
        painter->setPen(primary);
        // Elided first, then isolated, so that a cut name still ends its isolate.
        painter->drawText(QRect(names.left(), top, width, headlineHeight),
            Qt::AlignLeft | Qt::AlignVCenter,
            isolated(fonts.headlineMetrics.elidedText(drawn.headline, Qt::ElideRight, width)));
        if (hasSubheadline) {
            painter->setFont(fonts.subheadline);
            painter->setPen(secondary);
            painter->drawText(QRect(names.left(), top + headlineHeight + lineSpacing, width,
                                  fonts.subheadlineMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                isolated(fonts.subheadlineMetrics.elidedText(
                    *drawn.subheadline, Qt::ElideRight, width)));
        }
    }
    painter->restore();
}

QSize CodeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Every row has the same height (the code column is the taller one), so the list can use
    // uniform item sizes and lay out a thousand rows without measuring each.
    const Fonts& fonts = this->fonts(option.font);
    const int height = std::max(fonts.leftHeight(true), fonts.rightHeight) + 2 * verticalInset;
    // The least a row needs, not the width it was last given: the list stretches its rows to
    // the viewport, and a hint as wide as the list before its vertical scroll bar appeared would
    // push the codes under that scroll bar.
    const int nameWidth = fonts.headlineMetrics.averageCharWidth() * minimumNameCharacters;
    return { 2 * horizontalInset + nameWidth + columnSpacing + fonts.columnWidth, height };
}

} // namespace tallykeep
