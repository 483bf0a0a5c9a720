#include "support/https_test_server.h"

#include <utility>  // std::exchange, which this Asio uses without including

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace tessal::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) {
        throw std::runtime_error("no key");
    }
    return key;
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) {
        throw std::runtime_error("bad extension");
    }
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* new_certificate(const std::string& common_name, EVP_PKEY* subject_key, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, subject_key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    return cert;
}

bool both_halves_full(X509* cert) {
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    const unsigned char* der = signature->data;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    if (!sig) {
        return false;
    }
    const bool full = BN_num_bytes(ECDSA_SIG_get0_r(sig)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(sig)) == 32;
    ECDSA_SIG_free(sig);
    return full;
}

// Wine's certificate chain check refuses a P-256 signature whose r or s has a
// leading zero byte (about one signature in 128; Windows itself accepts them),
// so the test certificates are signed again until neither half is short.
void sign(X509* cert, EVP_PKEY* key) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (X509_sign(cert, key, EVP_sha256()) > 0 && both_halves_full(cert)) {
            return;
        }
    }
    throw std::runtime_error("could not sign the test certificate");
}

std::string status_text(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 410: return "Gone";
        default: return "Status";
    }
}

}  // namespace

struct TestCa::Impl {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~Impl() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TestCa::TestCa(const std::string& name) : impl_(std::make_unique<Impl>()) {
    impl_->key = new_key();
    impl_->cert = new_certificate(name, impl_->key, 1);
    X509_set_issuer_name(impl_->cert, X509_get_subject_name(impl_->cert));
    add_extension(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
    sign(impl_->cert, impl_->key);
    pem_ = pem_of(impl_->cert);
}

TestCa::~TestCa() = default;

PemPair TestCa::issue(const std::string& alt_names) const {
    EVP_PKEY* key = new_key();
    X509* cert = new_certificate("update test server", key, 2);
    X509_set_issuer_name(cert, X509_get_subject_name(impl_->cert));
    add_extension(cert, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, impl_->cert, NID_subject_alt_name, alt_names.c_str());
    add_extension(cert, impl_->cert, NID_ext_key_usage, "serverAuth");
    add_extension(cert, impl_->cert, NID_authority_key_identifier, "keyid:always");
    sign(cert, impl_->key);
    PemPair out{pem_of(cert), pem_of(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

void TestCa::write_certificate(const std::string& path) const {
    std::ofstream(path, std::ios::binary) << pem_;
}

struct HttpsTestServer::Impl {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
};

HttpsTestServer::HttpsTestServer(const PemPair& certificate) : impl_(std::make_unique<Impl>()) {
    impl_->tls.use_certificate_chain(asio::buffer(certificate.certificate));
    impl_->tls.use_private_key(asio::buffer(certificate.private_key), asio::ssl::context::pem);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    thread_ = std::thread([this] { run(); });
}

HttpsTestServer::~HttpsTestServer() {
    stopping_ = true;
    // Wakes the blocking accept.
    boost::system::error_code ec;
    tcp::socket poke(impl_->io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    thread_.join();
}

std::string HttpsTestServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void HttpsTestServer::set_route(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void HttpsTestServer::clear_routes() {
    std::lock_guard lock(mutex_);
    routes_.clear();
}

std::vector<ReceivedRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpsTestServer::run() {
    while (!stopping_) {
        tcp::socket socket(impl_->io);
        boost::system::error_code ec;
        impl_->acceptor.accept(socket, ec);
        if (stopping_) {
            return;
        }
        if (ec) {
            continue;
        }
        asio::ssl::stream<tcp::socket&> stream(socket, impl_->tls);
        stream.handshake(asio::ssl::stream_base::server, ec);
        if (ec) {
            ++failed_handshakes_;
            continue;
        }
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(stream, buffer, request, ec);
        if (ec) {
            continue;
        }
        ReceivedRequest received;
        received.method = std::string(request.method_string());
        received.target = std::string(request.target());
        for (const auto& field : request) {
            std::string name(field.name_string());
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            received.headers[name] = std::string(field.value());
        }
        Route route;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(received);
            const std::string path = received.target.substr(0, received.target.find('?'));
            auto it = routes_.find(path);
            if (it == routes_.end()) {
                route.status = 404;
                route.body = "not found";
            } else {
                route = it->second;
            }
        }
        std::size_t declared = route.body.size();
        if (route.mode == Route::Mode::drip) {
            declared = 100u << 20;
        }
        std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + status_text(route.status) + "\r\n";
        head += "Content-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : route.headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "\r\n";
        asio::write(stream, asio::buffer(head), ec);
        if (route.mode == Route::Mode::whole) {
            asio::write(stream, asio::buffer(route.body), ec);
            stream.shutdown(ec);
        } else if (route.mode == Route::Mode::close_early) {
            asio::write(stream, asio::buffer(route.body.data(), std::min(route.close_after, route.body.size())), ec);
            socket.close(ec);  // no TLS close: the connection just ends
        } else {
            const std::string piece(1024, 'd');
            while (!stopping_ && !ec) {
                asio::write(stream, asio::buffer(piece), ec);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            socket.close(ec);
        }
    }
}

}  // namespace tessal::test
