#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tessal::core {

// A manifest, download or swap that must not be installed; the message is
// fit for the log.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message);
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Nothing is published at the private address (404, 410 or no such file).
class ManifestMissing : public UpdateError {
public:
    ManifestMissing();
};

// A stop request ended the fetch; the caller says what it ended.
class FetchCancelled : public UpdateError {
public:
    FetchCancelled();
};

// The network, TLS or file system failed; kind names which ("network",
// "TLS", "HTTP", "file"), text is the system's own words.
class FetchError : public std::runtime_error {
public:
    FetchError(QString kind, QString text, int http_status = 0, bool not_found = false);
    const QString& kind() const { return kind_; }
    const QString& text() const { return text_; }
    int http_status() const { return http_status_; }
    // An HTTP 404 or 410, or a file that does not exist.
    bool not_found() const { return not_found_; }

private:
    QString kind_;
    QString text_;
    int http_status_;
    bool not_found_;
};

// An address as the HTTPS client itself parses it.
struct ParsedAddress {
    QString scheme;  // lower case
    QString host;    // lower case
    bool has_user_info = false;
};
std::optional<ParsedAddress> parse_address(const QString& url);
// https anywhere, or plain http only to the host 127.0.0.1; never with user
// info, whose "127.0.0.1:80@" would otherwise pass a text test.
bool is_update_address(const QString& url);

// Receives the body as it arrives; false stops the transfer.
using BodySink = std::function<bool(QByteArrayView piece)>;

// The means of fetching an address. Throws FetchError, or UpdateError for an
// answer the channel refuses (a redirect). Checks stop while it waits, and
// throws FetchCancelled once it is set.
class UpdateOpener {
public:
    virtual ~UpdateOpener() = default;
    virtual void fetch(const QString& url, const BodySink& sink, const std::atomic<bool>& stop) = 0;
};

// HTTPS through libcurl: certificates and host names checked against the
// system's store (on Windows by the program itself as well, before the
// request goes out), revocation where its servers answer, no redirects, no cookies, 30 s to connect and 30 s without
// progress (no total cap), the updater's two request headers.
class CurlOpener final : public UpdateOpener {
public:
    // ca_file: a certificate bundle to trust instead of the system's. Only
    // tests pass one; no setting or environment value reaches it.
    explicit CurlOpener(QString ca_file = {});
    void fetch(const QString& url, const BodySink& sink, const std::atomic<bool>& stop) override;

    // The seconds of both time-outs; tests shorten them.
    void set_timeout_s(long seconds) { timeout_s_ = seconds; }

private:
    QString ca_file_;
    long timeout_s_ = 30;
};

// Reads file: addresses from disk and hands every other one to next.
std::shared_ptr<UpdateOpener> private_opener(std::shared_ptr<UpdateOpener> next);

// The local path a file: address names: percent-decoded; a host other than
// empty or localhost makes it a share path (\\host\...).
QString file_url_path(const QString& url);

// Reads at most cap + 1 bytes; more fails with "<last path segment> is larger
// than <cap> bytes".
QByteArray read_capped(UpdateOpener& opener, const QString& url, std::int64_t cap, const std::atomic<bool>& stop);

}  // namespace tessal::core
