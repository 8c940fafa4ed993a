// FormSection and Form: plain widgets in box layouts, coloured from the palette so that they
// follow the desktop's theme. Every text that comes from outside wraps, so no row asks for more
// width than the sheet has. The form's status rows sit in a strip of the viewport's own (where
// the accessibility tree still finds them), below the sections while they fit and over the
// viewport's bottom edge once they do not; the page then leaves that much room at its end, so
// its last rows scroll out from under the strip. Everything the form does to keep things in view
// waits until the event loop is back and the layouts ran: a widget just shown has no place
// before that.
#include "kit/FormSection.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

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

// The page's margins and the room kept around what is brought into view.
constexpr int pageSide = 16;
constexpr int pageTop = 12;
constexpr int pageBottom = 16;
constexpr int viewMargin = 8;

void layOutNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

int heightFor(const QLayout* layout, int width)
{
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                       : layout->totalSizeHint().height();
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
    pageLayout->setContentsMargins(pageSide, pageTop, pageSide, pageBottom);
    pageLayout->setSpacing(14);
    m_content = new QWidget(page);
    m_content->setObjectName(QStringLiteral("formContent"));
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    pageLayout->addWidget(m_content);
    pageLayout->addStretch(1);
    setWidget(page);
    page->installEventFilter(this);

    m_statusRows = new QWidget(viewport());
    m_statusRows->setObjectName(QStringLiteral("formStatusRows"));
    m_statusRows->setBackgroundRole(page->backgroundRole());
    m_statusRows->setAutoFillBackground(true);
    m_status = new QVBoxLayout(m_statusRows);
    m_status->setContentsMargins(pageSide, viewMargin, pageSide, viewMargin + 4);
    m_status->setSpacing(8);
    m_statusRows->hide();
    m_statusRows->installEventFilter(this);
    // A rule over the rows while they stand over the scrolling sections.
    m_statusRule = new QFrame(m_statusRows);
    m_statusRule->setFrameShape(QFrame::HLine);
    m_statusRule->setFrameShadow(QFrame::Sunken);
    m_statusRule->hide();

    connect(qApp, &QApplication::focusChanged, this,
        [this](QWidget*, QWidget* now) { focusMoved(now); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Scrolled by the user (the wheel, the bar): the focus may go out of view.
        if (!m_scrolling && m_keptInView && !inView(m_keptInView)) {
            m_keptInView = nullptr;
        }
    });
}

Form::~Form()
{
    // Qt drops these connections only in ~QObject, after ~QWidget has hidden the rows, moved the
    // focus off them and emptied the scroll range: nothing of that may reach a form half gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    verticalScrollBar()->disconnect(this);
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
    row->installEventFilter(this);
    settleLater();
    return row;
}

Form* Form::of(const QWidget* widget)
{
    for (QWidget* ancestor = widget ? widget->parentWidget() : nullptr; ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        if (auto* form = qobject_cast<Form*>(ancestor)) {
            return form;
        }
    }
    return nullptr;
}

void Form::bringIntoView(QWidget* shown)
{
    // A status row is in view wherever the form was scrolled: it needs only its place, and the
    // focused control may have to come out from under it.
    if (shown != nullptr && widget()->isAncestorOf(shown)) {
        m_toShow.emplace_back(shown);
    }
    m_focusToShow = true;
    settleLater();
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

bool Form::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == widget()) {
        if (type == QEvent::Resize) {
            // The page grew or shrank around the focused control: it stays where it was seen.
            if (m_keptInView && m_keptInView == window()->focusWidget()) {
                m_focusToShow = true;
            }
            settleLater();
        }
    } else if (watched == m_statusRows) {
        if (type == QEvent::LayoutRequest) {
            settleLater();
        }
    } else if (type == QEvent::ShowToParent) {
        // A status row is in view as soon as it shows, and in its place once the layout ran.
        placeStatusRows();
        settleLater();
    } else if (type == QEvent::HideToParent) {
        settleLater();
    }
    return QScrollArea::eventFilter(watched, event);
}

void Form::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (m_keptInView && m_keptInView == window()->focusWidget()) {
        m_focusToShow = true;
    }
    settleLater();
}

