// The codes list's once-a-second refresh on a real X display (the Xvfb of scripts/test-session):
// one tick with 1,000 codes in the vault and 20 rows on screen, measured as the main thread's
// time from the tick to the rows painted and their image sent to the display (budget 0.5 ms).
// Beside it, in the same run: the same 20 rows repainted whole, and the 20 codes and countdowns
// computed bare. Under the offscreen platform nothing reaches a display, so without one the tick
// benchmarks are skipped rather than measure nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QMetaObject>
#include <QWindow>
#include <memory>

#include "BenchSupport.h"
#include "LibraryHarness.h"
#include "VaultFixtures.h"
#include "codes/CodesView.h"
#include "otp/TOTP.h"
#include "vault/VaultLibrary.h"

namespace {

using namespace tallykeep;

constexpr std::size_t vaultCodes = 1000;
constexpr int visibleRows = 20;

// Null without an X display.
QApplication* application()
{
    return qobject_cast<QApplication*>(&BenchSupport::application());
}

bool skippedWithoutDisplay(benchmark::State& state)
{
    if (application() != nullptr) {
        return false;
    }
    state.SkipWithError("needs an X display: run it under scripts/test-session");
    return true;
}

// Counts the paints of the list's viewport, to show that a tick repaints once.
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

// A library holding one vault of 1,000 codes over an in-memory keychain, shown in a codes view
// sized to 20 rows.
class ShownVault {
public:
    ShownVault()
    {
        m_harness.addVault("Bench", VaultFixtures::vaultWithCodes(vaultCodes));
        m_harness.clock.setWallTime(
            std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
        m_library = m_harness.makeLibrary(false);
        m_view = std::make_unique<CodesView>(
            *m_library->selected(), *m_library, [] {}, m_harness.pasteboard, m_harness.clock);
        m_view->resize(540, 400);
        m_view->show();
        while (!m_view->windowHandle()->isExposed()) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        settle();

        QListView* list = this->list();
        const int rowHeight = list->sizeHintForRow(0);
        const int growth = visibleRows * rowHeight - list->viewport()->height();
        m_view->resize(540, m_view->height() + growth);
        settle();
    }

    QListView* list() const { return m_view->findChild<QListView*>(QStringLiteral("codeList")); }
    CodesView& view() const { return *m_view; }
    std::size_t codes() const { return m_library->selected()->codes().size(); }
    int rowsOnScreen() const
    {
        QListView* list = this->list();
        int rows = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            rows += list->viewport()->rect().intersects(
                list->visualRect(list->model()->index(row, 0)));
        }
        return rows;
    }
    // The next second on the wall clock; the tick itself is the benchmark's to call.
    void advance() { m_harness.clock.setWallTime(m_harness.clock.now() + std::chrono::seconds(1)); }
    // Every paint asked for so far, done and its image sent to the display; drawing it is the
    // X server's work, in its own process.
    static void settle() { QApplication::processEvents(); }

private:
    LibraryHarness m_harness;
    std::unique_ptr<VaultLibrary> m_library;
    std::unique_ptr<CodesView> m_view;
};

// One tick at a time, as the timeline fires it: every 30th crosses a period, so the average
// holds the codes' repaint as often as the clock brings it.
void BM_CodesListTick(benchmark::State& state)
{
    if (skippedWithoutDisplay(state)) {
        return;
    }
    ShownVault shown;
    PaintCounter counter;
    shown.list()->viewport()->installEventFilter(&counter);
    for (auto _ : state) {
        shown.advance();
        QMetaObject::invokeMethod(&shown.view(), "tick", Qt::DirectConnection);
        ShownVault::settle();
    }
    state.counters["vaultCodes"] = static_cast<double>(shown.codes());
    state.counters["rowsOnScreen"] = shown.rowsOnScreen();
    state.counters["paintsPerTick"]
        = static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CodesListTick)->Unit(benchmark::kMicrosecond);

// Comparison: the same 20 rows repainted whole each second, as a list does without knowing
// what changed.
void BM_CodesListWholeRepaint(benchmark::State& state)
{
    if (skippedWithoutDisplay(state)) {
        return;
    }
    ShownVault shown;
    for (auto _ : state) {
        shown.advance();
        QMetaObject::invokeMethod(&shown.view(), "tick", Qt::DirectConnection);
        shown.list()->viewport()->update();
        ShownVault::settle();
    }
    state.counters["rowsOnScreen"] = shown.rowsOnScreen();
}
BENCHMARK(BM_CodesListWholeRepaint)->Unit(benchmark::kMicrosecond);

// Baseline: the 20 rows' codes and countdowns with no widget around them.
void BM_TwentyCodesBare(benchmark::State& state)
{
    const LocalVault vault = VaultFixtures::vaultWithCodes(visibleRows);
    const std::vector<VerificationCode> codes = vault.document.verificationCodes();
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    for (auto _ : state) {
        now += std::chrono::seconds(1);
        for (const VerificationCode& code : codes) {
            benchmark::DoNotOptimize(TOTP::code(code.token, now));
            benchmark::DoNotOptimize(TOTP::secondsLeft(code.token.period, now));
        }
    }
}
BENCHMARK(BM_TwentyCodesBare)->Unit(benchmark::kMicrosecond);

} // namespace
