// ExtraTrustAnchors: the certificate authorities of a PEM file trusted beside the system's, for a
// test service or a self-hosted one with a private authority. The file is configuration, not a
// secret: what is wrong with it is told with its path, since a transport that quietly trusted
// only the system's authorities would fail against the intended service with a TLS error that
// points nowhere.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <cstddef>
#include <string>

namespace tallykeep::ExtraTrustAnchors {

inline constexpr std::size_t maxFileSize = 1024 * 1024;

// Every certificate of the file. A file that is missing, cannot be read, is not a regular file,
// is larger than maxFileSize, holds no certificate, or holds a PEM block that is not one whole
// certificate, is refused whole with a TransportError of kind extraTrustAnchorsUnusable that
// names it and says why: trusting the part that parses would leave the rest to fail later.
// Reads the file once per call.
QList<QSslCertificate> read(const std::string& path);

} // namespace tallykeep::ExtraTrustAnchors
