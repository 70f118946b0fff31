/*
 * Runs the service API: start() opens the result store, builds the Router (a cpp-httplib server)
 * with its handlers, and then starts an HttpFront. The front reads each request and hands it to
 * Router::process_request on a worker thread. A POST to /api/macos/ is parsed as a form and then
 * either issues a key from the catalogue (init) or checks, matches, deduplicates and stores a
 * result (mresult). Every rejected post is stored as well, with its raw body. stop() takes down
 * the front before the router, because the front's workers call into the router.
 */
#include "ApiServer.h"

#include <httplib.h>

#include <chrono>
#include <limits>

#include "PeerAddress.h"
#include "ResultCheck.h"
#include "platform/Digest.h"

namespace ratemark::server {

namespace {

// Every JSON answer goes out through here, in compact form with no indentation.
void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    // Stored texts may hold any bytes a client sent; never let that throw.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
}

// The error shape is {"status":"ERROR","error":...}, the same one HttpFront::refuse writes by hand
// for requests it turns away itself.
void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"status", "ERROR"}, {"error", message}});
}

// IPv4 clients of a dual-stack socket appear as ::ffff:a.b.c.d.
std::string clientAddress(const httplib::Request& req) {
    const std::string& a = req.remote_addr;
    if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) return a.substr(7);
    return a;
}

