// ExtraTrustAnchors: a bounded read of the file and a strict reading of its PEM blocks (RFC 7468).
// Qt's own PEM reader skips a block it cannot decode and ignores bytes after a certificate's DER,
// so every block is decoded and checked here before Qt sees it.
#include "transport/ExtraTrustAnchors.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <openssl/x509.h>

#include "common/Base64.h"
#include "storage/AtomicFile.h"
#include "transport/TransportError.h"

namespace tallykeep::ExtraTrustAnchors {
namespace {

constexpr std::string_view beginMarker = "-----BEGIN ";
constexpr std::string_view endMarker = "-----END ";
constexpr std::string_view markerClose = "-----";
constexpr std::string_view certificateLabel = "CERTIFICATE";
constexpr const char* notACertificate = "holds a block that isn\u2019t a valid certificate.";
static_assert(maxFileSize == 1024 * 1024, "the refusal's text names the bound");

[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    throw TransportError(TransportError::Kind::extraTrustAnchorsUnusable,
        "The extra trust anchors file \u201C" + path + "\u201D " + reason);
}

[[noreturn]] void refuseReading(const std::string& path, std::string why)
{
    refuse(path, "can\u2019t be read: " + why + ".");
}

// The platform's text for an errno, as a clause after a colon.
std::string clause(std::string text)
{
    if (!text.empty()) {
        text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    }
    return text;
}

// The certificate a block's base64 text holds, when it holds exactly one and nothing more.
std::optional<QSslCertificate> certificateOf(std::string_view encoded)
{
    std::string text;
    text.reserve(encoded.size());
    std::copy_if(encoded.begin(), encoded.end(), std::back_inserter(text),
        [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
    const auto der = Base64::decode(text);
    if (!der || der->empty()) {
        return std::nullopt;
    }
    // Qt parses the first certificate of the bytes and drops what follows it: the DER has to
    // end where the certificate does.
    const unsigned char* next = der->data();
    const std::unique_ptr<X509, decltype(&X509_free)> parsed(
        d2i_X509(nullptr, &next, static_cast<long>(der->size())), &X509_free);
    if (!parsed || next != der->data() + der->size()) {
        return std::nullopt;
    }
    QSslCertificate certificate(
        QByteArray(reinterpret_cast<const char*>(der->data()), static_cast<qsizetype>(der->size())),
        QSsl::Der);
    if (certificate.isNull()) {
        return std::nullopt;
    }
    return certificate;
}

} // namespace

QList<QSslCertificate> read(const std::string& path)
{
    std::optional<std::vector<std::uint8_t>> content;
    try {
        content = AtomicFile::read(std::filesystem::path(path), maxFileSize);
    } catch (const FileTooLargeError&) {
        refuse(path, "is larger than 1 MiB.");
    } catch (const NotARegularFileError& error) {
        refuseReading(path,
            error.code() == std::errc::is_a_directory ? "it is a folder"
                                                      : "it is not a regular file");
    } catch (const std::filesystem::filesystem_error& error) {
        refuseReading(path, clause(error.code().message()));
    } catch (const std::system_error& error) {
        refuseReading(path, clause(error.code().message()));
    }
    if (!content) {
        refuseReading(path, "it doesn\u2019t exist");
    }

    const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
    QList<QSslCertificate> certificates;
    std::size_t position = 0;
    while (true) {
        const std::size_t begin = text.find(beginMarker, position);
        const std::size_t strayEnd = text.find(endMarker, position);
        if (strayEnd < begin) {
            // The end of a block whose beginning is gone.
            refuse(path, notACertificate);
        }
        if (begin == std::string_view::npos) {
            break;
        }
        const std::size_t labelStart = begin + beginMarker.size();
        const std::size_t labelEnd = text.find(markerClose, labelStart);
        const std::size_t lineEnd = text.find('\n', labelStart);
        if (labelEnd == std::string_view::npos || labelEnd > lineEnd) {
            refuse(path, notACertificate);
        }
        const std::string_view label = text.substr(labelStart, labelEnd - labelStart);
        const std::size_t bodyStart = labelEnd + markerClose.size();
        const std::string closing = std::string(endMarker) + std::string(label) + "-----";
        const std::size_t bodyEnd = text.find(closing, bodyStart);
        if (label != certificateLabel || bodyEnd == std::string_view::npos) {
            refuse(path, notACertificate);
        }
        const auto certificate = certificateOf(text.substr(bodyStart, bodyEnd - bodyStart));
        if (!certificate) {
            refuse(path, notACertificate);
        }
        certificates.append(*certificate);
        position = bodyEnd + closing.size();
    }
    if (certificates.isEmpty()) {
        refuse(path, "holds no certificate.");
    }
    return certificates;
}

} // namespace tallykeep::ExtraTrustAnchors
