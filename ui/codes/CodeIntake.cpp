// CodeIntake: see the header. A link is read into an import report as it arrives, even when it
// has to wait: what waits is the report, never the link's text.
#include "codes/CodeIntake.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <utility>

#include "codes/AddCodeView.h"
#include "common/FailureReport.h"
#include "common/IsolatedText.h"
#include "common/OpenedLink.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {
namespace {

QString noCodesMessage()
{
    return QStringLiteral(
        "The QR code, link, or file doesn\u2019t contain supported verification codes.");
}

} // namespace

CodeIntake::CodeIntake(AuthenticatorVault& vault, ShowDraft showDraft, CurrentSheet currentSheet,
    ShowError showError, QObject* parent)
    : QObject(parent)
    , m_vault(vault)
    , m_showDraft(std::move(showDraft))
    , m_currentSheet(std::move(currentSheet))
    , m_showError(std::move(showError))
{
    connect(&m_vault, &AuthenticatorVault::localChanged, this, &CodeIntake::vaultChanged);
    connect(&m_vault, &AuthenticatorVault::loadErrorChanged, this, &CodeIntake::vaultChanged);
    connect(&m_vault, &AuthenticatorVault::isReadyChanged, this, &CodeIntake::vaultChanged);
}

void CodeIntake::vaultChanged()
{
    if (!holdsUntilReady()) {
        for (const auto& report : std::exchange(m_waitingForVault, {})) {
            openReport(report);
        }
    }
}

void CodeIntake::sheetClosed()
{
    const AddCodeView* sheet = m_currentSheet();
    if (m_waitingForSheet.empty() || (sheet && sheet->isVisible())) {
        return;
    }
    OTPAuthURIList::ImportReport next = std::move(m_waitingForSheet.front());
    m_waitingForSheet.erase(m_waitingForSheet.begin());
    openReport(next);
}

void CodeIntake::importFile(const QString& path)
{
    FailureReport::run(
        [this, &path] {
            using Result = CodeFileImport::Result;
            auto promise = std::make_shared<QPromise<Result>>();
            // The watcher belongs to the intake: if the intake goes first, the result is dropped.
            auto* watcher = new QFutureWatcher<Result>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
                watcher->deleteLater();
                if (watcher->future().resultCount() > 0) {
                    fileImported(watcher->result());
                }
            });
            watcher->setFuture(promise->future());
            promise->start();
            QThreadPool::globalInstance()->start([promise, path] {
                promise->addResult(CodeFileImport::read(path));
                promise->finish();
            });
        },
        m_showError);
}

void CodeIntake::fileImported(const CodeFileImport::Result& result)
{
    if (result.error) {
        m_showError(*result.error);
        return;
    }
    FailureReport::run([this, &result] { openReport(result.report); }, m_showError);
}

void CodeIntake::openURL(const QString& url)
{
    openLink(OpenedLink::read(url));
}

void CodeIntake::openLink(const OpenedLink& link)
{
    FailureReport::run(
        [this, &link] {
            if (m_signInURLHandler && m_signInURLHandler(link.text)) {
                return;
            }
            if (link.route == OpenedLink::Route::codes) {
                const QByteArray text = link.text.toUtf8();
                open(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
            }
        },
        m_showError);
}

bool CodeIntake::acceptsImports() const
{
    return m_vault.isReady() && m_vault.canEdit();
}

bool CodeIntake::holdsUntilReady() const
{
    return !m_vault.isReady() && !m_vault.loadError();
}

void CodeIntake::refuseWhileUnopened()
{
    const QString name = isolated(QString::fromStdString(m_vault.summary().name));
    if (m_vault.loadError()) {
        m_showError(QStringLiteral("The link wasn\u2019t opened because the vault \u201C%1\u201D "
                                   "couldn\u2019t be opened. Once the vault opens, open the link "
                                   "again.")
                        .arg(name));
    } else if (m_vault.isReady()) {
        // A reader's vault, or one still waiting for approval: its page says why nothing can be
        // added, but a link opened from elsewhere would otherwise vanish without a word.
        m_showError(QStringLiteral("The link wasn\u2019t opened because codes can\u2019t be "
                                   "added to the vault \u201C%1\u201D.")
                        .arg(name));
    }
}

void CodeIntake::open(std::string_view text)
{
    if (holdsUntilReady()) {
        // Read once the vault is ready, in vaultChanged.
        m_waitingForVault.push_back(OTPAuthURIList::importReport(text));
        return;
    }
    if (!acceptsImports()) {
        refuseWhileUnopened();
        return;
    }
    openReport(OTPAuthURIList::importReport(text));
}

void CodeIntake::openReport(const OTPAuthURIList::ImportReport& report)
{
    // A vault that could not be opened, a reader's vault and one waiting for approval take no
    // codes, and say so.
    if (!acceptsImports()) {
        refuseWhileUnopened();
        return;
    }
    if (report.tokens.empty()) {
        m_showError(noCodesMessage());
        return;
    }
    const AddCodeView* sheet = m_currentSheet();
    if (sheet && sheet->hasTypedInput()) {
        // Replacing the sheet would throw away what the user typed: the import waits for it.
        m_waitingForSheet.push_back(report);
        return;
    }
    // Previewed only now, so that what the sheet before it saved counts as a duplicate.
    ImportPreview preview = m_vault.previewImport(report);
    m_showDraft(AddDraft::importing(std::move(preview.newTokens), report.unreadable,
        preview.duplicates, std::move(preview.refusal)));
}

} // namespace tallykeep
