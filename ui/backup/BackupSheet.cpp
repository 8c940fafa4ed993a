// BackupSheet: see the header.
#include "backup/BackupSheet.h"

#include <QVBoxLayout>
#include <algorithm>

#include "backup/BackupView.h"
#include "kit/NavigationStack.h"

namespace tallykeep {

// Puts a BackupView at the root of a navigation stack inside a dialog, and present() sizes and
// opens it. The view's dismiss callback calls accept(), which closes the dialog and, through
// WA_DeleteOnClose, deletes it, so the pointer present() returns must not be used after that.
BackupSheet::BackupSheet(AuthenticatorVault& vault, VaultLibrary& library,
    const ScreenServices& services, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("backupSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new BackupView(vault, library, services, std::nullopt, [this] { accept(); });
    m_stack = new NavigationStack(view, this);
    layout->addWidget(m_stack);
    setWindowTitle(m_stack->title());
    connect(m_stack, &NavigationStack::titleChanged, this, &QWidget::setWindowTitle);
}

BackupSheet* BackupSheet::present(AuthenticatorVault& vault, VaultLibrary& library,
    const ScreenServices& services, QWidget* parent)
{
    auto* sheet = new BackupSheet(vault, library, services, parent);
    sheet->setWindowModality(Qt::WindowModal);
    if (parent) {
        sheet->resize(sizeOver(parent->window()->size()));
    }
    sheet->open();
    return sheet;
}

BackupView* BackupSheet::backupView() const
{
    return qobject_cast<BackupView*>(m_stack->root());
}

QSize BackupSheet::sizeOver(const QSize& window)
{
    constexpr int preferredWidth = 500;
    constexpr int preferredHeight = 600;
    // Leaves 24 of the window's width and 40 of its height free, but the minimum wins: a window of
    // 800 by 500 gives 500 by 460, one of 400 by 300 gives 455 by 370.
    return { std::max(minimumWidth, std::min(preferredWidth, window.width() - 24)),
        std::max(minimumHeight, std::min(preferredHeight, window.height() - 40)) };
}

} // namespace tallykeep