// Keeps at most `max` bytes and turns each byte outside printable ASCII into '?', so a log line or
// error text stays on one line. For example "a\nb" becomes "a?b".
std::string printable(std::string_view raw, std::size_t max) {
    std::string out;
    for (char c : raw.substr(0, max)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

}  // namespace

// Only for reaching the library's request handling with our own stream.
class ApiServer::Router : public httplib::Server {
  public:
    using httplib::Server::process_request;
    // The library stops streamed answers once its listening socket is
    // invalid; ours is the front's, so tell it that one.
    void listeningOn(int fd) { svr_sock_ = fd; }
};

// log_ and keys_ read config_ after it has been moved in. That only works because config_ is
// declared before them.
ApiServer::ApiServer(ServerConfig config, Catalogue catalogue)
    : config_(std::move(config)),
      catalogue_(std::move(catalogue)),
      log_(config_.log),
      keys_(KeyRegistry::Limits{config_.keyLifetime, config_.maxKeysPerAddress,
                                config_.maxRememberedKeys}) {}

// Stopping here ends the front's threads before the members their handlers use are destroyed.
ApiServer::~ApiServer() {
    stop();
}

// A non-null http_ marks a started server. fail() clears it, so a later start() can be tried
// again.
bool ApiServer::start(std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        http_.reset();
        return false;
    };
    if (http_) return fail("already started");
    std::string dbError;
    if (!store_.open(config_.resultsDbPath, dbError)) return fail(dbError);

    http_ = std::make_unique<Router>();
    auto& http = *http_;
    http.set_payload_max_length(kMaxBodyBytes);
    http.set_keep_alive_max_count(100);
    // The keep-alive timeout is at least one second. For example a 500 ms request timeout casts
    // down to 0 seconds and is raised to 1.
    http.set_keep_alive_timeout(std::max<time_t>(
        1, std::chrono::duration_cast<std::chrono::seconds>(config_.apiRequestTimeout).count()));

    // Read the body ourselves: the library's own form handling refuses
    // url-encoded bodies over 8 KiB, and a client's environment document is
    // often larger. The 1 MiB bound still applies on the way in.
    http.Post("/api/macos/", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        // The body is collected through the content reader. The receiver returns false to stop
        // reading once the next chunk would pass kMaxBodyBytes.
        std::string body;
        bool withinLimit = true;
        bool complete = reader([&](const char* data, std::size_t length) {
            if (body.size() + length > kMaxBodyBytes) {
                withinLimit = false;
                return false;
            }
            body.append(data, length);
            return true;
        });
        // The library refuses a declared length over the limit before any byte
        // reaches us; a chunked body is stopped by the receiver above.
        if (!withinLimit || req.get_header_value<std::uint64_t>("Content-Length") > kMaxBodyBytes) {
            sendError(res, 413, "request body over 1 MiB");
            return;
        }
        // complete is false when reading ended early for a reason other than the size limit.
        if (!complete) {
            sendError(res, 400, "request body could not be read");
            return;
        }
        handlePost(clientAddress(req), body, res);
    });
    http.Get("/api/results", [this](const httplib::Request& req, httplib::Response& res) {
        // Without a "limit" parameter the listing holds at most 50 rows.
        int limit = 50;
        if (req.has_param("limit")) {
            auto parsed = ResultCheck::parseInt(req.get_param_value("limit"), 1, 10000);
            if (!parsed) {
                sendError(res, 400, "limit must be a whole number from 1 to 10000");
                return;
            }
            limit = static_cast<int>(*parsed);
        }
        // Page through the store while writing, so that a long listing never
        // sits in memory whole.
        struct Walk {
            std::int64_t before = std::numeric_limits<std::int64_t>::max();
            int left = 0;
            bool first = true;
            bool any = false;
        };
        auto walk = std::make_shared<Walk>();
        walk->left = limit;
        res.status = 200;
        res.set_chunked_content_provider(
            "application/json", [this, walk](std::size_t, httplib::DataSink& sink) {
                // Only the first call opens the array.
                std::string text = walk->first ? "[" : "";
                walk->first = false;
                // Each call fetches at most 16 rows and never more than are still wanted. For
                // example limit 40 gives pages of 16, 16 and 8, and "]" follows the last 8 rows in
                // the same call.
                auto rows = walk->left > 0 ? store_.page(walk->before, std::min(walk->left, 16))
                                           : nlohmann::json::array();
                for (auto& row : rows) {
                    if (walk->any) text += ",";
                    walk->any = true;
                    // The next page starts from the id of the last row written. A row without an
                    // id gives 0.
                    walk->before = row.value("id", std::int64_t{0});
                    --walk->left;
                    text += row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                }
                // The listing ends on an empty page or once the limit is used up. An empty store
                // writes "[]" in a single call.
                bool last = rows.empty() || walk->left <= 0;
                if (last) text += "]";
                // A failed write ends the stream, which happens when the client is gone or the
                // listening socket is reported invalid.
                if (!sink.write(text.data(), text.size())) return false;
                if (last) sink.done();
                return true;
            });
    });
    http.Get("/api/stats", [this](const httplib::Request&, httplib::Response& res) {
        // The provider's counters come first, and the API's own counters are added or overwritten
        // on top.
        nlohmann::json body = stats_ ? stats_() : nlohmann::json::object();
        body["issued_keys"] = keys_.size();
        body["duplicates"] = duplicates_.load();
        // The connection counters exist only while the front is running.
        if (front_) {
            body["api_refused_connections"] = front_->refusedConnections.load();
            body["api_timed_out"] = front_->timedOut.load();
            body["api_busy"] = front_->busy.load();
        }
        sendJson(res, 200, body);
    });
    // Every error status the library produces itself (404, 413, 400 on a bad
    // request line) still answers in the API's JSON shape.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A body already set, for example by sendError, is left as it is.
        if (!res.body.empty()) return;
        std::string message = res.status == 413   ? "request body over 1 MiB"
                              : res.status == 404 ? "no such path"
                                                  : "request refused";
        sendError(res, res.status, message);
    });
    http.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            // Exceptions that are not std::exception keep the text "unknown".
            std::string what = "unknown";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            log_.line("api internal error: " + what);
            sendError(res, 500, "internal error");
        });
    // in= is the declared Content-Length and out= is res.body's size, so content streamed through
    // a provider is not counted.
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        log_.line(
            "api " + clientAddress(req) + " " + req.method + " " + printable(req.path, 80) + " " +
            std::to_string(res.status) + " in=" +
            (req.has_header("Content-Length") ? req.get_header_value("Content-Length") : "0") +
            " out=" + std::to_string(res.body.size()));
    });

    HttpFront::Limits limits;
    limits.maxConnections = config_.apiMaxConnections;
    limits.maxPerPeer = config_.apiMaxConnectionsPerAddress;
    limits.requestTimeout = config_.apiRequestTimeout;
    limits.maxBodyBytes = kMaxBodyBytes;
    // Zero configured threads still gives one worker.
    limits.workers = config_.apiThreads == 0 ? 1 : config_.apiThreads;
    // Runs on a front worker thread with the front's stream. http_ must outlive the front, which
    // is why stop() resets front_ first.
    auto serve = [this](httplib::Stream& stream, bool closeAfter, bool& closed) {
        return http_->process_request(stream, closeAfter, closed, nullptr);
    };
    auto address = config_.bindAddress;
    std::string bindError;
    front_ = std::make_unique<HttpFront>(limits, serve, log_);
    bool bound = front_->start(address, config_.apiPort, bindError);
    // A new HttpFront is built for the retry rather than reusing the one whose bind failed.
    if (!bound && address == "::") {  // host without IPv6
        front_ = std::make_unique<HttpFront>(limits, serve, log_);
        bound = front_->start("0.0.0.0", config_.apiPort, bindError);
    }
    if (!bound) {
        front_.reset();
        return fail("cannot listen on API port " + std::to_string(config_.apiPort) + " at " +
                    address + ": " + bindError);
    }
    // The port is taken from the front, so a configured port of 0 reports the port the system
    // chose.
    port_ = front_->port();
    // Lets the Router's streamed answers see a valid listening socket.
    http.listeningOn(front_->nativeHandle());
    log_.line("api listening on " + address + " port " + std::to_string(port_));
    return true;
}

