#include "core/update_fetch.h"

#include "core/app_info.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include "platform/shared_library.h"
#include "platform/tls_server_check.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace tessal::core {

namespace {

constexpr qint64 kFileBlock = 262144;

// libcurl, opened on the first address parsed or fetched: loaded with the
// executable, it and its TLS and directory-service dependencies cost some
// megabytes of memory in every run, most of which never fetch anything.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_easy_option_by_id) easy_option_by_id = nullptr;
    std::string error;  // why it could not be loaded; empty when it was
};

template <class F>
bool resolve(const platform::SharedLibrary& library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(library.symbol(name));
    return slot != nullptr;
}

// The library once, for the life of the process (it is never unloaded). The
// Windows program is one executable with libcurl linked in, so there the
// table holds its functions directly.
const Curl& curl() {
    static const Curl loaded = [] {
        Curl c;
#ifdef _WIN32
        c = Curl{&curl_global_init, &curl_easy_init,  &curl_easy_setopt,    &curl_easy_perform,  &curl_easy_getinfo,
                 &curl_easy_cleanup, &curl_easy_strerror, &curl_slist_append, &curl_slist_free_all, &curl_free,
                 &curl_url,         &curl_url_cleanup, &curl_url_get,        &curl_url_set,       &curl_easy_option_by_id,
                 {}};
        c.global_init(CURL_GLOBAL_DEFAULT);
        return c;
#else
        static std::unique_ptr<platform::SharedLibrary> library =
            platform::SharedLibrary::open({"libcurl.so.4", "libcurl.dll", "libcurl-4.dll", "libcurl-x64.dll"}, c.error);
        if (!library) {
            return c;
        }
        const bool all = resolve(*library, "curl_global_init", c.global_init) &&
                         resolve(*library, "curl_easy_init", c.easy_init) &&
                         resolve(*library, "curl_easy_setopt", c.easy_setopt) &&
                         resolve(*library, "curl_easy_perform", c.easy_perform) &&
                         resolve(*library, "curl_easy_getinfo", c.easy_getinfo) &&
                         resolve(*library, "curl_easy_cleanup", c.easy_cleanup) &&
                         resolve(*library, "curl_easy_strerror", c.easy_strerror) &&
                         resolve(*library, "curl_slist_append", c.slist_append) &&
                         resolve(*library, "curl_slist_free_all", c.slist_free_all) &&
                         resolve(*library, "curl_free", c.free) && resolve(*library, "curl_url", c.url) &&
                         resolve(*library, "curl_url_cleanup", c.url_cleanup) &&
                         resolve(*library, "curl_url_get", c.url_get) && resolve(*library, "curl_url_set", c.url_set) &&
                         resolve(*library, "curl_easy_option_by_id", c.easy_option_by_id);
        if (!all) {
            c = Curl{};
            c.error = "libcurl lacks a function this program uses";
            return c;
        }
        c.global_init(CURL_GLOBAL_DEFAULT);
        return c;
#endif
    }();
    return loaded;
}

bool curl_loaded() {
    return curl().error.empty();
}

QString url_part(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    if (curl().url_get(u, part, &text, 0) != CURLUE_OK || !text) {
        return {};
    }
    const QString out = QString::fromUtf8(text);
    curl().free(text);
    return out;
}

bool has_part(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    const bool present = curl().url_get(u, part, &text, 0) == CURLUE_OK && text;
    curl().free(text);
    return present;
}

struct Transfer {
    const BodySink* sink = nullptr;
    const std::atomic<bool>* stop = nullptr;
    CURL* easy = nullptr;
    bool refused_status = false;  // a redirect or error answer: its body is not delivered
    bool sink_stopped = false;
    std::u16string check_host;  // the name the server's certificate must carry; empty: nothing to check
    QString server_refused;     // why the server's certificate was refused
};

// One fetch's handle and header list, released however the fetch ends.
struct Easy {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Easy() = default;
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    ~Easy() {
        if (easy) {
            curl().easy_cleanup(easy);
        }
        curl().slist_free_all(headers);
    }
};

// An option the client refuses would leave the fetch without a check or a
// limit the program counts on: it fails the fetch instead.
template <class T>
void set_option(CURL* easy, CURLoption option, T value) {
    const CURLcode code = curl().easy_setopt(easy, option, value);
    if (code == CURLE_OK) {
        return;
    }
    const curl_easyoption* known = curl().easy_option_by_id(option);
    const QString name = known && known->name ? QString::fromLatin1(known->name) : QString::number(option);
    throw FetchError(QStringLiteral("network"), QStringLiteral("the HTTP client refused its %1 option: %2")
                                                    .arg(name, QString::fromUtf8(curl().easy_strerror(code))));
}

