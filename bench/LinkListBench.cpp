// Reading links: a 2 MiB text file of about 15,000 otpauth:// links through the link-list import
// (budget 100 ms), and 1,000 stored links read back into accounts as a vault load does (budget
// 5 ms). Each is measured beside a plain memchr scan of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "otp/OTPAuthURI.h"
#include "otp/OTPAuthURIList.h"

namespace {

constexpr std::size_t importFileSize = 2 * 1024 * 1024;
constexpr std::size_t storedLinkCount = 1000;

tallykeep::OTPAuthURI benchAccount(std::size_t index)
{
    using tallykeep::OTPAlgorithm;
    tallykeep::OTPAuthURI account;
    const auto number = std::to_string(index);
    if (index % 5 != 0) {
        account.issuer = index % 7 == 0 ? "Caf\xC3\xA9 " + number : "Example " + number;
    }
    account.accountName = "user" + number + "@example.com";
    account.secret.resize(20);
    for (std::size_t byte = 0; byte < account.secret.size(); ++byte) {
        account.secret[byte] = static_cast<std::uint8_t>(index * 31 + byte * 17);
    }
    account.algorithm = tallykeep::allOTPAlgorithms[index % 3];
    account.digits = 6 + static_cast<int>(index % 3);
    account.period = index % 4 == 0 ? 60 : 30;
    return account;
}

// Mostly stored forms, with some links as people type them: raw spaces, lower-case secrets in
// groups, parameters in other cases, blanks around the line, the odd unreadable link.
std::string linkLine(std::size_t index)
{
    const std::string stored(benchAccount(index).uriString());
    switch (index % 10) {
    case 3:
        return "  otpauth://totp/Example " + std::to_string(index)
            + ":alice smith?secret="
              "jbsw y3dp ehpk 3pxp&Issuer=Example&DIGITS=8\t";
    case 6:
        return "otpauth://hotp/Example:bob?secret=JBSWY3DPEHPK3PXP&counter="
            + std::to_string(index);
    default:
        return stored;
    }
}

const std::string& importText()
{
    static const std::string text = [] {
        std::string result;
        result.reserve(importFileSize);
        for (std::size_t index = 0;; ++index) {
            auto line = linkLine(index);
            if (result.size() + line.size() + 2 > importFileSize) {
                break;
            }
            result += line;
            result += "\r\n";
        }
        return result;
    }();
    return text;
}

const std::vector<std::string>& storedLinks()
{
    static const std::vector<std::string> links = [] {
        std::vector<std::string> result;
        for (std::size_t index = 0; index < storedLinkCount; ++index) {
            result.emplace_back(benchAccount(index).uriString());
        }
        return result;
    }();
    return links;
}

// Counts lines and their bytes with memchr: the least any reader of the text must do.
std::size_t scanLines(const std::string& text, std::size_t& lineBytes)
{
    std::size_t lines = 0;
    const char* cursor = text.data();
    const char* const end = cursor + text.size();
    while (cursor < end) {
        const auto* lineEnd = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor));
        if (lineEnd == nullptr) {
            lineEnd = end;
        }
        lineBytes += static_cast<std::size_t>(lineEnd - cursor);
        ++lines;
        cursor = lineEnd + 1;
    }
    return lines;
}

void importLinkListOf2MiB(benchmark::State& state)
{
    const auto& text = importText();
    std::size_t links = 0;
    for (auto _ : state) {
        const auto report = tallykeep::OTPAuthURIList::importReport(text);
        links = report.tokens.size() + static_cast<std::size_t>(report.unreadable);
        benchmark::DoNotOptimize(report);
    }
    state.counters["links"] = static_cast<double>(links);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void baselineMemchrLineScanOf2MiB(benchmark::State& state)
{
    const auto& text = importText();
    for (auto _ : state) {
        std::size_t lineBytes = 0;
        benchmark::DoNotOptimize(scanLines(text, lineBytes));
        benchmark::DoNotOptimize(lineBytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void readStoredLinks1000(benchmark::State& state)
{
    const auto& links = storedLinks();
    for (auto _ : state) {
        for (const auto& link : links) {
            auto account = tallykeep::OTPAuthURI::parse(link);
            benchmark::DoNotOptimize(account);
        }
    }
}

// Copies each link and finds its query with memchr: the least a reader that keeps the text does.
void baselineCopyAndScanOfStoredLinks1000(benchmark::State& state)
{
    const auto& links = storedLinks();
    for (auto _ : state) {
        for (const auto& link : links) {
            std::string copy(link);
            benchmark::DoNotOptimize(std::memchr(copy.data(), '?', copy.size()));
        }
    }
}

} // namespace

BENCHMARK(importLinkListOf2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(baselineMemchrLineScanOf2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(readStoredLinks1000)->Unit(benchmark::kMillisecond);
BENCHMARK(baselineCopyAndScanOfStoredLinks1000)->Unit(benchmark::kMillisecond);
