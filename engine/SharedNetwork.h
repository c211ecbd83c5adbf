// Inside the engine: the DNS and TLS session cache and the certificate store that every transfer
// of the program shares, and the ends of a server's certificates.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <cstdint>

namespace engine::detail {

/// The cache of DNS answers and TLS sessions that every transfer shares; nullptr when libcurl
/// could not make one.
CURLSH* SharedCache();

/// libcurl's CURLOPT_SSL_CTX_FUNCTION: hands every TLS connection the one shared certificate
/// store, loaded on first use; verification stays on.
CURLcode OnSslContext(CURL* easy, void* sslContext, void* unused);

/// The ends of the certificates a server sent, read once per handshake rather than per page.
class CertificateEnds {
public:
    CertificateEnds() = default;
    ~CertificateEnds();
    CertificateEnds(const CertificateEnds&) = delete;
    CertificateEnds& operator=(const CertificateEnds&) = delete;
    CertificateEnds(CertificateEnds&& other) noexcept;
    CertificateEnds& operator=(CertificateEnds&& other) noexcept;

    /// Reads the ends of the connection's certificates when its server certificate is not the
    /// one read last. A reused connection or a resumed session hands over the certificate
    /// object of its handshake, so the same pointer is the same certificate. false when the
    /// connection has no server certificate.
    bool Note(const SSL* ssl);

    /// When the server's own certificate ends, in seconds since 1970 (UTC); 0: none read.
    std::int64_t certNotAfter = 0;
    /// The earliest end among all the certificates that server sent, its own included.
    std::int64_t chainNotAfter = 0;

private:
    X509* m_certificate = nullptr;  ///< a reference held to the last one read
};

/// A certificate's notAfter in seconds since 1970 (UTC); 0 when it cannot be read.
std::int64_t NotAfterOf(const X509* certificate);

}  // namespace engine::detail