void Form::focusMoved(QWidget* now)
{
    if (now != nullptr && widget()->isAncestorOf(now)) {
        m_focusToShow = true;
        settleLater();
    }
}

void Form::settleLater()
{
    if (m_settling) {
        return;
    }
    m_settling = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settling = false;
            settle();
        },
        Qt::QueuedConnection);
}

QRect Form::placeOf(const QWidget* shown) const
{
    return { shown->mapTo(widget(), QPoint(0, 0)), shown->size() };
}

int Form::visibleHeight() const
{
    // The strip held at the bottom edge covers the end of the view.
    return viewport()->height() - (m_statusHeld ? m_statusRows->height() : 0);
}

bool Form::inView(const QWidget* shown) const
{
    if (!shown->isVisible() || !widget()->isAncestorOf(shown)) {
        return false;
    }
    const QRect place = placeOf(shown);
    const int top = verticalScrollBar()->value();
    return place.top() >= top && place.bottom() < top + visibleHeight();
}

void Form::settle()
{
    layOutNow();
    placeStatusRows();
    // The status rows may have taken room from the viewport.
    layOutNow();

    QWidget* page = widget();
    QWidget* focus = window()->focusWidget();
    const bool focusHere = focus != nullptr && focus->isVisible() && page->isAncestorOf(focus);
    QRect focusPlace;
    if (m_focusToShow && focusHere) {
        focusPlace = placeOf(focus);
    }
    QRect shownPlace;
    for (const QPointer<QWidget>& shown : m_toShow) {
        if (shown && shown->isVisible() && page->isAncestorOf(shown)) {
            shownPlace |= placeOf(shown);
        }
    }
    m_toShow.clear();
    m_focusToShow = false;

    // Both when they fit, else the focused control, else as much of what was shown as fits.
    const int height = visibleHeight();
    QRect wanted = focusPlace | shownPlace;
    if (wanted.height() + 2 * viewMargin > height && !focusPlace.isNull()) {
        wanted = focusPlace;
    }
    if (!wanted.isNull()) {
        QScrollBar* bar = verticalScrollBar();
        const int top = wanted.top() - viewMargin;
        const int bottom = wanted.bottom() + 1 + viewMargin;
        int value = bar->value();
        if (top < value) {
            value = top;
        } else if (bottom > value + height) {
            value = std::min(top, bottom - height);
        }
        m_scrolling = true;
        bar->setValue(value);
        m_scrolling = false;
    }
    m_keptInView = focusHere && inView(focus) ? focus : nullptr;
}

void Form::placeStatusRows()
{
    bool shown = false;
    for (int index = 0; index < m_status->count(); ++index) {
        const QWidget* row = m_status->itemAt(index)->widget();
        shown = shown || (row != nullptr && !row->isHidden());
    }
    const int width = viewport()->width();
    const int rowsHeight = shown ? heightFor(m_status, width) : 0;
    auto* pageLayout = widget()->layout();
    // What the sections need, without the room left for the strip.
    const int pageHeight
        = heightFor(pageLayout, width) - (pageLayout->contentsMargins().bottom() - pageBottom);
    const bool held = shown && pageHeight + rowsHeight - pageBottom > viewport()->height();
    if (held != m_statusHeld
        || pageLayout->contentsMargins().bottom() != pageBottom + (held ? rowsHeight : 0)) {
        m_statusHeld = held;
        pageLayout->setContentsMargins(
            pageSide, pageTop, pageSide, pageBottom + (held ? rowsHeight : 0));
    }
    if (!shown) {
        m_statusRows->hide();
        return;
    }
    // Below the sections, as the form's last rows, or held at the bottom edge.
    const int top = held ? viewport()->height() - rowsHeight
                         : widget()->mapTo(viewport(), QPoint(0, pageHeight - pageBottom)).y();
    const QRect place(0, top, width, rowsHeight);
    if (m_statusRows->geometry() != place) {
        m_statusRows->setGeometry(place);
    }
    m_statusRule->setGeometry(0, 0, width, m_statusRule->sizeHint().height());
    m_statusRule->setVisible(held);
    m_statusRows->show();
    m_statusRows->raise();
}

} // namespace tallykeep
