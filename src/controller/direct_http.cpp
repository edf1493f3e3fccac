/*
 * Carries out HTTP/1.1 exchanges on the client's pool threads and gives each reply, or the way it
 * failed, back through a future. send() queues exchange(), which takes an idle connection or opens
 * a new one and lets an Exchange write the request, read the head and then the body. Socket
 * errors, passed limits and malformed replies travel inside as a thrown Failed, which exchange()
 * turns into a Reply with its failure set. A connection returns to the idle list only after a
 * complete reply with no bytes left over. The threads share that list, under its mutex, and the
 * closing flag.
 */
#include "controller/direct_http.h"

#include <QHostAddress>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "controller/api.h"

namespace direct_http {
namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into steps of this length, so that a cancelled request, and the client at the program's end,
// stop within moments.
constexpr std::chrono::milliseconds kWaitStep{100};
constexpr qsizetype kReadBytes = qsizetype(64) << 10;
// Checked before each further read, so the buffer can pass it by up to one read. It also bounds a
// line of the chunked framing that never ends.
constexpr qsizetype kMaxHeadBytes = qsizetype(64) << 10;
constexpr qsizetype kSliceBytes = qsizetype(1) << 20;
// Counted over all hosts and ports together, not for each key.
constexpr std::size_t kMaxIdleConnections = 64;

// Set once by the client's destructor and polled in each wait step, so that no request outlasts
// the program's end by its own limits.
std::atomic<bool> g_closing{false};

// Connections kept open after a complete reply, by "host:port".
class IdleConnections {
public:
    // Takes no lock: the client's pool has finished by the time this runs, so no other thread can
    // reach the list.
    ~IdleConnections() {
        for (const Idle& idle : idle_) ::close(idle.fd);
    }
    // Gives the newest match, the one least likely to have been closed by the engine meanwhile, or
    // -1 when there is none. The descriptor leaves the list, so the caller owns it and must close
    // it or give it back.
    int take(const QByteArray& key) {
        const std::lock_guard lock(mutex_);
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it)
            if (it->key == key) {
                const int fd = it->fd;
                // A reverse iterator's base() is one place behind the element it stands for, so
                // the next one's base() is the element itself. With three entries and a match on
                // the last, next(it).base() points to index 2.
                idle_.erase(std::next(it).base());
                return fd;
            }
        return -1;
    }
    // Takes over the descriptor. New entries go to the back, so a full list closes and drops its
    // front entry, the one idle longest, whatever its key.
    void give(const QByteArray& key, int fd) {
        const std::lock_guard lock(mutex_);
        if (idle_.size() >= kMaxIdleConnections) {
            ::close(idle_.front().fd);
            idle_.erase(idle_.begin());
        }
        idle_.push_back({key, fd});
    }

private:
    struct Idle {
        QByteArray key;
        int fd;
    };
    std::mutex mutex_;
    std::vector<Idle> idle_;
};

// The client's threads and connections, for the whole run. At the program's end the requests under way stop
// and are waited for before the connections close.
struct Client {
    Client() {
        // As many as listings are made at once, and room for the explorer's beside them.
        pool.setMaxThreadCount(40);
        pool.setExpiryTimeout(30000);
    }
    ~Client() {
        // Must come before the wait: otherwise waitForDone() would last until the running requests
        // finish or reach their own limits.
        g_closing = true;
        pool.waitForDone();
    }
    // Declared before the pool and so destroyed after it; threads still running could otherwise
    // use closed connections.
    IdleConnections idle;
    QThreadPool pool;
};

// Built on the first call, which C++ makes safe between threads, and destroyed at the program's
// end.
Client& client() {
    static Client c;
    return c;
}