// Once the connection stands, before the request goes out: the Schannel
// backend leaves the server's certificate to the system's TLS, which may not
// check it, so the program checks it here.
int on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (t->check_host.empty()) {
        return CURL_PREREQFUNC_OK;
    }
    curl_tlssessioninfo* session = nullptr;
    if (curl().easy_getinfo(t->easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session) {
        t->server_refused = QStringLiteral("the TLS session could not be read");
        return CURL_PREREQFUNC_ABORT;
    }
    if (session->backend != CURLSSLBACKEND_SCHANNEL) {
        return CURL_PREREQFUNC_OK;  // a TLS library that checks the server itself
    }
    const platform::Status checked = platform::check_schannel_server(session->internals, t->check_host);
    if (!checked) {
        t->server_refused = QString::fromStdU16String(checked.error().message);
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    long status = 0;
    curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300) {
        t->refused_status = true;
        return 0;
    }
    const size_t n = size * count;
    if (!(*t->sink)(QByteArrayView(data, static_cast<qsizetype>(n)))) {
        t->sink_stopped = true;
        return 0;
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->stop->load() ? 1 : 0;
}

class FileOpener final : public UpdateOpener {
public:
    explicit FileOpener(std::shared_ptr<UpdateOpener> next) : next_(std::move(next)) {}

    void fetch(const QString& url, const BodySink& sink, const std::atomic<bool>& stop) override {
        if (!url.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            next_->fetch(url, sink, stop);
            return;
        }
        const QString path = file_url_path(url);
        QFile file(path);
        if (!file.exists()) {
            throw FetchError(QStringLiteral("file"), QStringLiteral("no such file: %1").arg(path), 0, true);
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw FetchError(QStringLiteral("file"), file.errorString());
        }
        for (;;) {
            if (stop.load()) {
                throw FetchCancelled();
            }
            const QByteArray block = file.read(kFileBlock);
            if (block.isEmpty()) {
                if (file.error() != QFileDevice::NoError) {
                    throw FetchError(QStringLiteral("file"), file.errorString());
                }
                return;
            }
            if (!sink(block)) {
                return;
            }
        }
    }

private:
    std::shared_ptr<UpdateOpener> next_;
};

}  // namespace

UpdateError::UpdateError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

ManifestMissing::ManifestMissing() : UpdateError(QStringLiteral("no update found at your private update address")) {}

FetchCancelled::FetchCancelled() : UpdateError(QStringLiteral("fetch cancelled (shutting down)")) {}

FetchError::FetchError(QString kind, QString text, int http_status, bool not_found)
    : std::runtime_error((kind + QStringLiteral(": ") + text).toStdString()), kind_(std::move(kind)),
      text_(std::move(text)), http_status_(http_status), not_found_(not_found) {}

std::optional<ParsedAddress> parse_address(const QString& url) {
    // Nothing to parse: no reason to load the client (it parses no empty address).
    if (url.isEmpty() || !curl_loaded()) {
        return std::nullopt;
    }
    CURLU* u = curl().url();
    if (!u) {
        return std::nullopt;
    }
    std::optional<ParsedAddress> out;
    if (curl().url_set(u, CURLUPART_URL, url.toUtf8().constData(), 0) == CURLUE_OK) {
        ParsedAddress a;
        a.scheme = url_part(u, CURLUPART_SCHEME).toLower();
        a.host = url_part(u, CURLUPART_HOST).toLower();
        a.has_user_info = has_part(u, CURLUPART_USER) || has_part(u, CURLUPART_PASSWORD) ||
                          has_part(u, CURLUPART_OPTIONS);
        out = a;
    }
    curl().url_cleanup(u);
    return out;
}

bool is_update_address(const QString& url) {
    const auto a = parse_address(url.trimmed());
    if (!a || a->has_user_info || a->host.isEmpty()) {
        return false;
    }
    return a->scheme == u"https" || (a->scheme == u"http" && a->host == u"127.0.0.1");
}

CurlOpener::CurlOpener(QString ca_file) : ca_file_(std::move(ca_file)) {}

