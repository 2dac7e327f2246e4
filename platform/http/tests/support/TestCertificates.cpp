/*
 * Generates, with OpenSSL, a fresh P-256 authority and three leaf certificates in a private
 * temporary folder. The leaves are a valid server certificate for dnsName, one from the same
 * authority for other.test, and an impostor for dnsName signed by a second self-signed authority.
 * That second authority's own certificate is never written to disk. makeCert builds both
 * authorities and leaves, writeCert and writeKey store them as PEM, and every checked failure
 * throws std::runtime_error through require. The destructor deletes the folder with all its files.
 */
#include "platform/http/tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace platform::http::testing {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code the issuer and the subject. The subject is needed for
    // "hash", which computes the subject key identifier from the certificate's public key.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension");
    // X509_add_ext adds a copy of the extension, so the local one is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer/issuerKey null: self-signed authority.
CertPtr makeCert(EVP_PKEY* key,
                 const std::string& commonName,
                 X509* issuer,
                 EVP_PKEY* issuerKey,
                 const std::string& dnsName,
                 long serial)
{
    CertPtr cert(X509_new(), X509_free);
    // The value 2 means X.509 version 3, which is what permits the extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago for seven days, so a small clock difference cannot make the new
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // For an authority, the signer is the certificate itself, so the issuer name equals the
    // subject name and the key signs itself.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer) {
        // Leaf: not a CA, usable for server authentication, and carrying the DNS subject
        // alternative name compared with the URL's host, for example "DNS:api-fake.test".
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, ("DNS:" + dnsName).c_str());
    } else {
        // Authority: CA:TRUE plus keyCertSign, so certificates it signs can chain to it.
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    }
    // X509_sign returns the signature length, and 0 on failure.
    require(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

void writeCert(const std::filesystem::path& path, X509* cert)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    require(f != nullptr, "open certificate file");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    require(f != nullptr, "open key file");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

} // namespace

TestCertificates::TestCertificates(const std::string& dnsName)
{
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer and creates the folder, so
    // pattern then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "v58237-tls-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    m_dir = pattern;

    KeyPtr caKey = newKey();
    CertPtr ca = makeCert(caKey.get(), "Test Authority", nullptr, nullptr, {}, 1);
    writeCert(m_dir / "ca.pem", ca.get());

    KeyPtr serverKey = newKey();
    // Serial 2, with both the CN and the subject alternative name set to dnsName.
    writeCert(m_dir / "server.pem", makeCert(serverKey.get(), dnsName, ca.get(), caKey.get(), dnsName, 2).get());
    writeKey(m_dir / "server.key", serverKey.get());

    KeyPtr otherKey = newKey();
    writeCert(m_dir / "othername.pem",
              makeCert(otherKey.get(), "other.test", ca.get(), caKey.get(), "other.test", 3).get());
    writeKey(m_dir / "othername.key", otherKey.get());

    KeyPtr rogueCaKey = newKey();
    // This authority exists only in memory and is freed when the constructor ends. Only the
    // impostor certificate it signs is stored.
    CertPtr rogueCa = makeCert(rogueCaKey.get(), "Rogue Authority", nullptr, nullptr, {}, 1);
    KeyPtr impostorKey = newKey();
    writeCert(m_dir / "impostor.pem",
              makeCert(impostorKey.get(), dnsName, rogueCa.get(), rogueCaKey.get(), dnsName, 4).get());
    writeKey(m_dir / "impostor.key", impostorKey.get());
}

TestCertificates::~TestCertificates()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_dir, ec);
}

} // namespace platform::http::testing
