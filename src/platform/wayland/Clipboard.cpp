/*
 * Puts one picture on the Wayland clipboard as PNG and BMP, and keeps track of which processes
 * have read it. An offer goes out before its PNG exists, so requests that come early are parked as
 * transfers until the bytes are provided or turn out empty. Each transfer then runs from the event
 * loop through start, write, drain and finish, without blocking on a slow reader. A finished
 * transfer adds its readers to the list that pictureFor consults, and changed() tells listeners to
 * ask again. A new offer discards all state of the one before.
 */
#include "Clipboard.h"

#include "Connection.h"
#include "Log.h"
#include "PipePeers.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace inkvane::wayland {

namespace {

// A reader that leaves the last bytes in the pipe this long has stalled.
constexpr int DrainMs = 5000;

const QByteArray ImagePng = QByteArrayLiteral("image/png");
const QByteArray ImageBmp = QByteArrayLiteral("image/bmp");

} // namespace

// One request for the bytes. Nothing here closes fd by itself: finish() or dropTransfers() must do
// it before the struct goes. The notifier and timer callbacks hold its address, so it lives behind
// a unique_ptr and does not move when the vector grows.
struct Clipboard::Transfer {
    int fd = -1;
    QByteArray mimeType;
    qsizetype written = 0;
    // Found when the request arrives, but counted as having read the picture only if the transfer
    // completes.
    std::vector<pid_t> readers;
    std::unique_ptr<QSocketNotifier> writable;
    std::unique_ptr<QTimer> draining;
    QElapsedTimer drainClock;
};