// Not derived from std::exception, so the handler in send() would not catch it; exchange() has to
// catch each one.
class Failed {
public:
    Failed(Reply::Failure failure, QString error) : failure(failure), error(std::move(error)) {}
    Reply::Failure failure;
    QString error;
};

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// One exchange on one connection.
class Exchange {
public:
    Exchange(const Request& request, int fd, bool reused) : request_(request), fd_(fd), reused_(reused) {}

    // Writes the request and reads the reply; throws Failed. `keepOpen` tells whether the connection may carry
    // another request.
    Reply run(bool& keepOpen) {
        const Clock::time_point start = Clock::now();
        // Counted from here, so a second attempt, which has its own Exchange, starts with the full
        // limits again.
        total_ = start + request_.totalLimit;
        writeRequest();
        Reply reply = readHead(request_.headLimit ? start + *request_.headLimit : total_);
        readBody(reply);
        // Bytes left after the body would be read as the start of the next request's reply, so
        // such a connection is not used again.
        keepOpen = keepOpen_ && in_.isEmpty();
        return reply;
    }
    // Nothing of a reply came: a connection kept open that the engine had closed meanwhile.
    bool nothingCame() const { return reused_ && !anyByte_; }

private:
    enum class Want { read, write };

    // Runs at least once in each step of a wait, which bounds the delay after a cancel to about
    // one step. A request without a flag ends early only when the program closes.
    void checkCancelled() const {
        if (g_closing) throw Failed(Reply::Failure::cancelled, QStringLiteral("The program is closing"));
        if (request_.cancelled && *request_.cancelled)
            throw Failed(Reply::Failure::cancelled, QStringLiteral("The request was cancelled"));
    }
    // Waits until the socket is ready or `deadline` passes (false).
    bool wait(Want want, Clock::time_point deadline) const {
        while (true) {
            checkCancelled();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, short(want == Want::read ? POLLIN : POLLOUT), 0};
            // With 250 ms left this polls for 101 ms, again for 101 ms, then for the rest. The
            // added millisecond makes up for the fraction cut off above, so the last step does not
            // wake just before the deadline. An error or hang-up on the socket also counts as
            // ready; the send or recv that follows reports it.
            const int n = ::poll(&p, 1, int(std::min(left, kWaitStep).count()) + 1);
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) throw Failed(Reply::Failure::socket, systemError(errno));
        }
    }
    void writeRequest() {
        QByteArray head;
        // Head and body share one buffer, so a small request can leave in a single send.
        head.reserve(256 + request_.body.size());
        QByteArray target = request_.url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (request_.url.hasQuery()) target += '?' + request_.url.query(QUrl::FullyEncoded).toLatin1();
        head += request_.method + ' ' + target + " HTTP/1.1\r\nHost: " + request_.url.authority().toLatin1() + "\r\n";
        for (const auto& [name, value] : request_.headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(request_.body.size()) + "\r\n\r\n";
        head += request_.body;
        qsizetype sent = 0;
        while (sent < head.size()) {
            // MSG_NOSIGNAL turns a write to a connection closed by the other side into an EPIPE
            // error instead of a signal that would end the process. A partial send goes on from
            // `sent`.
            const ssize_t n = ::send(fd_, head.constData() + sent, std::size_t(head.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait(Want::write, total_)) throw tooLong();
                continue;
            }
            throw Failed(Reply::Failure::socket, systemError(errno));
        }
    }
    Failed tooLong() const {
        return {Reply::Failure::tooLong, QString()};
    }
    // Reads what the connection has into `in_`, waiting at most until `deadline`; false at its end.
    bool readSome(Clock::time_point deadline, Reply::Failure late) {
        while (true) {
            const qsizetype old = in_.size();
            in_.resize(old + kReadBytes);
            const ssize_t n = ::recv(fd_, in_.data() + old, std::size_t(kReadBytes), 0);
            // Saved at once, since the resize below may change errno.
            const int error = errno;
            // Cuts the buffer back to what arrived; a failed recv returns -1 and counts as
            // nothing.
            in_.resize(old + std::max<qsizetype>(n, 0));
            if (n > 0) {
                anyByte_ = true;
                return true;
            }
            if (n == 0) return false;
            if (error == EINTR) continue;
            if (error != EAGAIN && error != EWOULDBLOCK) throw Failed(Reply::Failure::socket, systemError(error));
            // The total limit caps each deadline, and the failure names the limit that passed.
            // With a stall limit of 30 s but 5 s of the total left, the wait ends after 5 s as
            // tooLong, not as stalled.
            if (!wait(Want::read, std::min(deadline, total_))) throw Failed(Clock::now() >= total_ ? Reply::Failure::tooLong : late, QString());
        }
    }
    // Loops because interim replies may come first; they share the one head deadline. Bytes that
    // arrived behind the head stay in `in_` for readBody().
    Reply readHead(Clock::time_point headDeadline) {
        while (true) {
            qsizetype end = -1;
            while ((end = in_.indexOf("\r\n\r\n")) < 0) {
                if (in_.size() > kMaxHeadBytes) throw garbled();
                if (!readSome(headDeadline, Reply::Failure::headTimeout)) {
                    // An end before the first byte is a socket failure, which lets exchange()
                    // repeat the request if the connection was reused. After part of a reply it is
                    // garbled and is not repeated.
                    if (!anyByte_) throw Failed(Reply::Failure::socket, QStringLiteral("The engine closed the connection"));
                    throw garbled();
                }
            }
            Reply reply;
            // Split at the line feed alone; trimming each line later removes the carriage return.
            const QList<QByteArray> lines = in_.left(end).split('\n');
            in_.remove(0, end + 4);
            const QByteArray status = lines.value(0).trimmed();
            // "HTTP/1.1 200 OK"
            if (!status.startsWith("HTTP/1.") || status.size() < 12 || status[8] != ' ') throw garbled();
            // In "HTTP/1.1 200 OK" the space is at index 8, the code at 9 to 11 and the phrase
            // from 13. A line that ends after the code gives an empty phrase.
            bool number = false;
            reply.statusCode = status.mid(9, 3).toInt(&number);
            if (!number || reply.statusCode < 100) throw garbled();
            reply.reasonPhrase = status.mid(13).trimmed();
            // HTTP/1.1 keeps a connection open unless told otherwise, HTTP/1.0 closes it; a
            // Connection header below overrides this.
            keepOpen_ = status.startsWith("HTTP/1.1");
            // Framing read from an interim head must not carry over to the reply after it.
            length_.reset();
            chunked_ = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length") {
                    bool ok = false;
                    const qint64 n = value.toLongLong(&ok);
                    if (!ok || n < 0) throw garbled();
                    length_ = n;
                } else if (name == "transfer-encoding") {
                    chunked_ = value.toLower().contains("chunked");
                } else if (name == "connection") {
                    const QByteArray v = value.toLower();
                    if (v.contains("close")) keepOpen_ = false;
                    else if (v.contains("keep-alive")) keepOpen_ = true;
                }
            }
            // An interim answer ("100 Continue") comes before the reply itself.
            if (reply.statusCode < 200) continue;
            if (reply.statusCode == 204 || reply.statusCode == 304 || request_.method == "HEAD") length_ = 0;
            // Without a length the body lasts until the connection ends.
            if (!length_ && !chunked_) keepOpen_ = false;
            // The stall limit for the body starts at the end of the head, not at the start of the
            // request.
            lastByte_ = Clock::now();
            // Only a 200 reply may go to the sink; the body of any other status stays in the
            // reply, where the caller can read an error text.
            sinking_ = request_.sink && reply.statusCode == 200;
            // A length known to be over the threshold streams from the first byte. Otherwise the
            // body is gathered, and the reservation stops at 64 MiB so that an announced length
            // alone cannot claim more memory.
            if (sinking_ && length_ && *length_ > request_.sink->fromBytes()) reply.streamed = true;
            else if (length_) reply.body.reserve(qsizetype(std::min<qint64>(*length_, qint64(64) << 20)));
            return reply;
        }
    }
    Failed garbled() const { return {Reply::Failure::garbled, QString()}; }

    // Hands `bytes` on: to the body, or once the body is long enough, to the sink.
    void deliver(Reply& reply, const char* data, qsizetype size) {
        // Without a known length the body is gathered until it passes the threshold. If
        // fromBytes() were 100 and two pieces of 60 bytes came, the first would stay in the body
        // and the second would send all 120 to the sink as one piece. From then on the body stays
        // empty.
        if (!reply.streamed) {
            reply.body.append(data, size);
            if (!sinking_ || reply.body.size() <= request_.sink->fromBytes()) return;
            reply.streamed = true;
            feed(std::exchange(reply.body, QByteArray()));
            return;
        }
        for (qsizetype at = 0; at < size; at += kSliceBytes)
            feed(QByteArray(data + at, std::min(kSliceBytes, size - at)));
    }
    void feed(QByteArray slice) {
        // A body that waits for the sink's room has not stalled.
        while (!request_.sink->hasRoom()) {
            checkCancelled();
            if (Clock::now() >= total_) throw tooLong();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        request_.sink->take(std::move(slice));
        // Taken again after the wait for room, so that time a slow sink used does not count
        // towards the stall limit.
        lastByte_ = Clock::now();
    }
    // Waits for more of the body: the stall limit counts from the last byte.
    bool more() {
        // False means that the connection ended. That is an error while a length or chunk is
        // unfinished, but the normal end of a body without either.
        const bool got = readSome(lastByte_ + request_.stallLimit, Reply::Failure::stalled);
        if (got) lastByte_ = Clock::now();
        return got;
    }
    Failed cutShort() const {
        return {Reply::Failure::socket, QStringLiteral("The engine closed the connection before the end of its reply")};
    }
    // Hands on the next `length` bytes of the body, as they arrive.
    void deliverNext(Reply& reply, qint64 length) {
        // Uses up what is buffered before it reads more, and leaves bytes beyond `length` in
        // place. With 10 bytes due and 4 buffered, it hands on 4 and then waits for the other 6.
        while (length > 0) {
            if (in_.isEmpty() && !more()) throw cutShort();
            const qsizetype take = qsizetype(std::min<qint64>(length, in_.size()));
            deliver(reply, in_.constData(), take);
            // Only after deliver() has copied the bytes, because the pointer given to it points
            // into this buffer.
            in_.remove(0, take);
            length -= take;
        }
    }
    void readBody(Reply& reply) {
        // Chunked framing is tested first, so it wins over a Content-Length sent along with it.
        if (chunked_) {
            readChunks(reply);
        } else if (length_) {
            deliverNext(reply, *length_);
        } else {
            while (true) {
                if (!in_.isEmpty()) {
                    deliver(reply, in_.constData(), in_.size());
                    in_.clear();
                }
                if (!more()) break;
            }
        }
    }
    // The next line of the chunked framing (without its CRLF).
    QByteArray line() {
        qsizetype end = -1;
        while ((end = in_.indexOf("\r\n")) < 0) {
            if (in_.size() > kMaxHeadBytes) throw garbled();
            if (!more()) throw cutShort();
        }
        QByteArray text = in_.left(end);
        in_.remove(0, end + 2);
        return text;
    }
    void readChunks(Reply& reply) {
        while (true) {
            QByteArray size = line();
            // An extension after the semicolon is dropped, and the size is hexadecimal: "1a;x=1"
            // announces 26 bytes.
            if (const qsizetype semicolon = size.indexOf(';'); semicolon >= 0) size.truncate(semicolon);
            bool ok = false;
            const qint64 length = size.trimmed().toLongLong(&ok, 16);
            if (!ok || length < 0) throw garbled();
            // The chunk of size 0 ends the data. The trailer is still read below, or its bytes
            // would keep the connection from being used again.
            if (length == 0) break;
            deliverNext(reply, length);
            // The data of a chunk is followed by its own CRLF, which reads as an empty line;
            // anything else means the framing is out of step.
            if (!line().isEmpty()) throw garbled();
        }
        // The trailer, up to its empty line.
        while (!line().isEmpty()) {
        }
    }

    // A reference, so the request must outlive the exchange; the task made in send() holds it.
    const Request& request_;
    // Borrowed: the Connection in exchange() owns and closes it.
    int fd_;
    bool reused_;
    bool anyByte_ = false;
    bool keepOpen_ = false;
    bool chunked_ = false;
    bool sinking_ = false;
    std::optional<qint64> length_;
    Clock::time_point total_;
    Clock::time_point lastByte_;
    // Received but not yet handed on; head, chunk lines and body are all cut from its front.
    QByteArray in_;
};