// The front stops first and lets requests in progress finish. Only then is the router they call
// destroyed.
void ApiServer::stop() {
    if (!http_) return;
    if (front_) front_->stop();
    front_.reset();
    http_.reset();
    log_.line("api stopped");
}

void ApiServer::handlePost(const std::string& address, const std::string& body,
                           httplib::Response& res) {
    FormBody form = FormBody::parse(body);
    auto action = form.get("action");
    // An init carries nothing that needs checking ("app" is informative);
    // extra fields are tolerated there, unlike in a submission.
    if (form.ok() && action == "init") {
        handleInit(address, res);
        return;
    }
    SubmissionRecord record;
    record.remoteAddress = address;
    record.fields = form.fields();
    record.rawBody = body;
    // A failed parse keeps no fields, so the raw body is the only trace of what was sent.
    if (!form.ok()) {
        record.error = "malformed form: " + form.error();
        reject(std::move(record), 400, res);
    } else if (!action) {
        record.error = "missing field \"action\"";
        reject(std::move(record), 400, res);
    } else if (*action == "mresult") {
        handleResult(address, body, form, res);
    } else {
        record.error = "unknown action \"" + printable(*action, 32) + "\"";
        reject(std::move(record), 400, res);
    }
}

// Keys are issued per peer group of the address. When the registry has no room, nothing is issued.
void ApiServer::handleInit(const std::string& address, httplib::Response& res) {
    auto key = keys_.issue(peerGroup(address));
    if (!key) {
        // Every key still in use is kept; better to turn a newcomer away.
        log_.line("api " + address + " init refused: key registry full");
        sendError(res, 503, "too many sessions open, try again later");
        return;
    }
    sendJson(res, 200, catalogue_.initAnswer(*key, address));
}

// The order is check fields, then match an issued key, then refuse duplicates, then store. Each
// failure answers on its own, and the first two are also stored as rejections.
void ApiServer::handleResult(const std::string& address, const std::string& body,
                             const FormBody& form, httplib::Response& res) {
    SubmissionRecord record;
    record.remoteAddress = address;
    record.fields = form.fields();
    auto outcome = ResultCheck::check(form);
    if (!outcome.error.empty()) {
        record.error = outcome.error;
        record.rawBody = body;
        reject(std::move(record), 400, res);
        return;
    }
    // The checksum must match a key issued to the same peer group as this request.
    auto key = keys_.findKey(outcome.checksumPrefix, outcome.hash, peerGroup(address));
    if (!key) {
        record.error = "checksum does not match any key issued by this server";
        record.rawBody = body;
        reject(std::move(record), 403, res);
        return;
    }
    // The same body under the same key is a replay (or a resend): one row.
    std::string digest = digest::sha256Hex(body);
    // false means this digest was already accepted under this key. Duplicates are counted and
    // logged but not stored.
    if (!keys_.markAccepted(*key, digest)) {
        duplicates_.fetch_add(1, std::memory_order_relaxed);
        log_.line("api " + address + " refused a duplicate of an accepted submission");
        sendError(res, 409, "duplicate of an accepted submission");
        return;
    }
    record.accepted = true;
    record.httpStatus = 200;
    record.matchedKey = *key;
    auto id = store_.insert(record);
    if (!id) {
        // Undoing the mark lets the same body be sent again and accepted later.
        keys_.unmarkAccepted(*key, digest);
        // Never report a result as taken when it was not kept.
        log_.line("api " + address + " could not store an accepted submission");
        sendError(res, 500, "the result could not be stored");
        return;
    }
    // The id is sent as a string.
    sendJson(res, 200, {{"id", std::to_string(*id)}, {"status", "OK"}, {"integrity", 1}});
}

// Rejections are stored too. If storing fails, the answer simply carries no id.
void ApiServer::reject(SubmissionRecord record, int status, httplib::Response& res) {
    record.accepted = false;
    record.httpStatus = status;
    auto id = store_.insert(record);
    nlohmann::json body = {{"status", "ERROR"}, {"error", record.error}};
    if (id) body["id"] = std::to_string(*id);
    log_.line("api " + record.remoteAddress + " rejected: " + record.error);
    sendJson(res, status, body);
}

}  // namespace ratemark::server