// The protocol calls plain functions; data is the Clipboard given to add_listener, so that object
// must stay at one address while it listens.
struct ClipboardEvents {
    static void send(void *data, zwlr_data_control_source_v1 *source, const char *mimeType, int32_t fd)
    {
        static_cast<Clipboard *>(data)->request(source, mimeType, fd);
    }
    static void cancelled(void *data, zwlr_data_control_source_v1 *source)
    {
        static_cast<Clipboard *>(data)->cancelled(source);
    }
    // Offers of others: never read, so let go at once.
    static void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {}
    // A null offer means the selection is empty. The listener table also uses this for the primary
    // selection, whose offers need the same release.
    static void selection(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
    static void finished(void *data, zwlr_data_control_device_v1 *device)
    {
        auto *self = static_cast<Clipboard *>(data);
        zwlr_data_control_device_v1_destroy(device);
        // With no device left, later offers fail and the destructor has nothing to destroy.
        self->m_device = nullptr;
    }
};

namespace {

const zwlr_data_control_source_v1_listener sourceListener = {&ClipboardEvents::send, &ClipboardEvents::cancelled};
const zwlr_data_control_device_v1_listener deviceListener = {
    &ClipboardEvents::dataOffer, &ClipboardEvents::selection, &ClipboardEvents::finished, &ClipboardEvents::selection};

} // namespace

// Gives null when the compositor has no data control manager or there is no seat. Ignoring SIGPIPE
// applies to the whole program; write() then sees a failed call when a reader is gone.
std::unique_ptr<Clipboard> Clipboard::open(Connection &connection)
{
    if (!connection.dataControlManager() || !connection.seat())
        return nullptr;
    // A reader that goes away leaves a pipe whose writes would end the program.
    std::signal(SIGPIPE, SIG_IGN);
    auto *device = zwlr_data_control_manager_v1_get_data_device(connection.dataControlManager(), connection.seat());
    return std::unique_ptr<Clipboard>(new Clipboard(connection, device));
}

Clipboard::Clipboard(Connection &connection, zwlr_data_control_device_v1 *device)
    : m_connection(connection)
    , m_device(device)
{
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
}

Clipboard::~Clipboard()
{
    dropTransfers();
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    // The destroy requests are only queued until they are flushed.
    m_connection.flush();
}

// Clears the old offer before anything can fail, so a null picture doubles as a reset, which
// clear() relies on. Readers are forgotten too: they count for one offer only.
bool Clipboard::offer(const QImage &picture)
{
    dropTransfers();
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    m_source = nullptr;
    m_picture = picture;
    m_png.clear();
    m_bmp.clear();
    m_readers.clear();
    m_takenOver = false;
    m_pngPending = false;
    if (picture.isNull() || !m_device || m_connection.broken())
        return false;
    m_source = zwlr_data_control_manager_v1_create_data_source(m_connection.dataControlManager());
    zwlr_data_control_source_v1_add_listener(m_source, &sourceListener, this);
    // Both types must be named before the source becomes the selection; the protocol forbids
    // adding them afterwards.
    zwlr_data_control_source_v1_offer(m_source, ImagePng.constData());
    zwlr_data_control_source_v1_offer(m_source, ImageBmp.constData());
    zwlr_data_control_device_v1_set_selection(m_device, m_source);
    m_connection.flush();
    // Set only once an offer has been made, so providePng() after an offer that stopped early is
    // ignored.
    m_pngPending = true;
    return !m_connection.broken();
}

void Clipboard::providePng(const QByteArray &png)
{
    if (!m_pngPending)
        return;
    m_pngPending = false;
    m_png = png;
    // The requests that waited get their bytes now, or are refused.
    std::vector<Transfer *> waiting;
    // start() may finish a transfer and erase it from m_transfers, so the loop runs over a copy of
    // the pointers.
    for (auto &transfer : m_transfers)
        waiting.push_back(transfer.get());
    for (Transfer *transfer : waiting)
        start(*transfer);
}

void Clipboard::clear()
{
    offer(QImage());
    if (m_device && !m_connection.broken()) {
        zwlr_data_control_device_v1_set_selection(m_device, nullptr);
        m_connection.flush();
    }
}

// The order matters: a reader that got the picture still counts as Read after another program has
// taken the clipboard. An empty PNG means Refused only once it is no longer pending.
ClipboardPicture Clipboard::pictureFor(const std::function<bool(pid_t)> &isReader) const
{
    if (std::any_of(m_readers.begin(), m_readers.end(), isReader))
        return ClipboardPicture::Read;
    if (m_takenOver)
        return ClipboardPicture::TakenOver;
    if (!m_source || (!m_pngPending && m_png.isEmpty()))
        return ClipboardPicture::Refused;
    return ClipboardPicture::Waiting;
}

void Clipboard::request(zwlr_data_control_source_v1 *source, const char *mimeType, int fd)
{
    if (source != m_source) {
        close(fd);
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->fd = fd;
    transfer->mimeType = mimeType;
    // The reader holds the other end now, while it waits for the bytes. For an
    // X11 program that reader is the compositor, which serves XWayland's clipboard.
    transfer->readers = pipePeers(fd);
    // A full pipe must return EAGAIN here, or a slow reader would block the event loop.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    Transfer &started = *transfer;
    // Stored before it starts, since finish() looks it up in m_transfers to remove it.
    m_transfers.push_back(std::move(transfer));
    if (!m_pngPending)
        start(started);
}

void Clipboard::cancelled(zwlr_data_control_source_v1 *source)
{
    zwlr_data_control_source_v1_destroy(source);
    if (source != m_source)
        return;
    // Another program took the clipboard: what is still being written goes on.
    m_source = nullptr;
    m_takenOver = true;
    Q_EMIT changed();
}

// The BMP is encoded from the picture at its first request and then kept. It waits for a non-empty
// PNG, so an empty PNG refuses both types; an unknown type gets no bytes either.
const QByteArray &Clipboard::bytesFor(const QByteArray &mimeType)
{
    if (mimeType == ImageBmp && m_bmp.isEmpty() && !m_png.isEmpty()) {
        QBuffer buffer(&m_bmp);
        buffer.open(QIODevice::WriteOnly);
        m_picture.save(&buffer, "BMP");
    }
    static const QByteArray none;
    if (mimeType == ImagePng)
        return m_png;
    if (mimeType == ImageBmp)
        return m_bmp;
    return none;
}

void Clipboard::start(Transfer &transfer)
{
    if (bytesFor(transfer.mimeType).isEmpty()) {
        finish(&transfer, false);
        return;
    }
    write(transfer);
}

// Resumes at written each time the notifier fires. With 100000 bytes and room for 65536, the first
// pass writes 65536, gets EAGAIN for the other 34464 and returns; the next pass starts at offset
// 65536. The transfer may be gone when this returns.
void Clipboard::write(Transfer &transfer)
{
    const QByteArray &bytes = bytesFor(transfer.mimeType);
    while (transfer.written < bytes.size()) {
        const ssize_t n = ::write(transfer.fd, bytes.constData() + transfer.written, size_t(bytes.size() - transfer.written));
        if (n > 0) {
            transfer.written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The reader takes the rest as it empties the pipe.
            if (!transfer.writable) {
                transfer.writable = std::make_unique<QSocketNotifier>(transfer.fd, QSocketNotifier::Write);
                QObject::connect(transfer.writable.get(), &QSocketNotifier::activated, this,
                                 [this, t = &transfer] { write(*t); });
            }
            transfer.writable->setEnabled(true);
            return;
        }
        qCDebug(lcWayland) << "a clipboard reader went away:" << transfer.mimeType;
        finish(&transfer, false);
        return;
    }
    drain(transfer);
}

void Clipboard::drain(Transfer &transfer)
{
    if (transfer.writable)
        transfer.writable->setEnabled(false);
    // Written is not read: the bytes may still sit in the pipe. The reader has
    // them once the pipe is empty; it gets the end of the data when we close.
    int unread = 0;
    // If the count cannot be had, the transfer is taken as complete.
    if (ioctl(transfer.fd, FIONREAD, &unread) != 0 || unread == 0) {
        finish(&transfer, true);
        return;
    }
    if (!transfer.draining) {
        // The clock starts once and is not reset as bytes leave the pipe, so DrainMs limits the
        // whole wait.
        transfer.drainClock.start();
        transfer.draining = std::make_unique<QTimer>();
        transfer.draining->setInterval(1);
        transfer.draining->setTimerType(Qt::PreciseTimer);
        QObject::connect(transfer.draining.get(), &QTimer::timeout, this, [this, t = &transfer] { drain(*t); });
        transfer.draining->start();
    } else if (transfer.drainClock.hasExpired(DrainMs)) {
        qCDebug(lcWayland) << "a clipboard reader stalled:" << transfer.mimeType;
        finish(&transfer, false);
    }
}

// Frees the transfer, so callers must not touch it afterwards. Closing fd is what gives the reader
// its end of data.
void Clipboard::finish(Transfer *transfer, bool complete)
{
    if (transfer->writable)
        transfer->writable->setEnabled(false);
    if (transfer->draining) {
        transfer->draining->stop();
        // The timer may be what called us, so it is stopped now and deleted later.
        transfer->draining.release()->deleteLater();
    }
    close(transfer->fd);
    // Copied before the erase below destroys the list.
    if (complete)
        m_readers.insert(m_readers.end(), transfer->readers.begin(), transfer->readers.end());
    const auto it = std::find_if(m_transfers.begin(), m_transfers.end(),
                                 [transfer](const auto &t) { return t.get() == transfer; });
    if (it != m_transfers.end()) {
        // The notifier may be the caller: it goes from the event loop.
        if ((*it)->writable)
            (*it)->writable.release()->deleteLater();
        m_transfers.erase(it);
    }
    // Sent last, so a listener that calls pictureFor() already finds the new readers.
    if (complete)
        Q_EMIT changed();
}

// Cuts off unfinished transfers: their readers see the data end early and are not counted as
// having read it.
void Clipboard::dropTransfers()
{
    for (auto &transfer : m_transfers) {
        close(transfer->fd);
        if (transfer->writable)
            transfer->writable.release()->deleteLater();
        if (transfer->draining)
            transfer->draining.release()->deleteLater();
    }
    m_transfers.clear();
}

} // namespace inkvane::wayland
