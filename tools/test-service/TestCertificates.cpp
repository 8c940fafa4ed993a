// TestCertificates: P-256 keys and X.509 certificates with OpenSSL.
#include "TestCertificates.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace testservice::TestCertificates {
namespace {

// Ties an OpenSSL free function to the pointer type, so each handle is released on every way out,
// including the exceptions require throws. The captureless lambda can be default-constructed, so
// no deleter has to be passed.
template <class T, void (*release)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* value) { release(value); })>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;

// Turns the status codes of OpenSSL and stdio into exceptions.
void require(bool condition, const char* what)
{
    if (!condition) {
        throw std::runtime_error(what);
    }
}

// The context gives OpenSSL both certificates because some values are computed: "hash" is taken
// from the subject's public key and "keyid" is copied from the issuer's key identifier. The
// certificate's key must therefore be set before this is called.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy, so the original still belongs to this function; -1 appends it at
    // the end.
    require(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// With a null issuer and issuerKey the certificate is its own issuer and is signed with its own
// key, which makes the root. Otherwise key is only the subject's key and issuerKey signs.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer,
    EVP_PKEY* issuerKey, long serial, bool authority)
{
    Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Starting a day in the past keeps the certificate valid for a client whose clock runs
    // somewhat behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3650L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    // This name is owned by the certificate and edited in place, so it must not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(
        certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    if (authority) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Server certificates need this identifier on the authority: their "keyid" extension below
        // is copied from it.
        addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host against these entries, and a connection by address needs the IP
        // form; a DNS entry would not match it.
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's length, so zero is the failure.
    require(X509_sign(certificate.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) != 0,
        "signing");
    return certificate;
}

void writeFile(
    const std::filesystem::path& path, bool secret, const std::function<int(FILE*)>& write)
{
    // fopen asks for mode 0666 and the mask takes bits away: 077 leaves 0600 for a key, 022 leaves
    // 0644 for a certificate. The mask belongs to the whole process, so it is put back right after
    // the open.
    const mode_t previous = umask(secret ? 077 : 022);
    FILE* file = std::fopen(path.c_str(), "w");
    umask(previous);
    require(file != nullptr, "cannot write a certificate file");
    const int written = write(file);
    // fclose flushes buffered data, so a full disk may show only here. It stands first in the
    // condition so that the file is closed even when write failed.
    require(std::fclose(file) == 0 && written == 1, "cannot write a certificate file");
}

Key readKey(const std::filesystem::path& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    require(file != nullptr, "cannot read a key");
    Key key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    require(key != nullptr, "cannot read a key");
    return key;
}

Certificate readCertificate(const std::filesystem::path& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    require(file != nullptr, "cannot read a certificate");
    Certificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    require(certificate != nullptr, "cannot read a certificate");
    return certificate;
}

} // namespace

// Works in two stages, authority first, since the second signs with what the first left on disk.
// When all four files exist, nothing is written and the paths are returned as they are.
Files ensure(const std::filesystem::path& folder)
{
    const Files files { folder / "ca.pem", folder / "server.pem", folder / "server-key.pem" };
    const auto authorityKeyPath = folder / "ca-key.pem";
    // If either half is missing both are made anew, because a certificate is of use only with its
    // own key.
    if (!std::filesystem::exists(files.authority) || !std::filesystem::exists(authorityKeyPath)) {
        Key key(EVP_EC_gen("P-256"));
        require(key != nullptr, "key generation");
        const auto authority
            = makeCertificate(key.get(), "Tallykeep Test Service CA", nullptr, nullptr, 1, true);
        writeFile(authorityKeyPath, true, [&](FILE* file) {
            return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        writeFile(files.authority, false,
            [&](FILE* file) { return PEM_write_X509(file, authority.get()); });
        // A server certificate signed by the replaced authority would no longer verify; removing
        // it makes the next block issue a new one. Removing a file that does not exist is no
        // error.
        std::filesystem::remove(files.certificate);
    }
    if (!std::filesystem::exists(files.certificate) || !std::filesystem::exists(files.key)) {
        // Reading the authority back from disk serves both cases, one just made and one kept from
        // an earlier start.
        const Key authorityKey = readKey(authorityKeyPath);
        const Certificate authority = readCertificate(files.authority);
        Key key(EVP_EC_gen("P-256"));
        require(key != nullptr, "key generation");
        // The start time in seconds serves as serial number, so a reissued certificate differs
        // from earlier ones by the same authority and from the root's serial 1.
        const auto certificate = makeCertificate(key.get(), "127.0.0.1", authority.get(),
            authorityKey.get(), static_cast<long>(std::time(nullptr)), false);
        // The key goes first: if a first start stops between the two writes, the certificate is
        // still missing and the next start makes both again.
        writeFile(files.key, true, [&](FILE* file) {
            return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        writeFile(files.certificate, false,
            [&](FILE* file) { return PEM_write_X509(file, certificate.get()); });
    }
    return files;
}

} // namespace testservice::TestCertificates
