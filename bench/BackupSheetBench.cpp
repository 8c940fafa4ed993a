// The "Backup & Sync" sheet on a library of 10 vaults: opening it, measured as the main thread's
// time from opening the sheet to its first paint (budget 50 ms), beside opening and painting a
// plain dialog of one label over the same window; and a sync of its vault, with the paints its
// state changes cause in the sheet and in the window below it (which must be none).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "LibraryHarness.h"
#include "VaultFixtures.h"
#include "account/CloudAccount.h"
#include "account/CloudSignIn.h"
#include "backup/BackupSheet.h"
#include "kit/ScreenServices.h"
#include "kit/ScreenTasks.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"

namespace {

using namespace tallykeep;

constexpr int libraryVaults = 10;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "tallykeep_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Never destroyed, as in the codes window benchmark.
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

// Counts paint events of a widget and its children.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

void countPaints(QWidget* widget, PaintCounter* counter)
{
    widget->installEventFilter(counter);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(counter);
    }
}

// A library of 10 vaults, the selected one backed up, with a window to open the sheet over.
class Library {
public:
    Library()
    {
        for (int number = 0; number < libraryVaults; ++number) {
            m_harness.addVault("Vault " + std::to_string(number),
                number == 0 ? VaultFixtures::validVault("googleCloud")
                            : VaultFixtures::vaultWithCodes(20));
        }
        m_library = m_harness.makeLibrary();
        m_window.resize(540, 620);
        m_window.show();
        QApplication::processEvents();
    }

    AuthenticatorVault& vault() const { return *m_library->selected(); }
    QWidget& window() { return m_window; }

    BackupSheet* open() { return BackupSheet::present(vault(), *m_library, m_services, &m_window); }

private:
    LibraryHarness m_harness;
    std::unique_ptr<VaultLibrary> m_library;
    CloudAccount m_account { std::nullopt, m_harness.keychain.keychain };
    CloudSignIn m_signIn { m_account, nullptr, nullptr };
    ScreenServices m_services { m_account, m_signIn, m_harness.pasteboard, m_harness.clock, {} };
    QWidget m_window;
};

// Runs the event loop until the dialog painted once.
void untilPainted(QDialog* dialog)
{
    PaintCounter counter;
    dialog->installEventFilter(&counter);
    while (counter.paints == 0) {
        QApplication::processEvents();
    }
    dialog->removeEventFilter(&counter);
}

void BM_BackupSheetFirstPaint(benchmark::State& state)
{
    application();
    Library library;
    for (auto _ : state) {
        BackupSheet* sheet = library.open();
        untilPainted(sheet);
        state.PauseTiming();
        delete sheet;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["libraryVaults"] = libraryVaults;
}
BENCHMARK(BM_BackupSheetFirstPaint)->Unit(benchmark::kMillisecond);

// Baseline: a window-modal dialog of one label over the same window.
void BM_PlainDialogFirstPaint(benchmark::State& state)
{
    application();
    Library library;
    for (auto _ : state) {
        auto* dialog = new QDialog(&library.window());
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(QStringLiteral("Backup & Sync"), dialog));
        dialog->setMinimumSize(BackupSheet::minimumWidth, BackupSheet::minimumHeight);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        untilPainted(dialog);
        state.PauseTiming();
        delete dialog;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainDialogFirstPaint)->Unit(benchmark::kMillisecond);

// A sync of the sheet's vault, which disables the form and enables it again: the paints in the
// sheet and in the window below it.
void BM_BackupSheetVaultSync(benchmark::State& state)
{
    application();
    Library library;
    BackupSheet* sheet = library.open();
    untilPainted(sheet);
    PaintCounter sheetPaints;
    PaintCounter windowPaints;
    countPaints(sheet, &sheetPaints);
    library.window().installEventFilter(&windowPaints);
    AuthenticatorVault& vault = library.vault();
    for (auto _ : state) {
        // A real sync against the fake backend: the form is disabled, then enabled again.
        ScreenTasks::launch(vault.sync());
        while (vault.isSyncing()) {
            QApplication::processEvents();
        }
        QApplication::processEvents();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sheetPaintsPerSync"] = sheetPaints.paints / iterations;
    state.counters["windowPaintsPerSync"] = windowPaints.paints / iterations;
    delete sheet;
}
BENCHMARK(BM_BackupSheetVaultSync)->Unit(benchmark::kMicrosecond);

} // namespace