void CurlOpener::fetch(const QString& url, const BodySink& sink, const std::atomic<bool>& stop) {
    const QString address_text = url.trimmed();
    const auto parsed = parse_address(address_text);
    if (!is_update_address(address_text) || !parsed) {
        throw UpdateError(QStringLiteral("only https addresses (or http to 127.0.0.1) are fetched"));
    }
    if (!curl_loaded()) {
        throw FetchError(QStringLiteral("network"),
                         QStringLiteral("the HTTP client could not be loaded: ") + QString::fromStdString(curl().error));
    }
    char error_buffer[CURL_ERROR_SIZE] = {0};  // outlives the handle that writes it
    Easy handle;
    handle.easy = curl().easy_init();
    if (!handle.easy) {
        throw FetchError(QStringLiteral("network"), QStringLiteral("the HTTP client could not start"));
    }
    CURL* easy = handle.easy;
    Transfer t;
    t.sink = &sink;
    t.stop = &stop;
    t.easy = easy;
    // A CA file is checked against by the client itself; without one the
    // program checks the server on the systems whose TLS may not.
    if (parsed->scheme == u"https" && ca_file_.isEmpty()) {
        t.check_host = parsed->host.toStdU16String();
    }
    const QByteArray address = address_text.toUtf8();
    const QByteArray agent = QStringLiteral("User-Agent: TessalHub-Updater/%1").arg(QString::fromUtf16(APP_VERSION)).toUtf8();
    const QByteArray ca = ca_file_.toUtf8();
    for (const char* header : {agent.constData(), "Cache-Control: no-cache", "Accept:"}) {  // only our two headers
        curl_slist* more = curl().slist_append(handle.headers, header);
        if (!more) {
            throw FetchError(QStringLiteral("network"), QStringLiteral("the HTTP client could not hold its headers"));
        }
        handle.headers = more;
    }

    set_option(easy, CURLOPT_URL, address.constData());
    set_option(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set_option(easy, CURLOPT_HTTPHEADER, handle.headers);
    set_option(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A revocation server the network blocks leaves the status unknown,
    // which passes; a revoked certificate fails.
    long ssl_options = CURLSSLOPT_REVOKE_BEST_EFFORT;
    if (!ca.isEmpty()) {
        set_option(easy, CURLOPT_CAINFO, ca.constData());
    } else {
        // Windows' own certificate store where the TLS backend would not
        // use it by itself; elsewhere the system's bundle is the default.
        ssl_options |= CURLSSLOPT_NATIVE_CA;
    }
    set_option(easy, CURLOPT_SSL_OPTIONS, ssl_options);
    set_option(easy, CURLOPT_CONNECTTIMEOUT, timeout_s_);
    set_option(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set_option(easy, CURLOPT_LOW_SPEED_TIME, timeout_s_);
    set_option(easy, CURLOPT_NOSIGNAL, 1L);
    set_option(easy, CURLOPT_PREREQFUNCTION, on_connected);
    set_option(easy, CURLOPT_PREREQDATA, &t);
    set_option(easy, CURLOPT_WRITEFUNCTION, on_body);
    set_option(easy, CURLOPT_WRITEDATA, &t);
    set_option(easy, CURLOPT_NOPROGRESS, 0L);
    set_option(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    set_option(easy, CURLOPT_XFERINFODATA, &t);
    set_option(easy, CURLOPT_ERRORBUFFER, error_buffer);

    const CURLcode result = curl().easy_perform(easy);
    long status = 0;
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

    if (!t.server_refused.isEmpty()) {
        throw FetchError(QStringLiteral("TLS"), t.server_refused);
    }
    if (status >= 300 && status < 400) {
        throw UpdateError(QStringLiteral("redirects are not followed"));
    }
    if (status >= 400) {
        throw FetchError(QStringLiteral("HTTP"), QStringLiteral("status %1").arg(status), static_cast<int>(status),
                         status == 404 || status == 410);
    }
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && t.sink_stopped)) {
        return;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.load()) {
        throw FetchCancelled();
    }
    const QString text = error_buffer[0] ? QString::fromUtf8(error_buffer) : QString::fromUtf8(curl().easy_strerror(result));
    const bool tls = result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR ||
                     result == CURLE_SSL_CERTPROBLEM || result == CURLE_SSL_CACERT_BADFILE ||
                     result == CURLE_SSL_CIPHER || result == CURLE_SSL_ISSUER_ERROR ||
                     result == CURLE_SSL_PINNEDPUBKEYNOTMATCH || result == CURLE_SSL_INVALIDCERTSTATUS;
    throw FetchError(tls ? QStringLiteral("TLS") : QStringLiteral("network"), text);
}

std::shared_ptr<UpdateOpener> private_opener(std::shared_ptr<UpdateOpener> next) {
    return std::make_shared<FileOpener>(std::move(next));
}

QString file_url_path(const QString& url) {
    const QUrl u(url.trimmed());
    QString path = u.path(QUrl::FullyDecoded);
    const QString host = u.host(QUrl::FullyDecoded);
    if (path.size() >= 3 && path[0] == u'/' && path[1].isLetter() && path[2] == u':') {
        path.remove(0, 1);  // /C:/... is the drive path C:/...
    }
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0) {
        path = QStringLiteral("//") + host + path;
    }
    return QDir::toNativeSeparators(path);
}

QByteArray read_capped(UpdateOpener& opener, const QString& url, std::int64_t cap, const std::atomic<bool>& stop) {
    QByteArray body;
    opener.fetch(url, [&](QByteArrayView piece) {
        const auto room = cap + 1 - body.size();
        body.append(piece.first(std::min<qsizetype>(piece.size(), static_cast<qsizetype>(room))));
        return body.size() <= cap;
    }, stop);
    if (body.size() > cap) {
        QString name = url;
        const auto query = name.indexOf(u'?');
        if (query >= 0) {
            name.truncate(query);
        }
        name = name.mid(name.lastIndexOf(u'/') + 1);
        throw UpdateError(QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(cap));
    }
    return body;
}

}  // namespace tessal::core