// A fresh connection to the engine, not blocking; throws Failed.
int connectTo(const QUrl& url) {
    const QByteArray host = url.host().toLatin1();
    const QByteArray port = QByteArray::number(url.port(80));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int e = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); e != 0)
        throw Failed(Reply::Failure::socket, QString::fromLocal8Bit(::gai_strerror(e)));
    // Stands if the loop has no address to try. Otherwise the last address that failed decides
    // between refused and socket.
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ::freeaddrinfo(found);
            // Connecting was done in blocking mode; from here the socket does not block, so that
            // send and recv return EAGAIN and wait() can watch the limits and the cancel flag.
            // TCP_NODELAY lets small requests leave without waiting for earlier data to be
            // acknowledged.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        error = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    throw Failed(error == ECONNREFUSED ? Reply::Failure::refused : Reply::Failure::socket, systemError(error));
}

// Closes the connection it holds, unless it is handed back to be kept open.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return fd_; }
    // Hands ownership to the caller; the destructor then finds -1 and closes nothing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Reply exchange(const Request& request) {
    const QByteArray key = request.url.host().toLatin1() + ':' + QByteArray::number(request.url.port(80));
    // A connection kept open may have been closed by the engine meanwhile: then the request goes again on a new
    // one, as long as nothing of a reply had come.
    for (int attempt = 0;; ++attempt) {
        try {
            // Only the first attempt may take an idle connection. The second runs on a new one,
            // for which nothingCame() is false, so there are at most two attempts.
            const int idle = attempt == 0 ? client().idle.take(key) : -1;
            Connection connection(idle >= 0 ? idle : connectTo(request.url));
            Exchange ex(request, connection.fd(), idle >= 0);
            try {
                bool keepOpen = false;
                Reply reply = ex.run(keepOpen);
                // Reached only after a complete reply; on each other way out the Connection closes
                // the descriptor.
                if (keepOpen) client().idle.give(key, connection.release());
                return reply;
            } catch (const Failed& f) {
                // A limit that passed or a cancel is not repeated, even if no byte had come.
                if (ex.nothingCame() && f.failure == Reply::Failure::socket) continue;
                throw;
            }
        } catch (const Failed& f) {
            Reply failed;
            failed.failure = f.failure;
            failed.error = f.error;
            return failed;
        }
    }
}

}  // namespace

bool suits(const QUrl& url) {
    if (url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty()) return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QFuture<Reply> send(Request request) {
    // The request moves into the task and lives there until the exchange ends, so the caller need
    // not keep it.
    return QtConcurrent::run(&client().pool, [request = std::move(request)] {
        try {
            return exchange(request);
        } catch (const std::exception& e) {
            // Covers library exceptions such as a failed allocation, so that the future still
            // yields a Reply.
            Reply failed;
            failed.failure = Reply::Failure::socket;
            failed.error = QString::fromUtf8(e.what());
            return failed;
        }
    });
}

}  // namespace direct_http
